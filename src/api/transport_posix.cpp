// The HTTP backend on libcurl. The program does not link libcurl: it is opened at the first
// request, so commands that make none (version, help, set) never load it and the TLS stack
// behind it.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "api/transport.h"
#include "base/text.h"
#include "platform/library.h"
#include "platform/platform.h"

namespace vorn {

namespace {

struct CurlAPI {
  decltype(&curl_global_init) GlobalInit;
  decltype(&curl_easy_init) EasyInit;
  decltype(&curl_easy_setopt) EasySetopt;
  decltype(&curl_easy_getinfo) EasyGetinfo;
  decltype(&curl_easy_reset) EasyReset;
  decltype(&curl_easy_cleanup) EasyCleanup;
  decltype(&curl_easy_strerror) EasyStrerror;
  decltype(&curl_slist_append) SlistAppend;
  decltype(&curl_slist_free_all) SlistFreeAll;
  decltype(&curl_url) URL;
  decltype(&curl_url_set) URLSet;
  decltype(&curl_url_get) URLGet;
  decltype(&curl_url_cleanup) URLCleanup;
  decltype(&curl_url_strerror) URLStrerror;
  decltype(&curl_free) Free;
  decltype(&curl_multi_init) MultiInit;
  decltype(&curl_multi_add_handle) MultiAddHandle;
  decltype(&curl_multi_remove_handle) MultiRemoveHandle;
  decltype(&curl_multi_perform) MultiPerform;
  decltype(&curl_multi_poll) MultiPoll;
  decltype(&curl_multi_info_read) MultiInfoRead;
  decltype(&curl_multi_cleanup) MultiCleanup;
  decltype(&curl_multi_strerror) MultiStrerror;
};

// `keep` holds the library for the life of the process, as the functions point into it.
Result<CurlAPI> openCurl(std::unique_ptr<platform::Library>& keep) {
  auto opened = platform::Library::Open("libcurl.so.4");
  if (!opened) return std::unexpected(opened.error());
  keep = std::move(*opened);
  const platform::Library& lib = *keep;
  CurlAPI api{};
  bool ok = lib.Resolve("curl_global_init", api.GlobalInit) && lib.Resolve("curl_easy_init", api.EasyInit) &&
            lib.Resolve("curl_easy_setopt", api.EasySetopt) && lib.Resolve("curl_easy_getinfo", api.EasyGetinfo) &&
            lib.Resolve("curl_easy_reset", api.EasyReset) &&
            lib.Resolve("curl_easy_cleanup", api.EasyCleanup) &&
            lib.Resolve("curl_easy_strerror", api.EasyStrerror) &&
            lib.Resolve("curl_slist_append", api.SlistAppend) &&
            lib.Resolve("curl_slist_free_all", api.SlistFreeAll) && lib.Resolve("curl_url", api.URL) &&
            lib.Resolve("curl_url_set", api.URLSet) && lib.Resolve("curl_url_get", api.URLGet) &&
            lib.Resolve("curl_url_cleanup", api.URLCleanup) && lib.Resolve("curl_url_strerror", api.URLStrerror) &&
            lib.Resolve("curl_free", api.Free) && lib.Resolve("curl_multi_init", api.MultiInit) &&
            lib.Resolve("curl_multi_add_handle", api.MultiAddHandle) &&
            lib.Resolve("curl_multi_remove_handle", api.MultiRemoveHandle) &&
            lib.Resolve("curl_multi_perform", api.MultiPerform) && lib.Resolve("curl_multi_poll", api.MultiPoll) &&
            lib.Resolve("curl_multi_info_read", api.MultiInfoRead) &&
            lib.Resolve("curl_multi_cleanup", api.MultiCleanup) &&
            lib.Resolve("curl_multi_strerror", api.MultiStrerror);
  if (!ok) return Fail("libcurl.so.4 lacks a needed function");
  CURLcode rc = api.GlobalInit(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) return Fail(api.EasyStrerror(rc));
  return api;
}

// Loaded once per process; a failure is remembered too.
const Result<CurlAPI>& curlApi() {
  static std::unique_ptr<platform::Library> library;
  static const Result<CurlAPI> api = openCurl(library);
  return api;
}

struct CurlURL {
  const CurlAPI& API;
  CURLU* Handle;
  ~CurlURL() { API.URLCleanup(Handle); }

