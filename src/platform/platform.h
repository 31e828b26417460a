// The small layer over the operating system. A Windows build supplies a second
// implementation of these functions; callers do not change.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace vorn::platform {

bool StdinIsConsole();
bool StdoutIsConsole();
bool StderrIsConsole();
/// Whether the console can be driven: its cursor moved and its screen erased, as the line
/// editor draws. On POSIX, unless TERM names no terminal or one that cannot ("dumb",
/// "unknown"); a Windows console always can, through its own calls.
bool ConsoleIsDrivable();

/// The user's home directory (HOME, then the password database); empty when unknown.
std::string HomeDir();

/// Joins two path pieces with the platform's separator and cleans the result.
std::string JoinPath(std::string_view a, std::string_view b);

/// The whole file, or nothing when it does not exist; other failures are errors.
Result<std::optional<std::string>> ReadFile(const std::string& path);

/// Creates a directory and its missing parents with permission bits 0700.
Status MakeDirs(const std::string& path);

/// The directory a path names its file in: everything before the last separator ("." when
/// there is none).
std::string ParentPath(const std::string& path);

/// Whether a file or folder of the program's state (links followed) may be trusted: refused
/// when it belongs to another user (root's aside) or when group or others may write it, since
/// whoever may change it could change where the token goes, or which file is written. The
/// error names the path and the fix. A path that does not exist is fine. On Windows the owner
/// and the access list are judged: the system and Administrators stand where root does, and
/// file systems without lists (FAT) are trusted.
Status CheckTrusted(const std::string& path);

/// What a save with `dropBits` (WriteFileAtomic) takes away from the file (links followed), in
/// words for the user ("its mode is now 0600 (was 0666)"); empty when it takes nothing or there
/// is no file.
std::string DescribeNarrowing(const std::string& path, unsigned dropBits);

/// Replaces a file's content crash-safely: the bytes go to a new file beside it, flushed to
/// disk, which is then renamed over the target. The new file gets the old one's permissions
/// (and owner, where the process may set it), or permission bits 0600 when there was none; a
/// file the user may not write is not replaced. A failure leaves the old file as it was.
/// Symbolic links are followed (relative ones from the directory that holds them): the file at
/// the end of the chain is replaced and the links stay; a link to a missing file creates that
/// file. Other hard links keep the old content. Any number of processes may replace the same
/// file at once: each uses its own temporary file, and every reader sees one whole version.
/// Temporary files that killed processes left behind are removed, only in the directory the
/// path names when no link leads there, and only files that can be nothing else (the user's,
/// mode 0600, one link, unlocked). `dropBits` are permission bits the new file does not take
/// over from the old one (a file that holds a secret); on Windows, any of them makes a file
/// whose old access list let anyone but the user, the system and Administrators read or change
/// it get the user's private list instead.
Status WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned dropBits = 0);

/// Tells the system that a large buffer just allocated will be filled soon and read as a whole,
/// so that it can back it with large pages (fewer page faults for a reply of tens of MB).
void AdviseLargeBuffer(void* data, size_t size);

/// Memory of its own for one large buffer that is filled once and then read as a whole (a reply
/// of megabytes). It starts at a large-page boundary and is advised for large pages before any
/// byte of it is touched, so that the system can back all of it with them: a buffer from the heap
/// shares its first large page with the heap's own records, written before any advice can be
/// given, and on a virtual machine every small page touched for the first time costs far more
/// than its bytes. Address space only until written; PrepareForWrite maps ahead of the writes.
class LargeBuffer {
 public:
  LargeBuffer() = default;
  /// Room for at least `size` bytes; empty where the system offers no such memory.
  static LargeBuffer Map(size_t size);
  ~LargeBuffer() { release(); }
  LargeBuffer(LargeBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}
  LargeBuffer& operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  char* data() const { return data_; }
  size_t capacity() const { return capacity_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  LargeBuffer(char* data, size_t capacity) : data_(data), capacity_(capacity) {}
  void release();

  char* data_ = nullptr;
  size_t capacity_ = 0;
};

/// Maps the memory of a buffer region about to be written in one step, instead of one page
/// fault per page as the bytes arrive. Only a hint: nothing happens where the system cannot.
void PrepareForWrite(void* data, size_t size);

/// Reads one line from the console without echo. Fails when standard input is not a
/// console. The line break is not part of the result. `showPrompt` runs once echo is off
/// (or before failing), so keys typed right after the prompt are never echoed. Nothing when
/// the input ends before anything was typed: Ctrl-D on POSIX, Ctrl-Z on Windows.
Result<std::optional<std::string>> ReadPassword(const std::function<void()>& showPrompt);

}  // namespace vorn::platform
