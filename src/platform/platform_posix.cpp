#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/temporary_name.h"

namespace vorn::platform {

namespace {

std::string sysError(int err) { return std::strerror(err); }

/// Cleans a path lexically: "a//b/./c/" becomes "a/b/c".
std::string cleanPath(const std::string& p) {
  auto s = std::filesystem::path(p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

}  // namespace

bool StdinIsConsole() { return isatty(STDIN_FILENO) == 1; }
bool StdoutIsConsole() { return isatty(STDOUT_FILENO) == 1; }
bool StderrIsConsole() { return isatty(STDERR_FILENO) == 1; }

bool ConsoleIsDrivable() {
  const char* term = std::getenv("TERM");
  if (term == nullptr) return false;
  std::string_view name = term;
  return !name.empty() && name != "dumb" && name != "unknown";
}

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return cleanPath(std::string(b));
  std::string joined(a);
  joined += '/';
  joined += b;
  return cleanPath(joined);
}

Result<std::optional<std::string>> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Fail("open " + path + ": " + sysError(errno));
  }
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Fail("read " + path + ": " + sysError(err));
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

Status MakeDirs(const std::string& path) {
  std::string partial;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    pos = slash + 1;
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return Fail("mkdir " + partial + ": " + sysError(errno));
    }
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return Fail("stat " + path + ": " + sysError(errno));
  if (!S_ISDIR(st.st_mode)) return Fail("mkdir " + path + ": " + sysError(ENOTDIR));
  return {};
}