  std::optional<std::string> Get(CURLUPart part) const {
    char* text = nullptr;
    if (API.URLGet(Handle, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    API.Free(text);
    return out;
  }
};

// The absolute URL to request and whether its scheme is https.
struct Target {
  std::string URL;
  bool HTTPS = false;
};

Result<Target> buildURL(const CurlAPI& api, std::string_view text, const Query& query) {
  std::string prepared(text);
  CURLU* handle = api.URL();
  if (!handle) return Fail("out of memory");
  CurlURL url{api, handle};
  // Dot segments stay: a path is sent as the caller built it, and the scheme is checked
  // when sending, as the only two allowed protocols are set there.
  CURLUcode rc = api.URLSet(handle, CURLUPART_URL, prepared.c_str(),
                             CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return Fail(api.URLStrerror(rc));
  std::string merged;
  if (!query.empty()) {
    // Appended as text: libcurl would lower-case the escapes of a query part set on it.
    merged = MergeQuery(url.Get(CURLUPART_QUERY).value_or(""), query);
    if (api.URLSet(handle, CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
        api.URLSet(handle, CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
      return Fail("cannot rebuild the query");
    }
  }
  auto full = url.Get(CURLUPART_URL);
  if (!full) return Fail("cannot format URL");
  if (!query.empty()) *full += "?" + merged;
  auto scheme = url.Get(CURLUPART_SCHEME).value_or("");
  return Target{std::move(*full), scheme == "https"};
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualIgnoringASCIICase(s.substr(0, prefix.size()), prefix);
}

/// "scheme://host[:port]" of an absolute URL, the port left out when it is the scheme's own;
/// nothing when the URL cannot be parsed. Letter case is folded, as origins compare without it.
std::optional<std::string> originOf(const CurlAPI& api, const std::string& url, const std::string& reference = "") {
  CURLU* handle = api.URL();
  if (!handle) return std::nullopt;
  CurlURL parsed{api, handle};
  constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;
  if (api.URLSet(handle, CURLUPART_URL, url.c_str(), kFlags) != CURLUE_OK) return std::nullopt;
  // A reference is resolved against the URL, as libcurl resolves a Location.
  if (!reference.empty() && api.URLSet(handle, CURLUPART_URL, reference.c_str(),
                                        kFlags | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = parsed.Get(CURLUPART_SCHEME);
  auto host = parsed.Get(CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  std::string origin = *scheme + "://" + *host;
  auto port = parsed.Get(CURLUPART_PORT);
  if (port && !((*scheme == "http" && *port == "80") || (*scheme == "https" && *port == "443"))) {
    origin += ":" + *port;
  }
  return LowerASCII(origin);
}

// What the callbacks learn while a transfer runs.
struct Exchange {
  std::string Body;
  platform::LargeBuffer Pages;  ///< holds the body instead of Body when it was given
  size_t PagesUsed = 0;
  const char* Room = nullptr;  ///< the buffer of the body that `Mapped` counts in
  size_t Mapped = 0;           ///< bytes of it, from its start, mapped ahead of the writes
  long Status = 0;
  bool HeadersEnded = false;  ///< the blank line after the latest status line arrived
  bool HasLocation = false;
  std::string Location;        ///< the latest reply's Location, as sent
  uint64_t ContentLength = 0;  ///< as announced by the latest reply, 0 when not
  bool OutOfMemory = false;
  RequestMonitor* Monitor = nullptr;
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
  bool Cancelled = false;  ///< the monitor ended the request
  const std::function<void(std::string_view)>* Arrived = nullptr;

  // Set for a request with a body: a redirect that would take it to another origin ends the
  // transfer, as libcurl itself would send the body there.
  const CurlAPI* API = nullptr;
  CURL* Easy = nullptr;
  std::string_view Method;
  std::string FirstOrigin;
  std::string Refused;  ///< the error when a redirect was refused

  // Redirects and interim replies are the library's business; a failure after the final
  // reply's headers is a failure to read that reply.
  bool ReadingFinalBody() const {
    if (!HeadersEnded || Status < 200) return false;
    return !(Status >= 300 && Status < 400 && HasLocation);
  }
};

/// False when the reply that just ended its headers redirects a request's body to another
/// origin; the transfer then stops before libcurl follows it.
bool redirectAllowed(Exchange& ex) {
  bool redirect = ex.Status >= 300 && ex.Status < 400 && ex.HasLocation;
  if (!ex.API || !redirect || !RedirectKeepsBody(ex.Method, static_cast<int>(ex.Status))) return true;
  char* current = nullptr;
  if (ex.API->EasyGetinfo(ex.Easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return false;
  auto next = originOf(*ex.API, current, ex.Location);
  if (next && *next == ex.FirstOrigin) return true;
  ex.Refused = RedirectRefused(static_cast<int>(ex.Status), next.value_or("an unreadable URL"));
  return false;
}

/// Runs the transfer of `easy` to its end and returns its outcome. libcurl's own loop
/// (curl_easy_perform) wakes about once a second while the server is silent: too seldom for a
/// monitor to end a request at once when a key asks for it, so this loop wakes every
/// kMonitorTick and asks the monitor each time. A failure of the loop itself goes to
/// `errorText`.
CURLcode perform(const CurlAPI& api, CURLM* multi, CURL* easy, Exchange& ex, char* errorText) {
  constexpr int kMonitorTick = 20;  // milliseconds
  auto failed = [&](CURLMcode mc) {
    std::snprintf(errorText, CURL_ERROR_SIZE, "%s", api.MultiStrerror(mc));
    return mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
  };
  if (CURLMcode mc = api.MultiAddHandle(multi, easy); mc != CURLM_OK) return failed(mc);
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (CURLMcode mc = api.MultiPerform(multi, &running); mc != CURLM_OK) {
      result = failed(mc);
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = api.MultiInfoRead(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
      }
      break;
    }
    if (ex.Monitor) {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ex.Start);
      if (!ex.Monitor->Waiting(elapsed)) {
        ex.Cancelled = true;
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
    }
    if (CURLMcode mc = api.MultiPoll(multi, nullptr, 0, kMonitorTick, nullptr); mc != CURLM_OK) {
      result = failed(mc);
      break;
    }
  }
  // The connection stays in the multi handle's cache for the next request.
  api.MultiRemoveHandle(multi, easy);
  return result;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    size_t space = line.find(' ');
    long code = 0;
    for (size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4; ++i) {
      if (line[i] < '0' || line[i] > '9') break;
      code = code * 10 + (line[i] - '0');
    }
    ex->Status = code;
    ex->HeadersEnded = false;
    ex->HasLocation = false;
    ex->Location.clear();
    ex->ContentLength = 0;
  } else if (line == "\r\n" || line == "\n") {
    ex->HeadersEnded = true;
    if (!redirectAllowed(*ex)) return 0;  // makes libcurl abort the transfer
  } else if (startsWithNoCase(line, "location:")) {
    ex->HasLocation = true;
    std::string_view value = line.substr(9);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    ex->Location = value;
  } else if (startsWithNoCase(line, "content-length:")) {
    std::string_view value = line.substr(15);
    while (!value.empty() && (value[0] == ' ' || value[0] == '\t')) value.remove_prefix(1);
    std::from_chars(value.data(), value.data() + value.size(), ex->ContentLength);
  }
  return line.size();
}

// Replies run to tens of megabytes: growing the buffer by doubling would copy them twice
// over, so the announced length is taken at once (within reason, as the server says what it
// likes) as address space only: memory is mapped in step with the bytes that arrive, so a
// length that lies costs nothing.
constexpr uint64_t kMaxReserve = uint64_t{256} << 20;

// Memory is mapped ahead of the writes in steps that double, from this one: a few large maps
// instead of a fault for each page, and never more than twice what has arrived.
constexpr size_t kFirstMap = size_t{1} << 20;

// A reply announced at least this long, and not an error, gets pages of its own (LargeBuffer):
// below it the few small pages of the heap cost less than one large page.
constexpr uint64_t kOwnPagesFrom = uint64_t{1} << 20;

/// Maps the buffer at `room`, of `capacity` bytes and `written` of them written, far enough
/// ahead for `need` of them.
void mapAhead(Exchange& ex, char* room, size_t written, size_t need, size_t capacity) {
  if (room != ex.Room) {  // a new buffer: the copy wrote its bytes
    ex.Room = room;
    ex.Mapped = written;
  }
  if (need <= ex.Mapped) return;
  size_t upTo = std::min(capacity, std::max({need, 2 * ex.Mapped, kFirstMap}));
  platform::PrepareForWrite(room + ex.Mapped, upTo - ex.Mapped);
  ex.Mapped = upTo;
}

/// Makes room in the body for `more` bytes, mapped before they are written; the body is then
/// in Pages when they are given, otherwise in Body.
void makeRoom(Exchange& ex, size_t more) {
  std::string& body = ex.Body;
  if (body.empty() && !ex.Pages && ex.PagesUsed == 0 && ex.ContentLength >= kOwnPagesFrom &&
      ex.ContentLength <= kMaxReserve && ex.Status < 400) {
    ex.Pages = platform::LargeBuffer::Map(static_cast<size_t>(ex.ContentLength));
  }
  if (ex.Pages) {
    if (size_t need = ex.PagesUsed + more; need <= ex.Pages.capacity()) {
      // Mapped ahead only as far as the announced length: the pages are rounded up beyond it.
      size_t announced = std::max(need, static_cast<size_t>(ex.ContentLength));
      mapAhead(ex, ex.Pages.data(), ex.PagesUsed, need, std::min(ex.Pages.capacity(), announced));
      return;
    }
    // More than was announced: the rest goes on in a string.
    body.reserve(std::max(ex.PagesUsed + more, 2 * ex.Pages.capacity()));
    body.assign(ex.Pages.data(), ex.PagesUsed);
    ex.Pages = {};
  }
  if (body.empty() && ex.ContentLength > 0) {
    body.reserve(static_cast<size_t>(std::min(ex.ContentLength, kMaxReserve)) + kReplyPrefixRoom);
    platform::AdviseLargeBuffer(body.data(), body.capacity());
  }
  size_t need = body.size() + more;
  if (need > body.capacity()) body.reserve(std::max(need, 2 * body.capacity()));
  mapAhead(ex, body.data(), body.size(), need, body.capacity());
}

// Receive in large reads: a reply of tens of megabytes took thousands of 16 KB reads.
constexpr long kReceiveBuffer = 512L << 10;

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  try {
    // libcurl hands the body over 16 KB at a time: a fault (or a request to map) for each
    // piece would cost more than mapping in a few large steps.
    makeRoom(*ex, size * count);
    std::string_view received;
    if (ex->Pages) {
      std::memcpy(ex->Pages.data() + ex->PagesUsed, data, size * count);
      ex->PagesUsed += size * count;
      received = {ex->Pages.data(), ex->PagesUsed};
    } else {
      ex->Body.append(data, size * count);
      received = ex->Body;
    }
    // Read while the next piece is on its way, and while this one is still in the cache.
    if (*ex->Arrived) (*ex->Arrived)(received);
  } catch (const std::bad_alloc&) {
    ex->OutOfMemory = true;
    return 0;  // makes libcurl abort the transfer
  }
  return size * count;
}

struct HeaderList {
  const CurlAPI& API;
  curl_slist* List = nullptr;
  ~HeaderList() { API.SlistFreeAll(List); }
  bool Add(const std::string& line) {
    curl_slist* next = API.SlistAppend(List, line.c_str());
    if (!next) return false;
    List = next;
    return true;
  }
};

// Loopback hosts are never sent through a proxy from the environment.
std::string noProxyList() {
  const char* env = std::getenv("no_proxy");
  if (!env || !*env) env = std::getenv("NO_PROXY");
  std::string list = env ? env : "";
  if (list == "*") return list;
  if (!list.empty()) list += ',';
  return list + std::string(kLoopbackNoProxy);
}

// One easy handle and the multi handle that runs it for the life of the transport, so that
// connections are kept for reuse.
class CurlTransport : public Transport {
 public:
  ~CurlTransport() override {
    if (multi_) api_->MultiCleanup(multi_);
    if (easy_) api_->EasyCleanup(easy_);
  }

  Result<HTTPReply> Send(const HTTPRequest& request) override;

 private:
  const CurlAPI* api_ = nullptr;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
};

Result<HTTPReply> CurlTransport::Send(const HTTPRequest& request) {
  const auto& loaded = curlApi();
  if (!loaded) return Wrap("request failed", loaded.error());
  const CurlAPI& api = *loaded;

  auto target = buildURL(api, request.URL, *request.Query);
  if (!target) return Wrap("parse url", target.error());

  if (!easy_) {
    easy_ = api.EasyInit();
    if (!easy_) return Fail("create request: cannot create a libcurl handle");
    api_ = &api;
  }
  if (!multi_) {
    multi_ = api.MultiInit();
    if (!multi_) return Fail("create request: cannot create a libcurl handle");
  }
  CURL* easy = easy_;
  api.EasyReset(easy);  // keeps the open connections, forgets the last request's options

  HeaderList headers{api};
  bool headersOK = headers.Add("Accept: application/json") &&
                   headers.Add("Content-Type: application/json") &&
                   headers.Add("Expect:");  // not ours: libcurl would add it to large bodies
  if (!request.Token.empty()) {
    headersOK = headersOK && headers.Add("Authorization: Bearer " + std::string(request.Token));
  }
  if (!headersOK) return Fail("create request: out of memory");

  Exchange ex;
  if (request.Body) {
    auto first = originOf(api, target->URL);
    if (!first) return Fail("parse url: cannot read the origin of the URL");
    ex.API = &api;
    ex.Easy = easy;
    ex.Method = request.Method;
    ex.FirstOrigin = std::move(*first);
  }
  ex.Monitor = request.Monitor;
  ex.Arrived = &request.Arrived;
  char errorText[CURL_ERROR_SIZE] = {};
  std::string methodText(request.Method);
  std::string caFile(request.CAFile);
  std::string payload(request.Body.value_or(""));
  std::string noProxy = noProxyList();
  // The token may follow a redirect only to the same scheme, host and port (libcurl drops a
  // custom Authorization header otherwise); from https, redirects may only go to https.
  const char* redirectProtocols = target->HTTPS ? "https" : "http,https";
  std::vector<CURLcode> rcs = {
      api.EasySetopt(easy, CURLOPT_URL, target->URL.c_str()),
      api.EasySetopt(easy, CURLOPT_PATH_AS_IS, 1L),
      api.EasySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"),
      api.EasySetopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols),
      api.EasySetopt(easy, CURLOPT_FOLLOWLOCATION, 1L),
      api.EasySetopt(easy, CURLOPT_MAXREDIRS, 10L),
      api.EasySetopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L),
      api.EasySetopt(easy, CURLOPT_NOSIGNAL, 1L),
      api.EasySetopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.Timeout.count())),
      api.EasySetopt(easy, CURLOPT_NOPROXY, noProxy.c_str()),
      api.EasySetopt(easy, CURLOPT_HTTPHEADER, headers.List),
      api.EasySetopt(easy, CURLOPT_ERRORBUFFER, errorText),
      api.EasySetopt(easy, CURLOPT_HEADERFUNCTION, &onHeader),
      api.EasySetopt(easy, CURLOPT_HEADERDATA, &ex),
      api.EasySetopt(easy, CURLOPT_WRITEFUNCTION, &onBody),
      api.EasySetopt(easy, CURLOPT_WRITEDATA, &ex),
  };
  if (!caFile.empty()) rcs.push_back(api.EasySetopt(easy, CURLOPT_CAINFO, caFile.c_str()));
  // Only a speed-up: libcurl refuses a new size while the handle still holds the buffer of a
  // transfer that failed, and then reads with the buffer it has.
  (void)api.EasySetopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  if (request.Method == "GET" && !request.Body) {
    rcs.push_back(api.EasySetopt(easy, CURLOPT_HTTPGET, 1L));
  } else {
    if (request.Method == "POST") {
      rcs.push_back(api.EasySetopt(easy, CURLOPT_POST, 1L));
    } else {
      rcs.push_back(api.EasySetopt(easy, CURLOPT_CUSTOMREQUEST, methodText.c_str()));
    }
    if (request.Body || request.Method == "POST") {
      rcs.push_back(api.EasySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(payload.size())));
      rcs.push_back(api.EasySetopt(easy, CURLOPT_POSTFIELDS, payload.c_str()));
    }
  }
  for (CURLcode rc : rcs) {
    if (rc != CURLE_OK) return Fail("create request: " + std::string(api.EasyStrerror(rc)));
  }

  CURLcode rc = perform(api, multi_, easy, ex, errorText);
  long status = 0;
  if (api.EasyGetinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0) {
    status = ex.Status;
  }
  // The handle must not keep pointers into this frame once it returns.
  api.EasyReset(easy);
  if (!ex.Refused.empty()) return Fail(ex.Refused);
  if (ex.Cancelled) return Fail(std::string(kRequestCancelled));
  if (rc != CURLE_OK) {
    std::string why = ex.OutOfMemory ? "out of memory" : errorText[0] ? errorText : api.EasyStrerror(rc);
    std::string text = (ex.ReadingFinalBody() ? "read response: " : "request failed: ") + why;
    if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT) {
      return FailUnreachable(std::move(text));
    }
    return Fail(std::move(text));
  }

  // libcurl takes a connection closed inside the header block for a complete reply.
  if (!ex.HeadersEnded) return Fail("request failed: connection closed before the end of the reply headers");

  if (ex.Pages) return HTTPReply{static_cast<int>(status), ReplyBody(std::move(ex.Pages), ex.PagesUsed)};
  return HTTPReply{static_cast<int>(status), std::move(ex.Body)};
}

}  // namespace

std::unique_ptr<Transport> NewTransport() { return std::make_unique<CurlTransport>(); }

}  // namespace vorn
