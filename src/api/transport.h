// The HTTP exchange behind the client: one request out, the status and the whole body back.
// Each platform supplies its backend (transport_posix.cpp: libcurl, loaded at the first
// request); the client and its callers never see which.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/url.h"
#include "base/error.h"

namespace vorn {

struct HttpRequest {
  std::string_view method;  ///< "GET", "POST", "DELETE" (already checked to be a valid token)
  std::string_view url;     ///< base URL and path, through CheckURLText and EncodeUnsafeChars
  const Query* query;       ///< merged into the URL's own query when not empty (MergeQuery)
  std::optional<std::string_view> body;  ///< JSON text; a POST without one sends no content
  std::string_view token;   ///< "Authorization: Bearer" when not empty (already checked)
  std::chrono::milliseconds timeout;  ///< for the whole exchange, redirects included
  std::string_view caFile;  ///< test seam: trust this CA file instead of the system's
};

struct HttpReply {
  int status = 0;
  std::string body;
};

/// Sends requests with the headers Accept and Content-Type "application/json" and the token,
/// nothing else of the program's own. Redirects are followed, at most 10; the token goes only
/// to the same scheme, host and port, and https never leads to http. Errors carry the stage:
/// "parse url: ", "create request: ", "request failed: " (before the final reply's headers)
/// or "read response: " (after them), then the library's or the system's text.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<HttpReply> Send(const HttpRequest& request) = 0;
};

/// The platform's backend. Nothing is loaded until the first Send.
std::unique_ptr<Transport> NewTransport();

}  // namespace vorn
