// The POSIX socket layer's mapping of errno and name-lookup errors to Windows Sockets numbers.
// Built where that layer is; Windows gives its own numbers and needs no mapping.
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "HttpServer/net/SocketError.h"

namespace HttpServer {
namespace {

// Numbers without a Windows Sockets counterpart, such as ENOMEM and EPERM, pass through unchanged.
// ENFILE and EMFILE share 10024.
TEST(SocketError, MapsErrnoValues) {
  struct Case {
    int err;
    int wsa;
  };
  // EWOULDBLOCK and EAGAIN are the same number on Linux, so a switch in the mapping can't list
  // both as cases; the table names both to cover a platform where they differ.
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
      {EPERM, EPERM},           {ENFILE, 10024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(wsaErrorFromErrno(c.err), c.wsa);
  }
}

// The lookup errors fall into four numbers: an unknown name and a name without an address both
// give 11001, while an unsupported family and lack of memory both give 11004.
TEST(SocketError, MapsNameLookupErrors) {
  struct Case {
    int gai;
    int wsa;
  };
  // EAI_NODATA is a GNU extension: glibc declares it only under _GNU_SOURCE, which g++ defines by
  // default.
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