namespace {

/// Everything before the last "/" of a path ("." when there is none).
std::string dirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ParentPath(const std::string& path) { return dirOf(path); }

namespace {

/// The file `path` finally names: symbolic links followed one by one, each relative link read
/// from the directory that holds it. A missing last file is no error, a write creates it.
/// `found` gets the file's status (st_mode 0 when it is missing); `viaLink` whether a link
/// was followed.
Result<std::string> resolveLinks(const std::string& path, struct stat& found, bool& viaLink) {
  constexpr int kMaxLinks = 40;  // as the kernel allows
  std::string current = path;
  viaLink = false;
  for (int hops = 0;; ++hops) {
    struct stat st{};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return Fail("stat " + current + ": " + sysError(errno));
      found = {};
      return current;
    }
    if (!S_ISLNK(st.st_mode)) {
      found = st;
      return current;
    }
    viaLink = true;
    if (hops == kMaxLinks) return Fail("resolve " + path + ": " + sysError(ELOOP));
    std::string target(256, '\0');
    for (;;) {
      ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
      if (n < 0) return Fail("readlink " + current + ": " + sysError(errno));
      if (static_cast<size_t>(n) < target.size()) {
        target.resize(static_cast<size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (target.empty()) return Fail("readlink " + current + ": " + sysError(ENOENT));
    // Joined without cleaning: "a/../b" must go through whatever "a" links to.
    current = target.front() == '/' ? target : dirOf(current) + "/" + target;
  }
}

bool isTemporaryOf(std::string_view name, std::string_view base) {
  return HasTemporaryLetters(name, base.size()) && name.starts_with(base) &&
         name.substr(base.size(), kTemporaryInfix.size()) == kTemporaryInfix;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// True once the file is locked, or when its file system keeps no locks (an NFS mount without
/// its lock service, say): saving must still work there, and leftovers are then never removed.
bool lockExclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return true;
    if (errno != EINTR) return false;
  }
  return true;
}

#ifdef VORN_TEST_SEAMS
/// Test builds only: the suite takes the fallback for file systems without O_TMPFILE.
bool namedTemporaryOnly() {
  const char* v = std::getenv("VORN_TEST_NAMED_TEMPORARY");
  return v != nullptr && *v != '\0';
}

/// Test builds only: holds a save between naming its temporary file and the rename, so the
/// suite can overlap another save or kill this one there. Announces the pause by creating the
/// file VORN_TEST_PAUSE_BEFORE_RENAME names, and goes on once that file is removed.
void pauseBeforeRename() {
  const char* marker = std::getenv("VORN_TEST_PAUSE_BEFORE_RENAME");
  if (marker == nullptr || *marker == '\0') return;
  int fd = ::open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::close(fd);
  for (int i = 0; i < 60000 && ::access(marker, F_OK) == 0; ++i) ::usleep(1000);
}
#else
constexpr bool namedTemporaryOnly() { return false; }
void pauseBeforeRename() {}
#endif

/// A temporary file beside the target, locked by this process from before it has a name, so
/// a save that finds it unlocked knows its creator is gone.
struct Temporary {
  int FD = -1;
  std::string Name;  ///< empty while the file has no name
};

/// An unnamed file in `dir`, or nothing when the file system cannot make one.
Result<std::optional<Temporary>> unnamedTemporary(const std::string& dir, const std::string& file) {
  if (namedTemporaryOnly()) return std::optional<Temporary>();
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Kernels and file systems without O_TMPFILE answer with one of these.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::optional<Temporary>();
    return Fail("create temporary file beside " + file + ": " + sysError(errno));
  }
  if (!lockExclusive(fd)) {
    int err = errno;
    ::close(fd);
    return Fail("lock temporary file beside " + file + ": " + sysError(err));
  }
  return std::optional<Temporary>(Temporary{fd, ""});
}

/// Gives an unnamed temporary a name beside the target. False (with errno) on failure;
/// ENOENT means /proc is not there to reach the file by.
bool nameTemporary(Temporary& tmp, const std::string& dir, const std::string& base) {
  std::string proc = "/proc/self/fd/" + std::to_string(tmp.FD);
  for (;;) {
    std::string name = dir + "/" + TemporaryName<char>(base);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      tmp.Name = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
}

/// The fallback: a named file, locked right after it is made. A save that cleaned up in the
/// moment between may have removed it; then it is made again.
Result<Temporary> namedTemporary(const std::string& dir, const std::string& base, const std::string& file) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // mkostemp's template: it puts as many letters and digits as the rule takes.
    std::string name = dir + "/" + base + std::string(kTemporaryInfix) + std::string(kTemporaryLetters, 'X');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Fail("create temporary file beside " + file + ": " + sysError(errno));
    if (!lockExclusive(fd)) {
      int err = errno;
      ::close(fd);
      ::unlink(name.c_str());
      return Fail("lock " + name + ": " + sysError(err));
    }
    struct stat held{}, named{};
    if (::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 && sameFile(held, named)) {
      return Temporary{fd, std::move(name)};
    }
    ::close(fd);
  }
  return Fail("create temporary file beside " + file + ": " + sysError(EEXIST));
}

/// Whether a file could be a temporary this program made: a regular file of the user's with
/// permission bits 0600 and no other name.
bool couldBeOurs(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0600 && st.st_nlink == 1;
}

/// Whether `dir` is the directory its name says, reached through no symbolic link.
bool reachedWithoutLinks(const std::string& dir) {
  char* real = ::realpath(dir.c_str(), nullptr);
  if (real == nullptr) return false;
  std::string named = dir;
  if (named.front() != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    named = std::string(cwd ? cwd : "") + "/" + named;
    std::free(cwd);
  }
  bool same = cleanPath(named) == real;
  std::free(real);
  return same;
}

/// Removes the temporary files of `base` in `dir` whose creators are gone: only a dead
/// process's temporary is unlocked, since each creator holds its lock until after the rename.
/// A file that merely bears such a name (a copy the user made, another name of a file kept
/// elsewhere) is left alone.
void removeLeftovers(const std::string& dir, const std::string& base) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* entry = ::readdir(d)) {
    if (!isTemporaryOf(entry->d_name, base)) continue;
    std::string name = dir + "/" + entry->d_name;
    struct stat named{}, held{};
    if (::lstat(name.c_str(), &named) != 0 || !couldBeOurs(named)) continue;
    int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && couldBeOurs(held) &&
        ::lstat(name.c_str(), &named) == 0 && sameFile(held, named)) {
      ::unlink(name.c_str());
    }
    ::close(fd);
  }
  ::closedir(d);
}

