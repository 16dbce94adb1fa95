// The operator password digest and the administrator password.
#include "pages/Passwords.h"

#include <gtest/gtest.h>

namespace {

// Literal digests pin the order of the hashed parts, the salt and the upper-case result. A change
// to one of them would also stop digests stored earlier from matching.
TEST(OperatorDigest, IsUpperCaseMd5OfNamePasswordAndSalt) {
  // echo -n "0000000001secrettovel" | md5sum
  EXPECT_EQ(pages::operatorDigest("0000000001", "secret"), "55BFCBDF61827B9A06AD5EEEAFF41AC6");
  // UTF-8 bytes as they stand: echo -n "张三pwtovel" | md5sum
  EXPECT_EQ(pages::operatorDigest("张三", "pw"), "25A4C519AED6AA9CAE14B6C5453CC044");
  // No separator: moving a character between name and password gives the same digest.
  EXPECT_EQ(pages::operatorDigest("00000000", "01secret"),
            pages::operatorDigest("0000000001", "secret"));
}

// Letter case is ignored but length is not: the same digest cut to 31 characters or extended to 33
// is refused, and so is an empty stored value.
TEST(OperatorDigest, MatchesWithoutLetterCase) {
  struct Case {
    const char* stored;
    bool matches;
  };
  const Case cases[] = {
      {"55BFCBDF61827B9A06AD5EEEAFF41AC6", true},   {"55d06b5620a37d8f79a1f7d23a8b3de7", true},
      {"55d06B5620A37D8F79A1F7D23A8B3de7", true},   {"55D06B5620A37D8F79A1F7D23A8B3DE", false},
      {"55BFCBDF61827B9A06AD5EEEAFF41AC60", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(pages::digestMatches(c.stored, pages::operatorDigest("0000000001", "secret")),
              c.matches);
  }
}

// An empty setting counts as no setting, so an empty string can't become the administrator
// password.
TEST(AdminPassword, FallsBackToTheDefaultWithoutASetting) {
  struct Case {
    const char* label;
    std::function<pages::SiteSettings()> setting;
    const char* password;
  };
  const Case cases[] = {
      {"no setting function", nullptr, "tovel"},
      {"setting missing", [] { return pages::SiteSettings{}; }, "tovel"},
      {"setting empty", [] { return pages::SiteSettings{.adminPassword = ""}; }, "tovel"},
      {"setting given", [] { return pages::SiteSettings{.adminPassword = "s3cret"}; }, "s3cret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    pages::Site site;
    // The first case leaves an empty std::function here. adminPassword has to test for that before
    // it calls, as calling an empty one throws std::bad_function_call.
    site.settings = c.setting;
    EXPECT_EQ(pages::adminPassword(site), c.password);
  }
}

// The setting must not leak into the operators' salt, or changing it would invalidate their stored
// digests.
TEST(OperatorDigest, DoesNotDependOnTheAdministratorPassword) {
  pages::Site site;
  site.settings = [] { return pages::SiteSettings{.adminPassword = "s3cret"}; };
  EXPECT_EQ(pages::adminPassword(site), "s3cret");
  EXPECT_EQ(pages::operatorDigest("0000000001", "secret"), "55BFCBDF61827B9A06AD5EEEAFF41AC6");
}

}  // namespace
