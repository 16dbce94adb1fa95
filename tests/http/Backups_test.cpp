// The administrator's backups over HTTP: the line on the book list that tells when the newest
// copy was written, and backupnow, the button 立即备份 behind it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "PageSite.h"
#include "platform/Files.h"

namespace {

using testing_support::Answer;
using testing_support::kOk;
using testing_support::localNoon;
using testing_support::PageSite;
using testing_support::PageSiteOptions;

// Noon on 10 March is both the clock given to each site and the base of the file times below.
// Taking off whole days, or one second more, gives times that are easy to predict: kNow - 2 *
// 86400 - 1 shows as 2026-03-08 11:59:59.
const std::time_t kNow = localNoon(2026, 3, 10);

// Returns the whole element, so one comparison covers the class that makes it red as well as the
// text. The 7 is the length of "</span>". A page without the element gives "<no line>", which
// shows up in the failed comparison instead of making substr throw.
std::string backupLine(const std::string& page) {
  const std::size_t start = page.find("<span id=\"backup_line\"");
  if (start == std::string::npos) return "<no line>";
  return page.substr(start, page.find("</span>", start) + 7 - start);
}

// The temporary stream closes at the end of its own statement, before the time is set; a later
// write or close could move the modification time again. The folder is created first because an
// ofstream does not make missing parents.
void writeFile(const std::filesystem::path& file, std::time_t written) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "copy";
  std::filesystem::last_write_time(
      file, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(written)));
}

// A file that cannot be opened reads as an empty string, so a search for a log entry in it fails.
std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Without extra ini text the tests expect the copies in "backup" under the site's home; a
// backupdir line moves them.
PageSiteOptions options(const std::string& extraIni = "") {
  PageSiteOptions options;
  options.now = kNow;
  options.extraIni = extraIni;
  return options;
}

// The newest copy's time, in red once it is more than two days old or when there is none; only
// files the service names as its copies count.
TEST(Backups, TheBookListTellsWhenTheNewestCopyWasWritten) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::time_t>> files;
    std::string line;
  };
  const std::string red = R"(<span id="backup_line" class="backup-line text-red">)";
  const std::string plain = R"(<span id="backup_line" class="backup-line">)";
  // The limit is 172800 seconds: a copy exactly that old is still plain, and one second more turns
  // it red. The time shown is the file's modification time, as the names carry only a date. In
  // "not its own" both files are as fresh as can be, so only their names can rule them out.
  const Case cases[] = {
      {"none", {}, red + "从未备份</span>"},
      {"not its own",
       {{"vazur.db", kNow}, {"vazur-2026-03-10.db.tmp", kNow}},
       red + "从未备份</span>"},
      {"a day old",
       {{"vazur-2026-03-08.db", kNow - 2 * 86400}, {"vazur-2026-03-09.db", kNow - 86400}},
       plain + "上次备份：2026-03-09 12:00:00</span>"},
      {"just two days old",
       {{"vazur-2026-03-08.db", kNow - 2 * 86400}},
       plain + "上次备份：2026-03-08 12:00:00</span>"},
      {"older than two days",
       {{"vazur-2026-03-08.db", kNow - 2 * 86400 - 1}},
       red + "上次备份：2026-03-08 11:59:59</span>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new site for each case keeps one case's files from counting in the next.
    PageSite site(options());
    for (const auto& [name, written] : c.files) writeFile(site.home() / "backup" / name, written);
    const Answer page = site.get("/adminusers.vexa", site.adminSession());
    EXPECT_EQ(page.statusLine, kOk);
    EXPECT_EQ(backupLine(page.body), c.line);
    // The button is expected in every case, also when there is no copy yet.
    EXPECT_NE(
        page.body.find(
            R"(<button type="button" id="btn_backup" class="button border-blue">立即备份</button>)"),
        std::string::npos);
  }
}

