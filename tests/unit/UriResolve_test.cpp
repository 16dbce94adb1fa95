/*
 * Checks how a link or redirect target is combined with the address of the page it came from, and
 * how a reference with its own scheme is told apart. Two tables share one base and one helper
 * loop. The redirect table needs a base per row, so it has its own loop.
 */
#include "HttpServer/UriResolve.h"

#include <gtest/gtest.h>

namespace HttpServer {
namespace {

// One row for the shared loop; the base is left out because it is the same for the whole table.
struct ResolveCase {
  const char* ref;
  const char* expected;
};

// Takes a pointer pair so that tables of different lengths can share the loop. A failure is
// reported at the line in here, so the trace is what identifies the row.
void expectResolved(std::string_view base, const ResolveCase* begin, const ResolveCase* end) {
  for (const auto* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->ref);
    EXPECT_EQ(resolveReference(base, c->ref), c->expected);
  }
}

// The ";p" belongs to the last path segment and is dropped along with it. For "../g", the path
// /b/c/d;p is cut to /b/c/, and ".." then removes c, giving /b/g.
constexpr const char* kRfcBase = "http://a/b/c/d;p?q";

TEST(UriResolve, ResolvesTheNormalExamples) {
  // What the reference leaves out comes from the base: an empty one keeps path and query, "#s"
  // keeps both and adds a fragment, and "?y" keeps only the path.
  const ResolveCase cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
  };
  expectResolved(kRfcBase, std::begin(cases), std::end(cases));
}

TEST(UriResolve, ResolvesTheAbnormalExamples) {
  // Surplus ".." segments stop at the root instead of failing. Dots count only when they form a
  // whole segment, so "g.." stays a name, and dots after "?" or "#" are left alone. "http:g" has a
  // scheme and is returned as it is, even though the base has the same one.
  const ResolveCase cases[] = {
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  expectResolved(kRfcBase, std::begin(cases), std::end(cases));
}

TEST(UriResolve, ResolvesRedirectTargetsAgainstPages) {
  struct Case {
    const char* base;
    const char* ref;
    const char* expected;
  };
  // A base with no path still gets a slash between host and reference, and the port is kept.
  const Case cases[] = {
      {"http://h/logout.vexa", "login.vexa", "http://h/login.vexa"},
      {"http://h/", "login.vexa", "http://h/login.vexa"},
      {"http://h", "login.vexa", "http://h/login.vexa"},
      {"http://h:8080/admin/users.vexa", "../login.vexa?x=1", "http://h:8080/login.vexa?x=1"},
      {"http://h/a/b.vexa", "https://other/x", "https://other/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.ref);
    EXPECT_EQ(resolveReference(c.base, c.ref), c.expected);
  }
}

TEST(UriResolve, RecognisesSchemes) {
  struct Case {
    const char* ref;
    bool expected;
  };
  // A scheme starts with a letter and may go on with letters, digits, "+", "-" or "." up to the
  // colon. A slash, question mark or blank before the colon rules it out, so an address inside a
  // query does not make the reference absolute.
  const Case cases[] = {
      {"http://h/x", true},
      {"HTTPS://h", true},
      {"mailto:a@b", true},
      {"a+b-c.d:x", true},
      {"g:h", true},
      {"login.vexa", false},
      {"/abs/path", false},
      {"//host/x", false},
      {"1http://h", false},
      {":x", false},
      {"a b:x", false},
      {"./a:b", false},
      {"page?next=http://h", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(hasScheme(c.ref), c.expected);
  }
}

}  // namespace
}  // namespace HttpServer
