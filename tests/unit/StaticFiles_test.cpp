/*
 * Checks the decisions behind serving a file from disk: which bytes a range header selects,
 * whether an entity tag matches, whether gzip may be sent, where a dotted path leads and which
 * media type a name gets. The tests share no state and can run in any order. Apart from the
 * tag-building test, they walk a table of inputs and expected results. The trace set in each loop
 * names the failing row, and the EXPECT checks let the remaining rows run after a failure.
 */
#include "HttpServer/StaticFiles.h"

#include <gtest/gtest.h>

#include "HttpServer/Dispatcher.h"
#include "HttpServer/Md5.h"
#include "HttpServer/MediaTypes.h"

namespace HttpServer {
namespace {

TEST(RangeHeader, ResolvesAgainstFileSize) {
  using Kind = RangeAnswer::Kind;
  struct Case {
    const char* header;
    Kind kind;
    std::uint64_t first, last;
  };
  // All rows assume a 1000-byte file, so 999 is the last valid offset. An explicit end past it is
  // refused, while an oversized suffix is cut to the file: "-500" gives 1000 - 500 = 500 to 999,
  // and "-5000" gives 0 to 999. An unknown unit or a second range yields the whole file, but a
  // trailing comma does not count as a second range.
  const Case cases[] = {
      {"bytes=0-999", Kind::Partial, 0, 999},
      {"bytes=999-", Kind::Partial, 999, 999},
      {"bytes=100-199", Kind::Partial, 100, 199},
      {"bytes = 5-9, 20-30", Kind::Whole, 0, 999},
      {"bytes=5-9,", Kind::Partial, 5, 9},
      {"Bytes= 5 - 9 ", Kind::Partial, 5, 9},
      {"items=0-1", Kind::Whole, 0, 999},
      {"bytes=-500", Kind::Partial, 500, 999},
      {"bytes=-5000", Kind::Partial, 0, 999},
      {"bytes=1000-", Kind::Unsatisfiable, 0, 0},
      {"bytes=0-1000", Kind::Unsatisfiable, 0, 0},
      {"bytes=500-100", Kind::Unsatisfiable, 0, 0},
      {"bytes=-", Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", Kind::Unsatisfiable, 0, 0},
      {"bytes=a-5", Kind::Unsatisfiable, 0, 0},
      {"bites=0-1", Kind::Whole, 0, 999},
      {"bytes=0-1x", Kind::Unsatisfiable, 0, 0},
      // Numbers too large for 64 bits still lie past the end.
      {"bytes=0-99999999999999999999", Kind::Unsatisfiable, 0, 0},
      {"bytes=99999999999999999999-", Kind::Unsatisfiable, 0, 0},
      {"bytes=-99999999999999999999", Kind::Partial, 0, 999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    RangeAnswer answer = resolveRange(c.header, 1000);
    EXPECT_EQ(answer.kind, c.kind);
    // The zeros in the Unsatisfiable rows are only fillers, so the offsets are compared just for
    // answers that carry bytes.
    if (c.kind != Kind::Unsatisfiable) {
      EXPECT_EQ(answer.first, c.first);
      EXPECT_EQ(answer.last, c.last);
    }
  }
  // An empty file has no last byte, so even a range open from 0 cannot be met.
  EXPECT_EQ(resolveRange("bytes=0-", 0).kind, Kind::Unsatisfiable);
}

TEST(EntityTag, ListsMatchQuotedUnquotedWeakAndAny) {
  struct Case {
    const char* list;
    bool weak, strong;  // whether it names "AB-12" under weak and under strong comparison
  };
  // Tags match as complete strings, so "AB-1" and "AB-123" both miss. A W/ prefix is ignored under
  // weak comparison but rules the entry out under strong. Missing quotes, even just the closing
  // one, are tolerated.
  const Case cases[] = {
      {"\"AB-12\"", true, true},
      {"AB-12", true, true},
      {"W/\"AB-12\"", true, false},
      {"\"x\", \"AB-12\"", true, true},
      {"\"x\",W/\"AB-12\"", true, false},
      {" x , AB-12 ", true, true},
      {"*", true, true},
      {"\"AB-1\"", false, false},
      {"\"AB-123\"", false, false},
      {"\"\"", false, false},
      {"", false, false},
      {"\"AB-12", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(tagListMatches(c.list, {"AB-12"}), c.weak);
    EXPECT_EQ(tagListMatches(c.list, {"AB-12"}, true), c.strong);
  }
  EXPECT_TRUE(tagListMatches("\"CD-gz\"", {"AB-12", "CD-gz"}));
  // An empty candidate tag must not match an empty quoted entry.
  EXPECT_FALSE(tagListMatches("\"\"", {"AB-12", ""}));
}

TEST(AcceptEncoding, AcceptsGzipUnlessWeightedZero) {
  struct Case {
    const char* value;
    bool gzip;
  };
  // Names match as whole tokens in any case, and a weight refuses gzip only when it is zero: 0.000
  // refuses, 0.001 accepts. An explicit gzip entry outranks "*", which is why "*, gzip;q=0" is
  // refused.
  const Case cases[] = {
      {"gzip", true},
      {"gzip, deflate, br", true},
      {"br;q=1.0, GZIP;q=0.5", true},
      {"x-gzip", true},
      {"*", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"*, gzip;q=0", false},
      {"*;q=0", false},
      {"deflate, br", false},
      {"identity", false},
      {"", false},
      {"gzipped", false},
      {"gzip;Q=0", false},
      {"gzip;q=0.001", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(acceptsGzip(c.value), c.gzip);
  }
}

TEST(EntityTag, EndsWithTheSizeDigitsAsHexCodes) {
  std::string tag = diskEntityTag("/wwwroot/a.txt", "Tue, 05 Mar 2024 06:02:11 GMT", 1234);
  // 32 hex digits of MD5, a dash, then two hex digits per decimal digit of the size: 1234 is the
  // characters 31 32 33 34, so 41 in total.
  EXPECT_EQ(tag.size(), 32u + 1 + 8);
  EXPECT_TRUE(tag.ends_with("-31323334"));
  EXPECT_NE(tag, diskEntityTag("/wwwroot/b.txt", "Tue, 05 Mar 2024 06:02:11 GMT", 1234));
  // A time of whole seconds keeps the digest of path and date alone.
  EXPECT_EQ(tag.substr(0, 32), md5Hex("/wwwroot/a.txtTue, 05 Mar 2024 06:02:11 GMT"));
  // The part of a second tells two edits within one second apart.
  const std::string sub =
      diskEntityTag("/wwwroot/a.txt", "Tue, 05 Mar 2024 06:02:11 GMT", 1234, 500000000);
  EXPECT_NE(sub, tag);
  EXPECT_NE(sub, diskEntityTag("/wwwroot/a.txt", "Tue, 05 Mar 2024 06:02:11 GMT", 1234, 500000001));
  EXPECT_TRUE(sub.ends_with("-31323334"));
  // Equal length shows that the fraction goes into the digest and is not appended as a further
  // field.
  EXPECT_EQ(sub.size(), tag.size());
}

TEST(DotSegments, ResolveOrClimbOut) {
  struct Case {
    const char* path;
    const char* resolved;  // nullptr: climbs above "/"
  };
  // Only climbing above "/" is refused. One ".." from /wwwroot/ lands on "/" and still resolves,
  // so staying inside /wwwroot is not decided here; a second ".." has nothing left to remove.
  const Case cases[] = {
      {"/wwwroot/", "/wwwroot/"},
      {"/wwwroot/css/login.css", "/wwwroot/css/login.css"},
      {"/wwwroot/a/../b", "/wwwroot/b"},
      {"/wwwroot/a/./", "/wwwroot/a/"},
      {"/wwwroot/a/..", "/wwwroot/"},
      {"/wwwroot/../webserver.ini", "/webserver.ini"},
      {"/wwwroot/../../etc/passwd", nullptr},
      {"/wwwroot//x", "/wwwroot/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto resolved = resolveDotSegments(c.path);
    if (!c.resolved) {
      EXPECT_FALSE(resolved);
    } else {
      EXPECT_EQ(resolved, c.resolved);
    }
  }
}

TEST(MediaTypes, PlatformThenBuiltInThenOctetStream) {
  MediaTypes types("# comment\ntext/javascript es js mjs\nimage/vnd.microsoft.icon ico\n");
  struct Case {
    const char* name;
    const char* type;
  };
  // The ico and js rows are answered by the text given to the constructor, css and jpg by the
  // built-in list. ICO matches in upper case but JPG does not, so only the first source ignores
  // case. A dot in a directory name does not start an extension.
  const Case cases[] = {
      {"/wwwroot/js/app.js", "text/javascript"},
      {"favicon.ICO", "image/vnd.microsoft.icon"},
      {"a.css", "text/css"},
      {"a.jpg", "image/jpeg"},
      {"a.JPG", "application/octet-stream"},
      {"a.woff", "application/octet-stream"},
      {"noextension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(types.lookup(c.name), c.type);
  }
}

}  // namespace
}  // namespace HttpServer
