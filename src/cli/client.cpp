#include "cli/client.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "json/json.h"
#include "json/scan.h"

namespace vorn {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

// ---- libcurl, opened at the first request ----------------------------------------------
// Commands that make no request (version, help, set) should not pay for loading libcurl
// and the TLS stack behind it, so the binary does not link it.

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

template <class Fn>
bool resolve(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return fn != nullptr;
}

Result<CurlApi> openCurl() {
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    return Fail(why ? why : "cannot load libcurl.so.4");
  }
  CurlApi api{};
  bool ok = resolve(lib, "curl_global_init", api.global_init) &&
            resolve(lib, "curl_easy_init", api.easy_init) &&
            resolve(lib, "curl_easy_setopt", api.easy_setopt) &&
            resolve(lib, "curl_easy_perform", api.easy_perform) &&
            resolve(lib, "curl_easy_getinfo", api.easy_getinfo) &&
            resolve(lib, "curl_easy_reset", api.easy_reset) &&
            resolve(lib, "curl_easy_cleanup", api.easy_cleanup) &&
            resolve(lib, "curl_easy_strerror", api.easy_strerror) &&
            resolve(lib, "curl_slist_append", api.slist_append) &&
            resolve(lib, "curl_slist_free_all", api.slist_free_all) &&
            resolve(lib, "curl_url", api.url) && resolve(lib, "curl_url_set", api.url_set) &&
            resolve(lib, "curl_url_get", api.url_get) &&
            resolve(lib, "curl_url_cleanup", api.url_cleanup) &&
            resolve(lib, "curl_url_strerror", api.url_strerror) &&
            resolve(lib, "curl_free", api.free);
  if (!ok) {
    const char* why = dlerror();
    return Fail(why ? why : "libcurl.so.4 lacks a needed function");
  }
  CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) return Fail(api.easy_strerror(rc));
  return api;
}

// Loaded once per process; a failure is remembered too, since dlerror reports it only once.
const Result<CurlApi>& curlApi() {
  static const Result<CurlApi> api = openCurl();
  return api;
}

// ---- URL --------------------------------------------------------------------------------

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void appendPercent(std::string& out, unsigned char c) {
  out += '%';
  out += kHexUpper[c >> 4];
  out += kHexUpper[c & 0xF];
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  out += s;
  out += '"';
  return out;
}

// The checks libcurl's URL parser leaves out: control bytes anywhere, and a "%" that does
// not start an escape outside the query (the query is rebuilt or sent as given).
Status checkURLText(std::string_view url) {
  for (char c : url) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return Fail("invalid control character in URL");
  }
  size_t hash = url.find('#');
  size_t question = url.find('?');
  if (question > hash) question = std::string_view::npos;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') continue;
    bool inQuery = question != std::string_view::npos && i > question && i < hash;
    if (inQuery) continue;
    if (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2])) {
      return Fail("invalid URL escape " + quoted(url.substr(i, 3)));
    }
  }
  return {};
}

// Characters a request line cannot carry raw after the authority (white space, non-ASCII
// bytes, a few delimiters) are percent-encoded; existing escapes are left alone.
std::string encodeUnsafeChars(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  size_t rest = url.find_first_of("/?#", scheme + 3);
  if (rest == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, rest));
  for (char c : url.substr(rest)) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || std::string_view(" \"<>\\^`{|}").find(c) != std::string_view::npos) {
      appendPercent(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

std::string formEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (isUnreserved(b)) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      appendPercent(out, b);
    }
  }
  return out;
}

std::optional<std::string> formUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return std::nullopt;
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The URL's own query with the map's pairs set on it, keys in byte order. Pairs of the old
// query that cannot be decoded, or hold a ";" (a separator to some servers), are dropped.
std::string mergeQuery(std::string_view existing, const Query& query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!existing.empty()) {
    size_t amp = existing.find('&');
    std::string_view piece = existing.substr(0, amp);
    existing = amp == std::string_view::npos ? std::string_view() : existing.substr(amp + 1);
    if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
    size_t eq = piece.find('=');
    auto key = formUnescape(piece.substr(0, eq));
    auto value = formUnescape(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    if (!key || !value || query.contains(*key)) continue;
    pairs.emplace_back(std::move(*key), std::move(*value));
  }
  for (const auto& [key, value] : query) pairs.emplace_back(key, value);
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += formEscape(key);
    out += '=';
    out += formEscape(value);
  }
  return out;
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
  if (auto ok = checkURLText(text); !ok) return std::unexpected(ok.error());
  std::string prepared = encodeUnsafeChars(text);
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
    merged = mergeQuery(url.get(CURLUPART_QUERY).value_or(""), query);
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

