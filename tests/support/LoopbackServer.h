// A tiny HTTP server on the loopback address for download tests, with ways to misbehave.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lk::test {

// Picks the branch of Serve that answers a request. The mode is fixed at construction, so every
// connection to one server gets the same treatment.
enum class Mode { Ok, Silent, StallAfterHeaders, Trickle, Endless, HugeLength, RedirectLoop, RedirectFile, RedirectFtp };

// A tiny HTTP server on 127.0.0.1 at an ephemeral port, one thread per connection, stopped and
// joined by its destructor.
class LoopbackServer {
 public:
  explicit LoopbackServer(Mode mode) : mode_(mode) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads the choice back for Url
    // and Port.
    addr.sin_port = 0;
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // On failure port_ stays 0 and no acceptor thread starts, which is why the destructor checks
    // joinable.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0) return;
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~LoopbackServer() {
    // The flag goes first so that the polling loops end. The acceptor is joined before the
    // handlers because it is what appends to handlers_, and the listener is closed last because
    // the acceptor polls it.
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : handlers_) t.join();
    ::close(listener_);
  }
  std::string Url(const std::string& path = "/ad/1.json") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int Port() const { return port_; }
  int Connections() const { return connections_; }

 private:
  // True also for a hang-up or socket error, which the caller's next recv or send then reports;
  // false on a timeout.
  bool Wait(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  // Sleeps up to `ms`, waking early when the server stops.
  void Pause(int ms) {
    for (int waited = 0; waited < ms && !stop_; waited += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Returns true only when the whole string went out, so the endless senders in Serve use it as
  // their loop condition. MSG_NOSIGNAL turns a write to a closed connection into an error instead
  // of a SIGPIPE that would end the test process.
  bool Send(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size() && !stop_) {
      if (!Wait(fd, POLLOUT, 50)) continue;
      const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return done == s.size();
  }
  void Accept() {
    while (!stop_) {
      if (!Wait(listener_, POLLIN, 50)) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Counted before the request is read, so a client that connects and sends nothing counts
      // too.
      ++connections_;
      std::lock_guard lock(mutex_);
      handlers_.emplace_back([this, fd] {
        Serve(fd);
        ::close(fd);
      });
    }
  }
  void Serve(int fd) {
    // Reads the request head.
    std::string request;
    char buf[4096];
    // The head may arrive in pieces, so the blank line is searched for in all the text so far, not
    // just in the latest piece.
    while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
      if (!Wait(fd, POLLIN, 50)) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string chunk(16384, 'x');
    switch (mode_) {
      case Mode::Ok: Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"); break;
      case Mode::Silent: Pause(60000); break;
      case Mode::StallAfterHeaders:
        Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        Pause(60000);
        break;
      case Mode::Trickle:
        Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        while (!stop_ && Send(fd, "x")) Pause(1000);
        break;
      case Mode::Endless:
        Send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        // 4000 is hexadecimal for the chunk's 16384 bytes. The closing zero-length chunk is never
        // sent.
        while (!stop_ && Send(fd, "4000\r\n" + chunk + "\r\n")) {
        }
        break;
      case Mode::HugeLength:
        Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n");
        while (!stop_ && Send(fd, chunk)) {
        }
        break;
      // The request path is never looked at, so /loop gets this same redirect again.
      case Mode::RedirectLoop: Send(fd, "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n"); break;
      case Mode::RedirectFile:
        Send(fd, "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
        break;
      case Mode::RedirectFtp:
        // The target is this server's own port, so a client that follows it shows up in
        // Connections().
        Send(fd, "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1:" + std::to_string(port_) +
                     "/x\r\nContent-Length: 0\r\n\r\n");
        break;
    }
  }

  Mode mode_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> handlers_;
};

}  // namespace lk::test
