// Whether an Origin header names the host a request was sent to.
#include "SameOrigin.h"

#include <gtest/gtest.h>

namespace {

// Names are compared without letter case and as a whole, so a longer name that begins with the
// host's doesn't match. A port missing on either side takes the origin's scheme default: https
// with a bare host means 443 on both sides, but host port 80 then differs.
TEST(SameOrigin, ComparesNameAndPortWithTheSchemesDefault) {
  struct Case {
    const char* origin;
    const char* host;
    bool match;
  };
  // Malformed origins fail even where both texts agree: port 99999 is above 65535, and [::1 lacks
  // its bracket. Blanks around the origin are ignored, but a trailing slash is not.
  const Case cases[] = {
      {"http://desk.example.org", "desk.example.org", true},
      {"http://desk.example.org", "desk.example.org:80", true},
      {"http://desk.example.org:80", "desk.example.org", true},
      {"https://desk.example.org", "desk.example.org", true},
      {"https://desk.example.org", "desk.example.org:443", true},
      {"https://DESK.example.org:8443", "desk.EXAMPLE.org:8443", true},
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"http://[::1]:8080", "[::1]:8080", true},
      {" http://h:1 ", "h:1", true},
      {"http://desk.example.org", "desk.example.org:8080", false},
      {"https://desk.example.org", "desk.example.org:80", false},
      {"http://desk.example.org:8080", "desk.example.org", false},
      {"http://evil.example", "desk.example.org", false},
      {"http://desk.example.org.evil.example", "desk.example.org", false},
      {"http://[::1]:8080", "[::2]:8080", false},
      {"null", "desk.example.org", false},
      {"", "desk.example.org", false},
      {"file://desk.example.org", "desk.example.org", false},
      {"http://desk.example.org/", "desk.example.org", false},
      {"http://desk.example.org:", "desk.example.org", false},
      {"http://desk.example.org:x", "desk.example.org", false},
      {"http://desk.example.org:99999", "desk.example.org:99999", false},
      {"http://", "", false},
      {"http://[::1", "[::1", false},
  };
  for (const auto& c : cases) {
    // Several origins occur more than once, so the label names the host as well.
    SCOPED_TRACE(std::string(c.origin) + " / " + c.host);
    EXPECT_EQ(host::originMatchesHost(c.origin, c.host), c.match);
  }
}

}  // namespace
