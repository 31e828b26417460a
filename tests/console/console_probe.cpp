// The Windows side of the real-console tests: a console program that runs PROGRAM on its own
// console, with USERPROFILE set to HOME, and while it runs reads the console's screen for the
// test that drives it from Linux.
//   console_probe.exe DIR HOME PROGRAM [ARG...]
// Each time DIR\screen.want appears, the text of the console window goes to DIR\screen.txt
// (replaced whole) and screen.want is removed. DIR\quit ends PROGRAM (a test that gives up).
// When PROGRAM ends, its exit status goes to DIR\exit.txt and the probe ends, which closes the
// console window.
//
// screen.txt holds "cursor X Y" (in the window) and "size COLUMNS ROWS" (of the buffer), then
// the window's rows in UTF-8 without their trailing blanks, as ReadConsoleOutputCharacterW
// gives them.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

/// Writes the bytes to `path` through a temporary file, so that a reader never sees half.
bool replaceFile(const std::wstring& path, const std::string& bytes) {
  const std::wstring temporary = path + L".tmp";
  HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(h);
  return ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string screenText(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return "error " + std::to_string(GetLastError()) + "\n";
  const SMALL_RECT window = info.srWindow;
  std::string text = "cursor " + std::to_string(info.dwCursorPosition.X - window.Left) + " " +
                     std::to_string(info.dwCursorPosition.Y - window.Top) + "\n" + "size " +
                     std::to_string(info.dwSize.X) + " " + std::to_string(info.dwSize.Y) + "\n";
  const DWORD columns = static_cast<DWORD>(window.Right - window.Left + 1);
  for (SHORT row = window.Top; row <= window.Bottom; ++row) {
    std::wstring cells(columns, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(out, cells.data(), columns, COORD{window.Left, row}, &read);
    cells.resize(read);
    cells.erase(cells.find_last_not_of(L' ') + 1);
    text += narrow(cells) + "\n";
  }
  return text;
}

/// One argument as CreateProcessW's command line needs it quoted.
std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

/// Ctrl-C on the console is for PROGRAM, which shares it; the probe goes on reading the screen.
/// (A handler, not SetConsoleCtrlHandler(nullptr, TRUE): that state would pass to PROGRAM.)
BOOL WINAPI staysOnCtrlC(DWORD type) { return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT; }

}  // namespace

int main() {
  SetConsoleCtrlHandler(staysOnCtrlC, TRUE);
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 4) return 2;
  const std::wstring dir = args[1];
  SetEnvironmentVariableW(L"USERPROFILE", args[2]);
  std::wstring commandLine;
  for (int i = 3; i < count; ++i) commandLine += (i > 3 ? L" " : L"") + quoted(args[i]);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    replaceFile(dir + L"\\exit.txt", "cannot start: error " + std::to_string(GetLastError()) + "\n");
    return 2;
  }
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  const std::wstring want = dir + L"\\screen.want";
  const std::wstring quit = dir + L"\\quit";
  while (WaitForSingleObject(child.hProcess, 20) == WAIT_TIMEOUT) {
    if (GetFileAttributesW(quit.c_str()) != INVALID_FILE_ATTRIBUTES) TerminateProcess(child.hProcess, 255);
    if (GetFileAttributesW(want.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    replaceFile(dir + L"\\screen.txt", screenText(out));
    DeleteFileW(want.c_str());
  }
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  replaceFile(dir + L"\\exit.txt", std::to_string(status) + "\n");
  return 0;
}
