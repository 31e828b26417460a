// The per-user configuration: named connection profiles and the profile in use.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/error.h"

namespace vorn {

/// The build-time default API base URL.
std::string DefaultAPIURL();

/// One connection profile.
struct Profile {
  std::string URL;
  std::string Token;   ///< bearer token; empty when signed out
  std::string Output;  ///< default output format name (not validated)
};

/// A fresh profile: the default API URL, no token, the table format. The built-in "default"
/// profile, the fallback of Active and the profiles `set` creates all start as this.
Profile NewProfile();

/// The configuration record.
struct Config {
  std::string CurrentProfile = "default";
  /// All known profiles; none after a file that holds a JSON null for `profiles`.
  std::optional<std::map<std::string, Profile>> Profiles;

  /// A copy of the profile in use, or the fallback profile when there is no such entry.
  Profile Active() const;
  /// Stores a profile under the current name, creating the profile map when there is none.
  void SetActive(const Profile& profile);
};

/// The built-in defaults: profile "default" with the default URL, no token, "table".
Config DefaultConfig();

std::string ConfigDir();
std::string ConfigPath();
std::string HistoryPath();

/// Whether `~/.vorn` and `file` in it may be trusted (platform::CheckTrusted): a file of the
/// state that someone else could change is refused rather than read or written.
Status CheckStateFile(const std::string& file);

/// The configuration from the file, or the defaults when there is no file.
Result<Config> LoadConfig();
/// Parses a configuration file's content over the defaults (LoadConfig without the file).
Result<Config> ParseConfig(std::string_view text);
/// The exact bytes SaveConfig writes.
std::string EncodeConfig(const Config& config);
/// Writes the file (creating `~/.vorn`). A file that holds a token loses the permission bits
/// that let others read it or anyone but its owner change it; the result then says so in a
/// notice for the user (empty otherwise).
Result<std::string> SaveConfig(const Config& config);

}  // namespace vorn
