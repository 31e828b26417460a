// The API client: one authorised JSON request per command, and the reply envelope.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/api_types.h"
#include "cli/error.h"
#include "json/scan.h"

namespace vorn {

/// A decoded reply. `Data` and `Errors` are the exact bytes received, viewed inside `body`
/// without a copy (`Data` with what the scan of the body found out about it); the record is
/// neither copied nor moved so the views stay valid.
struct APIResponse {
  bool Success = false;
  std::string Message;
  std::optional<json::Value> Data;
  std::optional<APIMeta> Meta;
  std::optional<std::string_view> Errors;

  std::string body;  ///< the whole reply body; owns the bytes the views point into

  APIResponse() = default;
  APIResponse(const APIResponse&) = delete;
  APIResponse& operator=(const APIResponse&) = delete;
};

using Query = std::map<std::string, std::string>;
/// Request bodies are JSON objects of strings; the map keeps keys in byte order.
using Body = std::map<std::string, std::string>;
using Reply = Result<std::unique_ptr<APIResponse>>;

class Transport;

class Client {
 public:
  Client(std::string baseURL, std::string token);
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  std::string BaseURL;  ///< without trailing "/"
  std::string Token;    ///< empty: requests carry no authorisation

  /// Points the client at another API and account; every trailing "/" of the URL is removed.
  void Retarget(std::string_view url, std::string_view token);

  Reply Get(std::string_view path, const Query& query = {});
  Reply Post(std::string_view path, const std::optional<Body>& body = std::nullopt);
  Reply Delete(std::string_view path);
  Reply doRequest(std::string_view method, std::string_view path, const std::optional<Body>& body,
                  const Query& query);

  /// Test seams: a shorter overall time-out, and a CA file for loopback TLS servers.
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  void SetCAFile(std::string path) { caFile_ = std::move(path); }

 private:
  std::chrono::milliseconds timeout_{std::chrono::seconds(30)};
  std::string caFile_;
  std::unique_ptr<Transport> transport_;  ///< made at the first request
};

/// The client's reading of a reply: the envelope decoded and the status applied (an error for
/// 401 and for any status from 400 on; a body that is no envelope is the data itself).
Reply DecodeReply(int status, std::string body);

/// A base URL without its trailing "/" characters (all of them).
std::string TrimURL(std::string_view url);

/// Makes the one client of the process; every trailing "/" of the URL is removed.
Client NewClient(std::string_view url, std::string_view token);

/// A value placed in a request path as exactly one segment: bytes other than ASCII letters,
/// digits and "-._~" become "%XX" (upper-case hex), so a value cannot add segments or a query.
std::string EscapePathSegment(std::string_view value);

}  // namespace vorn
