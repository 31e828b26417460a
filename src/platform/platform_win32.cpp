#include <windows.h>

#include <filesystem>
#include <algorithm>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/security_win32.h"
#include "platform/temporary_name.h"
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


/// The file `path` finally names: a symbolic link is followed to the file at its end, which is
/// replaced while the link stays. A link to a missing file is refused rather than replaced.
Result<std::wstring> resolveTarget(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
      return Fail("write " + Narrow(path) + ": the link points to a missing file");
    }
    return Fail("resolve " + Narrow(path) + ": " + SystemMessage(err));
  }
  std::wstring target(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, target.data(), static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
  if (n >= target.size()) {
    target.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, target.data(), static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
  }
  DWORD err = GetLastError();
  CloseHandle(h);
  if (n == 0 || n >= target.size()) return Fail("resolve " + Narrow(path) + ": " + SystemMessage(err));
  target.resize(n);
  return target;
}

/// The path a directory is reached by once every link on the way is followed, as a full path.
std::wstring finalPath(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return L"";
  std::wstring text(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, text.data(), static_cast<DWORD>(text.size()), FILE_NAME_NORMALIZED);
  if (n >= text.size()) {
    text.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, text.data(), static_cast<DWORD>(text.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  text.resize(n < text.size() ? n : 0);
  if (text.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + text.substr(8);
  if (text.starts_with(L"\\\\?\\")) return text.substr(4);
  return text;
}

/// Whether `dir` is the directory its name says, reached through no link or junction.
bool reachedWithoutLinks(const std::wstring& dir) {
  std::wstring named = dir.empty() ? L"." : dir;
  DWORD n = GetFullPathNameW(named.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(named.c_str(), n, full.data(), nullptr);
  full.resize(n);
  while (full.size() > 3 && isSeparator(full.back())) full.pop_back();
  std::wstring final = finalPath(named);
  return !final.empty() && CompareStringOrdinal(full.c_str(), -1, final.c_str(), -1, TRUE) == CSTR_EQUAL;
}

/// Removes the temporary files of `base` in `dir` whose creators are gone: a creator keeps its
/// temporary open until after the rename, so only a dead process's one opens without sharing.
/// A file that merely bears such a name (a copy the user made, another name of a file kept
/// elsewhere) is left alone: only the user's own files, private to the user, with one name.
void removeLeftovers(const std::wstring& dir, const std::wstring& base) {
  std::wstring prefix = (dir.empty() ? L"" : dir + L"\\");
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = prefix + base + std::wstring(kTemporaryInfix.begin(), kTemporaryInfix.end()) + L"*";
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  constexpr DWORD kNotOurs = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY |
                             FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  do {
    std::wstring_view name(found.cFileName);
    if (!HasTemporaryLetters(name, base.size())) continue;
    if (found.dwFileAttributes & kNotOurs) continue;
    HANDLE h = CreateFileW((prefix + std::wstring(name)).c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES, 0,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & kNotOurs) && info.nNumberOfLinks == 1 &&
        IsPrivateToUser(h)) {
      FILE_DISPOSITION_INFO remove{TRUE};
      SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove);
    }
    CloseHandle(h);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

bool isPrivateFile(const std::wstring& file) {
  HANDLE h = CreateFileW(file.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;
  bool isPrivate = IsPrivateToUser(h);
  CloseHandle(h);
  return isPrivate;
}

/// What the file or directory at `path` (links followed) lets others do; nothing when it is
/// missing or the file system keeps no lists.
std::optional<OthersAccess> othersAccess(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  auto access = ReadOthersAccess(h);
  CloseHandle(h);
  return access;
}

/// Whether anyone but the user, the system and Administrators may read or change the file.
bool openToOthers(const std::wstring& path) {
  auto access = othersAccess(path);
  return access && (access->MayRead || access->MayChange);
}

/// Fails when the user may not write `file`: a rename would get round its being closed to
/// writing (read-only, or an access list without the right). A file that is merely busy passes.
Status checkWritable(const std::wstring& file, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    return Fail("write " + Narrow(file) + ": " + SystemMessage(ERROR_ACCESS_DENIED));
  }
  HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_ACCESS_DENIED) return Fail("write " + Narrow(file) + ": " + SystemMessage(err));
    return {};
  }
  CloseHandle(h);
  return {};
}

}  // namespace

bool StdinIsConsole() { return isConsole(STD_INPUT_HANDLE); }
bool StdoutIsConsole() { return isConsole(STD_OUTPUT_HANDLE); }
bool StderrIsConsole() { return isConsole(STD_ERROR_HANDLE); }

bool ConsoleIsDrivable() { return true; }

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

std::string ParentPath(const std::string& path) {
  std::wstring parent = std::filesystem::path(Widen(path)).parent_path().wstring();
  return parent.empty() ? "." : Narrow(parent);
}

Status CheckTrusted(const std::string& path) {
  const std::wstring wide = Widen(path);
  auto access = othersAccess(wide);
  if (!access) return {};  // missing, or no lists; any other failure shows when it is used
  if (!access->Owner.empty()) {
    return Fail(path + " belongs to another user (" + Narrow(access->Owner) +
                "), who could change it; move it away, or make it yours");
  }
  if (!access->MayChange) return {};
  std::string fix = "icacls \"" + path + "\" ";
  if (access->NoList) {
    // Without a list there is no entry to remove: the user's own one replaces it.
    fix += "/inheritance:r /grant:r *" + Narrow(CurrentUserSid()) + (isDirectory(wide) ? ":(OI)(CI)F" : ":F");
  } else {
    // An inherited entry is removed only once the list keeps its own copies of them.
    fix += access->Inherited ? "/inheritance:d /remove:g" : "/remove:g";
    for (const std::wstring& sid : access->Changers) fix += " *" + Narrow(sid);
  }
  return Fail(path + " may be changed by others; make it yours alone with: " + fix);
}

std::string DescribeNarrowing(const std::string& path, unsigned dropBits) {
  if (dropBits == 0 || !openToOthers(Widen(path))) return "";
  return "its access list now names you alone";
}

Status WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned dropBits) {
  const std::wstring named = Widen(path);
  auto resolved = resolveTarget(named);
  if (!resolved) return std::unexpected(resolved.error());
  const std::wstring& file = *resolved;
  const std::string fileText = Narrow(file);
  DWORD attributes = GetFileAttributesW(file.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // Replacing a directory or a device would not write to it.
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail("write " + fileText + ": not a regular file");
  }
  if (exists) {
    if (auto st = checkWritable(file, attributes); !st) return st;
  }
  std::filesystem::path asPath(file);
  const std::wstring dir = asPath.parent_path().wstring();
  const std::wstring base = asPath.filename().wstring();

  PrivateSecurity security;
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring tmp;
  for (int attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
    tmp = (dir.empty() ? L"" : dir + L"\\") + TemporaryName<wchar_t>(base);
    // Held open until after the rename: a save that finds the file unopened knows its creator
    // is gone. Sharing delete lets the rename through; nothing else may open it for writing.
    h = CreateFileW(tmp.c_str(), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    security.ForFile(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)) {
      return Fail("create temporary file beside " + fileText + ": " + lastError());
    }
  }
  const std::string tmpText = Narrow(tmp);
  auto fail = [&](const std::string& what, const std::string& name) {
    std::string why = lastError();
    CloseHandle(h);
    DeleteFileW(tmp.c_str());
    return Fail(what + " " + name + ": " + why);
  };
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &n, nullptr)) return fail("write", tmpText);
    bytes.remove_prefix(n);
  }
  // The new content gets the old file's access list when that lets others in; otherwise, or
  // where it cannot be read, it stays private to the user. A secret's file (Windows has no
  // bits to drop) stays private when the old list let others read or change it.
  if (exists && !isPrivateFile(file) && !(dropBits != 0 && openToOthers(file))) CopyAccessList(file, h);
  if (!FlushFileBuffers(h)) return fail("sync", tmpText);
  if (!replaceWithRetry(tmp, file)) return fail("rename", tmpText + " " + fileText);
  CloseHandle(h);
  // Only in the directory the caller named, never in one a link led to.
  if (file == named && reachedWithoutLinks(dir)) removeLeftovers(dir, base);
  return {};
}

