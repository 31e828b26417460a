// The console line editor on Windows. Key events from the console input go to the editing core
// (LineEdit), which does all the editing and drawing; this file only reads keys, switches the
// console's modes for the time of a read and puts on screen what the core draws.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <istream>
#include <string>

#include "shell/history.h"
#include "shell/line_edit.h"
#include "shell/line_editor.h"

namespace vorn {

static_assert(ConsoleKeyDecoder::kBack == VK_BACK && ConsoleKeyDecoder::kTab == VK_TAB &&
              ConsoleKeyDecoder::kReturn == VK_RETURN && ConsoleKeyDecoder::kAlt == VK_MENU &&
              ConsoleKeyDecoder::kEscape == VK_ESCAPE && ConsoleKeyDecoder::kEnd == VK_END &&
              ConsoleKeyDecoder::kHome == VK_HOME && ConsoleKeyDecoder::kLeft == VK_LEFT &&
              ConsoleKeyDecoder::kUp == VK_UP && ConsoleKeyDecoder::kRight == VK_RIGHT &&
              ConsoleKeyDecoder::kDown == VK_DOWN && ConsoleKeyDecoder::kDelete == VK_DELETE);
static_assert(ConsoleKeyDecoder::kRightAltFlag == RIGHT_ALT_PRESSED &&
              ConsoleKeyDecoder::kLeftAltFlag == LEFT_ALT_PRESSED &&
              ConsoleKeyDecoder::kRightCtrlFlag == RIGHT_CTRL_PRESSED &&
              ConsoleKeyDecoder::kLeftCtrlFlag == LEFT_CTRL_PRESSED);

namespace {

// Ctrl-C is a key while a line is read (see ConsoleModes), but it can still come as a control
// event: wine sends one whatever the input mode, and another program may generate one. The
// handler runs on a thread of its own: while a line is read it wakes the reader; at any other
// time the platform's default ends the process.
std::atomic<bool> gReading{false};
std::atomic<HANDLE> gInterrupt{nullptr};

BOOL WINAPI onControl(DWORD type) {
  if (type != CTRL_C_EVENT || !gReading.load()) return FALSE;
  if (HANDLE event = gInterrupt.load()) SetEvent(event);
  return TRUE;
}

std::string errorText(const char* what) {
  return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

std::wstring toUTF16(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

class ConsoleLineEditor : public LineEditor {
 public:
  ConsoleLineEditor(const EditorSettings& settings, HANDLE in, HANDLE out, bool ownsOut)
      : settings_(settings),
        history_(settings.HistoryPath.empty() ? History() : History(settings.HistoryPath)),
        core_(settings_.Completion, history_.Entries(),
              {settings.InterruptText, settings.EOFText, settings.FoldSearchCase}),
        prompt_(settings.Prompt),
        in_(in),
        out_(out),
        ownsOut_(ownsOut) {}

  ~ConsoleLineEditor() override { Close(); }

  Status Init() {
    interrupt_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (interrupt_ == nullptr) return Fail(errorText("cannot create an event"));
    gInterrupt.store(interrupt_);
    if (!SetConsoleCtrlHandler(onControl, TRUE)) return Fail(errorText("cannot watch for Ctrl-C"));
    handlerInstalled_ = true;
    return {};
  }

  ReadResult ReadLine() override {
    if (closed_) return {ReadResult::EndOfInput, {}};
    ConsoleModes modes(in_, out_);
    ResetEvent(interrupt_);
    gReading.store(true);
    struct Reading {
      ~Reading() { gReading.store(false); }
    } reading;

    // The prompt starts a row of its own, even after output that did not end its line.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(out_, &info)) {
      plainAttributes_ = attributes_ = info.wAttributes;
      if (info.dwCursorPosition.X != 0) write("\r\n");
    }
    struct Colours {
      HANDLE Out;
      WORD& Plain;
      ~Colours() { SetConsoleTextAttribute(Out, Plain); }
    } colours{out_, plainAttributes_};
    core_.Begin(prompt_, columns());
    write(core_.TakeOutput());

    for (;;) {
      LineEdit::Outcome outcome = LineEdit::Outcome::Editing;
      HANDLE waitOn[2] = {in_, interrupt_};
      DWORD woke = WaitForMultipleObjects(2, waitOn, FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0 + 1) {
        outcome = core_.Feed(KeyEvent::CtrlKey('c'));
      } else if (woke == WAIT_OBJECT_0) {
        // One record at a time: keys typed after Enter stay for whoever reads next.
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(in_, &record, 1, &count)) return {ReadResult::EndOfInput, {}};
        if (count == 1) outcome = handle(record);
      } else {
        return {ReadResult::EndOfInput, {}};
      }
      if (outcome != LineEdit::Outcome::Editing) {
        write(core_.TakeOutput());
        if (outcome == LineEdit::Outcome::Line) return {ReadResult::Line, core_.Line()};
        if (outcome == LineEdit::Outcome::Interrupt) return {ReadResult::Interrupt, {}};
        return {ReadResult::EndOfInput, {}};
      }
      // A paste arrives as many keys: draw once they are all in.
      DWORD pending = 0;
      if (!GetNumberOfConsoleInputEvents(in_, &pending) || pending == 0) write(core_.TakeOutput());
    }
  }

  void SetPrompt(const std::string& prompt) override { prompt_ = prompt; }

  void AddHistory(const std::string& line) override { history_.Add(line); }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (handlerInstalled_) SetConsoleCtrlHandler(onControl, FALSE);
    gInterrupt.store(nullptr);
    if (interrupt_ != nullptr) CloseHandle(interrupt_);
    interrupt_ = nullptr;
    if (ownsOut_) CloseHandle(out_);
    history_.Close();
  }

