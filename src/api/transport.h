// The HTTP exchange behind the client: one request out, the status and the whole body back.
// Each platform supplies its backend (transport_posix.cpp: libcurl, loaded at the first
// request); the client and its callers never see which.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/url.h"
#include "base/error.h"
#include "platform/platform.h"

namespace vorn {

/// Watches a request while it waits for the server: may show that the program is waiting, and
/// may end the request early (Ctrl-C in the shell).
class RequestMonitor {
 public:
  virtual ~RequestMonitor() = default;
  /// Called often while the request runs (at least every 50 ms, on the thread that sent it);
  /// false ends it at once with the error "request cancelled".
  virtual bool Waiting(std::chrono::milliseconds elapsed) = 0;
  /// The request is over, whatever its outcome; called before the reply is looked at.
  virtual void Done() = 0;
};

/// The text of a request that a RequestMonitor ended.
inline constexpr std::string_view kRequestCancelled = "request cancelled";

struct HTTPRequest {
  std::string_view Method;  ///< "GET", "POST", "DELETE" (already checked to be a valid token)
  std::string_view URL;     ///< base URL and path, through CheckURLText and EncodeUnsafeChars
  const vorn::Query* Query;       ///< merged into the URL's own query when not empty (MergeQuery)
  std::optional<std::string_view> Body;  ///< JSON text; a POST without one sends no content
  std::string_view Token;   ///< "Authorization: Bearer" when not empty (already checked)
  std::chrono::milliseconds Timeout;  ///< for the whole exchange, redirects included
  std::string_view CAFile;  ///< test seam: trust this CA file instead of the system's
  RequestMonitor* Monitor = nullptr;  ///< asked about the request while it waits
  /// When set, called with all of the final reply's body received so far each time more of it
  /// arrives (it may have moved since the last call), so that it can be read meanwhile. A
  /// backend that does not call it loses nothing but that head start.
  std::function<void(std::string_view)> Arrived;
};

/// Room a backend leaves in a reply's buffer beyond the announced length, for the prefix of an
/// error line that quotes the body in place (DecodeReply): a body of any size becomes that line
/// without a copy.
inline constexpr size_t kReplyPrefixRoom = 64;

/// A reply's body: in pages of its own when the transport placed it there (a large reply that
/// is no error), otherwise in a string.
class ReplyBody {
 public:
  ReplyBody() = default;
  ReplyBody(std::string text) : text_(std::move(text)) {}  // NOLINT: a string is a body
  ReplyBody(platform::LargeBuffer pages, size_t size) : pages_(std::move(pages)), size_(size) {}

  const char* data() const { return pages_ ? pages_.data() : text_.data(); }
  size_t size() const { return pages_ ? size_ : text_.size(); }
  std::string_view View() const { return {data(), size()}; }
  /// The bytes as a string: moved out of a string, copied out of pages.
  std::string TakeString() && {
    if (!pages_) return std::move(text_);
    std::string text(View());
    pages_ = {};
    return text;
  }
  friend bool operator==(const ReplyBody& body, std::string_view text) { return body.View() == text; }

 private:
  std::string text_;
  platform::LargeBuffer pages_;
  size_t size_ = 0;
};

struct HTTPReply {
  int Status = 0;
  ReplyBody Body;
};

/// Sends requests with the headers Accept and Content-Type "application/json" and the token,
/// nothing else of the program's own. Redirects are followed, at most 10; the token goes only
/// to the same scheme, host and port, and https never leads to http. A redirect that would
/// send the body on (RedirectKeepsBody) to another scheme, host or port fails the request
/// (RedirectRefused): a body holds what the user meant for the first origin alone, a password
/// for one. The whole exchange ends at its time-out, however slowly the server sends. Errors
/// carry the stage:
/// "parse url: ", "create request: ", "request failed: " (before the final reply's headers)
/// or "read response: " (after them), then the library's or the system's text.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<HTTPReply> Send(const HTTPRequest& request) = 0;
};

/// Whether following a redirect with this status sends the request's body again: 307 and 308
/// keep method and body, while 301, 302 and 303 turn a POST into a GET without one.
inline bool RedirectKeepsBody(std::string_view method, int status) {
  return !(method == "POST" && status >= 301 && status <= 303);
}

/// The error of a request with a body that a redirect would take to another origin.
inline std::string RedirectRefused(int status, std::string_view origin) {
  return "request failed: " + std::to_string(status) + " redirect to " + std::string(origin) +
         " refused: the request body goes to its own origin only";
}

/// The platform's backend. Nothing is loaded until the first Send.
std::unique_ptr<Transport> NewTransport();

}  // namespace vorn
