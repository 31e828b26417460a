#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/append_file.h"
#include "platform/platform.h"

namespace vorn::platform {

namespace {

/// The file `path` names, open for reading and appending and locked. A rewrite may have
/// renamed a new file over the one opened while this waited for the lock; then it starts again
/// with the new one. -1 on failure.
int openLocked(const std::string& path) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    int rc;
    while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // A file system that keeps no locks: appends still go on, unguarded.
    if (rc != 0 && (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS)) rc = 0;
    struct stat held{}, named{};
    if (rc == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return fd;
    }
    ::close(fd);
    if (rc != 0) return -1;
  }
  return -1;
}

}  // namespace

std::unique_ptr<AppendFile> AppendFile::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  ::close(fd);
  return std::unique_ptr<AppendFile>(new AppendFile(path));
}

bool AppendFile::Append(std::string_view bytes) {
  int fd = openLocked(path_);
  if (fd < 0) return false;
  bool ok = true;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool AppendFile::WithLock(const std::function<void(Locked&)>& use) {
  int fd = openLocked(path_);
  if (fd < 0) return false;
  Locked locked(fd, path_);
  use(locked);
  ::close(fd);
  return true;
}

std::uint64_t AppendFile::Locked::Size() const {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool AppendFile::Locked::Read(std::uint64_t offset, std::size_t size, std::string& into) const {
  into.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_, into.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool AppendFile::Locked::Truncate(std::uint64_t size) {
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool AppendFile::Locked::Replace(std::string_view bytes) {
  return static_cast<bool>(WriteFileAtomic(path_, bytes));
}

}  // namespace vorn::platform
