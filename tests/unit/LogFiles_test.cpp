#include "LogFiles.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "TestServer.h"

namespace {

// Noon of a local day of March 2026, `day` counted from the 1st.
std::time_t noonOf(int day) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;
  local.tm_mday = day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Every file of `folder` with its text.
std::map<std::string, std::string> files(const std::filesystem::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream file(entry.path(), std::ios::binary);
    found[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(file), {});
  }
  return found;
}

// A week of a moved clock: each day's request lines in their own file, a full file going on in
// the next part, the failure log renamed after its day when the day changes or it is full, and
// files older than the days kept removed on the first line of a new day.
TEST(LogFiles, RotatesByDayAndSizeAndKeepsTheDaysSet) {
  testing_support::TempDir dir;
  std::time_t now = noonOf(1);
  host::LogFiles logs(dir.path(), [&] { return now; });
  logs.keepDays(3);
  logs.maxFileBytes(10);

  logs.appendRequest("r1-aaaaaa\n");  // 10 bytes: the file is full after it
  logs.appendRequest("r1-b\n");
  logs.appendFailure("f1\n");
  now = noonOf(2);
  logs.appendRequest("r2\n");
  logs.appendFailure("f2-aaaaaaa\n");
  logs.appendFailure("f2-b\n");
  logs.appendFailure("f2-c\n");
  EXPECT_EQ(files(dir.path()), (std::map<std::string, std::string>{
                                   {"20260301.log", "r1-aaaaaa\n"},
                                   {"20260301-2.log", "r1-b\n"},
                                   {"20260302.log", "r2\n"},
                                   {"failures-20260301.log", "f1\n"},
                                   {"failures-20260302.log", "f2-aaaaaaa\n"},
                                   {"failures.log", "f2-b\nf2-c\n"},
                               }));

  // Day 1 lies before the three days kept on day 4, day 2 before those of day 5; a file of
  // another name stays.
  std::ofstream(dir.path() / "notes.txt") << "mine";
  std::ofstream(dir.path() / "20260101.txt") << "mine too";
  now = noonOf(4);
  logs.appendRequest("r4\n");
  EXPECT_EQ(files(dir.path()).count("20260301.log"), 0u);
  EXPECT_EQ(files(dir.path()).count("20260301-2.log"), 0u);
  EXPECT_EQ(files(dir.path()).count("20260302.log"), 1u);
  now = noonOf(5);
  logs.appendRequest("r5\n");
  EXPECT_EQ(files(dir.path()), (std::map<std::string, std::string>{
                                   {"20260101.txt", "mine too"},
                                   {"20260304.log", "r4\n"},
                                   {"20260305.log", "r5\n"},
                                   {"failures.log", "f2-b\nf2-c\n"},
                                   {"notes.txt", "mine"},
                               }));
  // The failures.log of day 2 is renamed on its next line and removed on the next day's pruning.
  logs.appendFailure("f5\n");
  EXPECT_EQ(files(dir.path()).at("failures-20260302.log"), "f2-b\nf2-c\n");
  now = noonOf(6);
  logs.appendRequest("r6\n");
  EXPECT_EQ(files(dir.path()).count("failures-20260302.log"), 0u);
  EXPECT_EQ(files(dir.path()).at("failures.log"), "f5\n");

  // 0 keeps every file.
  logs.keepDays(0);
  now = noonOf(30);
  logs.appendRequest("r30\n");
  EXPECT_EQ(files(dir.path()).count("20260304.log"), 1u);
}

}  // namespace
