#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/security_win32.h"
#include "platform/win32_text.h"

namespace vorn::platform {

namespace {

std::string lastError() { return SystemMessage(GetLastError()); }

bool isConsole(DWORD which) {
  HANDLE h = GetStdHandle(which);
  DWORD mode = 0;
  // Fails for pipes, files and the NUL device (which the C runtime's _isatty calls a console).
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

/// Cleans a path lexically: "a//b/./c\" becomes "a\b\c"; a root keeps its separator.
std::wstring cleanPath(const std::wstring& p) {
  // The library would fold the two separators that open a network path (\\server\share).
  if (p.size() > 2 && isSeparator(p[0]) && isSeparator(p[1]) && !isSeparator(p[2])) {
    return L"\\\\" + cleanPath(p.substr(2));
  }
  std::wstring s = std::filesystem::path(p).lexically_normal().wstring();
  std::wstring root = std::filesystem::path(s).root_path().wstring();
  while (s.size() > root.size() && isSeparator(s.back())) s.pop_back();
  return s.empty() ? L"." : s;
}

bool isDirectory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Status makeDirs(const std::wstring& path, PrivateSecurity& security) {
  if (isDirectory(path)) return {};
  std::wstring parent = std::filesystem::path(path).parent_path().wstring();
  if (!parent.empty() && parent != path) {
    if (auto st = makeDirs(parent, security); !st) return st;
  }
  if (!CreateDirectoryW(path.c_str(), security.ForDirectory()) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return Fail("mkdir " + Narrow(path) + ": " + lastError());
  }
  return {};
}

// Another process (a second shell, a virus scanner, an indexer) may hold the target open for
// a moment; Windows refuses to replace a file that is open.
bool replaceWithRetry(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DWORD err = GetLastError();
    bool busy = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
    if (!busy || attempt == 20) return false;
    Sleep(50);
  }
}

}  // namespace

bool StdinIsConsole() { return isConsole(STD_INPUT_HANDLE); }
bool StdoutIsConsole() { return isConsole(STD_OUTPUT_HANDLE); }
bool StderrIsConsole() { return isConsole(STD_ERROR_HANDLE); }

int ConsoleColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::string HomeDir() {
  DWORD n = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (n == 0) return "";
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(L"USERPROFILE", value.data(), n);
  value.resize(n);
  return Narrow(value);
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return Narrow(cleanPath(Widen(b)));
  return Narrow(cleanPath(Widen(a) + L"\\" + Widen(b)));
}

Result<std::optional<std::string>> ReadFile(const std::string& path) {
  std::wstring wide = Widen(path);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::optional<std::string>();
    return Fail("open " + path + ": " + SystemMessage(err));
  }
  std::string content;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      std::string why = lastError();
      CloseHandle(h);
      return Fail("read " + path + ": " + why);
    }
    if (n == 0) break;
    content.append(buf, n);
  }
  CloseHandle(h);
  return std::optional<std::string>(std::move(content));
}

Status MakeDirs(const std::string& path) {
  std::wstring wide = cleanPath(Widen(path));
  PrivateSecurity security;
  if (auto st = makeDirs(wide, security); !st) return st;
  if (!isDirectory(wide)) return Fail("mkdir " + path + ": " + SystemMessage(ERROR_ALREADY_EXISTS));
  return {};
}

Status WriteFileAtomic(const std::string& path, std::string_view bytes) {
  std::string tmp = path + ".tmp";
  std::wstring wideTmp = Widen(tmp), widePath = Widen(path);
  PrivateSecurity security;
  // CREATE_NEW after removing a stale temporary: never write through something placed there.
  DeleteFileW(wideTmp.c_str());
  HANDLE h = CreateFileW(wideTmp.c_str(), GENERIC_WRITE, 0, security.ForFile(), CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail("open " + tmp + ": " + lastError());
  auto fail = [&](const std::string& what) {
    std::string why = lastError();
    CloseHandle(h);
    DeleteFileW(wideTmp.c_str());
    return Fail(what + " " + tmp + ": " + why);
  };
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &n, nullptr)) return fail("write");
    bytes.remove_prefix(n);
  }
  if (!FlushFileBuffers(h)) return fail("sync");
  if (!CloseHandle(h)) {
    std::string why = lastError();
    DeleteFileW(wideTmp.c_str());
    return Fail("close " + tmp + ": " + why);
  }
  if (!replaceWithRetry(wideTmp, widePath)) {
    std::string why = lastError();
    DeleteFileW(wideTmp.c_str());
    return Fail("rename " + tmp + " " + path + ": " + why);
  }
  return {};
}

Result<std::string> ReadPassword(const std::function<void()>& showPrompt) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (in == nullptr || in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &saved)) {
    std::string why = lastError();
    showPrompt();
    return Fail(why);
  }
  DWORD quiet = (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  if (!SetConsoleMode(in, quiet)) {
    std::string why = lastError();
    showPrompt();
    return Fail(why);
  }
  showPrompt();
  std::wstring line;
  std::string error;
  for (bool done = false; !done;) {
    wchar_t buf[256];
    DWORD n = 0;
    if (!ReadConsoleW(in, buf, 256, &n, nullptr)) {
      error = lastError();
      break;
    }
    if (n == 0) break;
    for (DWORD i = 0; i < n && !done; ++i) {
      if (buf[i] == L'\r' || buf[i] == L'\n') {
        done = true;
      } else {
        line += buf[i];
      }
    }
  }
  SetConsoleMode(in, saved);
  if (!error.empty()) return Fail(error);
  return Narrow(line);
}

}  // namespace vorn::platform
