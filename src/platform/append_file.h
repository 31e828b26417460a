// A file that only grows at its end, such as the shell's history.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vorn::platform {

class AppendFile {
 public:
  /// Opens `path` for appending, creating it with permission bits 0600 when missing.
  /// Nothing when it cannot be opened.
  static std::unique_ptr<AppendFile> Open(const std::string& path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  /// Writes the bytes at the end of the file in one write; false on failure.
  bool Append(std::string_view bytes);
  /// Cuts the file to its first `size` bytes; false on failure.
  bool Truncate(std::uint64_t size);

 private:
  explicit AppendFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace vorn::platform
