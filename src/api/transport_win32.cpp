// The HTTP backend on WinHTTP, with the system's TLS and certificate store. Redirects are
// followed here rather than by WinHTTP, which would send the token on to another host.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "api/transport.h"
#include "base/text.h"
#include "platform/win32_text.h"

namespace vorn {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
constexpr DWORD kSocketTimedOut = 10060;  // WSAETIMEDOUT, without pulling in winsock2.h

// Windows' own texts for the codes a request meets most, for systems whose winhttp.dll has no
// message table (wine).
constexpr std::pair<DWORD, const char*> kKnownMessages[] = {
    {ERROR_WINHTTP_TIMEOUT, "The operation timed out"},
    {ERROR_WINHTTP_INVALID_URL, "The URL is invalid"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "The URL does not use a recognized protocol"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "The server name or address could not be resolved"},
    {ERROR_WINHTTP_CANNOT_CONNECT, "A connection with the server could not be established"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "The connection with the server was terminated abnormally"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "The server returned an invalid or unrecognized response"},
    {ERROR_WINHTTP_SECURE_FAILURE, "A security error occurred"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "An error occurred in the secure channel support"},
    {ERROR_WINHTTP_SECURE_INVALID_CA, "The certificate authority is invalid or incorrect"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "The host name in the certificate is invalid or does not match"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "The certificate date is invalid or has expired"},
};

std::string winhttpMessage(DWORD code) {
  std::string text = platform::SystemMessage(code, L"winhttp.dll");
  if (text != "error " + std::to_string(code)) return text;
  for (const auto& [known, message] : kKnownMessages) {
    if (known == code) return message;
  }
  return text;
}

struct Handle {
  HINTERNET H = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET handle) : H(handle) {}
  Handle(Handle&& other) noexcept : H(std::exchange(other.H, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(H, other.H);
    return *this;
  }
  ~Handle() {
    if (H) WinHttpCloseHandle(H);
  }
};

/// An absolute http or https URL taken apart.
struct Target {
  bool HTTPS = false;
  std::string Host;    ///< as written, without brackets for IPv6
  INTERNET_PORT Port = 0;
  std::string Path;    ///< "/" when the URL has none
  std::string Query;   ///< without "?"; empty when none
  bool HasQuery = false;

  std::string_view Scheme() const { return HTTPS ? "https" : "http"; }
  std::string Origin() const {
    bool ipv6 = Host.find(':') != std::string::npos;
    std::string text(Scheme());
    text += "://";
    if (ipv6) text += '[';
    text += Host;
    if (ipv6) text += ']';
    bool defaultPort = (HTTPS && Port == 443) || (!HTTPS && Port == 80);
    if (!defaultPort) {
      text += ':';
      text += std::to_string(Port);
    }
    return text;
  }
  std::string RequestPath() const { return HasQuery ? Path + "?" + Query : Path; }
  std::string Text() const { return Origin() + RequestPath(); }
};

Result<Target> parseURL(const std::string& text) {
  std::wstring wide = platform::Widen(text);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    return Fail(winhttpMessage(GetLastError()));
  }
  Target t;
  t.HTTPS = parts.nScheme == INTERNET_SCHEME_HTTPS;
  t.Host = platform::Narrow(std::wstring_view(parts.lpszHostName, parts.dwHostNameLength));
  if (t.Host.empty()) return Fail(winhttpMessage(ERROR_WINHTTP_INVALID_URL));
  t.Port = parts.nPort;
  t.Path = platform::Narrow(std::wstring_view(parts.lpszUrlPath, parts.dwUrlPathLength));
  if (t.Path.empty()) t.Path.push_back('/');
  std::string extra = platform::Narrow(std::wstring_view(parts.lpszExtraInfo, parts.dwExtraInfoLength));
  // The fragment is never sent.
  extra = extra.substr(0, extra.find('#'));
  if (!extra.empty() && extra[0] == '?') {
    t.HasQuery = true;
    t.Query = extra.substr(1);
  }
  return t;
}

bool sameOrigin(const Target& a, const Target& b) {
  return a.HTTPS == b.HTTPS && a.Port == b.Port && EqualIgnoringASCIICase(a.Host, b.Host);
}