 private:
  /// The console's modes while a line is edited, and back as they were afterwards: keys one
  /// by one without echo, Ctrl-C and Ctrl-S as keys (as the Linux editor turns off ISIG and
  /// IXON; with processed input the console would pause output on Ctrl-S), size changes
  /// reported, and output that wraps at the end of a row.
  class ConsoleModes {
   public:
    ConsoleModes(HANDLE in, HANDLE out) : in_(in), out_(out) {
      inSaved_ = GetConsoleMode(in_, &inMode_) != 0;
      outSaved_ = GetConsoleMode(out_, &outMode_) != 0;
      if (inSaved_) {
        DWORD mode = inMode_ & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                                                   ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
        SetConsoleMode(in_, mode | ENABLE_WINDOW_INPUT);
      }
      if (outSaved_) {
        SetConsoleMode(out_, outMode_ | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
      }
    }
    ~ConsoleModes() {
      if (inSaved_) SetConsoleMode(in_, inMode_);
      if (outSaved_) SetConsoleMode(out_, outMode_);
    }
    ConsoleModes(const ConsoleModes&) = delete;
    ConsoleModes& operator=(const ConsoleModes&) = delete;

   private:
    HANDLE in_, out_;
    DWORD inMode_ = 0, outMode_ = 0;
    bool inSaved_ = false, outSaved_ = false;
  };

  /// Where the console wraps its rows: the width of its buffer, not of its window.
  size_t columns() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(out_, &info) && info.dwSize.X > 0) return static_cast<size_t>(info.dwSize.X);
    return 80;
  }

