// The reply envelope: a status and a body from the server, decoded as the client does.
// Input: two bytes of status (100-599), then the body.
#include <string>

#include "api/client.h"
#include "fuzz_target.h"

VORN_FUZZ_TARGET(reply) {
  if (size < 2) return 0;
  int status = 100 + ((data[0] << 8) | data[1]) % 500;
  std::string body(vorn::fuzz::AsText(data + 2, size - 2));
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