// ---- The exchange -----------------------------------------------------------------------

bool validMethod(std::string_view method) {
  if (method.empty()) return false;
  return std::all_of(method.begin(), method.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x7F && std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
  });
}

bool validHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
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

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  try {
    if (ex->body.empty() && ex->contentLength > 0) {
      ex->body.reserve(static_cast<size_t>(std::min(ex->contentLength, kMaxReserve)));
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

// ---- The envelope -----------------------------------------------------------------------

struct Envelope {
  bool success = false;
  std::string message;
  std::optional<json::Value> data;
  std::optional<APIMeta> meta;
  std::optional<std::string_view> errors;
};

// Null leaves a field as it was; any other kind than the field's own is a decoding failure.
bool decodeMeta(std::string_view object, APIMeta& meta) {
  bool ok = true;
  json::ForEachMember(object, [&](std::string_view token, std::string_view value) {
    std::string key = json::Decode(token);
    int64_t* field = json::KeyEquals(key, "current_page") ? &meta.CurrentPage
                     : json::KeyEquals(key, "per_page")   ? &meta.PerPage
                     : json::KeyEquals(key, "total")      ? &meta.Total
                     : json::KeyEquals(key, "last_page")  ? &meta.LastPage
                                                          : nullptr;
    if (!field || value == "null") return;
    auto number = json::ParseInt(value);
    if (!number) {
      ok = false;
      return;
    }
    *field = *number;
  });
  return ok;
}

std::optional<Envelope> decodeEnvelope(const json::Scan& scan) {
  if (!scan.value.valid) return std::nullopt;
  Envelope env;
  if (scan.value.top() == 'n') return env;  // a top-level null stores nothing
  if (scan.value.top() != '{') return std::nullopt;
  for (const auto& m : scan.members) {
    std::string key = json::Decode(m.key);
    std::string_view value = m.value.span;
    char kind = value[0];
    if (json::KeyEquals(key, "data")) {
      env.data = m.value;
    } else if (json::KeyEquals(key, "errors")) {
      env.errors = value;
    } else if (kind == 'n' && !json::KeyEquals(key, "meta")) {
      continue;
    } else if (json::KeyEquals(key, "success")) {
      if (kind != 't' && kind != 'f') return std::nullopt;
      env.success = kind == 't';
    } else if (json::KeyEquals(key, "message")) {
      if (kind != '"') return std::nullopt;
      env.message = json::Decode(value);
    } else if (json::KeyEquals(key, "meta")) {
      if (kind == 'n') {
        env.meta.reset();
        continue;
      }
      if (kind != '{') return std::nullopt;
      // A repeated meta object fills the block the earlier one left.
      if (!env.meta) env.meta.emplace();
      if (!decodeMeta(value, *env.meta)) return std::nullopt;
    }
  }
  return env;
}

Reply decide(long status, std::unique_ptr<APIResponse> resp) {
  // One scan of the whole body: the envelope's members, and for the data what the renderers
  // need to know, so nothing reads the body a second time to check it.
  json::Scan scan = json::ScanText(resp->body, {json::Strings::Lenient, json::Numbers::Lenient, json::kMaxDepth},
                                   /*members=*/true);
  auto env = decodeEnvelope(scan);
  if (!env) {
    if (status >= 400) return Fail("HTTP " + std::to_string(status) + ": " + resp->body);
    resp->Success = true;
    resp->Data = scan.value;
    return resp;
  }
  if (status == 401) return Fail("unauthenticated: please login with 'vorn login'");
  if (status >= 400) {
    std::string text = env->message.empty() ? "HTTP " + std::to_string(status) : env->message;
    if (env->errors && !env->errors->empty()) {
      text += " \u2014 ";
      text += *env->errors;
    }
    return Fail(std::move(text));
  }
  resp->Success = env->success;
  resp->Message = std::move(env->message);
  resp->Data = env->data;
  resp->Meta = env->meta;
  resp->Errors = env->errors;
  return resp;
}

}  // namespace

// One easy handle for the life of the client, so its connections are kept for reuse.
class Transport {
 public:
  Transport(const CurlApi& api, CURL* easy) : api(api), easy(easy) {}
  ~Transport() { api.easy_cleanup(easy); }
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  const CurlApi& api;
  CURL* const easy;
};

Client::Client(std::string baseURL, std::string token)
    : BaseURL(std::move(baseURL)), Token(std::move(token)) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

std::string TrimURL(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

Client NewClient(std::string_view url, std::string_view token) { return Client(TrimURL(url), std::string(token)); }

void Client::Retarget(std::string_view url, std::string_view token) {
  BaseURL = TrimURL(url);
  Token = token;
}

Reply Client::Get(std::string_view path, const Query& query) {
  return doRequest("GET", path, std::nullopt, query);
}

Reply Client::Post(std::string_view path, const std::optional<Body>& body) {
  return doRequest("POST", path, body, {});
}

Reply Client::Delete(std::string_view path) { return doRequest("DELETE", path, std::nullopt, {}); }

Reply Client::doRequest(std::string_view method, std::string_view path, const std::optional<Body>& body,
                        const Query& query) {
  const auto& loaded = curlApi();
  if (!loaded) return Wrap("request failed", loaded.error());
  const CurlApi& api = *loaded;

  auto target = buildURL(api, BaseURL + std::string(path), query);
  if (!target) return Wrap("parse url", target.error());

  std::string payload;
  if (body) {
    payload += '{';
    for (const auto& [key, value] : *body) {
      if (payload.size() > 1) payload += ',';
      // Invalid UTF-8 would make the document invalid JSON; such bytes become U+FFFD.
      json::AppendString(payload, json::ToValidUtf8(key));
      payload += ':';
      json::AppendString(payload, json::ToValidUtf8(value));
    }
    payload += '}';
  }

  if (!validMethod(method)) return Fail("create request: invalid method " + quoted(method));
  if (!transport_) {
    CURL* easy = api.easy_init();
    if (!easy) return Fail("create request: cannot create a libcurl handle");
    transport_ = std::make_unique<Transport>(api, easy);
  }
  CURL* easy = transport_->easy;
  api.easy_reset(easy);  // keeps the open connections, forgets the last request's options

  HeaderList headers{api};
  bool headersOK = headers.add("Accept: application/json") &&
                   headers.add("Content-Type: application/json") &&
                   headers.add("Expect:");  // not ours: libcurl would add it to large bodies
  if (!Token.empty()) {
    if (!validHeaderValue(Token)) {
      return Fail("create request: invalid character in the token for the Authorization header");
    }
    headersOK = headersOK && headers.add("Authorization: Bearer " + Token);
  }
  if (!headersOK) return Fail("create request: out of memory");

  Exchange ex;
  char errorText[CURL_ERROR_SIZE] = {};
  std::string methodText(method);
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
      api.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count())),
      api.easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str()),
      api.easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list),
      api.easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText),
      api.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader),
      api.easy_setopt(easy, CURLOPT_HEADERDATA, &ex),
      api.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody),
      api.easy_setopt(easy, CURLOPT_WRITEDATA, &ex),
  };
  if (!caFile_.empty()) rcs.push_back(api.easy_setopt(easy, CURLOPT_CAINFO, caFile_.c_str()));
  if (method == "GET" && !body) {
    rcs.push_back(api.easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  } else {
    if (method == "POST") {
      rcs.push_back(api.easy_setopt(easy, CURLOPT_POST, 1L));
    } else {
      rcs.push_back(api.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, methodText.c_str()));
    }
    if (body || method == "POST") {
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

  return DecodeReply(static_cast<int>(status), std::move(ex.body));
}

Reply DecodeReply(int status, std::string body) {
  auto resp = std::make_unique<APIResponse>();
  resp->body = std::move(body);
  return decide(status, std::move(resp));
}

std::string EscapePathSegment(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if (isUnreserved(b)) {
      out += c;
    } else {
      appendPercent(out, b);
    }
  }
  return out;
}

}  // namespace vorn
