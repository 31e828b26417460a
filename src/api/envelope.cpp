#include "api/envelope.h"

#include <utility>

#include "json/json.h"

namespace vorn {

namespace {

struct Envelope {
  bool Success = false;
  std::string Message;
  std::optional<json::Value> Data;
  std::optional<APIMeta> Meta;
  std::optional<std::string_view> Errors;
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

std::optional<Envelope> decodeEnvelope(json::Scan& scan) {
  if (!scan.Value.Valid) return std::nullopt;
  Envelope env;
  if (scan.Value.Top() == 'n') return env;  // a top-level null stores nothing
  if (scan.Value.Top() != '{') return std::nullopt;
  for (auto& m : scan.Members) {
    std::string key = json::Decode(m.Key);
    std::string_view value = m.Value.Span;
    char kind = value[0];
    if (json::KeyEquals(key, "data")) {
      env.Data = std::move(m.Value);
    } else if (json::KeyEquals(key, "errors")) {
      env.Errors = value;
    } else if (kind == 'n' && !json::KeyEquals(key, "meta")) {
      continue;
    } else if (json::KeyEquals(key, "success")) {
      if (kind != 't' && kind != 'f') return std::nullopt;
      env.Success = kind == 't';
    } else if (json::KeyEquals(key, "message")) {
      if (kind != '"') return std::nullopt;
      env.Message = json::Decode(value);
    } else if (json::KeyEquals(key, "meta")) {
      if (kind == 'n') {
        env.Meta.reset();
        continue;
      }
      if (kind != '{') return std::nullopt;
      // A repeated meta object fills the block the earlier one left.
      if (!env.Meta) env.Meta.emplace();
      if (!decodeMeta(value, *env.Meta)) return std::nullopt;
    }
  }
  return env;
}

// One scan of the whole body: the envelope's members, and for the data what the renderers need
// to know, so nothing reads the body a second time to check it.
Reply decide(long status, std::unique_ptr<APIResponse> resp, json::Scan scan) {
  auto env = decodeEnvelope(scan);
  if (!env) {
    if (status >= 400) return FailHTTP(static_cast<int>(status), "HTTP " + std::to_string(status) + ": " + resp->Body);
    resp->Success = true;
    resp->Data = std::move(scan.Value);
    return resp;
  }
  if (status == 401) return FailHTTP(401, "unauthenticated: please login with 'vorn login'");
  if (status >= 400) {
    std::string text = env->Message.empty() ? "HTTP " + std::to_string(status) : env->Message;
    if (env->Errors && !env->Errors->empty()) {
      text += " \u2014 ";
      text += *env->Errors;
    }
    return FailHTTP(static_cast<int>(status), std::move(text));
  }
  resp->Success = env->Success;
  resp->Message = std::move(env->Message);
  resp->Data = std::move(env->Data);
  resp->Meta = env->Meta;
  resp->Errors = env->Errors;
  return resp;
}

}  // namespace

Reply DecodeReply(int status, std::string body) {
  auto resp = std::make_unique<APIResponse>();
  resp->Body = std::move(body);
  json::Scan scan = json::ScanText(resp->Body, kReplyScan, /*members=*/true);
  return decide(status, std::move(resp), std::move(scan));
}

Reply DecodeReply(int status, std::string body, json::IncrementalScan& scan) {
  auto resp = std::make_unique<APIResponse>();
  resp->Body = std::move(body);
  json::Scan scanned = scan.Finish(resp->Body);
  return decide(status, std::move(resp), std::move(scanned));
}

}  // namespace vorn
