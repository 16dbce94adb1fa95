#include "HttpServer/net/Socket.h"

#include <gtest/gtest.h>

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

  Socket client = Socket::connectTo("127.10.200.5", bound->port);
  ASSERT_TRUE(client.valid());
  Socket accepted = listener->accept();
  ASSERT_TRUE(accepted.valid());
  std::optional<Endpoint> local = accepted.localEndpoint();
  std::optional<Endpoint> peer = accepted.peerEndpoint();
  std::optional<Endpoint> clientSide = client.localEndpoint();
  ASSERT_TRUE(local && peer && clientSide);
  EXPECT_EQ(local->address, "127.10.200.5");
  EXPECT_EQ(local->port, bound->port);
  EXPECT_EQ(peer->address, clientSide->address);
  EXPECT_EQ(peer->port, clientSide->port);
  EXPECT_EQ(peer->address.rfind("127.", 0), 0u) << peer->address;
}

}  // namespace
}  // namespace HttpServer::net
