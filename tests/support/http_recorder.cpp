/*
 * Runs two kinds of loopback server for tests, each on its own thread. HttpRecorder uses httplib:
 * its handler records a request, gets a reply from answer() and may delay it; a mutex guards the
 * queue, routes and records, which the test and httplib's threads share. RawReplyServer works on
 * plain sockets and sends given bytes, whole or dripped, to one connection at a time. Both
 * destructors set stopped_ under the lock and wake the waits before they join the thread.
 */
#include "http_recorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <httplib.h>

namespace vorn::test {

namespace {

// httplib files the peer's address among the headers; they were not sent by the client.
bool pseudoHeader(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

int boundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace

HttpRecorder::HttpRecorder(RecorderOptions options) : tls_(options.TLS), host_(options.Host) {
  if (tls_) {
    char dir[] = "/tmp/vorn-tls-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    tempDir_ = dir;
    certFile_ = tempDir_ + "/cert.pem";
    keyFile_ = tempDir_ + "/key.pem";
    // Self-signed, so a client refuses it unless told to trust it. It names both localhost and the
    // loopback address, so that either host matches.
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                      "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
                      keyFile_ + " -out " + certFile_ + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    server_ = std::make_unique<httplib::SSLServer>(certFile_.c_str(), keyFile_.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Short keep-alive, so that stopping never waits long for an idle client connection.
  server_->set_keep_alive_timeout(1);
  server_->set_keep_alive_max_count(1000);
  server_->set_tcp_nodelay(true);  // no delayed-ACK stalls between a reply's head and body

  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.Method = req.method;
    // The raw target keeps the client's escapes, which httplib decodes in req.path. A bare "?" at
    // the end sets HasQuery with an empty Query.
    size_t question = req.target.find('?');
    rec.Path = req.target.substr(0, question);
    rec.HasQuery = question != std::string::npos;
    if (rec.HasQuery) rec.Query = req.target.substr(question + 1);
    for (const auto& [name, value] : req.headers) {
      if (!pseudoHeader(name)) rec.Headers.emplace_back(name, value);
    }
    rec.Body = req.body;
    rec.RemotePort = req.remote_port;
    ScriptedReply reply = answer(rec);
    if (reply.Delay.count() > 0) {
      std::unique_lock lock(mu_);
      // The wait gives up mu_, so other requests can be answered meanwhile and Release() can get
      // in. released_ is not cleared here, so after Release() later delays end at once too.
      stopping_.wait_for(lock, reply.Delay, [this] { return stopped_ || released_; });
    }
    res.status = reply.Status;
    for (const auto& [name, value] : reply.Headers) res.set_header(name, value);
    res.set_content(reply.Body, reply.ContentType);
  };
  const std::string any = ".*";
  server_->Get(any, handler);
  server_->Post(any, handler);
  server_->Put(any, handler);
  server_->Patch(any, handler);
  server_->Delete(any, handler);
  server_->Options(any, handler);

  // Binding here, before the thread starts, lets a failure throw with no thread to join and fixes
  // the port that URL() reports.
  port_ = server_->bind_to_any_port(host_);
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is ignored until the accept loop runs, so wait for it.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpRecorder::Release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  stopping_.notify_all();
}

HttpRecorder::~HttpRecorder() {
  {
    // Set under the lock, or a delayed handler that has just checked the flag could miss the
    // wake-up and sleep out its delay, holding up the join.
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  stopping_.notify_all();
  server_->stop();
  thread_.join();
  if (!tempDir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(tempDir_, ignored);
  }
}

std::string HttpRecorder::URL() const {
  return std::string(tls_ ? "https" : "http") + "://" + host_ + ":" + std::to_string(port_);
}

void HttpRecorder::Push(ScriptedReply reply) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(reply));
}

void HttpRecorder::Route(std::string method, std::string path, ScriptedReply reply) {
  std::lock_guard lock(mu_);
  routes_[{std::move(method), std::move(path)}] = std::move(reply);
}

std::vector<RecordedRequest> HttpRecorder::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<RecordedRequest> HttpRecorder::Unexpected() const {
  std::lock_guard lock(mu_);
  return unexpected_;
}

ScriptedReply HttpRecorder::answer(const RecordedRequest& request) {
  std::lock_guard lock(mu_);
  requests_.push_back(request);
  // Routes go before the queue, which keeps its replies for unrouted requests.
  if (auto it = routes_.find({request.Method, request.Path}); it != routes_.end()) return it->second;
  if (!queue_.empty()) {
    ScriptedReply reply = std::move(queue_.front());
    queue_.pop_front();
    return reply;
  }
  unexpected_.push_back(request);
  return {599, "no scripted reply", "text/plain"};
}

// ---- RawReplyServer -----------------------------------------------------------------------

RawReplyServer::RawReplyServer(std::string reply, std::chrono::milliseconds holdOpen, Close close,
                               std::chrono::milliseconds drip, size_t dripFrom)
    : reply_(std::move(reply)), holdOpen_(holdOpen), close_(close), drip_(drip), dripFrom_(dripFrom) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 16) != 0 || pipe(wakeFd_) != 0) {
    throw std::runtime_error("cannot start a raw loopback server");
  }
  port_ = boundPort(listenFd_);
  thread_ = std::thread([this] { serve(); });
}

