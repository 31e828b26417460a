#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "platform/process.h"
#include "platform/win32_text.h"

namespace vorn::platform {

namespace {

/// The length of the tail of `text` that is the start of an unfinished UTF-8 sequence.
size_t unfinishedTail(const char* text, size_t size) {
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    auto c = static_cast<unsigned char>(text[size - back]);
    if ((c & 0xc0) == 0x80) continue;  // a continuation byte: look further back
    size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

/// Writes whole buffers to a standard handle: UTF-16 through WriteConsoleW on a console (the
/// C runtime's console writes drop escape characters and split UTF-8), the bytes unchanged
/// through WriteFile to a pipe or file. Write errors are ignored, as everywhere else.
class HandleWriter : public std::streambuf {
 public:
  HandleWriter(HANDLE handle, bool console) : handle_(handle), console_(console) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }

 protected:
  int_type overflow(int_type c) override {
    drain(false);
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override {
    drain(true);
    return 0;
  }

 private:
  void drain(bool all) {
    size_t size = static_cast<size_t>(pptr() - pbase());
    // A character cut by a full buffer waits for its last bytes, so the console shows it whole.
    size_t keep = console_ && !all ? unfinishedTail(pbase(), size) : 0;
    write(pbase(), size - keep);
    std::memmove(buffer_, pbase() + size - keep, keep);
    setp(buffer_, buffer_ + sizeof buffer_);
    pbump(static_cast<int>(keep));
  }

  void write(const char* data, size_t size) {
    if (size == 0) return;
    if (console_) {
      std::wstring wide = Widen(std::string_view(data, size));
      for (size_t done = 0; done < wide.size();) {
        DWORD n = 0;
        if (!WriteConsoleW(handle_, wide.data() + done, static_cast<DWORD>(wide.size() - done), &n, nullptr) ||
            n == 0) {
          return;
        }
        done += n;
      }
      return;
    }
    for (size_t done = 0; done < size;) {
      DWORD n = 0;
      if (!WriteFile(handle_, data + done, static_cast<DWORD>(size - done), &n, nullptr) || n == 0) return;
      done += n;
    }
  }

  HANDLE handle_;
  bool console_;
  char buffer_[16384];
};

/// Reads the console as UTF-16 and hands out UTF-8, with "\r\n" as "\n". A line that starts
/// with Ctrl-Z ends the input, as the console's convention is.
class ConsoleReader : public std::streambuf {
 public:
  explicit ConsoleReader(HANDLE handle) : handle_(handle) {}

  /// Reads the console again after its end of input.
  void Resume() { ended_ = false; }

 protected:
  int_type underflow() override {
    while (gptr() == egptr()) {
      if (ended_) return traits_type::eof();
      wchar_t wide[4096];
      size_t start = 0;
      if (pendingSurrogate_) {
        wide[0] = pendingSurrogate_;
        pendingSurrogate_ = 0;
        start = 1;
      }
      DWORD n = 0;
      if (!ReadConsoleW(handle_, wide + start, static_cast<DWORD>(4096 - start), &n, nullptr) || n == 0) {
        ended_ = true;
        return traits_type::eof();
      }
      size_t total = start + n;
      if (wide[0] == 0x1a) {
        ended_ = true;
        return traits_type::eof();
      }
      if (total > 0 && wide[total - 1] >= 0xd800 && wide[total - 1] < 0xdc00) {
        pendingSurrogate_ = wide[--total];
      }
      std::wstring text;
      for (size_t i = 0; i < total; ++i) {
        if (wide[i] == L'\r' && i + 1 < total && wide[i + 1] == L'\n') continue;
        text += wide[i];
      }
      text_ = Narrow(text);
      setg(text_.data(), text_.data(), text_.data() + text_.size());
    }
    return traits_type::to_int_type(*gptr());
  }

 private:
  HANDLE handle_;
  std::string text_;
  wchar_t pendingSurrogate_ = 0;
  bool ended_ = false;
};

/// The reader std::cin was given, when standard input is a console.
ConsoleReader* gConsoleReader = nullptr;

bool consoleMode(HANDLE h, DWORD& mode) {
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// What the console looked like before: it belongs to the shell that started us, so it is
// put back on the way out.
struct SavedConsole {
  UINT OutputCodePage = 0;
  HANDLE Out = nullptr;
  DWORD OutMode = 0;
  HANDLE Err = nullptr;
  DWORD ErrMode = 0;
};
SavedConsole saved;

void restoreConsole() {
  if (saved.Out) SetConsoleMode(saved.Out, saved.OutMode);
  if (saved.Err) SetConsoleMode(saved.Err, saved.ErrMode);
  if (saved.OutputCodePage) SetConsoleOutputCP(saved.OutputCodePage);
}

std::atomic<bool> gCancel{false};        // a CancelOnInterrupt exists
std::atomic<bool> gInterrupted{false};   // Ctrl-C came while one did
std::atomic<int> gStatusColumns{0};      // the status line's width on standard error

constexpr int kMaxStatusColumns = 64;

// Held by a StatusLineChange: the console's handler thread erases only a line whose width is
// recorded.
std::mutex gStatusLock;

/// Backspaces over the status line, blanks, and back again.
void eraseStatusLine() {
  std::lock_guard<std::mutex> hold(gStatusLock);
  int n = std::min(gStatusColumns.load(), kMaxStatusColumns);
  if (n <= 0) return;
  std::string text = std::string(static_cast<size_t>(n), '\b') + std::string(static_cast<size_t>(n), ' ') +
                     std::string(static_cast<size_t>(n), '\b');
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// A prompt's input modes (KeepInputModes): written before the flag is set, read only after.
HANDLE gKeptInput = nullptr;
DWORD gKeptMode = 0;
std::atomic<bool> gKeepingModes{false};

// What other layers registered to put back.
constexpr size_t kMaxPutBacks = 4;
std::atomic<void (*)()> gPutBacks[kMaxPutBacks];

// Runs on a thread of its own. The line editor's handler, installed later, sees Ctrl-C first
// while a line is read.
BOOL WINAPI onConsoleEvent(DWORD type) {
  bool interrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
  if (interrupt && gCancel.load()) {
    gInterrupted.store(true);
    return TRUE;
  }
  eraseStatusLine();
  if (gKeepingModes.exchange(false)) SetConsoleMode(gKeptInput, gKeptMode);
  for (auto& putBack : gPutBacks) {
    if (auto* fn = putBack.load()) fn();
  }
  restoreConsole();
  if (interrupt) ExitProcess(130);
  return FALSE;  // closing the window, logging off: the default ends the process
}

/// The stream's writer, and whether its console took escape sequences. Consoles older than
/// Windows 10 refuse the mode; they would show colour sequences as text.
std::streambuf* writerFor(DWORD which, HANDLE& savedHandle, DWORD& savedMode, bool& escapes) {
  escapes = false;
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  DWORD mode = 0;
  bool console = consoleMode(h, mode);
  if (console) {
    savedHandle = h;
    savedMode = mode;
    SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    DWORD now = 0;
    escapes = GetConsoleMode(h, &now) != 0 && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
  // Never freed: the streams may still be flushed while the process ends.
  return new HandleWriter(h, console);
}

}  // namespace

ConsoleEscapes StartProcess() {
  // Bytes through the C runtime too, should anything write there.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);

  DWORD mode = 0;
  bool anyConsole = consoleMode(GetStdHandle(STD_OUTPUT_HANDLE), mode) ||
                    consoleMode(GetStdHandle(STD_ERROR_HANDLE), mode);
  if (anyConsole) {
    saved.OutputCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
  }
  ConsoleEscapes escapes;
  if (auto* out = writerFor(STD_OUTPUT_HANDLE, saved.Out, saved.OutMode, escapes.Stdout)) std::cout.rdbuf(out);
  if (auto* err = writerFor(STD_ERROR_HANDLE, saved.Err, saved.ErrMode, escapes.Stderr)) std::cerr.rdbuf(err);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (consoleMode(in, mode)) {
    gConsoleReader = new ConsoleReader(in);
    std::cin.rdbuf(gConsoleReader);
  }
  if (anyConsole) std::atexit(restoreConsole);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  return escapes;
}

void PutBackBeforeEnding(void (*putBack)()) {
  for (auto& slot : gPutBacks) {
    void (*empty)() = nullptr;
    if (slot.load() == putBack || slot.compare_exchange_strong(empty, putBack)) return;
  }
}

KeepInputModes::KeepInputModes() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (!consoleMode(in, gKeptMode)) return;
  gKeptInput = in;
  gKeepingModes.store(true);
}

KeepInputModes::~KeepInputModes() { gKeepingModes.store(false); }

EchoTyping::EchoTyping() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // Echo needs line input; a console without it reads keys, not lines.
  if (!consoleMode(in, mode) || (mode & ENABLE_LINE_INPUT) == 0 || (mode & ENABLE_ECHO_INPUT) != 0) return;
  changed_ = SetConsoleMode(in, mode | ENABLE_ECHO_INPUT) != 0;
}

EchoTyping::~EchoTyping() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (changed_ && consoleMode(in, mode)) SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

std::vector<std::string> CommandLineWords(int, char**) {
  // The arguments main receives are in the ANSI code page: "café✓" would arrive as "caf\xe9?".
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> words;
  if (!wide) return words;
  for (int i = 1; i < count; ++i) words.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return words;
}

CancelOnInterrupt::CancelOnInterrupt() : outer_(gCancel.load()) {
  gInterrupted.store(false);
  gCancel.store(true);
}

CancelOnInterrupt::~CancelOnInterrupt() { gCancel.store(outer_); }

bool Interrupted() { return gInterrupted.load(); }

bool IsStandardInput(const std::istream& in) { return &in == &std::cin; }

void ClearEndOfInput(std::istream& in) {
  in.clear();
  if (&in == &std::cin && gConsoleReader != nullptr) gConsoleReader->Resume();
}

// The console's read itself ends at Ctrl-C; only one pressed before it begins is looked at.
bool WaitForTerminalInput() { return !Interrupted(); }

StatusLineChange::StatusLineChange(int columns) : columns_(columns) { gStatusLock.lock(); }

StatusLineChange::~StatusLineChange() {
  gStatusColumns.store(columns_);
  gStatusLock.unlock();
}

}  // namespace vorn::platform
