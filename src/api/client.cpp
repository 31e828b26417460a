/*
 * Turns a method, a path and an optional map of strings into one HTTP exchange and its decoded
 * reply. Get, Post and Delete all go through DoRequest, which checks and encodes the URL, builds
 * the JSON body and checks method and token before it sends. The reply is scanned while it
 * arrives, and DecodeReply finishes that same scan.
 */
#include "api/client.h"

#include <algorithm>
#include <utility>

#include "api/transport.h"
#include "base/utf8.h"
#include "json/json.h"
#include "json/scan.h"

namespace vorn {

namespace {

// Accepts visible ASCII without the separators HTTP bars from a token: "GET" passes, "GE T" and an
// empty method do not.
bool validMethod(std::string_view method) {
  if (method.empty()) return false;
  return std::all_of(method.begin(), method.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x7F && std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
  });
}

bool validHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // Unsigned, so that bytes from 0x80 on pass; as negative chars they would count as below 0x20.
    // CR and LF are refused, as they would end the header line.
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

std::string encodeBody(const Body& body) {
  std::string payload = "{";
  for (const auto& [key, value] : body) {
    // More than the opening brace means a member came before, so an empty map gives {}.
    if (payload.size() > 1) payload += ',';
    // Invalid UTF-8 would make the document invalid JSON; such bytes become U+FFFD.
    json::AppendString(payload, utf8::ToValid(key));
    payload += ':';
    json::AppendString(payload, utf8::ToValid(value));
  }
  payload += '}';
  return payload;
}

}  // namespace

Client::Client(std::string baseURL, std::string token, std::unique_ptr<Transport> transport)
    : baseURL_(std::move(baseURL)), token_(std::move(token)), transport_(std::move(transport)) {}
Client::~Client() = default;
// A moved-from client has no transport left and must not send.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Client NewClient(std::string_view url, std::string_view token, std::unique_ptr<Transport> transport) {
  return Client(TrimURL(url), std::string(token), std::move(transport));
}

void Client::SetBaseURL(std::string_view url) { baseURL_ = TrimURL(url); }

void Client::Retarget(std::string_view url, std::string_view token) {
  SetBaseURL(url);
  SetToken(token);
}

Reply Client::Get(std::string_view path, const Query& query) { return DoRequest("GET", path, std::nullopt, query); }

Reply Client::Post(std::string_view path, const std::optional<Body>& body) {
  return DoRequest("POST", path, body, {});
}

Reply Client::Delete(std::string_view path) { return DoRequest("DELETE", path, std::nullopt, {}); }

Reply Client::DoRequest(std::string_view method, std::string_view path, const std::optional<Body>& body,
                        const Query& query) {
  std::string url = baseURL_ + std::string(path);
  if (auto ok = CheckURLText(url); !ok) return Wrap("parse url", ok.error());
  url = EncodeUnsafeChars(url);
  std::optional<std::string> payload;
  // No body stays absent, while an empty map is sent as {}.
  if (body) payload = encodeBody(*body);
  if (!validMethod(method)) return Fail("create request: invalid method \"" + std::string(method) + "\"");
  if (!validHeaderValue(token_)) {
    return Fail("create request: invalid character in the token for the Authorization header");
  }
  ReplyScan scan;
  // The request views url, payload and token_, and its callback refers to scan, so they must
  // outlive Send.
  HTTPRequest request{method, url, &query, payload, token_, timeout_, caFile_, monitor_,
                      [&scan](std::string_view received) { scan.Feed(received); }};
  auto reply = transport_->Send(request);
  // Runs after a failed Send too; a request refused by the checks above never reaches the monitor.
  if (monitor_) monitor_->Done();
  if (!reply) return std::unexpected(reply.error());
  return DecodeReply(reply->Status, std::move(reply->Body), scan);
}

}  // namespace vorn
