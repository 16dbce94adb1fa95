/*
 * Checks the texts for Windows Sockets error numbers: exact wording for a few, some text for each
 * number in the table, and a fallback that shows the number itself. The numbers are written as
 * literals, so the test runs the same on each platform.
 */
#include "HttpServer/net/SocketError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace HttpServer {
namespace {

TEST(SocketError, GivesTheStartUpTexts) {
  struct Case {
    int wsa;
    const char* expected;
  };
  const Case cases[] = {
      {10048, "The specified address is already in use."},
      {10013,
       "The requested address is a broadcast address, but the appropriate flag was not set."},
      {10049, "The specified address is not available from the local machine."},
      {10022, "One of the specified parameters was invalid."},
      {10050, "The network subsystem has failed."},
      {10093, "A successful WSAStartup() has not yet occurred."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wsa);
    EXPECT_EQ(socketErrorText(c.wsa), c.expected);
  }
}

// Covers 44 numbers: 13 listed singly and the 31 from 10035 to 10065.
TEST(SocketError, HasATextForEveryTableNumber) {
  std::vector<int> numbers = {10004, 10009, 10013, 10014, 10022, 10024, 10091,
                              10092, 10093, 11001, 11002, 11003, 11004};
  for (int n = 10035; n <= 10065; ++n) numbers.push_back(n);
  for (int n : numbers) {
    SCOPED_TRACE(n);
    const std::string text = socketErrorText(n);
    // A number missing from the table would yield the fallback, which contains this phrase and
    // ends in a digit instead of a full stop.
    EXPECT_EQ(text.find("Winsock Has Returned Error"), std::string::npos);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '.');
  }
}

TEST(SocketError, FallsBackToTheNumber) {
  struct Case {
    int wsa;
    const char* expected;
  };
  // 10034, 10066 and 11005 lie just outside the known ranges. ENOMEM, which is 12, stands for an
  // errno value that has no Windows Sockets number.
  const Case cases[] = {
      {10000, "Winsock Has Returned Error #10000"}, {10034, "Winsock Has Returned Error #10034"},
      {10066, "Winsock Has Returned Error #10066"}, {11005, "Winsock Has Returned Error #11005"},
      {ENOMEM, "Winsock Has Returned Error #12"},   {0, "Winsock Has Returned Error #0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wsa);
    EXPECT_EQ(socketErrorText(c.wsa), c.expected);
  }
}

}  // namespace
}  // namespace HttpServer
