// A command-table case: one command against an API that answers with one scripted reply, the
// one request the command must make (method, raw path and query, body bytes, headers) and
// everything it prints. Run in this process against the in-process fake (fake_api.h), or by
// the real binary against a loopback recorder.
#pragma once

#include <string>
#include <vector>

#include "process_result.h"
#include "scripted_reply.h"

namespace vorn::test {

struct RequestCase {
  std::string Name;
  std::vector<std::string> Args;
  ScriptedReply Reply;
  std::string Method;
  std::string Target;  ///< raw path with "?" and query when one was sent
  std::string Body;    ///< exact request body ("" for none)
  std::string Out;
  std::string Err = "";
  int Status = 0;
};

/// Checks what a run of the case printed and the one request the API saw.
void CheckRequest(const RequestCase& c, const ProcessResult& r, const std::vector<RecordedRequest>& seen);

/// Runs the case in this process against a fresh fake API and a fresh HOME whose one profile
/// points at it with the token "tok" and table output, and checks the request and the output.
void CheckRequestCase(const RequestCase& c);

/// The same, run by the built binary against a loopback recorder (the Linux builds' tests).
void CheckRequestCaseByBinary(const RequestCase& c);

/// A success envelope without message or data.
inline const std::string kOk = R"({"success":true})";
/// A 200 reply with this body.
inline ScriptedReply Ok(std::string body) { return ScriptedReply(200, std::move(body)); }
/// A 200 reply whose envelope carries this message.
inline ScriptedReply OkMessage(const std::string& text) {
  return Ok(R"({"success":true,"message":")" + text + R"("})");
}

}  // namespace vorn::test
