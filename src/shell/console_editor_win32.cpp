// The console line editor on Windows. Key events from the console input go to the editing core
// (EditCore), which does all the editing and drawing; this file only reads keys, switches the
// console's modes for the time of a read (and echo off while the line runs) and puts on screen
// what the core draws.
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
#include <deque>
#include <istream>
#include <string>
#include <vector>

#include "platform/console_writer.h"
#include "platform/process.h"
#include "platform/win32_text.h"
#include "shell/console_editor.h"
#include "shell/console_keys.h"
#include "shell/history.h"
#include "shell/line_editor.h"

namespace vorn {

static_assert(ConsoleKeyDecoder::kBack == VK_BACK && ConsoleKeyDecoder::kTab == VK_TAB &&
              ConsoleKeyDecoder::kReturn == VK_RETURN && ConsoleKeyDecoder::kAlt == VK_MENU &&
              ConsoleKeyDecoder::kEscape == VK_ESCAPE && ConsoleKeyDecoder::kEnd == VK_END &&
              ConsoleKeyDecoder::kHome == VK_HOME && ConsoleKeyDecoder::kLeft == VK_LEFT &&
              ConsoleKeyDecoder::kUp == VK_UP && ConsoleKeyDecoder::kRight == VK_RIGHT &&
              ConsoleKeyDecoder::kDown == VK_DOWN && ConsoleKeyDecoder::kDelete == VK_DELETE &&
              ConsoleKeyDecoder::kOEMMinus == VK_OEM_MINUS && ConsoleKeyDecoder::kOEMSlash == VK_OEM_2);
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

// While a line runs, the console's input modes are the ones found before the first read, less
// echo (keys typed ahead stay out of the command's output and wait for the next read). The
// console belongs to the shell that started us: however the process ends, they go back.
std::atomic<bool> gQuieted{false};
HANDLE gQuietInput = nullptr;
DWORD gOriginalInputMode = 0;

void restoreInputMode() {
  if (gQuieted.exchange(false)) SetConsoleMode(gQuietInput, gOriginalInputMode);
}

// As every other Windows failure reads: what failed, then the system's own words for why.
std::string errorText(const char* what) {
  return std::string(what) + ": " + platform::SystemMessage(GetLastError());
}

class ConsoleLineEditor : public ConsoleEditor, private LookupReader {
 public:
  ConsoleLineEditor(const EditorSettings& settings, HANDLE in, HANDLE out, bool ownsOut)
      : ConsoleEditor(settings),
        in_(in),
        out_(out),
        ownsOut_(ownsOut),
        writer_(out) {
    core_.WatchLookups(this);
  }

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
    platform::PutBackBeforeEnding(restoreInputMode);
    ResetEvent(interrupt_);
    gReading.store(true);
    struct Reading {
      ~Reading() { gReading.store(false); }
    } reading;

    // The prompt starts a row of its own, even after output that did not end its line.
    if (writer_.Begin()) write("\r\n");
    struct Colours {
      platform::ConsoleWriter& Writer;
      ~Colours() { Writer.End(); }
    } colours{writer_};
    core_.Begin(prompt_, size());
    write(core_.TakeOutput());

