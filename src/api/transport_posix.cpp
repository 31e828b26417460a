// The HTTP backend on libcurl. The program does not link libcurl: it is opened at the first
// request, so commands that make none (version, help, set) never load it and the TLS stack
// behind it.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "api/transport.h"
#include "json/json.h"
#include "platform/library.h"
#include "platform/platform.h"

namespace vorn {

namespace {

struct CurlApi {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_strerror) url_strerror;
  decltype(&curl_free) free;
};

// `keep` holds the library for the life of the process, as the functions point into it.
Result<CurlApi> openCurl(std::unique_ptr<platform::Library>& keep) {
  auto opened = platform::Library::Open("libcurl.so.4");
  if (!opened) return std::unexpected(opened.error());
  keep = std::move(*opened);
  const platform::Library& lib = *keep;
  CurlApi api{};
  bool ok = lib.Resolve("curl_global_init", api.global_init) && lib.Resolve("curl_easy_init", api.easy_init) &&
            lib.Resolve("curl_easy_setopt", api.easy_setopt) && lib.Resolve("curl_easy_perform", api.easy_perform) &&
            lib.Resolve("curl_easy_getinfo", api.easy_getinfo) && lib.Resolve("curl_easy_reset", api.easy_reset) &&
            lib.Resolve("curl_easy_cleanup", api.easy_cleanup) &&
            lib.Resolve("curl_easy_strerror", api.easy_strerror) &&
            lib.Resolve("curl_slist_append", api.slist_append) &&
            lib.Resolve("curl_slist_free_all", api.slist_free_all) && lib.Resolve("curl_url", api.url) &&
            lib.Resolve("curl_url_set", api.url_set) && lib.Resolve("curl_url_get", api.url_get) &&
            lib.Resolve("curl_url_cleanup", api.url_cleanup) && lib.Resolve("curl_url_strerror", api.url_strerror) &&
            lib.Resolve("curl_free", api.free);
  if (!ok) return Fail("libcurl.so.4 lacks a needed function");
  CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) return Fail(api.easy_strerror(rc));
  return api;
}

// Loaded once per process; a failure is remembered too.
const Result<CurlApi>& curlApi() {
  static std::unique_ptr<platform::Library> library;
  static const Result<CurlApi> api = openCurl(library);
  return api;
}

struct CurlURL {
  const CurlApi& api;
  CURLU* handle;
  ~CurlURL() { api.url_cleanup(handle); }

