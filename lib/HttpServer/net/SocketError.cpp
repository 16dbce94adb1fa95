/*
 * Turns a Windows Sockets error number into an English sentence. The lookup walks a constant table
 * and copies the text of the first entry whose number matches; a number without an entry gets a
 * generic sentence that ends in the number itself. That fallback matters on POSIX, where
 * wsaErrorFromErrno passes an errno it cannot map through unchanged. Nothing here changes after
 * compilation, so calls need no lock and no order.
 */
#include "HttpServer/net/SocketError.h"

#include <string_view>

namespace HttpServer {

namespace {

// The text views a string literal, which lives as long as the program, so the table owns no
// memory.
struct ErrorText {
  int wsa;
  std::string_view text;
};

// Each number appears once, so the order of the entries does not affect the result. Every number
// that the mappings in SocketError_linux.cpp can produce has an entry here; a new mapping there
// needs its text here, or callers get the generic sentence.
constexpr ErrorText kErrorTexts[] = {
    {10004, "A blocking call was interrupted before it completed."},
    {10009, "The file handle supplied is not valid."},
    {10013, "The requested address is a broadcast address, but the appropriate flag was not set."},
    {10014, "A pointer argument does not point into the user's address space."},
    {10022, "One of the specified parameters was invalid."},
    {10024, "No more socket descriptors are available."},
    {10035, "The socket is marked as non-blocking and the requested operation would block."},
    {10036, "A blocking Windows Sockets operation is in progress."},
    {10037, "An operation is already in progress on this non-blocking socket."},
    {10038, "The descriptor is not a socket."},
    {10039, "A destination address is required."},
    {10040, "The datagram was too large to fit into the specified buffer and was truncated."},
    {10041, "The specified protocol is the wrong type for this socket."},
    {10042, "The option is unknown or unsupported."},
    {10043, "The specified protocol is not supported."},
    {10044, "The specified socket type is not supported in this address family."},
    {10045, "The operation is not supported for this type of socket."},
    {10046, "The specified protocol family is not supported."},
    {10047, "The specified address family is not supported by this protocol."},
    {10048, "The specified address is already in use."},
    {10049, "The specified address is not available from the local machine."},
    {10050, "The network subsystem has failed."},
    {10051, "The network cannot be reached from this host at this time."},
    {10052, "The connection was broken because keep-alive activity detected a failure."},
    {10053, "The connection was aborted due to a time-out or other failure."},
    {10054, "The connection was reset by the remote side."},
    {10055, "No buffer space is available."},
    {10056, "The socket is already connected."},
    {10057, "The socket is not connected."},
    {10058, "The socket has been shut down."},
    {10059, "There are too many references to a kernel object."},
    {10060, "The attempt to connect timed out without establishing a connection."},
    {10061, "The attempt to connect was forcefully rejected."},
    {10062, "The name cannot be translated."},
    {10063, "The name or a component of the name is too long."},
    {10064, "The destination host is down."},
    {10065, "The destination host cannot be reached."},
    {10091, "The network subsystem is unavailable."},
    {10092, "The Windows Sockets version requested is not supported."},
    {10093, "A successful WSAStartup() has not yet occurred."},
    {11001, "Authoritative answer: host not found."},
    {11002, "Non-authoritative answer: host not found, or the server failed."},
    {11003, "A non-recoverable error occurred during the name lookup."},
    {11004, "The requested name is valid, but no data of the requested type was found."},
};

}  // namespace

// For example, 10048 gives "The specified address is already in use.", while 32, an errno passed
// through unmapped, gives "Winsock Has Returned Error #32".
std::string socketErrorText(int wsaNumber) {
  for (const auto& e : kErrorTexts) {
    if (e.wsa == wsaNumber) return std::string(e.text);
  }
  return "Winsock Has Returned Error #" + std::to_string(wsaNumber);
}

}  // namespace HttpServer
