#include "HttpServer/net/Socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "HttpServer/net/SocketError.h"

namespace HttpServer::net {
namespace {

// Every loopback address is local on Linux: one with one-, two- and three-digit parts shows how
// each is written.
TEST(Socket, WritesBothEndpointsAsDottedQuads) {
  int error = 0;
  std::optional<Socket> listener = Socket::listenOn("127.10.200.5", 0, 1, error);
  ASSERT_TRUE(listener) << error;
  std::optional<Endpoint> bound = listener->localEndpoint();
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->address, "127.10.200.5");
  EXPECT_NE(bound->port, 0);

  int connectError = 0;
  std::optional<Socket> client = Socket::connectTo("127.10.200.5", bound->port, connectError);
  ASSERT_TRUE(client) << socketErrorText(connectError);
  EXPECT_EQ(connectError, 0);
  Socket accepted = listener->accept();
  ASSERT_TRUE(accepted.valid());
  std::optional<Endpoint> local = accepted.localEndpoint();
  std::optional<Endpoint> peer = accepted.peerEndpoint();
  std::optional<Endpoint> clientSide = client->localEndpoint();
  ASSERT_TRUE(local && peer && clientSide);
  EXPECT_EQ(local->address, "127.10.200.5");
  EXPECT_EQ(local->port, bound->port);
  EXPECT_EQ(peer->address, clientSide->address);
  EXPECT_EQ(peer->port, clientSide->port);
  EXPECT_EQ(peer->address.rfind("127.", 0), 0u) << peer->address;
}

// The stop protocol's wake-up tells why it failed, in the numbers both platforms report.
TEST(Socket, ConnectToSaysWhyItFailed) {
  int error = 0;
  std::uint16_t port = 0;
  {
    std::optional<Socket> listener = Socket::listenOn("127.0.0.1", 0, 1, error);
    ASSERT_TRUE(listener) << error;
    port = listener->localEndpoint()->port;
  }
  error = 0;
  EXPECT_FALSE(Socket::connectTo("127.0.0.1", port, error));
  EXPECT_EQ(error, 10061) << socketErrorText(error);  // refused: nobody listens any more
  EXPECT_FALSE(Socket::connectTo("1.2.3.999", port, error));
  EXPECT_EQ(error, 10022) << socketErrorText(error);  // no address
}

// A page asks whether its client hung up while it works: not while the client waits, whatever it
// has sent and not yet been read, and so once it has closed its end.
TEST(Socket, TellsAPeerThatClosedFromOneThatWaits) {
  int error = 0;
  std::optional<Socket> listener = Socket::listenOn("127.0.0.1", 0, 1, error);
  ASSERT_TRUE(listener) << error;
  std::optional<Socket> client =
      Socket::connectTo("127.0.0.1", listener->localEndpoint()->port, error);
  ASSERT_TRUE(client) << socketErrorText(error);
  Socket accepted = listener->accept();
  ASSERT_TRUE(accepted.valid());
  EXPECT_FALSE(accepted.peerClosed());
  ASSERT_TRUE(client->writeAll("GET / HTTP/1.1\r\n"));
  ASSERT_TRUE(accepted.waitReadable(std::chrono::seconds(5)));
  EXPECT_FALSE(accepted.peerClosed());
  // Looking takes nothing: the bytes are still there to read.
  char buffer[64];
  EXPECT_EQ(accepted.readSome(buffer, sizeof buffer), 16);
  EXPECT_FALSE(accepted.peerClosed());
  client->close();
  for (int i = 0; i < 500 && !accepted.peerClosed(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(accepted.peerClosed());
}

}  // namespace
}  // namespace HttpServer::net
