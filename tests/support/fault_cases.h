// The faults a server can commit against one request, and a loopback server (or address) that
// commits each: shared by the Linux fault matrix and the Windows program's run of it under wine.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "http_recorder.h"

namespace vorn::test {

struct FaultCase {
  enum Kind { Raw, Refused, UntrustedTLS, BadURL };
  const char* Name;
  std::string Reply;  ///< raw bytes from the server; only for Raw
  std::chrono::milliseconds Hold{0};
  bool Reset = false;
  int TimeoutMs = 0;  ///< through the test seam; 0 keeps the real time-out
  FaultCase::Kind Kind = Raw;
  std::chrono::milliseconds Drip{0};  ///< the reply goes out a byte at a time, this far apart,
  size_t DripFrom = 0;                ///< from this byte on; the bytes before go at once
  std::string Error = {};  ///< the whole error line, where the fault decides it (empty: any one line)
};

/// Every fault, `region list` being the request; those that wait for the time-out shorten it
/// to `timeoutMs` (the fault servers hold their connections for 20 s, and the slow ones take
/// longer than that to send a whole reply, which would then be a good one).
std::vector<FaultCase> FaultMatrix(int timeoutMs);

/// The case's name as a test name ("connection refused" -> "connection_refused"): a table of
/// faults runs as one test per case, so a test runner can run the slow ones side by side.
std::string FaultTestName(const FaultCase& fault);

/// How GoogleTest shows a case: by its name, not its bytes.
void PrintTo(const FaultCase& fault, std::ostream* out);

/// What one fault case answers with, for as long as it lives.
class FaultServer {
 public:
  explicit FaultServer(const FaultCase& fault);
  /// The API URL that leads to the fault.
  const std::string& URL() const { return url_; }
  /// Set for an untrusted TLS server: it must see no request.
  const HttpRecorder* TLS() const { return tls_.get(); }

 private:
  std::unique_ptr<RawReplyServer> raw_;
  std::unique_ptr<HttpRecorder> tls_;
  std::string url_;
};

}  // namespace vorn::test
