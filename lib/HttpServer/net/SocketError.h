// Socket errors in Windows Sockets numbering, and their texts. The server reports start-up
// failures with these numbers and texts, whatever the platform's own error codes are.
// Pure functions; safe from any thread.
#pragma once

#include <string>

namespace HttpServer {

// The Windows Sockets numbers the server acts on, as both platforms report them.
inline constexpr int kWsaTooManySockets = 10024;  // out of descriptors
inline constexpr int kWsaWouldBlock = 10035;      // nothing to read (or no room) yet
inline constexpr int kWsaNoBufferSpace = 10055;   // out of socket buffers

// The Windows Sockets number for the POSIX `err`; an errno without a counterpart is returned
// unchanged (its text is then the fallback of socketErrorText).
int wsaErrorFromErrno(int err);

// The Windows Sockets number for a getaddrinfo() error code.
int wsaErrorFromGai(int gaiError);

// The number of an address (and port) that another socket holds.
inline constexpr int kAddressInUse = 10048;

// The description of `wsaNumber`, or "Winsock Has Returned Error #<number>" for one not known.
std::string socketErrorText(int wsaNumber);

}  // namespace HttpServer
