/*
 * Checks the multipart code on real files: a body is built as a string, written to a temporary
 * folder, parsed from there, and its parts compared by fields, offset, length and content. The
 * offsets are checked against the stored bytes, so the helpers must write and read without
 * changing any. Block and size limits are approached from both sides, because a delimiter may be
 * split between two reads and a large content is left in the upload. Such a part needs the upload
 * to stay in place until it has been read or saved. The boundary, folder name and upload name
 * helpers are tested separately, without a body.
 */
#include "HttpServer/Multipart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "TestServer.h"

namespace HttpServer {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Binary mode keeps CR LF pairs as they are on platforms that translate line ends, so an index
// into the result equals an offset in the file.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A body of `parts` (each with its header lines) delimited by `boundary`, closed properly.
std::string body(const std::string& boundary,
                 const std::vector<std::pair<std::string, std::string>>& parts) {
  // The CR LF ahead of a delimiter belongs to the delimiter, not to the content: content "1" under
  // boundary "b" is written as "1", CR LF, "--b--", and must come back as "1".
  std::string out;
  for (const auto& [headers, content] : parts) {
    out += "--" + boundary + "\r\n" + headers + "\r\n\r\n" + content + "\r\n";
  }
  return out + "--" + boundary + "--\r\n";
}

std::string field(const std::string& name) {
  return "Content-Disposition: form-data; name=\"" + name + "\"";
}

// Bytes that a text parser would mangle: NUL, lone CR and LF, CR LF and a near-delimiter.
std::string binary(std::size_t size) {
  std::string out;
  // The length 14 is given because the literal has a NUL as its second byte. Repeated, the pattern
  // holds CR LF "-a" and "-" LF "--b", but never CR LF "--b", so it cannot end a part early even
  // under boundary "b".
  const std::string pattern("a\0\r\n\r-\n--b\xff\r\n-", 14);
  while (out.size() < size) out += pattern;
  // The cut may fall inside a near-delimiter, so that a half match stands directly before the real
  // delimiter that body() adds.
  out.resize(size);
  return out;
}

class MultipartTest : public ::testing::Test {
 protected:
  // Gives each body a file of its own through count_, so a later call leaves the file that earlier
  // parts point to unchanged. The stream is a temporary, closed at the end of its statement, so
  // the bytes are on file before the path is returned.
  fs::path store(const std::string& bytes) {
    fs::path file = dir_.path() / ("body" + std::to_string(count_++));
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  TempDir dir_;
  int count_ = 0;
};

// The first "boundary" counts even inside a longer word, so "xboundary=1; boundary=2" gives "1;".
// Blanks around the equals sign are skipped and the run ends at the next blank, which leaves
// quotes and semicolons in the value. Without an equals sign or a run after it there is no
// boundary.
TEST(MultipartBoundary, TakesTheFirstNonBlankRunAfterTheWord) {
  struct Case {
    const char* contentType;
    std::optional<std::string> boundary;
  };
  const Case cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"multipart/form-data; boundary = \t abc", "abc"},
      {"multipart/form-data; boundary=\"abc\"", "\"abc\""},
      {"multipart/form-data; boundary=abc; charset=UTF-8", "abc;"},
      {"multipart/form-data; xboundary=1; boundary=2", "1;"},
      {"multipart/form-data; boundary=; boundary=2", ";"},
      {"multipart/form-data; boundary", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary= ", std::nullopt},
      {"multipart/form-data; boundaries=abc", std::nullopt},
      {"multipart/form-data", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    EXPECT_EQ(multipartBoundary(c.contentType), c.boundary);
  }
}

// The port is dropped from the colon on, and separators, blanks and non-ASCII bytes each become an
// underscore: the two bytes of the accented letter give "h__". A host that is empty or made of
// dots alone becomes "_", since "." and ".." would name the folder itself or its parent.
TEST(MultipartUploadDirName, KeepsTheFolderDirectlyBelowItsParent) {
  struct Case {
    const char* host;
    const char* name;
  };
  const Case cases[] = {
      {"example.com:8080", "example.com"},
      {"Host-1.example", "Host-1.example"},
      {"..", "_"},
      {".", "_"},
      {"...:80", "_"},
      {"", "_"},
      {":80", "_"},
      {"../../etc", ".._.._etc"},
      {"..\\..\\x", ".._.._x"},
      {"/etc", "_etc"},
      {"a b\tc", "a_b_c"},
      {"h\xc3\xa9", "h__"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(uploadDirName(c.host), c.name);
  }
}

// With time 1000 and process id 42 the first try is "1000". If that is taken, the number goes up
// by one and the id is put in front, giving "421001", then "421002". A taken "421001" doesn't
// matter while "1000" is free.
TEST(MultipartUploadFile, PrefixesTheProcessIdWhileTheNameIsTaken) {
  struct Case {
    std::vector<std::string> existing;
    const char* name;
  };
  const Case cases[] = {
      {{}, "1000"},
      {{"1000"}, "421001"},
      {{"1000", "421001"}, "421002"},
      {{"421001"}, "1000"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& name : c.existing) std::ofstream(dir.path() / name) << "taken";
    std::string reason;
    auto file = createUploadFile(dir.path(), 1000, 42, reason);
    ASSERT_TRUE(file) << reason;
    EXPECT_EQ(*file, dir.path() / c.name);
    // The file is created empty together with its name, which is what reserves the name against
    // the next call.
    EXPECT_EQ(fs::file_size(*file), 0u);
    for (const auto& name : c.existing) EXPECT_EQ(readFile(dir.path() / name), "taken");
  }
}

TEST(MultipartUploadFile, GivesTwoUploadsOfOneMillisecondDistinctNames) {
  TempDir dir;
  std::string reason;
  auto first = createUploadFile(dir.path(), 1700000000123, 777, reason);
  auto second = createUploadFile(dir.path(), 1700000000123, 777, reason);
  ASSERT_TRUE(first && second) << reason;
  EXPECT_EQ(first->filename(), "1700000000123");
  // The first call left its file in the folder, so the second finds that name taken and moves on
  // to 777 followed by 1700000000124.
  EXPECT_EQ(second->filename(), "7771700000000124");
}

TEST(MultipartUploadFile, ReportsAMissingFolder) {
  TempDir dir;
  std::string reason;
  EXPECT_FALSE(createUploadFile(dir.path() / "missing", 1, 1, reason));
  EXPECT_EQ(reason, "No such file or directory");
}

TEST_F(MultipartTest, DescribesEachPart) {
  // Text before the first boundary and after the closing one must be ignored. The second part
  // mixes the case of its header and parameter names and has a semicolon inside a quoted filename,
  // which must not end the value.
  std::string raw = body("XyZ", {{field("title") + "\r\nX-Extra: yes", "hello"},
                                 {"content-disposition: form-data; NAME=\"doc\"; "
                                  "filename=\"a; b.txt\"\r\nContent-Type: text/plain",
                                  "line1\r\nline2"},
                                 {"Content-Type: text/plain", "no name: left out"},
                                 {field("empty"), ""}});
  fs::path file = store("preamble\r\n" + raw + "epilogue");
  MultipartResult result = parseMultipart(file, "XyZ");
  ASSERT_TRUE(result.parts) << result.reason;
  const MultipartParts& parts = *result.parts;
  // Four parts were sent; the one without a name has no key to be stored under.
  ASSERT_EQ(parts.size(), 3u);

  const MultipartPart& title = parts.at("title");
  EXPECT_EQ(title.name, "title");
  EXPECT_FALSE(title.filename);
  EXPECT_FALSE(title.contentType);
  // The map holds each header whole under its lower-case name and also the parameters of
  // Content-Disposition, here just the name.
  EXPECT_EQ(title.fields, (std::map<std::string, std::string>{
                              {"content-disposition", "form-data; name=\"title\""},
                              {"name", "title"},
                              {"x-extra", "yes"}}));
  EXPECT_EQ(title.contentValue, "hello");

  const MultipartPart& doc = parts.at("doc");
  EXPECT_EQ(doc.filename, "a; b.txt");
  EXPECT_EQ(doc.contentType, "text/plain");
  EXPECT_EQ(doc.fields.at("filename"), "a; b.txt");
  EXPECT_EQ(doc.fields.at("content-type"), "text/plain");
  EXPECT_EQ(doc.contentValue, "line1\r\nline2");

  std::string stored = readFile(file);
  for (const auto& [name, part] : parts) {
    SCOPED_TRACE(name);
    EXPECT_EQ(part.file, file);
    // Offsets count from the start of the file, preamble included, so the content can be cut
    // straight from the stored bytes.
    EXPECT_EQ(stored.substr(part.contentOffset, part.contentLength), *part.contentValue);
  }
  EXPECT_EQ(doc.contentOffset, stored.find("line1"));
  EXPECT_EQ(parts.at("empty").contentLength, 0u);
}

TEST_F(MultipartTest, KeepsTheLaterOfTwoPartsWithOneName) {
  MultipartResult result =
      parseMultipart(store(body("b", {{field("x"), "1"}, {field("x"), "2"}})), "b");
  ASSERT_TRUE(result.parts) << result.reason;
  EXPECT_EQ(result.parts->at("x").contentValue, "2");
}

// After "--b" only blanks and a line end, or "--", make a delimiter. So "--bb", "--b-" and "--b",
// tab, "?" stay content, while "--b", space, tab, CR LF opens the part. The closing line needs no
// line end after it.
TEST_F(MultipartTest, AcceptsPaddingAfterABoundaryAndTakesLookalikesAsContent) {
  std::string content = "x\r\n--bb\r\n--b-\r\n--b\t?";
  std::string raw = "--b \t\r\n" + field("f") + "\r\n\r\n" + content + "\r\n--b--";
  MultipartResult result = parseMultipart(store(raw), "b");
  ASSERT_TRUE(result.parts) << result.reason;
  EXPECT_EQ(result.parts->at("f").contentValue, content);
}

// The quoted case passes the boundary as multipartBoundary returns it, quotes included, which
// matches no line of the body. A body ending right after "--b" is unclosed, as neither a line end
// nor "--" follows. The long header exceeds the limit by the three bytes of "X: ".
TEST_F(MultipartTest, GivesAReasonForBodiesThatDoNotParse) {
  struct Case {
    const char* label;
    std::string raw;
    std::string boundary;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", "", "b", "no boundary line"},
      {"quoted boundary", body("abc", {{field("f"), "v"}}), "\"abc\"", "no boundary line"},
      {"no closing boundary", "--b\r\n" + field("f") + "\r\n\r\nv", "b",
       "closing boundary missing"},
      {"cut after a boundary", "--b\r\n" + field("f") + "\r\n\r\nv\r\n--b", "b",
       "closing boundary missing"},
      {"cut in a header", "--b\r\nContent-Dis", "b", "body ends inside a part header"},
      {"header without colon", "--b\r\nnonsense\r\n\r\nv\r\n--b--", "b", "malformed part header"},
      {"header too long",
       "--b\r\nX: " + std::string(kMultipartHeaderBytes, 'h') + "\r\n\r\nv\r\n--b--", "b",
       "part header too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MultipartResult result = parseMultipart(store(c.raw), c.boundary);
    EXPECT_FALSE(result.parts);
    EXPECT_EQ(result.reason, c.reason);
  }
  MultipartResult missing = parseMultipart(dir_.path() / "none", "b");
  EXPECT_FALSE(missing.parts);
  EXPECT_EQ(missing.reason, "cannot open the upload: No such file or directory");
}

// Every block size splits the delimiters, headers and contents at a different place; the
// parts must not change.
TEST_F(MultipartTest, FindsEverythingWhereverABlockEnds) {
  const std::string boundary = "----WebKitFormBoundary7MA4YWxk";
  // The first content ends in CR LF "-", the start of a delimiter, so the search must drop that
  // half match and still find the real delimiter directly after it.
  std::string raw = body(boundary, {{field("a"), "first\r\n-"},
                                    {field("b") + "; filename=\"b.bin\"", binary(300)},
                                    {field("c"), ""}});
  fs::path file = store(raw);
  MultipartResult whole = parseMultipart(file, boundary);
  ASSERT_TRUE(whole.parts) << whole.reason;
  ASSERT_EQ(whole.parts->size(), 3u);
  EXPECT_EQ(whole.parts->at("b").contentValue, binary(300));
  // One byte per block puts an edge between any two bytes; the last round reads the whole body as
  // one block. The parse with the default block size is the reference.
  for (std::size_t block = 1; block <= raw.size(); ++block) {
    SCOPED_TRACE(block);
    MultipartResult split = parseMultipart(file, boundary, block);
    ASSERT_TRUE(split.parts) << split.reason;
    for (const auto& [name, part] : *whole.parts) {
      const MultipartPart& other = split.parts->at(name);
      EXPECT_EQ(other.contentOffset, part.contentOffset);
      EXPECT_EQ(other.contentLength, part.contentLength);
      EXPECT_EQ(other.contentValue, part.contentValue);
      EXPECT_EQ(other.fields, part.fields);
    }
  }
}

TEST_F(MultipartTest, ReadsAPartLargerThanOneBlock) {
  const std::string content = binary(kMultipartBlockBytes * 3 / 2);
  std::string raw = body("b", {{field("big"), content}, {field("after"), "tail"}});
  fs::path file = store(raw);
  MultipartResult result = parseMultipart(file, "b");
  ASSERT_TRUE(result.parts) << result.reason;
  const MultipartPart& big = result.parts->at("big");
  // The first empty line ends the header of the first part, so the content begins four bytes after
  // the start of that match.
  EXPECT_EQ(big.contentOffset, raw.find("\r\n\r\n") + 4);
  EXPECT_EQ(big.contentLength, content.size());
  EXPECT_FALSE(big.contentValue);  // too large to hold
  // With no value held, value() has to read the content back from the upload.
  EXPECT_EQ(big.value(), content);
  EXPECT_EQ(result.parts->at("after").contentValue, "tail");
}

// The delimiter of the second part starts `before` bytes ahead of the first block's end.
TEST_F(MultipartTest, FindsABoundaryAcrossTheEdgeOfAParseBlock) {
  const std::string boundary = "edge";
  const std::string head = "--" + boundary + "\r\n" + field("a") + "\r\n\r\n";
  const std::size_t delimiterBytes = std::string("\r\n--" + boundary).size();
  // The delimiter has 8 bytes, so before runs from 0 to 10: at 0 it lies wholly in the second
  // block, from 1 to 7 it is split, at 8 it ends with the first block, and at 9 and 10 its line
  // end is drawn in too.
  for (std::size_t before = 0; before <= delimiterBytes + 2; ++before) {
    SCOPED_TRACE(before);
    std::string content = binary(kMultipartBlockBytes - before - head.size());
    std::string raw = body(boundary, {{field("a"), content}, {field("b"), "second"}});
    // Guards the setup: the delimiter must stand exactly where the round wants it, and the filler
    // must not contain an earlier one.
    ASSERT_EQ(raw.find("\r\n--" + boundary, head.size()), kMultipartBlockBytes - before);
    MultipartResult result = parseMultipart(store(raw), boundary);
    ASSERT_TRUE(result.parts) << result.reason;
    EXPECT_EQ(result.parts->at("a").contentOffset, head.size());
    EXPECT_EQ(result.parts->at("a").contentLength, content.size());
    EXPECT_EQ(result.parts->at("b").contentValue, "second");
    EXPECT_EQ(result.parts->at("b").contentOffset, raw.find("second"));
  }
}

// A content of exactly kMultipartValueBytes is still held in memory; one byte more is left in the
// upload. save() must write the same bytes from either source. The 7 extra bytes of the last case
// make its final copy piece a short one.
TEST_F(MultipartTest, SavesTheExactBytes) {
  struct Case {
    const char* label;
    std::size_t size;
    bool held;
  };
  const Case cases[] = {
      {"held", 1000, true},
      {"held at the limit", kMultipartValueBytes, true},
      {"read from the file", kMultipartValueBytes + 1, false},
      {"several copy pieces", kMultipartCopyBytes * 3 + 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string content = binary(c.size);
    MultipartResult result = parseMultipart(store(body("b", {{field("f"), content}})), "b");
    ASSERT_TRUE(result.parts) << result.reason;
    const MultipartPart& part = result.parts->at("f");
    EXPECT_EQ(part.contentValue.has_value(), c.held);
    // The cases share this target, so from the second on save() must replace an existing file.
    fs::path target = dir_.path() / "saved";
    std::string reason;
    ASSERT_TRUE(part.save(target, reason)) << reason;
    EXPECT_EQ(readFile(target), content);
  }
}

TEST_F(MultipartTest, SaveGivesTheReasonOfAFailure) {
  // One byte over the held limit, so that save() and value() depend on the upload; a held value
  // would still be there after the file is removed below.
  std::string content = binary(kMultipartValueBytes + 1);
  fs::path file = store(body("b", {{field("f"), content}}));
  MultipartResult result = parseMultipart(file, "b");
  ASSERT_TRUE(result.parts) << result.reason;
  const MultipartPart& part = result.parts->at("f");
  std::string reason;
  fs::path nowhere = dir_.path() / "missing" / "x";
  EXPECT_FALSE(part.save(nowhere, reason));
  EXPECT_EQ(reason, "cannot create " + nowhere.string() + ": No such file or directory");

  fs::remove(file);
  fs::path target = dir_.path() / "saved";
  EXPECT_FALSE(part.save(target, reason));
  EXPECT_EQ(reason, "cannot read " + file.string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(target));  // no partial copy left behind
  EXPECT_FALSE(part.value());
}

}  // namespace
}  // namespace HttpServer
