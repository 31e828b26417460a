/*
 * Keeps the user's settings as JSON in a file under the home directory and hands them out as a
 * Config. Loading starts from DefaultConfig and lays the document's members over it, so a key the
 * document lacks keeps its default. Active returns a copy of the current profile; a caller changes
 * that copy, puts it back with SetActive and then calls SaveConfig, since nothing reaches the disk
 * before that.
 */
#include "cli/config.h"

#include "json/json.h"
#include "platform/platform.h"

#ifndef VORN_DEFAULT_API_URL
#define VORN_DEFAULT_API_URL "https://api.vorn.example"
#endif

namespace vorn {

namespace {

Profile fallbackProfile() { return Profile{DefaultAPIURL(), "", "table"}; }

// Keys other than these three are passed over without an error. The first field that does not
// decode ends the loop, so on failure `profile` may be half filled and the caller must drop it.
Status decodeProfile(const json::Ordered& value, Profile& profile) {
  if (!value.is_object()) {
    return Fail("cannot decode " + json::KindName(value) + " into a profile");
  }
  for (const auto& [key, field] : value.items()) {
    Status st;
    if (json::KeyEquals(key, "url")) st = json::DecodeString(field, "url", profile.URL);
    else if (json::KeyEquals(key, "token")) st = json::DecodeString(field, "token", profile.Token);
    else if (json::KeyEquals(key, "output")) st = json::DecodeString(field, "output", profile.Output);
    if (!st) return st;
  }
  return {};
}

// Entries are merged into the map already there: a document naming only "work" ends up with
// "default" and "work". Each entry itself is replaced whole, so {"default": {"token": "t"}} does
// not keep the URL the fallback had.
Status decodeProfiles(const json::Ordered& value, Config& config) {
  if (value.is_null()) {
    config.Profiles.reset();
    return {};
  }
  if (!value.is_object()) {
    return Fail("cannot decode " + json::KindName(value) + " into field \"profiles\"");
  }
  // A null member earlier in the same document may have removed the map.
  if (!config.Profiles) config.Profiles.emplace();
  for (const auto& [name, entry] : value.items()) {
    // A JSON null entry reads as an empty profile, like any absent key.
    Profile profile;
    if (!entry.is_null()) {
      if (auto st = decodeProfile(entry, profile); !st) return st;
    }
    (*config.Profiles)[name] = profile;
  }
  return {};
}

}  // namespace

std::string DefaultAPIURL() { return VORN_DEFAULT_API_URL; }

// Falls back when there is no map or when the current name is not in it, so callers need no check
// of their own.
Profile Config::Active() const {
  if (Profiles) {
    if (auto it = Profiles->find(CurrentProfile); it != Profiles->end()) return it->second;
  }
  return fallbackProfile();
}

// Adds the entry when the current name has none yet; a fallback obtained from Active thus becomes
// a real profile once it is stored.
void Config::SetActive(const Profile& profile) {
  if (!Profiles) Profiles.emplace();
  (*Profiles)[CurrentProfile] = profile;
}

Config DefaultConfig() {
  Config config;
  config.CurrentProfile = "default";
  config.Profiles.emplace();
  (*config.Profiles)["default"] = fallbackProfile();
  return config;
}

std::string ConfigDir() { return platform::JoinPath(platform::HomeDir(), ".vorn"); }
std::string ConfigPath() { return platform::JoinPath(ConfigDir(), "config"); }
std::string HistoryPath() { return platform::JoinPath(ConfigDir(), "history"); }

Result<Config> ParseConfig(std::string_view text) {
  auto doc = json::ParseOrdered(text);
  if (!doc) return doc.error().text.empty() ? Fail("invalid JSON") : Fail(doc.error().text);
  Config config = DefaultConfig();
  if (doc->is_null()) return config;  // a null document sets nothing
  if (!doc->is_object()) {
    return Fail("cannot decode " + json::KindName(*doc) + " into the configuration");
  }
  // Members are visited in document order, so a later key wins over an earlier one that
  // differs only in letter case.
  for (const auto& [key, value] : doc->items()) {
    // Other keys are ignored here, and EncodeConfig writes only the known ones, so they are gone
    // after the next save.
    if (json::KeyEquals(key, "current_profile")) {
      if (auto st = json::DecodeString(value, "current_profile", config.CurrentProfile); !st) {
        return std::unexpected(st.error());
      }
    } else if (json::KeyEquals(key, "profiles")) {
      if (auto st = decodeProfiles(value, config); !st) return std::unexpected(st.error());
    }
  }
  return config;
}

// ReadFile answers on two levels: a failed read is an error, while a read that succeeds without
// content gives the defaults.
Result<Config> LoadConfig() {
  auto content = platform::ReadFile(ConfigPath());
  if (!content) return Wrap("read config", content.error());
  if (!*content) return DefaultConfig();
  auto config = ParseConfig(**content);
  if (!config) return Wrap("parse config", config.error());
  return config;
}

std::string EncodeConfig(const Config& config) {
  std::string out = "{\n  \"current_profile\": ";
  json::AppendString(out, config.CurrentProfile);
  out += ",\n  \"profiles\": ";
  // The two cases differ when read again: null removes the map, whereas {} leaves the default
  // profile in place.
  if (!config.Profiles) {
    out += "null";
  } else if (config.Profiles->empty()) {
    out += "{}";
  } else {
    out += "{\n";
    bool first = true;
    for (const auto& [name, profile] : *config.Profiles) {
      // The comma goes before every entry but the first, so none trails after the last.
      if (!first) out += ",\n";
      first = false;
      out += "    ";
      json::AppendString(out, name);
      out += ": {\n      \"url\": ";
      json::AppendString(out, profile.URL);
      out += ",\n      \"token\": ";
      json::AppendString(out, profile.Token);
      out += ",\n      \"output\": ";
      json::AppendString(out, profile.Output);
      out += "\n    }";
    }
    out += "\n  }";
  }
  out += "\n}";
  return out;
}

Status SaveConfig(const Config& config) {
  if (auto st = platform::MakeDirs(ConfigDir()); !st) return Wrap("create config dir", st.error());
  // Text that is not valid UTF-8 cannot be written as JSON; refuse rather than corrupt the file.
  bool valid = json::IsValidUTF8(config.CurrentProfile);
  if (config.Profiles) {
    for (const auto& [name, p] : *config.Profiles) {
      for (const std::string* s : {&name, &p.URL, &p.Token, &p.Output}) valid = valid && json::IsValidUTF8(*s);
    }
  }
  // Checked before the write, so a refused configuration leaves the stored file as it was.
  if (!valid) return Fail("marshal config: a profile holds text that is not valid UTF-8");
  if (auto st = platform::WriteFileAtomic(ConfigPath(), EncodeConfig(config)); !st) {
    return Wrap("write config", st.error());
  }
  return {};
}

}  // namespace vorn
