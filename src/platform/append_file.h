// A file that several processes append to while one of them may now and then rewrite it
// whole, such as the shell's history kept by every running shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vorn::platform {

/// Every change holds an exclusive lock for the file (on Windows kept in "<file>.lock", since
/// a file that is open cannot be replaced there), and each append opens the file
/// the path names at that moment, so no append is lost to a rewrite by another process.
class AppendFile {
 public:
  /// Opens `path` (links followed), creating it with permission bits 0600 when missing.
  /// Nothing when it cannot be opened.
  static std::unique_ptr<AppendFile> Open(const std::string& path);

  /// Writes the bytes at the end of the file in one write; false on failure.
  bool Append(std::string_view bytes);

  /// The file while its lock is held: nobody else appends to it or replaces it meanwhile.
  class Locked {
   public:
    std::uint64_t Size() const;
    /// Reads `size` bytes from `offset` into `into`; false on failure or a short read.
    bool Read(std::uint64_t offset, std::size_t size, std::string& into) const;
    /// Cuts the file to its first `size` bytes; false on failure.
    bool Truncate(std::uint64_t size);
    /// Replaces the whole file as WriteFileAtomic does; appends waiting for the lock then go
    /// to the new file. The file is done with afterwards: nothing else may be called.
    bool Replace(std::string_view bytes);

   private:
    friend class AppendFile;
    Locked(int fd, const std::string& path) : fd_(fd), path_(path) {}
    int fd_;
    const std::string& path_;
  };
  /// Runs `use` with the lock held; false when the file could not be opened and locked.
  bool WithLock(const std::function<void(Locked&)>& use);

 private:
  explicit AppendFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace vorn::platform