/// Where a Location header points, taken against the URL that answered with it, the way
/// libcurl does with its paths kept as they are: a leading "./" and any leading "../" are
/// taken away with as many directories of the base; other dot segments are sent as they stand.
std::string resolveReference(const Target& base, std::string ref) {
  ref = ref.substr(0, ref.find('#'));
  size_t colon = ref.find(':');
  bool hasScheme = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(ref[0])) &&
                   std::all_of(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                     return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                   });
  if (hasScheme) return ref;
  if (ref.starts_with("//")) return std::string(base.Scheme()) + ":" + ref;
  if (ref.empty()) return base.Text();
  if (ref[0] == '?') return base.Origin() + base.Path + ref;
  if (ref[0] == '/') return base.Origin() + ref;
  std::string dir = base.Path.substr(0, base.Path.rfind('/'));
  if (ref.starts_with("./")) ref.erase(0, 2);
  int levels = 0;
  for (; ref.starts_with("../"); ++levels) ref.erase(0, 3);
  for (; levels > 0; --levels) {
    size_t slash = dir.rfind('/');
    dir.erase(slash == std::string::npos ? 0 : slash);
  }
  return base.Origin() + dir + "/" + ref;
}

std::wstring headerText(std::string_view bytes) {
  // Header values go out as the bytes they are: one UTF-16 unit per byte.
  std::wstring out;
  out.reserve(bytes.size());
  for (char c : bytes) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

std::wstring asciiWide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

/// One exchange's deadline. Before each blocking call WinHTTP's time-outs are set to the time
/// left, so that a server that stops sending ends the call in time; a server that keeps sending
/// slowly is the watchdog's (see Exchange).
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds total) : end_(Clock::now() + total) {}

  Clock::time_point End() const { return end_; }
  int RemainingMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT32_MAX));
  }
  bool Passed() const { return Clock::now() >= end_; }

  /// False when no time is left.
  bool Arm(HINTERNET request) const {
    int left = RemainingMs();
    if (left <= 0) return false;
    WinHttpSetTimeouts(request, left, left, left, left);
    DWORD value = static_cast<DWORD>(left);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &value, sizeof value);
    return true;
  }

 private:
  Clock::time_point end_;
};

/// One request with its redirects, run on a thread of its own while the caller waits for it
/// until the deadline. WinHTTP's time-outs bound each wait on the socket, not a call: a server
/// that sends a byte now and then keeps a call going for as long as it likes, headers and
/// chunks included. At the deadline the caller gives up on the exchange and closes its request
/// handle; the exchange owns everything it uses, so it may end whenever it does.
class Exchange {
 public:
  Exchange(HINTERNET session, Target first, const HTTPRequest& request)
      : deadline_(request.Timeout),
        session_(session),
        first_(std::move(first)),
        method_(request.Method),
        token_(request.Token),
        monitor_(request.Monitor) {
    if (request.Body) body_ = std::string(*request.Body);
  }

