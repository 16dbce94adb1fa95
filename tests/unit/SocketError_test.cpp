#include "HttpServer/net/SocketError.h"

#include <gtest/gtest.h>
#include <netdb.h>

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

TEST(SocketError, HasATextForEveryTableNumber) {
  std::vector<int> numbers = {10004, 10009, 10013, 10014, 10022, 10024, 10091,
                              10092, 10093, 11001, 11002, 11003, 11004};
  for (int n = 10035; n <= 10065; ++n) numbers.push_back(n);
  for (int n : numbers) {
    SCOPED_TRACE(n);
    const std::string text = socketErrorText(n);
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

TEST(SocketError, MapsErrnoValues) {
  struct Case {
    int err;
    int wsa;
  };
  const Case cases[] = {
      {EADDRINUSE, 10048},      {EACCES, 10013},          {EADDRNOTAVAIL, 10049},
      {EINVAL, 10022},          {ENETDOWN, 10050},        {EINTR, 10004},
      {EBADF, 10009},           {EFAULT, 10014},          {EMFILE, 10024},
      {EWOULDBLOCK, 10035},     {EAGAIN, 10035},          {EINPROGRESS, 10036},
      {EALREADY, 10037},        {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},
      {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},
      {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
      {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},    {ENETUNREACH, 10051},
      {ENETRESET, 10052},       {ECONNABORTED, 10053},    {ECONNRESET, 10054},
      {ENOBUFS, 10055},         {EISCONN, 10056},         {ENOTCONN, 10057},
      {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061},    {ELOOP, 10062},           {ENAMETOOLONG, 10063},
      {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},    {ENOMEM, ENOMEM},
      {EPERM, EPERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(wsaErrorFromErrno(c.err), c.wsa);
  }
}

TEST(SocketError, MapsNameLookupErrors) {
  struct Case {
    int gai;
    int wsa;
  };
  const Case cases[] = {
      {EAI_NONAME, 11001}, {EAI_NODATA, 11001}, {EAI_AGAIN, 11002},
      {EAI_FAIL, 11003},   {EAI_FAMILY, 11004}, {EAI_MEMORY, 11004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gai);
    EXPECT_EQ(wsaErrorFromGai(c.gai), c.wsa);
  }
}

}  // namespace
}  // namespace HttpServer