Status writeAll(int fd, std::string_view bytes, const std::string& file) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("write " + file + ": " + sysError(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

/// Whether the permission bits that apply to this process let it write the file: the owner's
/// for its owner, and for root (who acts for the owner), the group's for its group, and the
/// others' for everyone else.
bool writableByItsBits(const struct stat& st) {
  const uid_t me = ::geteuid();
  if (me == 0 || st.st_uid == me) return (st.st_mode & S_IWUSR) != 0;
  bool inGroup = st.st_gid == ::getegid();
  if (!inGroup) {
    gid_t groups[256];
    int n = ::getgroups(256, groups);
    for (int i = 0; i < n && !inGroup; ++i) inGroup = groups[i] == st.st_gid;
  }
  return (st.st_mode & (inGroup ? S_IWGRP : S_IWOTH)) != 0;
}

/// Gives the new content the old file's permission bits, and its owner and group where this
/// process may (root may; a user may set a group of its own), then flushes it to disk.
Status finishTemporary(int fd, const struct stat& old, unsigned dropBits, const std::string& file) {
  if (old.st_mode != 0) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      // Where this process may not give the file away, it keeps its new owner: the permission
      // bits below still apply.
      if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      }
    }
    if (::fchmod(fd, old.st_mode & 07777 & ~static_cast<mode_t>(dropBits)) != 0) {
      return Fail("chmod " + file + ": " + sysError(errno));
    }
  }
  if (::fsync(fd) != 0) return Fail("sync " + file + ": " + sysError(errno));
  return {};
}

}  // namespace

Status CheckTrusted(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};  // missing; any other failure shows when it is used
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return Fail(path + " belongs to another user (uid " + std::to_string(st.st_uid) +
                "), who could change it; move it away, or make it yours");
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Fail(path + " may be changed by group or others; make it yours alone with: chmod go-w " + path);
  }
  return {};
}

std::string DescribeNarrowing(const std::string& path, unsigned dropBits) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return "";
  const unsigned before = st.st_mode & 07777;
  if ((before & dropBits) == 0) return "";
  char modes[64];
  std::snprintf(modes, sizeof modes, "its mode is now %04o (was %04o)", before & ~dropBits, before);
  return modes;
}

Status WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned dropBits) {
  struct stat old{};
  bool viaLink = false;
  auto resolved = resolveLinks(path, old, viaLink);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string& file = *resolved;
  if (old.st_mode != 0) {
    // Renaming over a device or a directory would replace it, not write to it.
    if (!S_ISREG(old.st_mode)) return Fail("write " + file + ": not a regular file");
    // Nor may a rename get round a file's being closed to writing (mode 0400, say): its
    // permission bits decide, also for root, whom the system would let write it.
    if (!writableByItsBits(old)) return Fail("write " + file + ": " + sysError(EACCES));
    // An access list or a read-only file system may say no as well.
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
      return Fail("write " + file + ": " + sysError(errno));
    }
  }
  const std::string dir = dirOf(file);
  const std::string base = baseOf(file);

  Temporary tmp;
  auto discard = [&tmp] {
    if (!tmp.Name.empty()) ::unlink(tmp.Name.c_str());
    if (tmp.FD >= 0) ::close(tmp.FD);
  };
  auto unnamed = unnamedTemporary(dir, file);
  if (!unnamed) return std::unexpected(unnamed.error());
  if (*unnamed) {
    tmp = **unnamed;
    Status st = writeAll(tmp.FD, bytes, file);
    if (st) st = finishTemporary(tmp.FD, old, dropBits, file);
    if (!st) {
      discard();
      return st;
    }
    if (!nameTemporary(tmp, dir, base)) {
      int err = errno;
      discard();
      if (err != ENOENT) return Fail("name temporary file beside " + file + ": " + sysError(err));
      tmp = Temporary{};  // no /proc: start again with the fallback
    }
  }
  if (tmp.FD < 0) {
    auto named = namedTemporary(dir, base, file);
    if (!named) return std::unexpected(named.error());
    tmp = std::move(*named);
    Status st = writeAll(tmp.FD, bytes, file);
    if (st) st = finishTemporary(tmp.FD, old, dropBits, file);
    if (!st) {
      discard();
      return st;
    }
  }
  pauseBeforeRename();
  if (::rename(tmp.Name.c_str(), file.c_str()) != 0) {
    int err = errno;
    discard();
    return Fail("rename " + tmp.Name + " " + file + ": " + sysError(err));
  }
  // Make the rename itself durable.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  // The lock goes only now: until the rename, the temporary must not look abandoned.
  ::close(tmp.FD);
  // Only in the directory the caller named, never in one a link led to: that one is the
  // user's (a dotfiles folder), and what lies there is none of this program's business.
  if (!viaLink && reachedWithoutLinks(dir)) removeLeftovers(dir, base);
  return {};
}

