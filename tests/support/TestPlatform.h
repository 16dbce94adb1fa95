// What the tests do below the server's own socket layer, per platform: raw client sockets (to
// misbehave as real clients do) and what the test process can say about itself. For tests only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace testing_support {

// A blocking connection to 127.0.0.1:`port`, or -1. A `receiveBufferBytes` above 0 keeps the
// receive buffer that small, for a client that takes its bytes slowly.
int connectLoopback(std::uint16_t port, int receiveBufferBytes = 0);
// Sends what the connection takes of `data` (waiting for room): the count, <=0 on failure. No
// signal is raised for a peer that has gone.
long sendSome(int fd, const char* data, std::size_t size);
// Receives up to `size` bytes: the count, 0 at the peer's close, <0 on failure.
long receiveSome(int fd, char* buffer, std::size_t size);
// Whether `fd` has something to read (bytes or the peer's close) within `timeout`.
bool readableWithin(int fd, std::chrono::milliseconds timeout);
// Ends what the socket sends; it can still receive.
void shutdownWrite(int fd);
void closeSocket(int fd);
// A connected pair of stream sockets: `server` as the server's socket layer takes an accepted
// connection, `client` blocking. False when the system refused.
bool connectedPair(int& server, int& client);

// Sets the time zone of the local-time functions as the TZ variable would ("CST-8");
// nullptr: the system's own again.
void setTimeZone(const char* zone);

// Whether a file that is open can be replaced by a rename or deleted: Windows refuses both.
bool openFilesCanBeReplaced();

// The resident memory of this process in bytes.
std::size_t residentBytes();
// Seconds of CPU this process has used.
double processCpuSeconds();

}  // namespace testing_support
