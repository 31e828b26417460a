// What a test's API answers and what it received, shared by the loopback recorder
// (http_recorder.h) and the in-process fake (fake_api.h).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::test {

/// One scripted answer: `{200, R"({"data":[]})"}`, `{500, "<html>", "text/html"}`,
/// `ScriptedReply(302).Header("Location", to)`, `ScriptedReply(200, "{}").After(2s)`.
struct ScriptedReply {
  ScriptedReply(int status = 200, std::string body = "", std::string contentType = "application/json")
      : Status(status), Body(std::move(body)), ContentType(std::move(contentType)) {}
  ScriptedReply& Header(std::string name, std::string value) {
    Headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  /// Wait this long before answering (cut short when the server stops, or by
  /// HttpRecorder::Release), to test time-outs and requests that are still running.
  ScriptedReply& After(std::chrono::milliseconds wait) {
    Delay = wait;
    return *this;
  }

  int Status;
  std::string Body;
  std::string ContentType;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::chrono::milliseconds Delay{0};
};

/// The body of a list of `count` machines on one page, ids "vm-01", "vm-02"... named "web-01",
/// "web-02"... (two digits at least).
std::string NumberedMachines(int count);

/// One request as the server received it.
struct RecordedRequest {
  std::string Method;
  std::string Path;   ///< raw, as on the request line (still percent-encoded)
  std::string Query;  ///< raw text after "?", "" when none
  bool HasQuery = false;  ///< whether the request line had a "?" at all
  std::vector<std::pair<std::string, std::string>> Headers;  ///< names as sent
  std::string Body;
  int RemotePort = 0;  ///< the client's port: equal ports mean one reused connection

  /// The first value of a header (name matched regardless of case), "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

}  // namespace vorn::test
