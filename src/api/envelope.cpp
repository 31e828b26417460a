#include "api/envelope.h"

#include <utility>

#include "json/json.h"

namespace vorn {

namespace {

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

std::optional<Envelope> decodeEnvelope(json::Scan& scan) {
  if (!scan.value.valid) return std::nullopt;
  Envelope env;
  if (scan.value.top() == 'n') return env;  // a top-level null stores nothing
  if (scan.value.top() != '{') return std::nullopt;
  for (auto& m : scan.members) {
    std::string key = json::Decode(m.key);
    std::string_view value = m.value.span;
    char kind = value[0];
    if (json::KeyEquals(key, "data")) {
      env.data = std::move(m.value);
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
    resp->Data = std::move(scan.value);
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
  resp->Data = std::move(env->data);
  resp->Meta = env->meta;
  resp->Errors = env->errors;
  return resp;
}

}  // namespace

Reply DecodeReply(int status, std::string body) {
  auto resp = std::make_unique<APIResponse>();
  resp->body = std::move(body);
  return decide(status, std::move(resp));
}

}  // namespace vorn