void AdviseLargeBuffer(void*, size_t) {}  // the system gives no such hint for heap memory

// Large pages on Windows need a privilege that users do not hold: the heap serves.
LargeBuffer LargeBuffer::Map(size_t) { return {}; }

void LargeBuffer::release() {}

void PrepareForWrite(void*, size_t) {}

Result<std::optional<std::string>> ReadPassword(const std::function<void()>& showPrompt) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (in == nullptr || in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &saved)) {
    std::string why = lastError();
    showPrompt();
    return Fail(why);
  }
  // Echo comes back also when Ctrl-C or the console's closing ends the process at the prompt.
  KeepInputModes keep;
  DWORD quiet = (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  if (!SetConsoleMode(in, quiet)) {
    std::string why = lastError();
    showPrompt();
    return Fail(why);
  }
  showPrompt();
  std::wstring line;
  std::string error;
  bool ended = false;
  for (bool done = false; !done;) {
    wchar_t buf[256];
    DWORD n = 0;
    if (!ReadConsoleW(in, buf, 256, &n, nullptr)) {
      error = lastError();
      break;
    }
    if (n == 0) {
      ended = line.empty();
      break;
    }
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
  // A line that starts with Ctrl-Z is the console's end of input, as the console reader takes it.
  if (ended || (!line.empty() && line[0] == 0x1a)) return std::optional<std::string>();
  return std::optional<std::string>(Narrow(line));
}

}  // namespace vorn::platform
