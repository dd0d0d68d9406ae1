// A small HTTP/1.1 server on 127.0.0.1 for the download tests: each connection is answered on
// its own thread by a route table the test fills (path to a handler that writes the whole
// response, or a canned body). Nothing leaves the machine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace download_test {

// Answers HTTP requests on loopback: an acceptor thread starts a worker per connection, and the
// worker reads one request, records it, runs the handler found for its path and closes the
// connection. Routes, the last request and the worker list share one mutex. A handler runs outside
// that lock, so it may block or call back into the server, and a long one can poll Stopping() to
// know when to give up.
struct HttpRequest {
  std::string method, path, headers, body;
};

class HttpTestServer {
 public:
  using Handler = std::function<void(int fd, const HttpRequest&)>;

  HttpTestServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one; getsockname reads
    // it back for Url().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~HttpTestServer() {
    // Set before the joins so that a handler polling Stopping() can return; the shutdown then
    // wakes the acceptor out of accept4.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& t : workers_) t.join();
  }

  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  bool Stopping() const { return stopping_; }

  // A second call for a path replaces its handler. Register paths without a query, since the
  // lookup drops it.
  void Route(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(handler);
  }
  // A 200 response with the body (and its length unless `withLength` is false).
  void Serve(const std::string& path, const std::string& body, bool withLength = true) {
    // Captured by value because the handler runs later, on a worker thread. Without a length, the
    // client takes the closing of the connection as the end of the body.
    Route(path, [body, withLength](int fd, const HttpRequest&) {
      std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
      if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      Send(fd, head + "\r\n" + body);
    });
  }
  // Each line in `extraHeaders` must end with its own CRLF, as it is pasted between two headers.
  // The fixed length 9 counts "not here" plus its newline.
  void Status(const std::string& path, const std::string& statusLine, const std::string& extraHeaders = "") {
    Route(path, [statusLine, extraHeaders](int fd, const HttpRequest&) {
      Send(fd, "HTTP/1.1 " + statusLine + "\r\nConnection: close\r\n" + extraHeaders +
                   "Content-Length: 9\r\n\r\nnot here\n");
    });
  }
  HttpRequest LastRequest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

  // Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a client that hung up
  // into a false result instead of a SIGPIPE that would end the test process.
  static bool Send(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  void AcceptLoop() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      workers_.emplace_back([this, fd] { Answer(fd); });
    }
  }
  void Answer(int fd) {
    std::string data;
    char chunk[4096];
    size_t headEnd = std::string::npos;
    // Searches everything received so far, so a blank line split across two reads is still found.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      data.append(chunk, static_cast<size_t>(n));
    }
    HttpRequest request;
    request.headers = data.substr(0, headEnd);
    const size_t space = request.headers.find(' ');
    request.method = request.headers.substr(0, space);
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so 10 - 3 - 1 = 6 characters give
    // "/a?x=1".
    request.path = request.headers.substr(space + 1, request.headers.find(' ', space + 1) - space - 1);
    size_t length = 0;
    const size_t at = request.headers.find("Content-Length: ");
    if (at != std::string::npos) length = std::stoul(request.headers.substr(at + 16));
    // Body bytes that arrived along with the head are kept, and the loop reads only the remainder.
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < length) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      request.body.append(chunk, static_cast<size_t>(n));
    }
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_ = request;
      const std::string bare = request.path.substr(0, request.path.find('?'));
      const auto it = routes_.find(bare);
      if (it != routes_.end()) handler = it->second;
    }
    if (handler) {
      handler(fd, request);
    } else {
      Send(fd, "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  // Atomic because handlers read it without the mutex.
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::map<std::string, Handler> routes_;
  HttpRequest last_;
};

}  // namespace download_test
