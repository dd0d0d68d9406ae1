#include "platform/win32/x11_display_probe.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/user32_inject.h"

namespace user32_detail {

namespace {

constexpr int kX11TcpPortBase = 6000;

// "local:N" for the local server of display N, reached through its socket in the X socket folder
// (in the file system or in the abstract namespace, which carries the same name).
std::string FromUnixPath(std::string_view path) {
  constexpr std::string_view kFolder = "/tmp/.X11-unix/X";
  if (path.size() > kFolder.size() && path.substr(0, kFolder.size()) == kFolder) {
    const std::string_view number = path.substr(kFolder.size());
    if (number.find_first_not_of("0123456789") == std::string_view::npos) return "local:" + std::string(number);
  }
  return "unix:" + std::string(path);
}

std::string FromTcp(bool loopback, const std::string& address, int port) {
  if (loopback && port >= kX11TcpPortBase) return "local:" + std::to_string(port - kX11TcpPortBase);
  return "tcp:" + address + ":" + std::to_string(port);
}

// The sockets the process holds open, each as its descriptor and its inode (which, unlike the
// descriptor's number, no later socket takes over); none where the process's descriptors cannot
// be listed.
std::optional<std::vector<std::pair<int, ino_t>>> OpenSockets() {
  std::vector<std::pair<int, ino_t>> sockets;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return std::nullopt;
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != 0 || fd == own) continue;
    struct stat info {};
    if (fstat(static_cast<int>(fd), &info) == 0 && S_ISSOCK(info.st_mode))
      sockets.emplace_back(static_cast<int>(fd), info.st_ino);
  }
  closedir(folder);
  return sockets;
}

// Whether one of `sockets` not among `before` is connected to the server of `display` number:
// a stream socket with a peer, at the display's place (its local socket or its TCP port,
// "local:N", or a TCP port of 6000 + N elsewhere) or, for a display named by a socket path, at a
// path.
bool ConnectionToDisplayMade(const std::vector<std::pair<int, ino_t>>& sockets, const std::set<ino_t>& before,
                             int display, bool pathDisplay) {
  const std::string local = "local:" + std::to_string(display);
  const std::string port = ":" + std::to_string(kX11TcpPortBase + display);
  for (const auto& [fd, inode] : sockets) {
    if (before.count(inode) != 0) continue;
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) continue;
    const std::string reached = X11ServerReachedBy(fd);  // empty without a peer
    if (reached == local) return true;
    if (reached.rfind("tcp:", 0) == 0 && reached.size() > port.size() &&
        reached.compare(reached.size() - port.size(), port.size(), port) == 0)
      return true;
    if (pathDisplay && reached.rfind("unix:", 0) == 0) return true;
  }
  return false;
}

}  // namespace

std::string X11ServerReachedBy(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
  switch (address.ss_family) {
    case AF_UNIX: {
      const auto* unix = reinterpret_cast<const sockaddr_un*>(&address);
      const std::size_t pathLength = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
      std::string_view path(unix->sun_path, pathLength);
      // An abstract name starts with a zero byte; a path name may end with one.
      if (!path.empty() && path.front() == '\0') path.remove_prefix(1);
      if (const std::size_t end = path.find('\0'); end != std::string_view::npos) path = path.substr(0, end);
      return FromUnixPath(path);
    }
    case AF_INET: {
      const auto* inet = reinterpret_cast<const sockaddr_in*>(&address);
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &inet->sin_addr, text, sizeof text);
      const bool loopback = (ntohl(inet->sin_addr.s_addr) >> 24) == 127;
      return FromTcp(loopback, text, ntohs(inet->sin_port));
    }
    case AF_INET6: {
      const auto* inet6 = reinterpret_cast<const sockaddr_in6*>(&address);
      char text[INET6_ADDRSTRLEN] = {};
      inet_ntop(AF_INET6, &inet6->sin6_addr, text, sizeof text);
      const in6_addr& a = inet6->sin6_addr;
      const bool loopback =
          IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
      return FromTcp(loopback, text, ntohs(inet6->sin6_port));
    }
    default: return "";
  }
}

X11DisplayAnswer AskX11Display(const std::string& display, int timeoutMs, bool (*stop)()) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    X11DisplayAnswer answer;
  };
  const auto shared = std::make_shared<Shared>();
  const auto openBefore = OpenSockets();
  std::set<ino_t> socketsBefore;
  if (openBefore) {
    for (const auto& [fd, inode] : *openBefore) socketsBefore.insert(inode);
  }
  const auto connect = [shared, display] {
    X11DisplayAnswer answer;
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) == 0) {
      answer.kind = X11DisplayAnswer::Kind::kAnswered;
      answer.reached = X11ServerReachedBy(xcb_get_file_descriptor(connection));
    }
    xcb_disconnect(connection);
    std::lock_guard lock(shared->mutex);
    shared->answer = answer;
    shared->ended = true;
    shared->done.notify_all();
  };
  {
    // The thread may outlive the wait (a server that never answers): it leaves the end signals
    // to the main thread, as every other thread does.
    const EndSignalsHeld held;
    std::thread(connect).detach();
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(shared->mutex);
  while (!shared->ended && std::chrono::steady_clock::now() < end && (stop == nullptr || !stop()))
    shared->done.wait_for(lock, std::chrono::milliseconds(20));
  if (shared->ended) return shared->answer;
  lock.unlock();
  X11DisplayAnswer unanswered;
  unanswered.kind = X11DisplayAnswer::Kind::kUnconnected;
  char* host = nullptr;
  int number = 0;
  const bool parsed = xcb_parse_display(display.c_str(), &host, &number, nullptr) != 0;
  std::free(host);
  const bool pathDisplay = display.rfind("/", 0) == 0 || display.rfind("unix:/", 0) == 0;
  const auto openNow = OpenSockets();
  // Where the sockets cannot be seen, what became of the connection is not known: the server
  // is taken to have it, as a silent server is the likelier.
  if (!openBefore || !openNow || (parsed && ConnectionToDisplayMade(*openNow, socketsBefore, number, pathDisplay)))
    unanswered.kind = X11DisplayAnswer::Kind::kSilent;
  return unanswered;
}

}  // namespace user32_detail
