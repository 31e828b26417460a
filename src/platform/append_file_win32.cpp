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

HANDLE openShared(const std::wstring& path, DWORD access, DWORD disposition) {
  PrivateSecurity security;
  // Every sharing mode: a second shell and a reader may have the file open too.
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     security.ForFile(), disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// The lock lives in a file of its own beside the history ("<file>.lock"), not on the file:
/// Windows refuses to rename over a file that is open, so a rewrite must close the file while
/// it still holds the lock. INVALID_HANDLE_VALUE on failure.
HANDLE takeLock(const std::string& path) {
  HANDLE h = openShared(Widen(path + ".lock"), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return h;
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

/// The file itself, opened once the lock is held, as a C runtime descriptor; -1 on failure.
int openFile(const std::string& path) {
  HANDLE h = openShared(Widen(path), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return -1;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

}  // namespace

std::unique_ptr<AppendFile> AppendFile::Open(const std::string& path) {
  HANDLE h = openShared(Widen(path), FILE_APPEND_DATA, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  CloseHandle(h);
  return std::unique_ptr<AppendFile>(new AppendFile(path));
}

bool AppendFile::Append(std::string_view bytes) {
  HANDLE lock = takeLock(path_);
  if (lock == INVALID_HANDLE_VALUE) return false;
  int fd = openFile(path_);
  bool ok = fd >= 0;
  if (ok) {
    HANDLE h = handleOf(fd);
    // The lock is held, so the end found here stays the end until the bytes are written.
    LARGE_INTEGER zero{};
    ok = SetFilePointerEx(h, zero, nullptr, FILE_END);
    while (ok && !bytes.empty()) {
      DWORD n = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
      ok = WriteFile(h, bytes.data(), chunk, &n, nullptr) && n > 0;
      bytes.remove_prefix(n);
    }
    _close(fd);
  }
  CloseHandle(lock);
  return ok;
}

bool AppendFile::WithLock(const std::function<void(Locked&)>& use) {
  HANDLE lock = takeLock(path_);
  if (lock == INVALID_HANDLE_VALUE) return false;
  int fd = openFile(path_);
  if (fd < 0) {
    CloseHandle(lock);
    return false;
  }
  Locked locked(fd, path_);
  use(locked);
  if (locked.fd_ >= 0) _close(locked.fd_);
  CloseHandle(lock);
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
  // Closed first: Windows does not rename over an open file. The lock is still held.
  _close(fd_);
  fd_ = -1;
  return static_cast<bool>(WriteFileAtomic(path_, bytes));
}

}  // namespace vorn::platform
