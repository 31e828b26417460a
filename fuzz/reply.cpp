// The reply envelope: a status and a body from the server, decoded as the client does, the
// same with each byte kernel. Input: two bytes of status (100-599), then the body.
#include <string>

#include "api/client.h"
#include "json/bytes.h"
#include "fuzz_target.h"

namespace {

// What the client reads from a reply, with the parts of the body as offsets into it.
std::string reading(const vorn::Reply& reply) {
  if (!reply) return "error: " + reply.error().Text;
  const vorn::APIResponse& resp = **reply;
  auto at = [&](std::string_view part) {
    return std::to_string(part.data() - resp.Body.data()) + "+" + std::to_string(part.size());
  };
  std::string out = std::to_string(resp.Success) + " " + resp.Message;
  if (resp.Data) {
    const vorn::json::Value& d = *resp.Data;
    out += " data " + at(d.Text) + " " + (d.Valid ? at(d.Span) : "invalid") + " " + std::to_string(d.StrictStrings) +
           std::to_string(d.NumbersInRange) + std::to_string(d.RowsOnly) + std::to_string(d.RowsIndexed) +
           std::to_string(d.PlainKeys);
    for (uint32_t end : d.RowEnds) out += "," + std::to_string(end);
  }
  if (resp.Meta) out += " meta " + std::to_string(resp.Meta->Total) + "/" + std::to_string(resp.Meta->LastPage);
  if (resp.Errors) out += " errors " + at(*resp.Errors);
  return out;
}

}  // namespace

VORN_FUZZ_TARGET(reply) {
  if (size < 2) return 0;
  int status = 100 + ((data[0] << 8) | data[1]) % 500;
  std::string body(vorn::fuzz::AsText(data + 2, size - 2));
  const vorn::json::ByteKernel before = vorn::json::UseByteKernel(vorn::json::ByteKernel::Reference);
  const std::string want = reading(vorn::DecodeReply(status, body));
  for (vorn::json::ByteKernel kernel : vorn::json::SupportedByteKernels()) {
    vorn::json::UseByteKernel(kernel);
    VORN_FUZZ_CHECK(reading(vorn::DecodeReply(status, body)) == want);
  }
  vorn::json::UseByteKernel(before);

  vorn::Reply reply = vorn::DecodeReply(status, body);
  if (!reply) {
    VORN_FUZZ_CHECK(status >= 400);
    VORN_FUZZ_CHECK(!reply.error().Text.empty());
    return 0;
  }
  VORN_FUZZ_CHECK(status < 400 && status != 401);
  const vorn::APIResponse& resp = **reply;
  VORN_FUZZ_CHECK(resp.Body == body);
  // The raw members are views into the kept body.
  auto inside = [&](std::string_view part) {
    return part.data() >= resp.Body.data() && part.data() + part.size() <= resp.Body.data() + resp.Body.size();
  };
  if (resp.Data && !resp.Data->Text.empty()) VORN_FUZZ_CHECK(inside(resp.Data->Text));
  if (resp.Errors && !resp.Errors->empty()) VORN_FUZZ_CHECK(inside(*resp.Errors));
  return 0;
}
