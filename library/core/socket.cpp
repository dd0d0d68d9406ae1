// The network layer's entry points (see socket.h): the layer is never initialised, no network
// handle exists, and every socket notification is for a socket the layer does not know.
#include "library/core/socket.h"

#include <cstdarg>

#include "library/core/log.h"

namespace ZeRad {

int Network_OnSocketMessage(HWND, UINT, WPARAM, LPARAM) {
  AppendLogUtf16(u"通信エラー No.1\n");
  return 0;
}

int AcceptNetWork() { return -1; }
int RecvSocket(int) { return -1; }
int SendSocket(int) { return -1; }
int Network_ProcessMessages(int) { return 0; }
int Network_Terminate() { return 0; }
int Network_Log(const char16_t*, ...) {
  AppendLogUtf16(u"ネットワークログ。");
  return -1;
}

}  // namespace ZeRad
