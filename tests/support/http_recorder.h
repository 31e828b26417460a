// Loopback HTTP servers for tests: a recording server that answers from a script, and a raw
// TCP server that sends fixed bytes (for replies no well-behaved server would send).
// Nothing here listens beyond the loopback network: 127.0.0.1, or another address of
// 127.0.0.0/8 that a recorder is given.
//
//   HttpRecorder server;                                    // listening when constructed
//   server.Push({200, R"({"data":[]})"});                  // next unrouted request's reply
//   server.Route("GET", "/api/user", {200, "{}"});          // every GET of /api/user
//   Client client = NewClient(server.URL(), "token");       // or run the vorn binary with it
//   ... client.Get("/api/virtual-machines", {{"page", "2"}}) ...
//   auto seen = server.Requests();  // seen[0].Method, .Path, .Query, .Header("Accept"), .Body
//   EXPECT_TRUE(server.Unexpected().empty());
//
// A request with neither a route nor a queued reply is answered 599 with the body
// "no scripted reply" and listed by Unexpected(), so a test can fail on stray requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scripted_reply.h"

namespace httplib {
class Server;
}

namespace vorn::test {

struct RecorderOptions {
  /// Serve HTTPS with a certificate for 127.0.0.1 and localhost made for this server;
  /// clients must trust CAFile().
  bool TLS = false;
  /// The address to listen on: 127.0.0.1, or another address of 127.0.0.0/8.
  std::string Host = "127.0.0.1";
};

class HttpRecorder {
 public:
  explicit HttpRecorder(RecorderOptions options = {});
  ~HttpRecorder();
  HttpRecorder(const HttpRecorder&) = delete;
  HttpRecorder& operator=(const HttpRecorder&) = delete;

  /// "http://HOST:PORT" ("https://..." for a TLS server), without a trailing "/".
  std::string URL() const;
  int Port() const { return port_; }
  /// The certificate to trust for a TLS server ("" otherwise).
  std::string CAFile() const { return certFile_; }

  /// Queues a reply for the next request that matches no route.
  void Push(ScriptedReply reply);
  /// Answers every request with this method and raw path (query ignored) with `reply`.
  void Route(std::string method, std::string path, ScriptedReply reply);

  /// Delayed replies go out now, and later ones without their delay: a test holds a request
  /// for as long as it needs (ScriptedReply::After) and lets it end when it is done.
  void Release();

  std::vector<RecordedRequest> Requests() const;
  /// The requests that found no scripted reply.
  std::vector<RecordedRequest> Unexpected() const;

 private:
  ScriptedReply answer(const RecordedRequest& request);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  std::string host_;
  std::string tempDir_, certFile_, keyFile_;

  mutable std::mutex mu_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  bool released_ = false;
  std::deque<ScriptedReply> queue_;
  std::map<std::pair<std::string, std::string>, ScriptedReply> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<RecordedRequest> unexpected_;
};

/// A TCP server on 127.0.0.1 that, for each connection, reads the request head (up to the
/// blank line), writes `reply` byte for byte, holds the connection open for `holdOpen`, and
/// closes it: in order, or with a reset (RST) when asked. With `drip`, the reply from byte
/// `dripFrom` on goes out one byte at a time with that pause after each, as from a server that
/// sends slowly but never stops. For replies cut short, stalled mid-body, dripping, reset or
/// otherwise broken. Stopping cuts a send or a hold short.
class RawReplyServer {
 public:
  enum class Close { Orderly, Reset };

  explicit RawReplyServer(std::string reply, std::chrono::milliseconds holdOpen = {},
                          Close close = Close::Orderly, std::chrono::milliseconds drip = {}, size_t dripFrom = 0);
  ~RawReplyServer();
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;

  std::string URL() const;
  int Connections() const;
  /// From the second connection on, answers with `reply` at once instead: shows whether a
  /// client let go of the first connection (one connection is served at a time).
  void AnswerLaterConnectionsWith(std::string reply);

 private:
  void serve();
  /// Waits until `fd` is ready for `events`; false when the server stopped or the time ran out.
  bool ready(int fd, short events, int timeoutMs) const;

  std::string reply_;
  std::chrono::milliseconds holdOpen_;
  Close close_;
  std::chrono::milliseconds drip_;
  size_t dripFrom_;
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};  ///< written to on destruction to end the accept loop
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  int connections_ = 0;
  std::optional<std::string> laterReply_;
};

/// A loopback port that was free a moment ago and has nothing listening on it.
int UnusedPort();

}  // namespace vorn::test