void AdviseLargeBuffer(void* data, size_t size) {
  // Transparent huge pages cover whole 2 MB pages inside the buffer; a small buffer has none.
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  auto begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

LargeBuffer LargeBuffer::Map(size_t size) {
  constexpr size_t kHugePage = size_t{2} << 20;
  if (size == 0 || size > SIZE_MAX / 2) return {};
  size_t length = (size + kHugePage - 1) & ~(kHugePage - 1);
  // One large page more than needed, to cut a boundary out of it.
  void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return {};
  auto from = reinterpret_cast<uintptr_t>(raw);
  uintptr_t start = (from + kHugePage - 1) & ~(kHugePage - 1);
  if (start > from) ::munmap(raw, start - from);
  if (uintptr_t after = start + length; after < from + length + kHugePage) {
    ::munmap(reinterpret_cast<void*>(after), from + length + kHugePage - after);
  }
  // Refused where the system has no large pages: the buffer then works with small ones. In a
  // buffer of many large pages the last one, which the bytes fill only in part, stays in small
  // pages, so that only its touched part costs memory; in a smaller one the faults of those
  // small pages would cost more time than the memory is worth.
  constexpr size_t kSmallTailFrom = 16 * kHugePage;
  size_t advised = size >= kSmallTailFrom ? size & ~(kHugePage - 1) : length;
  ::madvise(reinterpret_cast<void*>(start), advised, MADV_HUGEPAGE);
  return LargeBuffer(reinterpret_cast<char*>(start), length);
}

void LargeBuffer::release() {
  if (data_) ::munmap(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
}

void PrepareForWrite(void* data, size_t size) {
  // Whole pages only: the first and last may hold other data, and are faulted in as usual.
  static const uintptr_t kPage = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kPage - 1);
  // Kernels before 5.14 refuse the advice; the pages then fault in one by one.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

Result<std::optional<std::string>> ReadPassword(const std::function<void()>& showPrompt) {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    int err = errno;
    showPrompt();
    return Fail(sysError(err));
  }
  // Echo comes back also when Ctrl-C or another signal ends the process at the prompt.
  KeepInputModes keep;
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSANOW: nothing typed ahead is thrown away.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) {
    int err = errno;
    showPrompt();
    return Fail(sysError(err));
  }
  showPrompt();
  std::string line;
  int err = 0;
  bool ended = false;
  for (;;) {
    // A Ctrl-C pressed before the read begins would otherwise leave it waiting.
    if (!WaitForTerminalInput()) {
      err = EINTR;
      break;
    }
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0) {
      // Ctrl-C in the shell cancels the prompt; any other signal lets it go on.
      if (errno == EINTR && !Interrupted()) continue;
      err = errno;
      break;
    }
    if (n == 0) {
      ended = line.empty();  // after some characters, Ctrl-D hands them over as the line
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (err != 0) return Fail(sysError(err));
  if (ended) return std::optional<std::string>();
  return std::optional<std::string>(std::move(line));
}

}  // namespace vorn::platform
