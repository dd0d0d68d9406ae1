// The network layer over loopback, with a plain POSIX socket as the peer: nothing answers while
// the layer is off; once started, a connection is accepted, messages that arrive together, cut
// inside their header or split in two are taken whole, queued bytes go out as one framed
// message, and a hostile peer (a length past the limit, a close in the middle of a message)
// gets its connection marked and released, and nothing else.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "library/core/socket.h"

using namespace ZeRad;

namespace {

std::string Frame(const std::string& data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
  return out + data;
}

std::string Header(std::uint32_t n) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
  return out;
}

// The bytes a connection's receive ring holds, oldest first.
std::string Received(const NETWORK_HANDLE_DATA* record) {
  std::string out;
  const RINGBUFFER& ring = record->receiveRing;
  for (int i = 0; i < ring.stored; ++i) out.push_back(static_cast<char>(ring.data[(ring.readPosition + i) % ring.capacity]));
  return out;
}

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Network_Initialize(), 0);
    listen_ = Network_Listen(0, 0);
    ASSERT_NE(listen_, -1);
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    ASSERT_EQ(getsockname(static_cast<int>(Network_GetRecord(listen_)->socket), reinterpret_cast<sockaddr*>(&bound), &size), 0);
    port_ = ntohs(bound.sin_port);
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
    EXPECT_EQ(Network_Terminate(), 0);
    EXPECT_EQ(Network_GetState().initialised, 0);
  }
  // Connects the peer and pumps until the layer has accepted it; the connection's handle.
  int Connect() {
    peer_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(peer_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    int found = -1;
    Pump([&] {
      HANDLETYPE* type = Handle_GetType(HANDLETYPE_NETWORK);
      for (HANDLELINK* n = type->listHead.next; n != &type->listTail; n = n->next)
        if (n->handle != listen_) found = n->handle;
      return found != -1;
    });
    return found;
  }
  void Send(const std::string& bytes) { ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
  // Runs the layer's part of the pump until `done` holds (at most two seconds).
  template <typename Done>
  bool Pump(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      Network_ProcessMessages(1);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Everything the peer can read within a short while.
  std::string PeerReads(size_t want) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (out.size() < want && std::chrono::steady_clock::now() < end) {
      Network_ProcessMessages(1);
      pollfd p{peer_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      char buffer[4096];
      const ssize_t got = recv(peer_, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      out.append(buffer, static_cast<size_t>(got));
    }
    return out;
  }
  int listen_ = -1;
  int port_ = 0;
  int peer_ = -1;
};

TEST(NetworkOff, EveryEntryAnswersAtOnceWhileTheLayerIsOff) {
  EXPECT_EQ(AcceptNetWork(), -1);
  EXPECT_EQ(RecvSocket(0x28000000), -1);
  EXPECT_EQ(SendSocket(0x28000000), -1);
  EXPECT_EQ(Network_ProcessMessages(1), 0);
  EXPECT_EQ(Network_Terminate(), 0);
  EXPECT_EQ(Network_OnSocketMessage(nullptr, kNetworkSocketMessage, 7, FD_READ), 0);
  EXPECT_EQ(Network_Log(u"x"), -1);
}

TEST_F(NetworkTest, AcceptsAndTakesWholeMessagesHoweverTheyArrive) {
  const int connection = Connect();
  ASSERT_NE(connection, -1);
  NETWORK_HANDLE_DATA* record = Network_GetRecord(connection);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->valid, 1);
  EXPECT_EQ(record->connected, 1);
  EXPECT_EQ(record->buffering, 1);
  EXPECT_EQ(record->autoRelease, 1);
  EXPECT_EQ(std::memcmp(record->peerIPv4, "\x7F\x00\x00\x01", 4), 0);

  // Two messages together: both taken in one go, without their headers.
  Send(Frame("abc") + Frame("hello"));
  ASSERT_TRUE(Pump([&] { return record->receivedTotal == 8; })) << record->receivedTotal;
  EXPECT_EQ(Received(record), "abchello");

  // Three bytes of a header wait for the fourth; ten bytes in two parts count once complete.
  const std::string ten = "0123456789";
  Send(Header(10).substr(0, 3));
  Pump([] { return false; });
  EXPECT_EQ(record->receiveCount, 0);
  EXPECT_EQ(record->receivedTotal, 8);
  Send(Header(10).substr(3) + ten.substr(0, 6));
  ASSERT_TRUE(Pump([&] { return record->receiveCount == 4; }));
  EXPECT_EQ(record->receivedTotal, 8);
  Send(ten.substr(6));
  ASSERT_TRUE(Pump([&] { return record->receivedTotal == 18; }));
  EXPECT_EQ(Received(record), "abchello" + ten);

  // An empty message is a message too.
  Send(Frame("") + Frame("z"));
  ASSERT_TRUE(Pump([&] { return record->receivedTotal == 19; }));
  EXPECT_EQ(Network_GetRecord(connection), record);
}

TEST_F(NetworkTest, QueuedBytesGoOutAsOneFramedMessage) {
  const int connection = Connect();
  ASSERT_NE(connection, -1);
  NETWORK_HANDLE_DATA* record = Network_GetRecord(connection);
  // Queue "first" and "second" so that they wrap around the end of the ring's storage.
  RINGBUFFER& ring = record->sendRing;
  ASSERT_EQ(RingBuffer_Reserve(&ring, 8), 0);
  ring.readPosition = ring.writePosition = ring.capacity - 4;
  const std::string queued = "firstsecond";
  for (char c : queued) {
    RingBuffer_WrapPositions(&ring);
    ring.data[ring.writePosition++] = static_cast<std::uint8_t>(c);
    ++ring.stored;
  }
  EXPECT_EQ(SendSocket(connection), 0);
  EXPECT_EQ(PeerReads(15), Frame(queued));
  EXPECT_EQ(record->sendCount, 0);
  EXPECT_EQ(ring.stored, 0);
  EXPECT_EQ(SendSocket(connection), 0);  // nothing queued: nothing sent
  EXPECT_EQ(SendSocket(connection + 1), -1);
}

TEST_F(NetworkTest, HostilePeersLoseTheirConnectionAndNothingElse) {
  struct Case {
    const char* what;
    std::string bytes;
    bool close;
  } cases[] = {
      {"a length past the limit", Header(kNetworkMessageMaxBytes + 1), false},
      {"a length no int holds", Header(0xFFFFFFFFu) + "xyz", false},
      {"a close inside a message", Header(100) + "only ten..", true},
      {"a close inside a header", Header(100).substr(0, 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int connection = Connect();
    ASSERT_NE(connection, -1);
    Send(c.bytes);
    if (c.close) {
      close(peer_);
      peer_ = -1;
    }
    // The connection is released at a pump; the listening one stays.
    EXPECT_TRUE(Pump([&] { return Network_GetRecord(connection) == nullptr; }));
    ASSERT_NE(Network_GetRecord(listen_), nullptr);
    if (!c.close) {
      // The peer sees its connection closed.
      EXPECT_EQ(PeerReads(1), "");
      close(peer_);
      peer_ = -1;
    }
  }
  // The layer goes on serving a well-behaved peer.
  const int connection = Connect();
  ASSERT_NE(connection, -1);
  Send(Frame("fine"));
  ASSERT_TRUE(Pump([&] { return Network_GetRecord(connection)->receivedTotal == 4; }));
}

TEST_F(NetworkTest, UnknownSocketAndSuspendedConnection) {
  EXPECT_EQ(Network_OnSocketMessage(nullptr, kNetworkSocketMessage, 123456, FD_READ), 0);
  const int connection = Connect();
  ASSERT_NE(connection, -1);
  NETWORK_HANDLE_DATA* record = Network_GetRecord(connection);
  record->suspended = 1;
  EXPECT_EQ(Network_OnSocketMessage(nullptr, kNetworkSocketMessage, record->socket, FD_READ), 1);
  EXPECT_EQ(Network_OnSocketMessage(nullptr, kNetworkSocketMessage, record->socket, FD_WRITE), 1);
  EXPECT_EQ(record->readPending, 1);
  EXPECT_EQ(record->writePending, 1);
  EXPECT_EQ(RecvSocket(connection), -1);
  EXPECT_EQ(SendSocket(connection), -1);
  record->suspended = 0;
  // A connect notice with an error changes nothing; without one the connection counts as made.
  record->connected = 0;
  record->connectWait = 1;
  Network_OnSocketMessage(nullptr, kNetworkSocketMessage, record->socket, FD_CONNECT | (WSAECONNREFUSED << 16));
  EXPECT_EQ(record->connected, 0);
  EXPECT_EQ(record->connectWait, 1);
  Network_OnSocketMessage(nullptr, kNetworkSocketMessage, record->socket, FD_CONNECT);
  EXPECT_EQ(record->connected, 1);
  EXPECT_EQ(record->connectWait, 0);
}

}  // namespace
