/*
 * The POSIX side of the temporary home: a folder from mkdtemp, the HOME variable, and permission
 * bits set to 0600.
 */
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "temp_home.h"

namespace vorn::test {

std::string MakeTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
  // mkdtemp overwrites the six X in place, so tmpl then holds the real path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

std::optional<std::string> HomeVariable() {
  const char* home = std::getenv("HOME");
  return home ? std::optional<std::string>(home) : std::nullopt;
}

void SetHomeVariable(const std::optional<std::string>& value) {
  if (value) {
    setenv("HOME", value->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

void MakeOwnerOnly(const std::string& path) {
  // Replacing, not adding, is what drops the group's and others' bits: 0644 becomes 0600.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace);
}

std::string NativePath(const std::string& path) { return path; }

}  // namespace vorn::test