RawReplyServer::~RawReplyServer() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  stopping_.notify_all();
  // The notify ends waits on the condition variable and this byte ends those in poll(); serve()
  // may be in either, so both must come before the join.
  char byte = 0;
  (void)!write(wakeFd_[1], &byte, 1);
  thread_.join();
  close(listenFd_);
  close(wakeFd_[0]);
  close(wakeFd_[1]);
}

std::string RawReplyServer::URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

int RawReplyServer::Connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

void RawReplyServer::AnswerLaterConnectionsWith(std::string reply) {
  std::lock_guard lock(mu_);
  laterReply_ = std::move(reply);
}

bool RawReplyServer::ready(int fd, short events, int timeoutMs) const {
  // The wake byte is never read, so once written every later wait ends at once.
  pollfd fds[2] = {{fd, events, 0}, {wakeFd_[0], POLLIN, 0}};
  return poll(fds, 2, timeoutMs) > 0 && !fds[1].revents;
}

void RawReplyServer::serve() {
  while (true) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    int conn = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    std::string reply = reply_;
    auto drip = drip_;
    {
      std::lock_guard lock(mu_);
      // The first connection gets reply_, later ones laterReply_ once it is set, and at full
      // speed, since dripFrom_ is an offset into the first reply.
      if (++connections_ > 1 && laterReply_) {
        reply = *laterReply_;
        drip = {};
      }
    }
    std::string head;
    char buf[4096];
    // Reads up to the blank line that ends the headers; a body is not waited for. After 5 s of
    // silence the reply goes out anyway.
    while (head.find("\r\n\r\n") == std::string::npos && ready(conn, POLLIN, 5000)) {
      ssize_t n = recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    // In pieces, so that a large reply to a client that stopped reading cannot hold up stopping.
    for (size_t sent = 0; sent < reply.size() && ready(conn, POLLOUT, -1);) {
      const bool dripping = drip.count() > 0 && sent >= dripFrom_;
      // With a drip and dripFrom_ 17, the first piece is 17 bytes, or the 7 still due if only 10
      // went out; from byte 17 on, pieces are one byte. Without a drip, all that is left is
      // offered at once.
      size_t piece = dripping ? 1 : (drip.count() > 0 ? dripFrom_ : reply.size()) - sent;
      ssize_t n = send(conn, reply.data() + sent, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
      // A full socket buffer is no failure: the loop goes back to ready(), which also watches for
      // a stop.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
      if (dripping) {
        std::unique_lock lock(mu_);
        if (stopping_.wait_for(lock, drip, [this] { return stopped_; })) break;
      }
    }
    {
      std::unique_lock lock(mu_);
      stopping_.wait_for(lock, holdOpen_, [this] { return stopped_; });
    }
    if (close_ == Close::Reset) {
      // Lingering on with zero seconds makes close() send a reset and drop unsent data, in place
      // of the orderly FIN. The hold before it gives the client time to read what was sent.
      linger hard{1, 0};
      setsockopt(conn, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    close(conn);
  }
}

int UnusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  // Port 0 lets the kernel choose. The socket never listens and is closed again, so a connection
  // to that port finds no listener.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int port = boundPort(fd);
  close(fd);
  return port;
}

}  // namespace vorn::test
