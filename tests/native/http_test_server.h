/*
 * Accepts loopback connections on one thread and gives each its own worker thread, which reads the
 * request, stores a copy, runs the handler and closes the socket. The handler can therefore run on
 * several threads at once and must lock any state it shares. Destroying the server raises a stop
 * flag that the workers see through Connection, then waits for every thread, so destruction
 * finishes only after running handlers return.
 */
#pragma once
// A plain HTTP/1.1 server on 127.0.0.1 for the request tests: each connection's
// request is read whole and handed to the test's handler, which writes raw bytes,
// so a test can answer anything a hostile server would (endless headers, a slow
// drip, broken UTF-8).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vaxel::testing_http {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  // Compares exactly, so the caller passes the name in lower case, as read_request stores it.
  // Repeated headers come back in arrival order; an absent one gives an empty vector.
  std::vector<std::string> values(const std::string& lower_name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers)
      if (n == lower_name) out.push_back(v);
    return out;
  }
};

class Connection {
 public:
  Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  // False once the client has gone away (or the server is stopping).
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      if (stopping_) return false;
      // send may take only part of the bytes, so the loop drops what went and goes on.
      // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that would
      // end the test process.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

using Handler = std::function<void(const ReceivedRequest&, Connection&)>;

// "HTTP/1.1 {status}" with the given headers and body, closing the connection.
inline std::string response(int status, const std::string& reason, const std::vector<std::string>& headers,
                            const std::string& body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return out;
}

class TestServer {
 public:
  explicit TestServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The zeroed port lets the kernel pick a free one, which getsockname reads back. Listening
    // starts before the constructor returns, so a client may connect before the thread reaches
    // accept.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TestServer() {
    // The flag is set before shutdown wakes the blocked accept, since serve returns only if it
    // sees the flag. thread_ is joined before the workers because serve is what adds to workers_.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    thread_.join();
    for (auto& t : workers_) t.join();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      // Bounds each recv at five seconds, so a silent client cannot hold its worker, and the
      // destructor's join, forever.
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      workers_.emplace_back([this, fd] {
        ReceivedRequest request;
        if (read_request(fd, request)) {
          {
            // Stored before the handler runs, so a test that has its answer also finds the request
            // in requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
          }
          Connection connection(fd, stopping_);
          handler_(request, connection);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
      });
    }
  }

  static bool read_request(int fd, ReceivedRequest& out) {
    std::string data;
    char buffer[8192];
    size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      data.append(buffer, static_cast<size_t>(n));
    }
    std::string head = data.substr(0, head_end);
    std::string rest = data.substr(head_end + 4);
    size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
    // "/a".
    size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    out.method = first.substr(0, sp1);
    out.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t length = 0;
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      size_t end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(pos, end - pos);
      size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == "content-length") length = std::stoul(value);
      out.headers.emplace_back(name, value);
      pos = end + 2;
    }
    // The first reads may already have brought part of the body in rest. Without a Content-Length,
    // length stays 0 and the body is empty.
    while (rest.size() < length) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      rest.append(buffer, static_cast<size_t>(n));
    }
    out.body = rest.substr(0, length);
    return true;
  }

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
};

}  // namespace vaxel::testing_http
