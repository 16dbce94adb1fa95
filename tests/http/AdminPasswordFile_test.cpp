// The administrator's password set from a file, as the Windows installer sets it: every form of
// text an installer or a shell writes, the refusals, the file gone, and the first sign-in with
// the password landing in the admin pages with no forced change.
#include "AdminPasswordFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "PageSite.h"
#include "pages/AdminPassword.h"

namespace {

using testing_support::Answer;
using testing_support::formBody;
using testing_support::kFound;
using testing_support::PageSite;
using testing_support::PageSiteOptions;

// Gives one string for either result: the redirect's target when there is one, otherwise the page
// body. Tests can then compare a landing address without looking at the status first.
std::string signInLanding(PageSite& site, const std::string& password) {
  const Answer answer =
      site.post("/signin.vexa", formBody({{"username", "admin"}, {"password", password}}));
  return answer.statusLine == kFound ? answer.header("Location") : answer.body;
}

TEST(AdminPasswordFile, EachTextFormSetsThePasswordAndTheStarterNoLongerSignsIn) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string password;
  };
  // Only the first line counts as the password, so "next line" is dropped. The UTF-16LE bytes need
  // their length of 24 spelled out, because a plain literal would end at its first zero byte. The
  // units D83D and DE00 in them join into the one character U+1F600.
  const Case cases[] = {
      {"ASCII", "Chosen-Pass1", "Chosen-Pass1"},
      {"a line end", "Chosen-Pass1\r\nnext line", "Chosen-Pass1"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF管理员的新密码八", "管理员的新密码八"},
      // What the installer writes: UTF-16LE after FF FE, "pä€😀word" with a surrogate pair.
      {"UTF-16LE", std::string("\xFF\xFEp\0\xE4\0\xAC\x20\x3D\xD8\x00\xDEw\0o\0r\0d\0\r\0\n\0", 24),
       "pä€😀word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageSiteOptions options;
    options.adminPasswordSetting = "tovel";
    PageSite site(options);
    // The decoding is checked on its own first, so a wrong character shows up here and not merely
    // as a failed sign-in below.
    EXPECT_EQ(host::passwordFromBytes(c.bytes), c.password);
    EXPECT_EQ(host::setAdminPassword(site.home(), c.bytes), std::nullopt);
    EXPECT_EQ(signInLanding(site, c.password), "http://test/adminusers.vexa");
    // The starter password has two landings to rule out: the admin page, and the forced change
    // that it leads to while it is still accepted.
    EXPECT_NE(signInLanding(site, "tovel"), "http://test/adminusers.vexa");
    EXPECT_NE(signInLanding(site, "tovel"), "http://test/adminpassword.vexa");
  }
}

TEST(AdminPasswordFile, RefusesAShortPasswordAndBrokenTextAndKeepsTheStarter) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* refusal;
  };
  // The line end is not counted, which leaves "short12" at 7 characters. C3 opens a two-byte
  // sequence that 28 cannot continue; 5 bytes leave the last UTF-16 unit half; and D83D is
  // followed by "p", not by the second half of a pair.
  const Case cases[] = {
      {"7 characters", "short12\n", "新密码至少需要8个字符"},
      {"empty", "", "新密码至少需要8个字符"},
      {"the setting's own", "Long-Setting-1", "新密码不能与原密码相同"},
      {"not UTF-8", "pass\xC3\x28word", "密码不是有效的文本（UTF-8 或 UTF-16LE）"},
      {"odd UTF-16LE", std::string("\xFF\xFEp\0a", 5), "密码不是有效的文本（UTF-8 或 UTF-16LE）"},
      {"lone surrogate", std::string("\xFF\xFE\x3D\xD8p\0", 6),
       "密码不是有效的文本（UTF-8 或 UTF-16LE）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageSiteOptions options;
    options.adminPasswordSetting = "Long-Setting-1";
    PageSite site(options);
    EXPECT_EQ(host::setAdminPassword(site.home(), c.bytes), c.refusal);
    // The setting is 14 characters long, so it signs in without a forced change, and landing on
    // the admin page shows that the refused text replaced nothing.
    EXPECT_EQ(signInLanding(site, "Long-Setting-1"), "http://test/adminusers.vexa");
  }
}

TEST(AdminPasswordFile, TheFileIsRemovedOnceReadAndAMissingOneIsNone) {
  testing_support::TempDir folder;
  const std::filesystem::path file = folder.path() / "password.txt";
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before it is read and removed.
  std::ofstream(file, std::ios::binary) << "Chosen-Pass1";
  EXPECT_EQ(host::takePasswordFile(file), "Chosen-Pass1");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(host::takePasswordFile(file), std::nullopt);
}

TEST(AdminPasswordFile, AHomeWithoutADatabaseGetsOneWithThePassword) {
  testing_support::TempDir home;
  std::ofstream(home.path() / "webserver.ini", std::ios::binary)
      << "[SERVER]\nadminpassword=tovel\n";
  EXPECT_EQ(host::setAdminPassword(home.path(), "Chosen-Pass1"), std::nullopt);
  // This site is built by hand, with no server running. Its settings return the same adminpassword
  // as the file, because a chosen password holds only while that setting stays unchanged.
  const pages::Site site{.home = home.path(), .settings = [] {
                           pages::SiteSettings settings;
                           settings.adminPassword = "tovel";
                           return settings;
                         }};
  EXPECT_EQ(pages::checkAdminPassword(site, "Chosen-Pass1"), pages::AdminPasswordCheck::kRight);
  EXPECT_EQ(pages::checkAdminPassword(site, "tovel"), pages::AdminPasswordCheck::kWrong);
}

}  // namespace
