// Placeholder until the API client lands.
#include "cli/client.h"

namespace vorn {

class Transport {};

Client::Client(std::string baseURL, std::string token) : BaseURL(std::move(baseURL)), Token(std::move(token)) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Reply Client::Get(std::string_view path, const Query& query) { return doRequest("GET", path, std::nullopt, query); }
Reply Client::Post(std::string_view path, const std::optional<Body>& body) { return doRequest("POST", path, body, {}); }
Reply Client::Delete(std::string_view path) { return doRequest("DELETE", path, std::nullopt, {}); }
Reply Client::doRequest(std::string_view, std::string_view, const std::optional<Body>&, const Query&) {
  return Fail("request failed: not available yet");
}

Client NewClient(std::string_view url, std::string_view token) {
  std::string base(url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return Client(std::move(base), std::string(token));
}

}  // namespace vorn

namespace vorn {
std::string EscapePathSegment(std::string_view value) { return std::string(value); }
}  // namespace vorn
