// The editing core of a console line editor that draws with escape sequences: key events go
// in, the bytes to write come out. It holds every key's behaviour, history stepping, Tab
// completion, the incremental search and the redraw of lines wider than the screen, and knows
// nothing of the console it runs on, so tests drive it with scripted keys. The Windows console
// editor is a thin reader around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "shell/completion.h"

namespace vorn {

/// One key press.
struct KeyEvent {
  enum Code : unsigned char { Char, Enter, Tab, Backspace, Delete, Left, Right, Up, Down, Home, End, Escape };
  Code Key = Char;
  /// For Char: the character typed. Ctrl with a letter gives its control code (Ctrl-A is 1).
  char32_t Ch = 0;
  bool Ctrl = false;
  bool Alt = false;

  static KeyEvent Text(char32_t c) { return {Char, c, false, false}; }
  static KeyEvent CtrlKey(char letter) { return {Char, static_cast<char32_t>(letter & 0x1f), true, false}; }
  static KeyEvent AltKey(char32_t c) { return {Char, c, false, true}; }
  static KeyEvent Special(Code k, bool ctrl = false) { return {k, 0, ctrl, false}; }
};

/// Turns the key records of the Windows console (virtual-key codes, UTF-16 units, modifier
/// flags) into key events. It needs no console, so it is tested on every platform.
class ConsoleKeyDecoder {
 public:
  /// The fields of a console key record that matter here.
  struct Record {
    bool Down = true;
    uint16_t VirtualKey = 0;  ///< a Windows virtual-key code
    char16_t Unit = 0;        ///< the UTF-16 unit typed, 0 for none
    uint32_t Modifiers = 0;   ///< the console's control-key state flags
    uint16_t Repeat = 1;
  };
  // The console's codes and flags the decoder reads, with the values Windows gives them.
  static constexpr uint16_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kAlt = 0x12, kEscape = 0x1B,
                            kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28,
                            kDelete = 0x2E;
  static constexpr uint32_t kRightAltFlag = 0x01, kLeftAltFlag = 0x02, kRightCtrlFlag = 0x04,
                            kLeftCtrlFlag = 0x08;

  /// The key events a record stands for, in order: none for a release, a modifier alone or the
  /// first half of a surrogate pair; otherwise the key once per repeat.
  std::vector<KeyEvent> Decode(const Record& record);

 private:
  char16_t high_ = 0;  ///< the first half of a surrogate pair, until the second comes
};

class LineEdit {
 public:
  enum class Outcome { Editing, Line, Interrupt, EndOfInput };

  struct Options {
    std::string InterruptText = "^C";  ///< written after the line when Ctrl-C drops it
    std::string EOFText = "exit";      ///< written when Ctrl-D on an empty line ends the input
    bool FoldSearchCase = true;        ///< the history search ignores the case of A-Z
  };

  /// `completion` and `history` (oldest entry first) are read on every key and must outlive
  /// the editor; history may grow between lines.
  LineEdit(const CompletionItem& completion, const std::deque<std::string>& history, Options options);

  /// Starts a line: an empty buffer behind `prompt`, drawn from the start of the cursor's row.
  /// The prompt may hold colour sequences (ESC "[" up to "m"); they take no room.
  void Begin(std::string_view prompt, size_t columns);

  /// Handles one key. Anything but Editing ends the line: the output then leaves the cursor
  /// at the start of a fresh row below it.
  Outcome Feed(const KeyEvent& key);

  /// The screen is now `columns` wide. A console that rewraps its rows on resize keeps the
  /// line in place; one that does not may keep a stale copy above the redrawn line.
  void Resize(size_t columns);

  /// The bytes to write since the last call: UTF-8 text and escape sequences (cursor moves,
  /// erase to the end of the screen). Redraws are gathered, so a burst of keys costs one.
  std::string TakeOutput();

  /// The line as typed, in UTF-8.
  std::string Line() const;
  /// The cursor as a byte offset into Line().
  size_t Cursor() const;
  bool Searching() const { return searching_; }

 private:
  struct Spot {
    size_t Row = 0, Col = 0;
    bool operator==(const Spot&) const = default;
  };
  struct Drawing {
    std::string Text;
    Spot Cursor;
    Spot End;
  };

  Outcome feedSearch(const KeyEvent& key);
  Outcome feedEditing(KeyEvent key);
  Outcome finish(Outcome outcome, std::string_view text);

  void moveTo(size_t pos);
  void insert(std::u32string_view text);
  void erase(size_t from, size_t to, bool keep);
  size_t prevStop(size_t pos) const;
  size_t nextStop(size_t pos) const;
  size_t prevWord(size_t pos) const;
  size_t nextWord(size_t pos) const;
  size_t prevBlankWord(size_t pos) const;
  void stepHistory(bool older);
  void complete();
  void startSearch(bool backward);
  void find(long from);
  void endSearch(bool accept);

  Drawing draw() const;
  void flush();
  std::string moveCursor(Spot from, Spot to) const;
  std::string rowBreakAfter(size_t col) const;

  const CompletionItem& completion_;
  const std::deque<std::string>& history_;
  Options options_;

  std::string prompt_;
  size_t columns_ = 80;
  std::u32string buf_;
  size_t cur_ = 0;
  std::u32string killed_;  ///< what Ctrl-K, Ctrl-U, Ctrl-W and the word kills took; Ctrl-Y brings it back
  bool meta_ = false;      ///< Escape was pressed: the next key counts as with Alt

  size_t historyIndex_ = 0;  ///< the entry shown; history_.size() for the line being typed
  std::u32string typed_;     ///< the line being typed, kept while Up shows older entries

  bool searching_ = false;
  bool backward_ = true;
  std::string pattern_;
  long match_ = -1;  ///< index of the entry shown; -1 while none
  bool failed_ = false;
  std::u32string original_;
  size_t originalCursor_ = 0;

  std::string out_;         ///< bytes not yet taken
  bool dirty_ = false;      ///< the screen does not yet show the state
  size_t cursorRow_ = 0;    ///< rows between the first row of the drawing and the cursor
  size_t cursorOffset_ = 0; ///< the cursor's place on screen as columns from the drawing's start
};

}  // namespace vorn
