/*
 * Answers a client's requests from a script, without a network. A Connection passes each request
 * to its FakeApi, where answer() has received() rebuild what a server would see, records it, and
 * picks the reply: a route for the method and path first, then the front of the queue, else a 599.
 * There is no locking, so requests must come one at a time.
 */
#include "fake_api.h"

#include "api/url.h"

namespace vorn::test {

namespace {

/// The request as it arrives: the path as on the request line, and the query the backends
/// send (the URL's own with the request's pairs merged in, as MergeQuery does for them).
RecordedRequest received(const HTTPRequest& request) {
  RecordedRequest seen;
  seen.Method = std::string(request.Method);
  std::string_view url = request.URL;
  if (size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  size_t pathStart = url.find_first_of("/?#");
  url = pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
  url = url.substr(0, url.find('#'));
  size_t mark = url.find('?');
  seen.Path = std::string(url.substr(0, mark));
  if (seen.Path.empty()) seen.Path = "/";
  std::string_view existing = mark == std::string_view::npos ? std::string_view() : url.substr(mark + 1);
  if (request.Query && !request.Query->empty()) {
    seen.Query = MergeQuery(existing, *request.Query);
    seen.HasQuery = true;
  } else {
    seen.Query = std::string(existing);
    // A bare "?" counts as a query, though an empty one.
    seen.HasQuery = mark != std::string_view::npos;
  }
  seen.Headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  if (!request.Token.empty()) seen.Headers.emplace_back("Authorization", "Bearer " + std::string(request.Token));
  if (request.Body) seen.Body = std::string(*request.Body);
  return seen;
}

}  // namespace

class FakeApi::Connection : public Transport {
 public:
  explicit Connection(FakeApi& api) : api_(api) {}
  Result<HTTPReply> Send(const HTTPRequest& request) override { return api_.answer(request); }

 private:
  FakeApi& api_;
};

void FakeApi::Push(ScriptedReply reply) { queue_.push_back(std::move(reply)); }

void FakeApi::Route(std::string method, std::string path, ScriptedReply reply) {
  // A second route for the same method and path replaces the first.
  routes_.insert_or_assign({std::move(method), std::move(path)}, std::move(reply));
}

std::unique_ptr<Transport> FakeApi::NewTransport() { return std::make_unique<Connection>(*this); }

Result<HTTPReply> FakeApi::answer(const HTTPRequest& request) {
  if (refusing_) return FailUnreachable("request failed: Couldn't connect to server");
  RecordedRequest seen = received(request);
  requests_.push_back(seen);
  ScriptedReply reply(599, "no scripted reply", "text/plain");
  if (auto route = routes_.find({seen.Method, seen.Path}); route != routes_.end()) {
    // A route's reply is copied because it serves again; a queued one is moved out and used once.
    reply = route->second;
  } else if (!queue_.empty()) {
    reply = std::move(queue_.front());
    queue_.pop_front();
  } else {
    unexpected_.push_back(seen);
  }
  // The body arrives, as from the network, before the reply is handed over.
  if (request.Arrived) request.Arrived(reply.Body);
  return HTTPReply{reply.Status, std::move(reply.Body)};
}

}  // namespace vorn::test