// 立即备份 writes today's copy into the configured folder and answers where and when; the list
// then shows that time.
TEST(Backups, BackupNowWritesACopyAndAnswersItsTime) {
  // The folder name is not ASCII, so the test also covers its way from the ini text to the disk
  // and back into the answer. The expected path goes through pathFromUtf8 for the same reason.
  PageSite site(options("backupdir=副本\n"));
  site.addBook("0000000101", "张三");
  const std::string admin = site.adminSession();
  const Answer answer = site.post("/backupnow.vexa", "", admin);
  EXPECT_EQ(answer.statusLine, kOk);
  const nlohmann::json reply = nlohmann::json::parse(answer.body);
  const std::filesystem::path copy =
      site.home() / platform::pathFromUtf8("副本") / "vazur-2026-03-10.db";
  EXPECT_EQ(reply["result"], "success");
  EXPECT_EQ(reply["alert"], "已备份到 " + platform::utf8Name(copy));
  EXPECT_EQ(reply["backup"], "上次备份：2026-03-10 12:00:00");
  // The copy is opened as a database of its own: integrity_check gives "ok" for a sound file, and
  // the book added above must be readable in it.
  auto db = store::Database::openDatabase(copy);
  EXPECT_EQ(db->stepQuery("PRAGMA integrity_check")->begin()->get<std::string>(), "ok");
  EXPECT_EQ(db->stepQuery("SELECT Name FROM UsrList WHERE CID = '0000000101'")->at("Name"), "张三");
  EXPECT_EQ(backupLine(site.get("/adminusers.vexa", admin).body),
            R"(<span id="backup_line" class="backup-line">上次备份：2026-03-10 12:00:00</span>)");
  EXPECT_NE(fileText(site.home() / "error.log").find("数据库已备份：" + platform::utf8Name(copy)),
            std::string::npos);
}

// Only the administrator's post, from this site, makes a copy.
TEST(Backups, BackupNowIsTheAdministratorsPostAlone) {
  PageSite site(options());
  const std::string admin = site.adminSession();
  const std::string clerk = site.session("0000000001", "王五");
  // These requests are written out by hand so that each case controls its method, cookie and
  // Origin header.
  const std::string form = "POST /backupnow.vexa HTTP/1.1\r\nHost: desk:8080\r\n";
  struct Case {
    const char* name;
    std::string request;
    std::string statusLine;
    std::string body;
  };
  const std::string cookie = "Cookie: VEXASESSID=";
  // The get and the foreign Origin both carry the administrator's cookie, so a missing session
  // cannot explain their refusal. Without a session, or with an operator's, the status is still
  // 200 and only the body tells of the timeout.
  const Case cases[] = {
      {"a get", "GET /backupnow.vexa HTTP/1.1\r\nHost: desk:8080\r\n" + cookie + admin + "\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed", "405 Method Not Allowed"},
      {"nobody", form + "Content-Length: 0\r\n\r\n", kOk, testing_support::kTimeout},
      {"an operator", form + cookie + clerk + "\r\nContent-Length: 0\r\n\r\n", kOk,
       testing_support::kTimeout},
      {"another site",
       form + cookie + admin + "\r\nOrigin: http://evil.example\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 403 Forbidden", "403 Forbidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer =
        testing_support::parseAnswer(testing_support::exchange(site.port(), c.request));
    EXPECT_EQ(answer.statusLine, c.statusLine);
    EXPECT_EQ(answer.body, c.body);
    // Even the folder must not appear. The cases share one site, so the request that succeeds has
    // to come after the loop.
    EXPECT_FALSE(std::filesystem::exists(site.home() / "backup"));
  }
  // The counterpart to "another site": only the Origin differs, and now it matches the Host
  // header, so the copy is made.
  const Answer same = testing_support::parseAnswer(testing_support::exchange(
      site.port(),
      form + cookie + admin + "\r\nOrigin: http://desk:8080\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_EQ(nlohmann::json::parse(same.body)["result"], "success");
  EXPECT_TRUE(std::filesystem::exists(site.home() / "backup" / "vazur-2026-03-10.db"));
}

// A folder that cannot be written: the administrator is told why, the error log too, and the
// list still says there is no copy.
TEST(Backups, BackupNowTellsAFailure) {
  PageSite site(options("backupdir=blocked\n"));
  // An ordinary file takes the folder's name, so creating the folder fails whatever rights the
  // test runs with.
  std::ofstream(site.home() / "blocked") << "a file, not a folder";
  const std::string admin = site.adminSession();
  const nlohmann::json reply = nlohmann::json::parse(site.post("/backupnow.vexa", "", admin).body);
  EXPECT_EQ(reply["result"], "error");
  const std::string alert = reply["alert"];
  // Only the start is compared, leaving room for more text after the folder's name.
  EXPECT_TRUE(
      alert.starts_with("备份失败：cannot make the folder " + platform::utf8Name(site.home() / "blocked")))
      << alert;
  // The log entry names the copy that was to be written, while the alert names the folder.
  EXPECT_NE(
      fileText(site.home() / "error.log")
          .find("数据库备份失败：" + platform::utf8Name(site.home() / "blocked" / "vazur-2026-03-10.db")),
      std::string::npos);
  EXPECT_EQ(backupLine(site.get("/adminusers.vexa", admin).body),
            R"(<span id="backup_line" class="backup-line text-red">从未备份</span>)");
}

}  // namespace
