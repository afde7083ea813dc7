#pragma once
// A stand-in for a database server that falls silent at a chosen point of
// the conversation. It accepts TCP connections, speaks the protocol up to
// that point and then holds them open without a word, the way a hung or
// vanished server looks from the client's side.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace stalling {

enum class Stall {
  BeforeGreeting,         // accepts and never writes
  BeforeLogin,            // greets; never answers the login
  BeforeSessionSettings,  // accepts the login; never answers the first statement
  AfterSessionSettings,   // answers the first statement; never any later one
};

inline const char* name(Stall s) {
  switch (s) {
    case Stall::BeforeGreeting:
      return "before the greeting";
    case Stall::BeforeLogin:
      return "before answering the login";
    case Stall::BeforeSessionSettings:
      return "before answering the session settings";
    case Stall::AfterSessionSettings:
      return "after answering the session settings";
  }
  return "?";
}

class Database {
 public:
  // With a network namespace (a path below /var/run/netns), the server
  // listens in that namespace, at `host`.
  explicit Database(Stall stall, const std::string& host = "127.0.0.1", const std::string& netns = "") : stall_(stall) {
    std::string failure;
    // A socket belongs to the namespace of the thread that made it; only
    // that thread has to enter the namespace.
    std::thread([&] {
      if (!netns.empty()) {
        const int ns = ::open(netns.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
          failure = "entering " + netns + ": " + std::strerror(errno);
          if (ns >= 0) ::close(ns);
          return;
        }
        ::close(ns);
      }
      listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
      socklen_t length = sizeof addr;
      if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0 ||
          ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        failure = "listening at " + host + ": " + std::strerror(errno);
      port_ = ntohs(addr.sin_port);
    }).join();
    if (!failure.empty()) {
      if (listener_ >= 0) ::close(listener_);
      throw std::runtime_error(failure);
    }
    host_ = host;
    serving_ = std::thread([this] { serve(); });
  }

  ~Database() {
    stop_ = true;
    serving_.join();
    for (const Peer& p : peers_) ::close(p.fd);
    ::close(listener_);
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  unsigned short port() const { return port_; }
  std::string address() const { return host_ + ":" + std::to_string(port_); }
  // Connections accepted so far.
  int accepted() const { return accepted_; }

 private:
  struct Peer {
    int fd;
    int answered = 0;  // client packets answered so far (the login counts)
    std::string pending;
  };

  // How many of the client's packets get an answer: the login, then the
  // statements in the order they arrive.
  int answers() const {
    switch (stall_) {
      case Stall::BeforeSessionSettings:
        return 1;
      case Stall::AfterSessionSettings:
        return 2;
      default:
        return 0;
    }
  }

  static std::string packet(uint8_t sequence, const std::string& payload) {
    std::string p;
    const auto n = static_cast<uint32_t>(payload.size());
    p += static_cast<char>(n & 0xff);
    p += static_cast<char>((n >> 8) & 0xff);
    p += static_cast<char>((n >> 16) & 0xff);
    p += static_cast<char>(sequence);
    return p + payload;
  }

  static void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  }

  // A MariaDB 10.11 greeting offering the native password method.
  static std::string greeting() {
    std::string p;
    p += '\x0a';
    p += std::string("5.5.5-10.11.0-MariaDB") + '\0';
    p += std::string("\x07\x00\x00\x00", 4);  // connection id
    p += "abcdefgh";                          // first part of the scramble
    p += '\0';
    put16(p, 0xf7fe);  // capabilities, lower half: protocol 4.1, secure connection, ...
    p += '\x08';       // character set
    put16(p, 0x0002);  // status: autocommit
    put16(p, 0x81ff);  // capabilities, upper half: plugin authentication, ...
    p += '\x15';       // length of the scramble
    p += std::string(6, '\0');
    p += std::string("\x1d\x00\x00\x00", 4);  // MariaDB's own capabilities
    p += std::string("ijklmnopqrst") + '\0';
    p += std::string("mysql_native_password") + '\0';
    return packet(0, p);
  }

  static std::string ok(uint8_t sequence) { return packet(sequence, std::string("\x00\x00\x00\x02\x00\x00\x00", 7)); }

  static void sendAll(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  // Answers every complete packet that is still to be answered; the rest is
  // read and left alone, so the client's writes never block. False once the
  // client has gone.
  bool read(Peer& peer) {
    char buf[4096];
    const ssize_t n = ::recv(peer.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    if (n < 0) return true;
    peer.pending.append(buf, static_cast<size_t>(n));
    while (peer.pending.size() >= 4) {
      const size_t length = static_cast<uint8_t>(peer.pending[0]) | static_cast<uint8_t>(peer.pending[1]) << 8 |
                            static_cast<uint8_t>(peer.pending[2]) << 16;
      if (peer.pending.size() < 4 + length) break;
      const auto sequence = static_cast<uint8_t>(peer.pending[3]);
      peer.pending.erase(0, 4 + length);
      if (peer.answered < answers()) {
        ++peer.answered;
        sendAll(peer.fd, ok(static_cast<uint8_t>(sequence + 1)));
      }
    }
    return true;
  }

  void serve() {
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (const Peer& p : peers_) fds.push_back({p.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (size_t i = fds.size() - 1; i >= 1; --i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || read(peers_[i - 1])) continue;
        ::close(peers_[i - 1].fd);
        peers_.erase(peers_.begin() + static_cast<long>(i - 1));
      }
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        if (stall_ != Stall::BeforeGreeting) sendAll(fd, greeting());
        peers_.push_back({fd});
      }
    }
  }

  const Stall stall_;
  std::string host_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<Peer> peers_;  // the serving thread's alone
  std::thread serving_;
};

}  // namespace stalling