    for (;;) {
      EditCore::Outcome outcome = EditCore::Outcome::Editing;
      if (queued_.empty()) {
        HANDLE waitOn[2] = {in_, interrupt_};
        DWORD woke = WaitForMultipleObjects(2, waitOn, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0 + 1) {
          queued_.push_back(KeyEvent::CtrlKey('c'));
        } else if (woke == WAIT_OBJECT_0) {
          // One record at a time: keys typed after Enter stay for whoever reads next.
          INPUT_RECORD record;
          DWORD count = 0;
          if (!ReadConsoleInputW(in_, &record, 1, &count)) return {ReadResult::EndOfInput, {}};
          if (count == 1) append(decode(record));
        } else {
          return {ReadResult::EndOfInput, {}};
        }
      }
      while (outcome == EditCore::Outcome::Editing && !queued_.empty()) {
        const KeyEvent key = queued_.front();
        queued_.pop_front();
        outcome = core_.Feed(key);
        // Keys that ended a lookup of Tab's act next.
        append(core_.TakeTypedAhead());
      }
      if (resized_) {
        resized_ = false;
        core_.Resize(size());
      }
      if (outcome != EditCore::Outcome::Editing) {
        write(core_.TakeOutput());
        if (outcome == EditCore::Outcome::Line) {
          modes.Quiet();
          return {ReadResult::Line, core_.Line()};
        }
        if (outcome == EditCore::Outcome::Interrupt) return {ReadResult::Interrupt, {}};
        return {ReadResult::EndOfInput, {}};
      }
      // A paste arrives as many keys: draw once they are all in.
      DWORD pending = 0;
      if (!GetNumberOfConsoleInputEvents(in_, &pending) || pending == 0) write(core_.TakeOutput());
    }
  }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    restoreInputMode();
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
      // Between lines the input modes are this editor's own: those found before still hold.
      if (gQuieted.load()) {
        inMode_ = gOriginalInputMode;
        inSaved_ = true;
      } else {
        inSaved_ = GetConsoleMode(in_, &inMode_) != 0;
      }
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
      if (inSaved_ && quiet_) {
        // Noted first: a console event in between puts the modes back all the same.
        gQuietInput = in_;
        gOriginalInputMode = inMode_;
        gQuieted.store(true);
        SetConsoleMode(in_, inMode_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
      } else if (inSaved_) {
        SetConsoleMode(in_, inMode_);
        gQuieted.store(false);
      }
      if (outSaved_) SetConsoleMode(out_, outMode_);
    }
    ConsoleModes(const ConsoleModes&) = delete;
    ConsoleModes& operator=(const ConsoleModes&) = delete;

    /// The line is to run: the input modes come back without echo.
    void Quiet() { quiet_ = true; }

   private:
    HANDLE in_, out_;
    DWORD inMode_ = 0, outMode_ = 0;
    bool inSaved_ = false, outSaved_ = false;
    bool quiet_ = false;
  };

  ScreenSize size() const { return {writer_.Columns(), writer_.Rows()}; }

  void write(std::string_view bytes) { writer_.Write(bytes); }

  /// The keys a record completes; a change of size is noted for after the keys before it.
  std::vector<KeyEvent> decode(const INPUT_RECORD& record) {
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) resized_ = true;
    if (record.EventType != KEY_EVENT) return {};
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    return keys_.Decode({k.bKeyDown != 0, k.wVirtualKeyCode, static_cast<char16_t>(k.uChar.UnicodeChar),
                         k.dwControlKeyState, k.wRepeatCount});
  }

  void append(const std::vector<KeyEvent>& keys) { queued_.insert(queued_.end(), keys.begin(), keys.end()); }

  // While Tab waits for a lookup: the keys typed so far, up to the first one whole. What was
  // typed after it stays in the console's input for the read loop.
  std::vector<KeyEvent> KeysTyped() override {
    if (WaitForSingleObject(interrupt_, 0) == WAIT_OBJECT_0) return {KeyEvent::CtrlKey('c')};
    std::vector<KeyEvent> keys;
    DWORD pending = 0;
    while (keys.empty() && GetNumberOfConsoleInputEvents(in_, &pending) && pending > 0) {
      INPUT_RECORD record;
      DWORD count = 0;
      if (!ReadConsoleInputW(in_, &record, 1, &count) || count != 1) break;
      keys = decode(record);
    }
    return keys;
  }

  void Show(std::string_view bytes) override { write(bytes); }

  HANDLE in_;
  HANDLE out_;
  bool ownsOut_;
  HANDLE interrupt_ = nullptr;
  bool handlerInstalled_ = false;
  bool closed_ = false;
  platform::ConsoleWriter writer_;
  ConsoleKeyDecoder keys_;
  std::deque<KeyEvent> queued_;  ///< keys read and not yet fed to the core
  bool resized_ = false;         ///< the console's size changed since the core last heard
};

}  // namespace

Result<std::unique_ptr<LineEditor>> NewLineEditor(const EditorSettings& settings, const Streams& io) {
  if (!io.Term.StdinConsole()) return NewStreamLineEditor(settings, io.In);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  bool ownsOutput = false;
  if (!io.Term.Console()) {
    // Output goes to a file or pipe: the line is still edited on the console.
    output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return Fail(errorText("cannot open the console for output"));
    ownsOutput = true;
  }
  auto editor = std::make_unique<ConsoleLineEditor>(settings, input, output, ownsOutput);
  if (auto st = editor->Init(); !st) return std::unexpected(st.error());
  return std::unique_ptr<LineEditor>(std::move(editor));
}

}  // namespace vorn
