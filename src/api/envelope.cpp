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

}  // namespace

// The envelope read member by member as the scan finds them, in text order: a later member
// overrides an earlier one of the same key. Only the data and the errors, which point into the
// text, stay listed, the latest of each; every other member is read and dropped, so that a
// reply of millions of members costs no index for them.
class EnvelopeReader final : public json::MemberFilter {
 public:
  void Ended(std::vector<json::Member>& members) override {
    json::Member& m = members.back();
    if (broken_) {
      members.pop_back();
      return;
    }
    std::string key = json::Decode(m.Key);
    std::string_view value = m.Value.Span;
    char kind = value[0];
    for (const char* listed : {"data", "errors"}) {
      if (!json::KeyEquals(key, listed)) continue;
      // The one listed before with this key is overridden.
      for (size_t i = 0; i + 1 < members.size(); ++i) {
        if (json::KeyEquals(json::Decode(members[i].Key), listed)) {
          members.erase(members.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
      return;
    }
    members.pop_back();  // `m` is gone from here on; `value` points into the text
    if (kind == 'n' && !json::KeyEquals(key, "meta")) return;
    if (json::KeyEquals(key, "success")) {
      if (kind != 't' && kind != 'f') broken_ = true;
      env_.Success = kind == 't';
    } else if (json::KeyEquals(key, "message")) {
      if (kind != '"') broken_ = true;
      if (kind == '"') env_.Message = json::Decode(value);
    } else if (json::KeyEquals(key, "meta")) {
      if (kind == 'n') {
        env_.Meta.reset();
        return;
      }
      if (kind != '{') {
        broken_ = true;
        return;
      }
      // A repeated meta object fills the block the earlier one left.
      if (!env_.Meta) env_.Meta.emplace();
      if (!decodeMeta(value, *env_.Meta)) broken_ = true;
    }
  }

  /// The envelope of the scanned body, or none when the body is no envelope.
  std::optional<Envelope> Take(json::Scan& scan) {
    if (!scan.Value.Valid) return std::nullopt;
    if (scan.Value.Top() == 'n') return Envelope{};  // a top-level null stores nothing
    if (scan.Value.Top() != '{' || broken_) return std::nullopt;
    Envelope env = std::move(env_);
    for (auto& m : scan.Members) {
      if (json::KeyEquals(json::Decode(m.Key), "data")) {
        env.Data = std::move(m.Value);
      } else {
        env.Errors = m.Value.Span;
      }
    }
    return env;
  }

 private:
  Envelope env_;
  bool broken_ = false;  // a member no envelope holds: the body is the data itself
};

namespace {

// One scan of the whole body: the envelope's members, and for the data what the renderers need
// to know, so nothing reads the body a second time to check it.
Reply decide(long status, std::unique_ptr<APIResponse> resp, json::Scan scan, EnvelopeReader& reader) {
  auto env = reader.Take(scan);
  if (!env) {
    if (status >= 400) {
      // The body becomes the error text where it lies (the transports leave room for the
      // prefix): a reply of any size is quoted without a copy.
      std::string text = std::move(resp->Body).TakeString();
      text.insert(0, "HTTP " + std::to_string(status) + ": ");
      return FailHTTP(static_cast<int>(status), std::move(text));
    }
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

ReplyScan::ReplyScan()
    : reader_(std::make_unique<EnvelopeReader>()), scan_(kReplyScan, /*members=*/true, reader_.get()) {}
ReplyScan::~ReplyScan() = default;

Reply DecodeReply(int status, ReplyBody body) {
  ReplyScan scan;
  return DecodeReply(status, std::move(body), scan);
}

Reply DecodeReply(int status, ReplyBody body, ReplyScan& scan) {
  auto resp = std::make_unique<APIResponse>();
  resp->Body = std::move(body);
  json::Scan scanned = scan.scan_.Finish(resp->Body.View());
  return decide(status, std::move(resp), std::move(scanned), *scan.reader_);
}

}  // namespace vorn
