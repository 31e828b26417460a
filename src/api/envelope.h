// The reply envelope and the decision table that turns an HTTP status and a reply body into
// either a decoded envelope or the error the user reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/transport.h"
#include "base/error.h"
#include "json/scan.h"

namespace vorn {

/// Pagination block of a list reply (`meta`).
struct APIMeta {
  int64_t CurrentPage = 0;
  int64_t PerPage = 0;
  int64_t Total = 0;
  int64_t LastPage = 0;
};

/// A decoded reply. `Data` and `Errors` are the exact bytes received, viewed inside `body`
/// without a copy (`Data` with what the scan of the body found out about it); the record is
/// neither copied nor moved so the views stay valid.
struct APIResponse {
  bool Success = false;
  std::string Message;
  std::optional<json::Value> Data;
  std::optional<APIMeta> Meta;
  std::optional<std::string_view> Errors;

  ReplyBody Body;  ///< the whole reply body; owns the bytes the views point into

  APIResponse() = default;
  APIResponse(const APIResponse&) = delete;
  APIResponse& operator=(const APIResponse&) = delete;
};

using Reply = Result<std::unique_ptr<APIResponse>>;

/// How a reply's body is scanned: strings and numbers leniently (rows holding a bad byte are
/// still shown), with the top-level members listed.
inline constexpr json::ScanOptions kReplyScan{json::Strings::Lenient, json::Numbers::Lenient, json::kMaxDepth};

class EnvelopeReader;

/// The scan of a reply's body, fed while the body arrives; the envelope is read as its members
/// end. It holds its own address, so it stays where it was made.
class ReplyScan {
 public:
  ReplyScan();
  ~ReplyScan();
  ReplyScan(const ReplyScan&) = delete;
  ReplyScan& operator=(const ReplyScan&) = delete;

  void Feed(std::string_view received) { scan_.Feed(received); }

 private:
  friend Reply DecodeReply(int status, ReplyBody body, ReplyScan& scan);
  std::unique_ptr<EnvelopeReader> reader_;
  json::IncrementalScan scan_;
};

/// The client's reading of a reply: the envelope decoded and the status applied (an error for
/// 401 and for any status from 400 on; a body that is no envelope is the data itself).
Reply DecodeReply(int status, ReplyBody body);
/// The same for a body that `scan` was fed while it arrived.
Reply DecodeReply(int status, ReplyBody body, ReplyScan& scan);

}  // namespace vorn
