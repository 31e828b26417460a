// Temporary directories and the temporary HOME a test runs vorn in: its configuration file
// written from profiles, read back, and HOME pointed at it for code run in this process.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorn::test {

/// A temporary directory removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFileOrEmpty(const std::string& path);
/// Writes the file, creating its missing parent directories.
void WriteFile(const std::string& path, const std::string& content);

/// One profile of a configuration file. Values are written as given, without JSON escapes.
struct ProfileEntry {
  std::string Name = "default";
  std::string URL;
  std::string Token;
  std::string Output = "table";
};

/// A configuration file's text on one line, as a person might write it. Not the layout vorn
/// saves, so that a test can tell a file left alone from one written again.
std::string ConfigJson(const std::string& current, const std::vector<ProfileEntry>& profiles);
/// The exact bytes vorn saves for that configuration, written out independently of its encoder.
std::string SavedConfigText(const std::string& current, const std::vector<ProfileEntry>& profiles);

/// A temporary HOME: "<home>/.vorn/config" and "<home>/.vorn/history" inside it.
class TempHome {
 public:
  const std::string& Path() const { return dir_.Path(); }
  std::string ConfigPath() const { return Path() + "/.vorn/config"; }
  std::string HistoryPath() const { return Path() + "/.vorn/history"; }

  /// Writes a configuration with one profile, "default", in use; returns the bytes written.
  std::string WriteConfig(const std::string& url, const std::string& token, const std::string& output = "table");
  /// Writes a configuration with these profiles and `current` in use; returns the bytes written.
  std::string WriteConfig(const std::string& current, const std::vector<ProfileEntry>& profiles);
  /// Writes the configuration file as given, broken content included.
  void WriteConfigText(const std::string& text);
  /// The configuration file's content; "" when there is none.
  std::string ReadConfig() const;
  /// The token a profile holds in the configuration file; a test failure when the file or
  /// the profile cannot be read.
  std::string SavedToken(const std::string& profile = "default") const;

 private:
  TempDir dir_;
};

/// Points HOME at `path` for the life of the object, then puts the old value back: code run in
/// this process (LoadConfig, SaveConfig, the history) then finds its files there.
class ScopedHome {
 public:
  explicit ScopedHome(const std::string& path);
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> oldHome_;
};

// What differs by platform (temp_home_posix.cpp, temp_home_win32.cpp):
/// A new empty folder only this user may enter, under the system's temporary folder.
std::string MakeTempDir();
/// The variable vorn takes its home folder from (HOME; USERPROFILE on Windows), and setting it
/// (none: unset).
std::optional<std::string> HomeVariable();
void SetHomeVariable(const std::optional<std::string>& value);
/// Leaves a file readable and writable by its owner alone, as vorn makes its config (0600; on
/// Windows a list for the user alone).
void MakeOwnerOnly(const std::string& path);
/// `path`, written with "/", as vorn prints a path it joined: the same on POSIX, with "\" for
/// every "/" on Windows.
std::string NativePath(const std::string& path);

}  // namespace vorn::test
