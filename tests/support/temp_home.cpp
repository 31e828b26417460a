/*
 * Builds the files of a temporary home and reads them back, and switches the home variable for
 * code in this process. Both WriteConfig forms end in WriteConfigText, which writes the file and
 * then narrows its permissions. The JSON is joined by hand as plain text, so broken or unusual
 * content can be written as well. The platform files supply the folder, the variable and the
 * permission calls.
 */
#include "temp_home.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace vorn::test {

TempDir::TempDir() : path_(MakeTempDir()) {}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken the owner's rights to this folder away, and removing its content needs
  // them back. The error code keeps both calls from throwing inside a destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileOrEmpty(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file leaves the stream empty, so the result is "" and not an error.
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ConfigJson(const std::string& current, const std::vector<ProfileEntry>& profiles) {
  std::string s = R"({"current_profile":")" + current + R"(","profiles":{)";
  for (size_t i = 0; i < profiles.size(); ++i) {
    const ProfileEntry& p = profiles[i];
    if (i > 0) s += ',';
    s += '"' + p.Name + R"(":{"url":")" + p.URL + R"(","token":")" + p.Token + R"(","output":")" + p.Output +
         R"("})";
  }
  return s + "}}";
}

std::string SavedConfigText(const std::string& current, const std::vector<ProfileEntry>& profiles) {
  std::string s = "{\n  \"current_profile\": \"" + current + "\",\n  \"profiles\": {\n";
  for (size_t i = 0; i < profiles.size(); ++i) {
    const ProfileEntry& p = profiles[i];
    s += "    \"" + p.Name + "\": {\n      \"url\": \"" + p.URL + "\",\n      \"token\": \"" + p.Token +
         "\",\n      \"output\": \"" + p.Output + "\"\n    }";
    // JSON allows no comma after the last entry: with two profiles the first ends in ",\n" and the
    // second in "\n".
    s += i + 1 < profiles.size() ? ",\n" : "\n";
  }
  return s + "  }\n}";
}

std::string TempHome::WriteConfig(const std::string& url, const std::string& token, const std::string& output) {
  return WriteConfig("default", {{"default", url, token, output}});
}

std::string TempHome::WriteConfig(const std::string& current, const std::vector<ProfileEntry>& profiles) {
  std::string text = ConfigJson(current, profiles);
  WriteConfigText(text);
  return text;
}

void TempHome::WriteConfigText(const std::string& text) {
  WriteFile(ConfigPath(), text);
  // As vorn makes it: a file holding a token that others may read would be mended at each save.
  MakeOwnerOnly(ConfigPath());
}

std::string TempHome::ReadConfig() const { return ReadFileOrEmpty(ConfigPath()); }

std::string TempHome::SavedToken(const std::string& profile) const {
  // Without exceptions, broken text gives a discarded value, which the next check catches. A
  // profile object without a token gets a null one in this local copy, so is_string() refuses it.
  auto config = nlohmann::json::parse(ReadConfig(), nullptr, false);
  if (config.is_discarded() || !config.contains("profiles") || !config["profiles"].contains(profile) ||
      !config["profiles"][profile]["token"].is_string()) {
    ADD_FAILURE() << "no token of profile " << profile << " in:\n" << ReadConfig();
    return "";
  }
  return config["profiles"][profile]["token"].get<std::string>();
}

// The old value is read in the initializer list, before the body replaces it; a variable that was
// unset is unset again at the end.
ScopedHome::ScopedHome(const std::string& path) : oldHome_(HomeVariable()) { SetHomeVariable(path); }

ScopedHome::~ScopedHome() { SetHomeVariable(oldHome_); }

}  // namespace vorn::test
