#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/append_file.h"
#include "platform/security_win32.h"
#include "platform/win32_text.h"

namespace vorn::platform {

namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

std::unique_ptr<AppendFile> AppendFile::Open(const std::string& path) {
  PrivateSecurity security;
  // Append access alone makes every write land at the end, even with a second shell
  // appending to the same file; every sharing mode lets that shell, and a rewrite, in.
  HANDLE h = CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security.ForFile(), OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  return std::unique_ptr<AppendFile>(new AppendFile(fd));
}

AppendFile::~AppendFile() { _close(fd_); }

bool AppendFile::Append(std::string_view bytes) {
  HANDLE h = handleOf(fd_);
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

bool AppendFile::Truncate(std::uint64_t size) {
  // The append-only handle may not move the end of the file; a second one with write access may.
  HANDLE h = ReOpenFile(handleOf(fd_), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  return ok;
}

}  // namespace vorn::platform
