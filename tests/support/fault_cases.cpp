/*
 * Builds the table of server faults and sets up whatever commits one of them. FaultMatrix
 * describes each fault as data; FaultServer turns one description into a URL, backed by a raw byte
 * server, a TLS recorder or no server at all, and owns that server until it is destroyed.
 * FaultServer does not use TimeoutMs and Error, which concern the client's side of the exchange.
 */
#include "fault_cases.h"

#include <cctype>

namespace vorn::test {

using namespace std::chrono_literals;

namespace {

/// Long enough to span hundreds of received pieces.
constexpr size_t kLongToken = size_t{1} << 20;

/// A whole, good reply: what the slow servers would deliver in the end.
constexpr const char* kWholeReply = R"({"success":true,"data":[]})";

/// The text as a chunked body of one-byte chunks.
std::string chunked(const std::string& text) {
  // Each character takes six bytes: the size 1, CRLF, the character, CRLF. The 26 characters of
  // kWholeReply thus make 156 bytes, and the closing zero chunk adds 5.
  std::string body;
  for (char c : text) body += std::string("1\r\n") + c + "\r\n";
  return body + "0\r\n\r\n";
}

/// A whole reply with `status` whose body is no JSON text: the error line quotes all of it.
FaultCase notJSON(const char* name, int status, const char* type, const std::string& body) {
  // Content-Length matches the body, so the HTTP exchange is sound and only the content is at
  // fault.
  FaultCase c{name, "HTTP/1.1 " + std::to_string(status) + " Oops\r\nContent-Type: " + type +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
  c.Error = "\u2717 HTTP " + std::to_string(status) + ": " + body + "\n";
  return c;
}

}  // namespace

std::vector<FaultCase> FaultMatrix(int timeoutMs) {
  const std::string statusLine = "HTTP/1.1 200 OK\r\n";
  // The cut bodies hold 24 of the 100 bytes promised here. The slow body has 74 spaces inserted
  // after its brace, so 26 + 74 makes exactly 100 and only its pace is at fault.
  const std::string head100 = statusLine + "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n";
  const std::string chunkedHead = statusLine + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Values follow the field order of FaultCase. At 200 ms a byte, the slow headers and their body,
  // 153 bytes, need about 31 s, the slow body's 100 about 20 s and the chunks' 161 about 32 s, so
  // timeoutMs must be well below 20,000.
  return {
      {"connection refused", "", 0ms, false, 0, FaultCase::Refused},
      {"untrusted TLS certificate", "", 0ms, false, 0, FaultCase::UntrustedTLS},
      {"accepts, never answers", "", 20s, false, timeoutMs},
      {"stalls mid-body", head100 + R"({"success":true,"data":[)", 20s, false, timeoutMs},
      {"body shorter than Content-Length", head100 + R"({"success":true,"data":[)", 0ms, false, 0},
      {"chunked body cut mid-chunk",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
       "40\r\n{\"success\":true,\"data\":[",
       0ms, false, 0},
      {"reset after the headers", head100, 100ms, true, 0},
      {"headers cut short", "HTTP/1.1 200 OK\r\nContent-Type: appli", 0ms, false, 0},
      {"11 redirects",
       "HTTP/1.1 302 Found\r\nLocation: /api/regions\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
       0ms, false, 0},
      {"URL with a bad escape", "", 0ms, false, 0, FaultCase::BadURL},
      // Each wait on the socket is short; only the time-out for the whole exchange ends these.
      {"headers sent slowly", statusLine + "Content-Type: application/json\r\nX-Padding: " + std::string(60, 'p') +
                                  "\r\nContent-Length: 26\r\n\r\n" + kWholeReply,
       0ms, false, timeoutMs, FaultCase::Raw, 200ms, statusLine.size()},
      {"body sent slowly", head100 + std::string(kWholeReply).insert(1, 74, ' '), 0ms, false, timeoutMs,
       FaultCase::Raw, 200ms, head100.size()},
      {"chunks sent slowly", chunkedHead + chunked(kWholeReply), 0ms, false, timeoutMs, FaultCase::Raw, 200ms,
       chunkedHead.size()},
      // Long tokens that arrive in many pieces, each stopped or read once however it is cut.
      notJSON("HTML error page", 500, "text/html",
              "<!DOCTYPE html><html><body><h1>Internal Server Error</h1>" + std::string(kLongToken, 'x') +
                  "</body></html>"),
      notJSON("huge number", 502, "application/json", std::string(kLongToken, '7')),
      notJSON("huge literal-like word", 503, "application/json", "nul" + std::string(kLongToken, 'l')),
      notJSON("bytes that cannot start JSON", 500, "application/json",
              "\xef\xbb\xbf{\"success\":false,\"message\":\"" + std::string(kLongToken, 'm') + "\"}"),
  };
}

std::string FaultTestName(const FaultCase& fault) {
  std::string name = fault.Name;
  // Names that differ only in punctuation would become equal, and GoogleTest wants them unique.
  // The cast keeps a negative char from isalnum, where it is undefined.
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.Name; }

FaultServer::FaultServer(const FaultCase& fault) {
  switch (fault.Kind) {
    case FaultCase::Refused:
      url_ = "http://127.0.0.1:" + std::to_string(UnusedPort());
      break;
    case FaultCase::UntrustedTLS:
      tls_ = std::make_unique<HttpRecorder>(RecorderOptions{.TLS = true});
      // A client that wrongly accepted the certificate would get a good reply, so the mistake
      // could not pass for the expected error.
      tls_->Route("GET", "/api/regions", {200, R"({"success":true,"data":[]})"});
      url_ = tls_->URL();
      break;
    case FaultCase::BadURL:
      url_ = "http://127.0.0.1:1/a%zz";
      break;
    case FaultCase::Raw:
      raw_ = std::make_unique<RawReplyServer>(fault.Reply, fault.Hold,
                                              fault.Reset ? RawReplyServer::Close::Reset : RawReplyServer::Close::Orderly,
                                              fault.Drip, fault.DripFrom);
      url_ = raw_->URL();
      break;
  }
}

}  // namespace vorn::test
