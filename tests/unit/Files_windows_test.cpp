// Names the Windows file system would change or take for a device get a '_' instead.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestServer.h"

namespace {

TEST(StorableName, GivesWindowsNamesItKeepsAsTheyAre) {
  struct Case {
    const char* name;
    const char* stored;
  };
  // Each trailing dot becomes a '_', while leading dots stay. A device name counts in either
  // letter case and also before an extension, so "CON.example" gets a '_' in front. "prn." needs
  // none, because "prn_" is no longer a device; com0 and com10 are ordinary names too.
  const Case cases[] = {
      {"example.com", "example.com"},
      {"example.com.", "example.com_"},
      {".._..", "..___"},
      {"a..", "a__"},
      {"_", "_"},
      {"con", "_con"},
      {"CON.example", "_CON.example"},
      {"nul", "_nul"},
      {"Aux", "_Aux"},
      {"prn.", "prn_"},
      {"com1", "_com1"},
      {"LPT9.x", "_LPT9.x"},
      {"com0", "com0"},
      {"com10", "com10"},
      {"console", "console"},
      {"connect.example", "connect.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::storableName(c.name), c.stored);
  }
}

TEST(StorableName, NamesAFolderThatHoldsItsFiles) {
  testing_support::TempDir home;
  for (const char* host : {".._..", "con", "a."}) {
    SCOPED_TRACE(host);
    const std::filesystem::path folder = home.path() / platform::storableName(host);
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    // The unnamed stream closes at the end of this statement, so the "x" is written out before the
    // next line opens the file for reading.
    std::ofstream(folder / "upload") << "x";
    std::ifstream in(folder / "upload");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "x");
  }
}

}  // namespace
