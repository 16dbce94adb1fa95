/*
 * Pins what readConfig takes from the [SERVER] section of an ini file and how requestLogLine
 * writes down a request. The Config tests write a small webserver.ini into a temporary folder,
 * read it back and compare single fields of the Config, mostly to show which values are refused in
 * favour of a default. The log test passes in the time, client and duration as fixed values, so
 * whole lines can be compared byte for byte.
 */
#include "Host.h"

#include <gtest/gtest.h>

#include <optional>

#include "Config.h"
#include "TestServer.h"

namespace host {
namespace {

TEST(Config, ReadsThePortByItsRule) {
  struct Case {
    const char* ini;  // nullptr: no file
    int port;
  };
  // The section name matches in any letter case, the key only in lower case: "[server]" gives
  // 8081, but "Port=8080" leaves 80. The value must be a number to its last character and fit a
  // port, so "80x" and 70000 leave the default as well.
  const Case cases[] = {
      {nullptr, 80},
      {"[SERVER]\nport=8080\n", 8080},
      {"[server]\n  port = 8081 \n", 8081},
      {"[SERVER]\nPort=8080\n", 80},
      {"[SERVER]\nport=\n", 80},
      {"[SERVER]\nport=eighty\n", 80},
      {"[SERVER]\nport=80x\n", 80},
      {"[SERVER]\nport=70000\n", 80},
      {"[OTHER]\nport=8080\n", 80},
      {"port=8080\n", 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "(no file)");
    testing_support::TempDir dir;
    // With no ini text the file is never created, so readConfig meets a missing path and must
    // still return port 80.
    if (c.ini) dir.write("webserver.ini", c.ini);
    EXPECT_EQ(readConfig(dir.path() / "webserver.ini").port, c.port);
  }
}

TEST(Config, ReadsMaxconnectionsOrKeepsTheDefault) {
  struct Case {
    const char* ini;
    std::size_t maxConnections;
  };
  // Zero is refused like text that is no number: both leave 1000, so a limit of 0 can't be set.
  const Case cases[] = {
      {"[SERVER]\nport=1\n", 1000},
      {"[SERVER]\nmaxconnections=50\n", 50},
      {"[SERVER]\nmaxconnections=0\n", 1000},
      {"[SERVER]\nmaxconnections=many\n", 1000},
      {"[SERVER]\nMaxConnections=50\n", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    testing_support::TempDir dir;
    dir.write("webserver.ini", c.ini);
    EXPECT_EQ(readConfig(dir.path() / "webserver.ini").maxConnections, c.maxConnections);
  }
}

TEST(Config, ReadsOverdueDaysAndReportsBothOffUnlessSet) {
  struct Case {
    const char* ini;
    std::int64_t overdueDays;
    bool reports;
  };
  // Values out of range are dropped, not cut to the nearest limit: -3 and 36501 both give 0.
  // Reports need the value 1; "yes" leaves them off.
  const Case cases[] = {
      {"[SERVER]\nport=1\n", 0, false},
      {"[SERVER]\noverduedays=30\nreports=1\n", 30, true},
      {"[SERVER]\noverduedays=7\nreports=0\n", 7, false},
      {"[SERVER]\noverduedays=0\nreports=yes\n", 0, false},
      {"[SERVER]\noverduedays=-3\n", 0, false},
      {"[SERVER]\noverduedays=two\n", 0, false},
      {"[SERVER]\noverduedays=\nreports=\n", 0, false},
      {"[SERVER]\noverduedays=36501\n", 0, false},
      {"[SERVER]\nOverdueDays=7\nReports=1\n", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    testing_support::TempDir dir;
    dir.write("webserver.ini", c.ini);
    const Config config = readConfig(dir.path() / "webserver.ini");
    EXPECT_EQ(config.overdueDays, c.overdueDays);
    EXPECT_EQ(config.reports, c.reports);
  }
}

TEST(Config, ReadsTheBackupSettingsWithTheirDefaults) {
  struct Case {
    const char* ini;
    const char* dir;
    // Optional because "no hour" is a result of its own, distinct from hour 0.
    std::optional<int> hour;
    int keep;
  };
  // An empty backuphour clears the hour, whereas a missing key or a bad value such as 24, -1 or
  // "two" leaves 2. The other two keys treat empty like missing: "backup" and 14. At least one
  // backup is kept, since backupkeep=0 also gives 14.
  const Case cases[] = {
      {"[SERVER]\nport=1\n", "backup", 2, 14},
      {"[SERVER]\nbackupdir=D:\\备份\nbackuphour=23\nbackupkeep=30\n", "D:\\备份", 23, 30},
      {"[SERVER]\nbackupdir=\nbackuphour=\nbackupkeep=\n", "backup", std::nullopt, 14},
      {"[SERVER]\nbackuphour=0\nbackupkeep=1\n", "backup", 0, 1},
      {"[SERVER]\nbackuphour=24\nbackupkeep=0\n", "backup", 2, 14},
      {"[SERVER]\nbackuphour=-1\nbackupkeep=-5\n", "backup", 2, 14},
      {"[SERVER]\nbackuphour=two\nbackupkeep=7x\n", "backup", 2, 14},
      {"[SERVER]\nBackupHour=\nBackupDir=x\n", "backup", 2, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    testing_support::TempDir dir;
    dir.write("webserver.ini", c.ini);
    const Config config = readConfig(dir.path() / "webserver.ini");
    EXPECT_EQ(config.backupDir, c.dir);
    EXPECT_EQ(config.backupHour, c.hour);
    EXPECT_EQ(config.backupKeep, c.keep);
  }
}

TEST(Config, ReadsTheSiteNameWithItsDefault) {
  struct Case {
    const char* ini;
    const char* siteName;
  };
  // The name comes back raw, with '<' and '&' unescaped, so code that puts it into HTML has to
  // escape it there.
  const Case cases[] = {
      {"[SERVER]\nport=1\n", "记录簿借还系统"},
      {"[SERVER]\nsitename=\n", "记录簿借还系统"},
      {"[SERVER]\nsitename=东区记录簿 <A&B>\n", "东区记录簿 <A&B>"},
      {"[SERVER]\nSiteName=东区\n", "记录簿借还系统"},
      {"[OTHER]\nsitename=东区\n", "记录簿借还系统"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    testing_support::TempDir dir;
    dir.write("webserver.ini", c.ini);
    EXPECT_EQ(readConfig(dir.path() / "webserver.ini").siteName, c.siteName);
  }
}

TEST(Config, ReadsTheAdminPasswordOnlyWhenSet) {
  testing_support::TempDir dir;
  dir.write("webserver.ini", "[SERVER]\nadminpassword=\n");
  // An empty value leaves the optional unset instead of holding "", so callers can tell "no
  // password" by has_value alone.
  EXPECT_FALSE(readConfig(dir.path() / "webserver.ini").adminPassword);
  // The blanks around the name and the value are trimmed, so the password ends at the 't'.
  dir.write("webserver.ini", "[Server]\nadminpassword = s3cret \n");
  EXPECT_EQ(readConfig(dir.path() / "webserver.ini").adminPassword, "s3cret");
}

TEST(RequestLog, MasksPasswordsAndKeepsEmptyFields) {
  struct Case {
    const char* target;
    const char* body;
    const char* status;
    const char* line;
  };
  // An empty body or status still leaves its separating blank, hence the two blanks before 302.
  // Field names are compared after percent-decoding and without regard to case: "Pass%77ord" is
  // "Password" and gets masked. Fields such as b are masked too, although they are no password,
  // while a name without '=' stays as it is. Control bytes are written as %XX, so a line break in
  // the body becomes %0D%0A and one request stays one log line.
  const Case cases[] = {
      {"/", "", "302 Moved Temporarily", "T 1.2.3.4 GET:/  302 Moved Temporarily 7ms\r\n"},
      {"/signin.vexa", "username=0012&password=se%26cret", "200 OK",
       "T 1.2.3.4 GET:/signin.vexa username=0012&password=*** 200 OK 7ms\r\n"},
      {"/x?PassWord=a&b=1&Pass%77ord=c", "password", "",
       "T 1.2.3.4 GET:/x?PassWord=***&b=***&Pass%77ord=*** password  7ms\r\n"},
      // The password forms.
      {"/adminpassword.vexa", "newpassword=a1&newPassword2=a1&passwords", "200 OK",
       "T 1.2.3.4 GET:/adminpassword.vexa newpassword=***&newPassword2=***&passwords 200 OK "
       "7ms\r\n"},
      {"/a\x1b[2J", "cid=1\r\nT 6.6.6.6 GET:/forged  200 OK 1ms\x7f", "200 OK",
       "T 1.2.3.4 GET:/a%1B[2J cid=1%0D%0AT 6.6.6.6 GET:/forged  200 OK 1ms%7F 200 OK 7ms\r\n"},
      // A book added with its owner's details: only the numbers and the action stay.
      {"/adminusersaction.vexa?page=2",
       "action=add&id=&cid=0012345678&name=%E5%BC%A0%E4%B8%89&rid=110101199001011234&mobile="
       "13800000000&keywords=x",
       "200 OK",
       "T 1.2.3.4 GET:/adminusersaction.vexa?page=2 action=add&id=&cid=0012345678&name=***&rid=***"
       "&mobile=***&keywords=*** 200 OK 7ms\r\n"},
      {"/operateborrow.vexa",
       "bookid=0012345678&bookname=%E5%BC%A0&borrowerid=0000000009&borrowername=%E6%9D%8E&"
       "borrowreason=x",
       "200 OK",
       "T 1.2.3.4 GET:/operateborrow.vexa bookid=0012345678&bookname=***&borrowerid=0000000009&"
       "borrowername=***&borrowreason=*** 200 OK 7ms\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(requestLogLine("T", "1.2.3.4", "GET", c.target, c.body, c.status, 7), c.line);
  }
}

}  // namespace
}  // namespace host
