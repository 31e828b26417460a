// The provider's API inside the test's own process: a Transport for the client that answers
// from a script by method and path and records each request as a server would have received
// it. No socket, thread, libcurl or WinHTTP, so the command suites run wherever the unit
// tests run (under wine and qemu too). What only a real exchange shows (headers on the wire,
// redirects, TLS, time-outs, broken replies) stays with the loopback recorder.
//
//   FakeApi api;
//   api.Route("GET", "/api/user", {200, R"({"data":{}})"});   // every GET of /api/user
//   api.Push({200, R"({"data":[]})"});                       // next unrouted request's reply
//   Client client = NewClient(FakeApi::kURL, "tok", api.NewTransport());
//   ... api.Requests()[0].Method, .Path, .Query, .Body, .Header("Authorization") ...
//
// A request with neither a route nor a queued reply is answered 599 with the body
// "no scripted reply" and listed by Unexpected(). A reply's delay (After) is not simulated.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/transport.h"
#include "scripted_reply.h"

namespace vorn::test {

class FakeApi {
 public:
  /// The base URL to give clients of the fake: a loopback port nothing listens on, so that a
  /// client that was wrongly given a real transport fails at once and reaches no one.
  static constexpr std::string_view kURL = "http://127.0.0.1:9";

  FakeApi() = default;
  FakeApi(const FakeApi&) = delete;
  FakeApi& operator=(const FakeApi&) = delete;

  /// Queues a reply for the next request that matches no route.
  void Push(ScriptedReply reply);
  /// Answers every request with this method and raw path (query ignored) with `reply`.
  void Route(std::string method, std::string path, ScriptedReply reply);
  /// From now on no request reaches the API: each fails as one to a port where nothing listens
  /// (an unreachable "request failed: " error) and is not recorded.
  void RefuseConnections() { refusing_ = true; }

  /// A transport that sends to this API, which must outlive it. The headers it records are
  /// those every backend sends: Accept and Content-Type "application/json", and the token.
  std::unique_ptr<Transport> NewTransport();

  const std::vector<RecordedRequest>& Requests() const { return requests_; }
  /// The requests that found no scripted reply.
  const std::vector<RecordedRequest>& Unexpected() const { return unexpected_; }

 private:
  class Connection;
  Result<HTTPReply> answer(const HTTPRequest& request);

  std::deque<ScriptedReply> queue_;
  std::map<std::pair<std::string, std::string>, ScriptedReply> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<RecordedRequest> unexpected_;
  bool refusing_ = false;
};

}  // namespace vorn::test
