// Fuzz target: the network layer's receive loop and framing over any bytes from a peer. Each
// input is a new loopback connection; the first byte cuts the rest into pieces that arrive one
// by one, each followed by a receive, so headers and messages are split anywhere. Whatever
// arrives, the connection's counts stay consistent with what its ring holds, and a refused
// length marks the connection broken without reserving anything for it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "library/core/socket.h"

namespace {

int g_port = -1;

bool Start() {
  if (ZeRad::Network_Initialize() != 0) return false;
  const int listening = ZeRad::Network_Listen(0, 0);
  if (listening == -1) return false;
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  if (getsockname(static_cast<int>(ZeRad::Network_GetRecord(listening)->socket), reinterpret_cast<sockaddr*>(&bound), &size) != 0)
    return false;
  g_port = ntohs(bound.sin_port);
  return true;
}

int NewestConnection() {
  ZeRad::HANDLETYPE* type = ZeRad::Handle_GetType(ZeRad::HANDLETYPE_NETWORK);
  int newest = -1;
  for (ZeRad::HANDLELINK* n = type->listHead.next; n != &type->listTail; n = n->next)
    if (n->handle != ZeRad::Network_GetState().listenHandle) newest = n->handle;
  return newest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  if (!started || size < 1 || size > (1u << 16)) return 0;
  const int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(g_port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (peer < 0 || connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 || ZeRad::AcceptNetWork() != 1) {
    if (peer >= 0) close(peer);
    return 0;
  }
  const int connection = NewestConnection();
  const size_t piece = static_cast<size_t>(data[0] % 16) + 1;
  for (size_t at = 1; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    if (send(peer, data + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
    ZeRad::RecvSocket(connection);
    const ZeRad::NETWORK_HANDLE_DATA* record = ZeRad::Network_GetRecord(connection);
    if (record == nullptr || record->error) break;
    // Everything received stays in the ring: the whole messages and the part of the current one.
    const long long expected = static_cast<long long>(record->receivedTotal) +
                               (record->receiveCount == 0 ? 0 : record->receiveSize - record->receiveCount);
    if (record->receiveCount < 0 || record->receiveCount > record->receiveSize ||
        record->receiveSize > static_cast<int>(ZeRad::kNetworkMessageMaxBytes) || record->receiveRing.stored != expected)
      __builtin_trap();
  }
  close(peer);
  ZeRad::Handle_Release(connection);
  // The notices of sockets gone meanwhile are dropped.
  ZeRad::Network_ProcessMessages(0);
  return 0;
}