  std::optional<std::string> get(CURLUPart part) const {
    char* text = nullptr;
    if (api.url_get(handle, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    api.free(text);
    return out;
  }
};

// The absolute URL to request and whether its scheme is https.
struct Target {
  std::string url;
  bool https = false;
};

Result<Target> buildURL(const CurlApi& api, std::string_view text, const Query& query) {
  std::string prepared(text);
  CURLU* handle = api.url();
  if (!handle) return Fail("out of memory");
  CurlURL url{api, handle};
  // Dot segments stay: a path is sent as the caller built it, and the scheme is checked
  // when sending, as the only two allowed protocols are set there.
  CURLUcode rc = api.url_set(handle, CURLUPART_URL, prepared.c_str(),
                             CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return Fail(api.url_strerror(rc));
  std::string merged;
  if (!query.empty()) {
    // Appended as text: libcurl would lower-case the escapes of a query part set on it.
    merged = MergeQuery(url.get(CURLUPART_QUERY).value_or(""), query);
    if (api.url_set(handle, CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
        api.url_set(handle, CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
      return Fail("cannot rebuild the query");
    }
  }
  auto full = url.get(CURLUPART_URL);
  if (!full) return Fail("cannot format URL");
  if (!query.empty()) *full += "?" + merged;
  auto scheme = url.get(CURLUPART_SCHEME).value_or("");
  return Target{std::move(*full), scheme == "https"};
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && json::KeyEquals(s.substr(0, prefix.size()), prefix);
}

// What the callbacks learn while a transfer runs.
struct Exchange {
  std::string body;
  long status = 0;
  bool headersEnded = false;  ///< the blank line after the latest status line arrived
  bool hasLocation = false;
  uint64_t contentLength = 0;  ///< as announced by the latest reply, 0 when not
  bool outOfMemory = false;

  // Redirects and interim replies are the library's business; a failure after the final
  // reply's headers is a failure to read that reply.
  bool readingFinalBody() const {
    if (!headersEnded || status < 200) return false;
    return !(status >= 300 && status < 400 && hasLocation);
  }
};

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
    ex->status = code;
    ex->headersEnded = false;
    ex->hasLocation = false;
    ex->contentLength = 0;
  } else if (line == "\r\n" || line == "\n") {
    ex->headersEnded = true;
  } else if (startsWithNoCase(line, "location:")) {
    ex->hasLocation = true;
  } else if (startsWithNoCase(line, "content-length:")) {
    std::string_view value = line.substr(15);
    while (!value.empty() && (value[0] == ' ' || value[0] == '\t')) value.remove_prefix(1);
    std::from_chars(value.data(), value.data() + value.size(), ex->contentLength);
  }
  return line.size();
}

// Replies run to tens of megabytes: growing the buffer by doubling would copy them twice
// over, so room for the announced length is taken at once (within reason, as the server
// says what it likes).
constexpr uint64_t kMaxReserve = uint64_t{256} << 20;

// Receive in large reads: a reply of tens of megabytes took thousands of 16 KB reads.
constexpr long kReceiveBuffer = 512L << 10;

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  try {
    if (ex->body.empty() && ex->contentLength > 0) {
      ex->body.reserve(static_cast<size_t>(std::min(ex->contentLength, kMaxReserve)));
      platform::AdviseLargeBuffer(ex->body.data(), ex->body.capacity());
    }
    // Room taken from the announced length: its pages are mapped a read at a time, far cheaper
    // than a fault for each (a 71 MB reply is 17,000 pages).
    if (ex->body.capacity() - ex->body.size() >= size * count) {
      platform::PrepareForWrite(ex->body.data() + ex->body.size(), size * count);
    }
    ex->body.append(data, size * count);
  } catch (const std::bad_alloc&) {
    ex->outOfMemory = true;
    return 0;  // makes libcurl abort the transfer
  }
  return size * count;
}

struct HeaderList {
  const CurlApi& api;
  curl_slist* list = nullptr;
  ~HeaderList() { api.slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = api.slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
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
  return list + "localhost,127.0.0.0/8,::1";
}

// One easy handle for the life of the transport, so its connections are kept for reuse.
class CurlTransport : public Transport {
 public:
  ~CurlTransport() override {
    if (easy_) api_->easy_cleanup(easy_);
  }

  Result<HttpReply> Send(const HttpRequest& request) override;

 private:
  const CurlApi* api_ = nullptr;
  CURL* easy_ = nullptr;
};

Result<HttpReply> CurlTransport::Send(const HttpRequest& request) {
  const auto& loaded = curlApi();
  if (!loaded) return Wrap("request failed", loaded.error());
  const CurlApi& api = *loaded;

  auto target = buildURL(api, request.url, *request.query);
  if (!target) return Wrap("parse url", target.error());

  if (!easy_) {
    easy_ = api.easy_init();
    if (!easy_) return Fail("create request: cannot create a libcurl handle");
    api_ = &api;
  }
  CURL* easy = easy_;
  api.easy_reset(easy);  // keeps the open connections, forgets the last request's options

  HeaderList headers{api};
  bool headersOK = headers.add("Accept: application/json") &&
                   headers.add("Content-Type: application/json") &&
                   headers.add("Expect:");  // not ours: libcurl would add it to large bodies
  if (!request.token.empty()) {
    headersOK = headersOK && headers.add("Authorization: Bearer " + std::string(request.token));
  }
  if (!headersOK) return Fail("create request: out of memory");

  Exchange ex;
  char errorText[CURL_ERROR_SIZE] = {};
  std::string methodText(request.method);
  std::string caFile(request.caFile);
  std::string payload(request.body.value_or(""));
  std::string noProxy = noProxyList();
  // The token may follow a redirect only to the same scheme, host and port (libcurl drops a
  // custom Authorization header otherwise); from https, redirects may only go to https.
  const char* redirectProtocols = target->https ? "https" : "http,https";
  std::vector<CURLcode> rcs = {
      api.easy_setopt(easy, CURLOPT_URL, target->url.c_str()),
      api.easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L),
      api.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"),
      api.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols),
      api.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L),
      api.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L),
      api.easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L),
      api.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L),
      api.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())),
      api.easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str()),
      api.easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list),
      api.easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText),
      api.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader),
      api.easy_setopt(easy, CURLOPT_HEADERDATA, &ex),
      api.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody),
      api.easy_setopt(easy, CURLOPT_WRITEDATA, &ex),
  };
  if (!caFile.empty()) rcs.push_back(api.easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str()));
  // Only a speed-up: libcurl refuses a new size while the handle still holds the buffer of a
  // transfer that failed, and then reads with the buffer it has.
  (void)api.easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  if (request.method == "GET" && !request.body) {
    rcs.push_back(api.easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  } else {
    if (request.method == "POST") {
      rcs.push_back(api.easy_setopt(easy, CURLOPT_POST, 1L));
    } else {
      rcs.push_back(api.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, methodText.c_str()));
    }
    if (request.body || request.method == "POST") {
      rcs.push_back(api.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(payload.size())));
      rcs.push_back(api.easy_setopt(easy, CURLOPT_POSTFIELDS, payload.c_str()));
    }
  }
  for (CURLcode rc : rcs) {
    if (rc != CURLE_OK) return Fail("create request: " + std::string(api.easy_strerror(rc)));
  }

  CURLcode rc = api.easy_perform(easy);
  long status = 0;
  if (api.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0) {
    status = ex.status;
  }
  // The handle must not keep pointers into this frame once it returns.
  api.easy_reset(easy);
  if (rc != CURLE_OK) {
    std::string why = ex.outOfMemory ? "out of memory" : errorText[0] ? errorText : api.easy_strerror(rc);
    return Fail((ex.readingFinalBody() ? "read response: " : "request failed: ") + why);
  }

  // libcurl takes a connection closed inside the header block for a complete reply.
  if (!ex.headersEnded) return Fail("request failed: connection closed before the end of the reply headers");

  return HttpReply{static_cast<int>(status), std::move(ex.body)};
}

}  // namespace

std::unique_ptr<Transport> NewTransport() { return std::make_unique<CurlTransport>(); }

}  // namespace vorn