  /// The reply, or the time-out error at the deadline.
  static Result<HTTPReply> Run(const std::shared_ptr<Exchange>& exchange) {
    try {
      std::thread([exchange] {
        Result<HTTPReply> result = exchange->send();
        std::lock_guard lock(exchange->mu_);
        exchange->result_ = std::move(result);
        exchange->done_.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      return exchange->send();  // no thread to be had: each wait on the socket is still bounded
    }
    // The caller's thread wakes often enough to keep a waiting line moving and to give up at
    // once when the monitor cancels (Ctrl-C in the shell, a key typed during a lookup).
    constexpr auto kTick = std::chrono::milliseconds(20);
    const auto start = Clock::now();
    std::unique_lock lock(exchange->mu_);
    auto finished = [&] { return exchange->result_.has_value(); };
    bool cancelled = false;
    while (!finished()) {
      auto wake = std::min(exchange->deadline_.End(), Clock::now() + kTick);
      if (exchange->done_.wait_until(lock, wake, finished)) break;
      if (exchange->deadline_.Passed()) break;
      if (!exchange->monitor_) continue;
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      lock.unlock();  // the monitor may draw on the console; the exchange goes on meanwhile
      cancelled = !exchange->monitor_->Waiting(elapsed);
      lock.lock();
      if (cancelled) break;
    }
    if (finished()) return std::move(*exchange->result_);
    exchange->abandoned_ = true;
    if (exchange->request_) WinHttpCloseHandle(std::exchange(exchange->request_, nullptr));
    if (cancelled) return Fail(std::string(kRequestCancelled));
    return Fail(std::string(exchange->reading_ ? "read response" : "request failed") + ": " +
                winhttpMessage(ERROR_WINHTTP_TIMEOUT));
  }

 private:
  /// The request handle of one hop, shared with the watchdog, which may close it first.
  class Request {
   public:
    Request(Exchange& owner, HINTERNET handle) : owner_(owner), handle_(handle) {
      std::lock_guard lock(owner_.mu_);
      if (owner_.abandoned_) {
        WinHttpCloseHandle(handle_);
        handle_ = nullptr;
      } else {
        owner_.request_ = handle_;
      }
    }
    ~Request() {
      std::lock_guard lock(owner_.mu_);
      if (handle_ && owner_.request_ == handle_) {
        WinHttpCloseHandle(handle_);
        owner_.request_ = nullptr;
      }
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    HINTERNET H() const { return handle_; }

   private:
    Exchange& owner_;
    HINTERNET handle_;
  };

  Result<HTTPReply> send();
  Result<HTTPReply> readBody(HINTERNET request, int status);
  void setReading() {
    std::lock_guard lock(mu_);
    reading_ = true;
  }

  // Why a failure happened: a call that ran into the deadline reports the time-out. Each call
  // waits only for the time left, so its own time-out is the deadline too, also when it comes
  // a moment early or as the socket's code (wine's WinHTTP passes WSAETIMEDOUT on as it is).
  std::unexpected<Error> failure(std::string_view stage, DWORD code) const {
    if (deadline_.Passed() || code == kSocketTimedOut) code = ERROR_WINHTTP_TIMEOUT;
    std::string text = std::string(stage) + ": " + winhttpMessage(code);
    if (code == ERROR_WINHTTP_NAME_NOT_RESOLVED || code == ERROR_WINHTTP_CANNOT_CONNECT) {
      return FailUnreachable(std::move(text));
    }
    return Fail(std::move(text));
  }

  const Deadline deadline_;
  const HINTERNET session_;
  const Target first_;
  std::string method_;
  std::optional<std::string> body_;
  const std::string token_;
  RequestMonitor* const monitor_;  ///< called on the caller's thread only

  std::mutex mu_;  ///< guards what follows, shared with the waiting caller
  std::condition_variable done_;
  std::optional<Result<HTTPReply>> result_;
  HINTERNET request_ = nullptr;  ///< the hop's request handle while it is open
  bool abandoned_ = false;       ///< the caller has given up: the deadline passed
  bool reading_ = false;         ///< the final reply's headers are in
};

Result<HTTPReply> Exchange::send() {
  Target target = first_;
  for (int redirects = 0;; ++redirects) {
    Handle connection(WinHttpConnect(session_, platform::Widen(target.Host).c_str(), target.Port, 0));
    if (!connection.H) return Fail("create request: " + winhttpMessage(GetLastError()));
    HINTERNET opened = WinHttpOpenRequest(connection.H, asciiWide(method_).c_str(),
                                          platform::Widen(target.RequestPath()).c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          (target.HTTPS ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                                              WINHTTP_FLAG_ESCAPE_DISABLE_QUERY);
    if (!opened) return Fail("create request: " + winhttpMessage(GetLastError()));
    Request req(*this, opened);
    if (!req.H()) return failure("request failed", ERROR_WINHTTP_TIMEOUT);  // given up on meanwhile

    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;
    bool optionsSet = WinHttpSetOption(req.H(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy) &&
                      WinHttpSetOption(req.H(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    if (optionsSet && IsLoopbackHost(target.Host)) {
      // Loopback hosts never go through a proxy.
      WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
      optionsSet = WinHttpSetOption(req.H(), WINHTTP_OPTION_PROXY, &direct, sizeof direct);
    }
    std::wstring headers = L"Accept: application/json\r\nContent-Type: application/json\r\n";
    // The token goes only to the scheme, host and port it was given for.
    if (!token_.empty() && sameOrigin(target, first_)) {
      headers += L"Authorization: Bearer " + headerText(token_) + L"\r\n";
    }
    if (!optionsSet || !WinHttpAddRequestHeaders(req.H(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                                 WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return Fail("create request: " + winhttpMessage(GetLastError()));
    }

    void* data = body_ ? body_->data() : WINHTTP_NO_REQUEST_DATA;
    DWORD size = body_ ? static_cast<DWORD>(body_->size()) : 0;
    if (!deadline_.Arm(req.H())) return failure("request failed", ERROR_WINHTTP_TIMEOUT);
    if (!WinHttpSendRequest(req.H(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, 0)) {
      return failure("request failed", GetLastError());
    }
    if (!deadline_.Arm(req.H())) return failure("request failed", ERROR_WINHTTP_TIMEOUT);
    if (!WinHttpReceiveResponse(req.H(), nullptr)) return failure("request failed", GetLastError());

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (!WinHttpQueryHeaders(req.H(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX)) {
      return failure("request failed", GetLastError());
    }

    if (status >= 300 && status < 400) {
      DWORD length = 0;
      WinHttpQueryHeaders(req.H(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &length,
                          WINHTTP_NO_HEADER_INDEX);
      if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && length > 0) {
        std::wstring location(length / sizeof(wchar_t), L'\0');
        if (WinHttpQueryHeaders(req.H(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location.data(),
                                &length, WINHTTP_NO_HEADER_INDEX)) {
          location.resize(length / sizeof(wchar_t));
          if (redirects == kMaxRedirects) {
            return Fail("request failed: Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
          }
          std::string next = EncodeUnsafeChars(resolveReference(target, platform::Narrow(location)));
          auto nextTarget = parseURL(next);
          if (!nextTarget) return Wrap("request failed", nextTarget.error());
          // From https a redirect may lead only to https.
          if (first_.HTTPS && !nextTarget->HTTPS) {
            return Fail("request failed: redirect from https to http refused");
          }
          if (body_ && RedirectKeepsBody(method_, static_cast<int>(status)) && !sameOrigin(*nextTarget, first_)) {
            return Fail(RedirectRefused(static_cast<int>(status), nextTarget->Origin()));
          }
          if (method_ == "POST" && (status == 301 || status == 302 || status == 303)) {
            method_ = "GET";
            body_.reset();
          }
          target = std::move(*nextTarget);
          continue;
        }
      }
    }
    setReading();
    return readBody(req.H(), static_cast<int>(status));
  }
}

Result<HTTPReply> Exchange::readBody(HINTERNET request, int status) {
  std::string body;
  uint64_t announced = 0;
  bool hasLength = false;
  {
    wchar_t text[32];
    DWORD length = sizeof text;
    if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &length,
                            WINHTTP_NO_HEADER_INDEX)) {
      std::string digits = platform::Narrow(std::wstring_view(text, length / sizeof(wchar_t)));
      hasLength = std::from_chars(digits.data(), digits.data() + digits.size(), announced).ec == std::errc();
    }
  }
  try {
    // Each read asks for no more than has arrived, so that it never waits for a full buffer,
    // and never for more than the announced length: bytes after it are no part of the body.
    constexpr DWORD kMaxRead = 1u << 20;
    while (!hasLength || body.size() < announced) {
      if (!deadline_.Arm(request)) return failure("read response", ERROR_WINHTTP_TIMEOUT);
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) return failure("read response", GetLastError());
      if (available == 0) break;
      DWORD want = std::min(available, kMaxRead);
      if (hasLength) want = static_cast<DWORD>(std::min<uint64_t>(want, announced - body.size()));
      size_t at = body.size();
      // The room doubles as the bytes arrive, up to the announced length (and the room for an
      // error line's prefix): heap memory is committed when it is taken, and a length that
      // lies must cost nothing.
      if (at + want > body.capacity()) {
        uint64_t room = std::max<uint64_t>(at + want, 2 * uint64_t{body.capacity()});
        if (hasLength) room = std::min<uint64_t>(room, announced + kReplyPrefixRoom);
        body.reserve(static_cast<size_t>(room));
      }
      body.resize(at + want);
      DWORD n = 0;
      if (!WinHttpReadData(request, body.data() + at, want, &n)) {
        return failure("read response", GetLastError());
      }
      body.resize(at + n);
      if (n == 0) break;
    }
  } catch (const std::bad_alloc&) {
    return Fail("read response: out of memory");
  }
  // WinHTTP takes a connection closed early for the end of the body.
  if (hasLength && body.size() < announced) {
    return Fail("read response: transfer closed with " + std::to_string(announced - body.size()) +
                " bytes remaining to read");
  }
  return HTTPReply{status, std::move(body)};
}

class WinHTTPTransport : public Transport {
 public:
  Result<HTTPReply> Send(const HTTPRequest& request) override;

 private:
  /// The session is kept, and with it WinHTTP's pool of open connections.
  Result<HINTERNET> session();

  Handle session_;
};

Result<HINTERNET> WinHTTPTransport::session() {
  if (session_.H) return session_.H;
  // No user agent, as on other platforms. The system's proxy settings apply (Windows 8.1 and
  // later); older systems take WinHTTP's own setting.
  HINTERNET h = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (!h) {
    h = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (!h) return Fail(winhttpMessage(GetLastError()));
  session_ = Handle(h);
  return h;
}

Result<HTTPReply> WinHTTPTransport::Send(const HTTPRequest& request) {
  auto parsed = parseURL(std::string(request.URL));
  if (!parsed) return Wrap("parse url", parsed.error());
  Target target = std::move(*parsed);
  if (!request.Query->empty()) {
    target.Query = MergeQuery(target.HasQuery ? target.Query : "", *request.Query);
    target.HasQuery = true;
  }
  auto opened = session();
  if (!opened) return Wrap("request failed", opened.error());
  return Exchange::Run(std::make_shared<Exchange>(*opened, std::move(target), request));
}

}  // namespace

std::unique_ptr<Transport> NewTransport() { return std::make_unique<WinHTTPTransport>(); }

}  // namespace vorn
