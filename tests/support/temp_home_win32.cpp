#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/platform.h"
#include "temp_home.h"

namespace vorn::test {

std::string MakeTempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto dir = std::filesystem::temp_directory_path() / ("vorn-test-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) return dir.generic_string();
  }
  throw std::runtime_error("cannot make a temporary folder");
}

std::optional<std::string> HomeVariable() {
  const char* home = std::getenv("USERPROFILE");
  return home ? std::optional<std::string>(home) : std::nullopt;
}

void SetHomeVariable(const std::optional<std::string>& value) {
  // The C runtime's copy and the process's environment, which vorn reads, both change.
  _putenv_s("USERPROFILE", value ? value->c_str() : "");
}

void MakeOwnerOnly(const std::string& path) {
  // Written anew, as vorn writes a new file: wine keeps a list as permission bits and does not
  // take back a read it once gave Everyone when a list is set later.
  auto content = platform::ReadFile(path);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (!content || !*content || !platform::WriteFileAtomic(path, **content)) {
    throw std::runtime_error("cannot make " + path + " the user's alone");
  }
}

std::string NativePath(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '/', '\\');
  return native;
}

}  // namespace vorn::test