  /// Text goes out with WriteConsoleW; the few escape sequences the core writes (cursor moves,
  /// erasing, colours) become console calls. Consoles that do not process escape sequences,
  /// or only pass them on without updating their screen buffer (wine), show the same.
  void write(std::string_view bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size();) {
      if (bytes[i] != '\033' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
        text += bytes[i++];
        continue;
      }
      size_t end = i + 2;
      while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
      if (end >= bytes.size()) break;
      writeText(text);
      text.clear();
      sequence(bytes[end], bytes.substr(i + 2, end - i - 2));
      i = end + 1;
    }
    writeText(text);
  }

  void writeText(std::string_view text) {
    std::wstring wide = toUTF16(text);
    const wchar_t* at = wide.data();
    size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 8192));
      if (!WriteConsoleW(out_, at, chunk, &written, nullptr) || written == 0) return;
      at += written;
      left -= written;
    }
  }

  void sequence(char command, std::string_view params) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out_, &info)) return;
    if (command == 'm') {
      colours(params);
      return;
    }
    const int count = params.empty() ? 1 : std::atoi(std::string(params).c_str());
    const SHORT n = static_cast<SHORT>(std::clamp(count, 1, 32767));
    COORD at = info.dwCursorPosition;
    const SHORT lastRow = std::max(info.srWindow.Bottom, at.Y);
    DWORD done = 0;
    switch (command) {
      case 'A': at.Y = static_cast<SHORT>(std::max(0, at.Y - n)); break;
      case 'B': at.Y = static_cast<SHORT>(std::min(info.dwSize.Y - 1, at.Y + n)); break;
      case 'C': at.X = static_cast<SHORT>(std::min(info.dwSize.X - 1, at.X + n)); break;
      case 'H': at = {0, info.srWindow.Top}; break;
      case 'J': {
        // To the end of the window, or all of it with 2; the cursor stays.
        COORD from = params == "2" ? COORD{0, info.srWindow.Top} : at;
        DWORD cells = static_cast<DWORD>((lastRow - from.Y) * info.dwSize.X + (info.dwSize.X - from.X));
        FillConsoleOutputCharacterW(out_, L' ', cells, from, &done);
        FillConsoleOutputAttribute(out_, attributes_, cells, from, &done);
        return;
      }
      default: return;
    }
    SetConsoleCursorPosition(out_, at);
  }

  /// Colour sequences as console attributes: bold and the eight colours, bright ones too.
  void colours(std::string_view params) {
    static constexpr WORD kColour[8] = {0, FOREGROUND_RED, FOREGROUND_GREEN, FOREGROUND_RED | FOREGROUND_GREEN,
                                        FOREGROUND_BLUE, FOREGROUND_RED | FOREGROUND_BLUE,
                                        FOREGROUND_GREEN | FOREGROUND_BLUE,
                                        FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE};
    constexpr WORD kForeground = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;
    size_t start = 0;
    for (;;) {
      size_t semi = params.find(';', start);
      std::string_view p = params.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
      int code = p.empty() ? 0 : std::atoi(std::string(p).c_str());
      if (code == 0) {
        attributes_ = plainAttributes_;
      } else if (code == 1) {
        attributes_ |= FOREGROUND_INTENSITY;
      } else if (code == 2 || code == 22) {
        attributes_ &= static_cast<WORD>(~FOREGROUND_INTENSITY);
      } else if (code >= 30 && code <= 37) {
        attributes_ = static_cast<WORD>((attributes_ & ~kForeground) | kColour[code - 30]);
      } else if (code >= 90 && code <= 97) {
        attributes_ = static_cast<WORD>((attributes_ & ~kForeground) | kColour[code - 90] | FOREGROUND_INTENSITY);
      } else if (code == 39) {
        attributes_ = static_cast<WORD>((attributes_ & ~kForeground) | (plainAttributes_ & kForeground));
      }
      if (semi == std::string_view::npos) break;
      start = semi + 1;
    }
    SetConsoleTextAttribute(out_, attributes_);
  }

  LineEdit::Outcome handle(const INPUT_RECORD& record) {
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      core_.Resize(columns());
      return LineEdit::Outcome::Editing;
    }
    if (record.EventType != KEY_EVENT) return LineEdit::Outcome::Editing;
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    LineEdit::Outcome outcome = LineEdit::Outcome::Editing;
    for (const KeyEvent& key : keys_.Decode({k.bKeyDown != 0, k.wVirtualKeyCode,
                                              static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState,
                                              k.wRepeatCount})) {
      outcome = core_.Feed(key);
      if (outcome != LineEdit::Outcome::Editing) break;
    }
    return outcome;
  }

  EditorSettings settings_;  ///< owns the completion tree the core reads
  vorn::History history_;
  LineEdit core_;
  std::string prompt_;
  HANDLE in_;
  HANDLE out_;
  bool ownsOut_;
  HANDLE interrupt_ = nullptr;
  bool handlerInstalled_ = false;
  bool closed_ = false;
  WORD plainAttributes_ = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;  ///< the console's colours before a read
  WORD attributes_ = plainAttributes_;                                          ///< the colours being written with
  ConsoleKeyDecoder keys_;
};

}  // namespace

Result<std::unique_ptr<LineEditor>> NewLineEditor(const EditorSettings& settings, std::istream& in) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    return NewStreamLineEditor(settings, in);
  }
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  bool ownsOutput = false;
  if (output == nullptr || output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode)) {
    // Output goes to a file or pipe: the line is still edited on the console.
    output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return Fail(errorText("cannot open the console for output"));
    ownsOutput = true;
    if (!GetConsoleMode(output, &mode)) mode = 0;
  }
  auto editor = std::make_unique<ConsoleLineEditor>(settings, input, output, ownsOutput);
  if (auto st = editor->Init(); !st) return std::unexpected(st.error());
  return std::unique_ptr<LineEditor>(std::move(editor));
}

}  // namespace vorn
