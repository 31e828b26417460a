#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "platform/append_file.h"
#include "platform/platform.h"
#include "platform/security_win32.h"
#include "platform/win32_text.h"

namespace vorn::platform {

namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Windows locks are mandatory for the bytes they cover, so the lock is taken on one byte far
// beyond any real end of file: readers of the history are never refused, writers agree on it.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

HANDLE openShared(const std::wstring& path, DWORD access, DWORD disposition) {
  PrivateSecurity security;
  // Every sharing mode: a second shell, a reader and a rewrite that renames over the file.
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     security.ForFile(), disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

/// The file `path` names, open for reading and writing and locked, as a C runtime descriptor.
/// A rewrite may have renamed a new file over the one opened while this waited for the lock;
/// then it starts again with the new one. -1 on failure.
int openLocked(const std::string& path) {
  const std::wstring wide = Widen(path);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    HANDLE h = openShared(wide, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
      CloseHandle(h);
      return -1;
    }
    HANDLE named = openShared(wide, 0, OPEN_EXISTING);
    bool current = named != INVALID_HANDLE_VALUE && sameFile(h, named);
    if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
    if (current) {
      int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
      if (fd >= 0) return fd;
    }
    CloseHandle(h);  // the lock goes with the handle
  }
  return -1;
}

}  // namespace

std::unique_ptr<AppendFile> AppendFile::Open(const std::string& path) {
  HANDLE h = openShared(Widen(path), FILE_APPEND_DATA, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  CloseHandle(h);
  return std::unique_ptr<AppendFile>(new AppendFile(path));
}

bool AppendFile::Append(std::string_view bytes) {
  int fd = openLocked(path_);
  if (fd < 0) return false;
  HANDLE h = handleOf(fd);
  // The lock is held, so the end found here stays the end until the bytes are written.
  LARGE_INTEGER zero{};
  bool ok = SetFilePointerEx(h, zero, nullptr, FILE_END);
  while (ok && !bytes.empty()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    ok = WriteFile(h, bytes.data(), chunk, &n, nullptr) && n > 0;
    bytes.remove_prefix(n);
  }
  _close(fd);
  return ok;
}

bool AppendFile::WithLock(const std::function<void(Locked&)>& use) {
  int fd = openLocked(path_);
  if (fd < 0) return false;
  Locked locked(fd, path_);
  use(locked);
  _close(fd);
  return true;
}

std::uint64_t AppendFile::Locked::Size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handleOf(fd_), &size)) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool AppendFile::Locked::Read(std::uint64_t offset, std::size_t size, std::string& into) const {
  into.resize(size);
  size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    std::uint64_t from = offset + done;
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    if (!ReadFile(handleOf(fd_), into.data() + done, chunk, &n, &at) || n == 0) return false;
    done += n;
  }
  return true;
}

bool AppendFile::Locked::Truncate(std::uint64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  HANDLE h = handleOf(fd_);
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

bool AppendFile::Locked::Replace(std::string_view bytes) {
  return static_cast<bool>(WriteFileAtomic(path_, bytes));
}

}  // namespace vorn::platform
