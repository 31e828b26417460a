#include "config/config.h"

#include <cstdlib>

#include "base/utf8.h"
#include "json/json.h"
#include "json/scan.h"
#include "platform/platform.h"

#ifndef VORN_DEFAULT_API_URL
#define VORN_DEFAULT_API_URL "https://api.vorn.example"
#endif

namespace vorn {

namespace {

Status decodeProfile(std::string_view value, Profile& profile) {
  if (value[0] != '{') return Fail("cannot decode " + json::KindName(value) + " into a profile");
  Status st;
  json::ForEachMember(value, [&](std::string_view key, std::string_view field) {
    if (!st) return;
    std::string name = json::Decode(key);
    if (json::KeyEquals(name, "url")) st = json::DecodeString(field, "url", profile.URL);
    else if (json::KeyEquals(name, "token")) st = json::DecodeString(field, "token", profile.Token);
    else if (json::KeyEquals(name, "output")) st = json::DecodeString(field, "output", profile.Output);
  });
  return st;
}

Status decodeProfiles(std::string_view value, Config& config) {
  if (value == "null") {
    config.Profiles.reset();
    return {};
  }
  if (value[0] != '{') return Fail("cannot decode " + json::KindName(value) + " into field \"profiles\"");
  if (!config.Profiles) config.Profiles.emplace();
  Status st;
  json::ForEachMember(value, [&](std::string_view key, std::string_view entry) {
    if (!st) return;
    // A JSON null entry reads as an empty profile, like any absent key.
    Profile profile;
    if (entry != "null") st = decodeProfile(entry, profile);
    if (st) (*config.Profiles)[json::Decode(key)] = std::move(profile);
  });
  return st;
}

}  // namespace

std::string DefaultAPIURL() {
#ifdef VORN_TEST_SEAMS
  // Test builds only: a first run against a loopback port, so that no test looks up a name.
  if (const char* url = std::getenv("VORN_TEST_DEFAULT_URL"); url && *url) return url;
#endif
  return VORN_DEFAULT_API_URL;
}

Profile NewProfile() { return Profile{DefaultAPIURL(), "", "table"}; }

Profile Config::Active() const {
  if (Profiles) {
    if (auto it = Profiles->find(CurrentProfile); it != Profiles->end()) return it->second;
  }
  return NewProfile();
}

void Config::SetActive(const Profile& profile) {
  if (!Profiles) Profiles.emplace();
  (*Profiles)[CurrentProfile] = profile;
}

Config DefaultConfig() {
  Config config;
  config.CurrentProfile = "default";
  config.Profiles.emplace();
  (*config.Profiles)["default"] = NewProfile();
  return config;
}

std::string ConfigDir() { return platform::JoinPath(platform::HomeDir(), ".vorn"); }
std::string ConfigPath() { return platform::JoinPath(ConfigDir(), "config"); }
std::string HistoryPath() { return platform::JoinPath(ConfigDir(), "history"); }

Result<Config> ParseConfig(std::string_view text) {
  json::Scan scan = json::ScanText(text, {}, /*members=*/true);
  if (!scan.Value.Valid) return Fail(scan.ErrorText());
  Config config = DefaultConfig();
  std::string_view doc = scan.Value.Span;
  if (doc == "null") return config;  // a null document sets nothing
  if (doc[0] != '{') return Fail("cannot decode " + json::KindName(doc) + " into the configuration");
  // Members are visited in document order, so a later key wins over an earlier one that
  // differs only in letter case.
  for (const json::Member& m : scan.Members) {
    std::string key = json::Decode(m.Key);
    Status st;
    if (json::KeyEquals(key, "current_profile")) {
      st = json::DecodeString(m.Value.Span, "current_profile", config.CurrentProfile);
    } else if (json::KeyEquals(key, "profiles")) {
      st = decodeProfiles(m.Value.Span, config);
    }
    if (!st) return std::unexpected(st.error());
  }
  return config;
}

Status CheckStateFile(const std::string& file) {
  if (auto st = platform::CheckTrusted(ConfigDir()); !st) return st;
  return platform::CheckTrusted(file);
}

Result<Config> LoadConfig() {
  if (auto st = CheckStateFile(ConfigPath()); !st) return std::unexpected(st.error());
  auto content = platform::ReadFile(ConfigPath());
  if (!content) return Wrap("read config", content.error());
  if (!*content) return DefaultConfig();
  auto config = ParseConfig(**content);
  // The file is named, so the user knows which one to mend.
  if (!config) return Fail("parse config: " + ConfigPath() + ": " + config.error().Text);
  return config;
}

std::string EncodeConfig(const Config& config) {
  std::string out = "{\n  \"current_profile\": ";
  json::AppendString(out, config.CurrentProfile);
  out += ",\n  \"profiles\": ";
  if (!config.Profiles) {
    out += "null";
  } else if (config.Profiles->empty()) {
    out += "{}";
  } else {
    out += "{\n";
    bool first = true;
    for (const auto& [name, profile] : *config.Profiles) {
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

Result<std::string> SaveConfig(const Config& config) {
  if (auto st = platform::MakeDirs(ConfigDir()); !st) return Wrap("create config dir", st.error());
  // Made by someone else since the start, or changed since: not written.
  if (auto st = CheckStateFile(ConfigPath()); !st) return std::unexpected(st.error());
  // Text that is not valid UTF-8 cannot be written as JSON; refuse rather than corrupt the file.
  bool valid = utf8::IsValid(config.CurrentProfile);
  if (config.Profiles) {
    for (const auto& [name, p] : *config.Profiles) {
      for (const std::string* s : {&name, &p.URL, &p.Token, &p.Output}) valid = valid && utf8::IsValid(*s);
    }
  }
  if (!valid) return Fail("marshal config: a profile holds text that is not valid UTF-8");
  bool holdsToken = false;
  if (config.Profiles) {
    for (const auto& entry : *config.Profiles) holdsToken = holdsToken || !entry.second.Token.empty();
  }
  // Group and others may not change a token's file, others may not read it; the owner's bits
  // and a group's read stay as the user set them.
  constexpr unsigned kOpenToOthers = 0026;
  const unsigned drop = holdsToken ? kOpenToOthers : 0;
  const std::string path = ConfigPath();
  const std::string narrowed = platform::DescribeNarrowing(path, drop);
  if (auto st = platform::WriteFileAtomic(path, EncodeConfig(config), drop); !st) {
    return Wrap("write config", st.error());
  }
  if (narrowed.empty()) return std::string();
  return path + " holds a token: others may no longer read it, nor anyone but you change it; " + narrowed;
}

}  // namespace vorn
