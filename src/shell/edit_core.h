// The editing core of a console line editor that draws with escape sequences: key events go
// in, the bytes to write come out. It holds every key's behaviour, history stepping, Tab
// completion and the incremental search, and describes each state to its screen
// (line_screen.h), which lays it out and writes what changed. It knows nothing of the console
// it runs on, so tests drive it with scripted keys. The console readers of both platforms
// (console_editor_posix.cpp, console_editor_win32.cpp) are thin layers around it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/key_event.h"
#include "shell/line_editor.h"
#include "shell/line_screen.h"

namespace vorn {

/// What the core asks of the console reader while Tab waits for a lookup.
class LookupReader {
 public:
  virtual ~LookupReader() = default;
  /// The keys typed since the lookup began, read from the console without waiting; none when
  /// nothing was typed.
  virtual std::vector<KeyEvent> KeysTyped() = 0;
  /// Puts `bytes` on the screen at once.
  virtual void Show(std::string_view bytes) = 0;
};

class EditCore {
 public:
  enum class Outcome { Editing, Line, Interrupt, EndOfInput };

  /// How long Tab waits for a lookup before it shows the waiting mark.
  static constexpr std::chrono::milliseconds kWaitingMarkAfter{300};

  /// `settings` (its prompt and history path aside) and `history` (oldest entry first) are
  /// read on every key and must outlive the editor; history may grow between lines.
  EditCore(const EditorSettings& settings, const std::deque<std::string>& history);

  /// Starts a line: an empty buffer behind `prompt`, drawn where the cursor stands, which
  /// must be the start of a row. The prompt may hold colour sequences (ESC "[" up to "m");
  /// they take no room.
  void Begin(std::string_view prompt, ScreenSize size);

  /// Takes the cursor to the start of a fresh row below the line, which stays as it is (the
  /// program is about to be suspended); Redraw draws it again.
  void MoveBelow();

  /// Draws the prompt and the line again from the start of the cursor's row, as after the
  /// screen was used by something else (the program was resumed after a stop).
  void Redraw();

  /// Handles one key. Anything but Editing ends the line: the output then leaves the cursor
  /// at the start of a fresh row below it.
  Outcome Feed(const KeyEvent& key);

  /// The screen has a new size. The line is drawn again in place of the old one as a console
  /// that rewraps its rows on resize shows it; one that does not may keep a stale copy above.
  void Resize(ScreenSize size);

  /// The bytes to write since the last call: UTF-8 text and escape sequences (cursor moves,
  /// erase to the end of the screen). Redraws are gathered, so a burst of keys costs one.
  std::string TakeOutput();

  /// The reader that Tab asks while a lookup waits (none: the lookup just runs). A key typed
  /// meanwhile ends the lookup and the line stays as it was: Ctrl-C does nothing more, any
  /// other key then acts (TakeTypedAhead).
  void WatchLookups(LookupReader* reader) { lookupReader_ = reader; }
  /// The keys that ended a lookup, for the reader to feed next, in order.
  std::vector<KeyEvent> TakeTypedAhead() { return std::exchange(typedAhead_, {}); }

  /// The line as typed, in UTF-8.
  std::string Line() const;
  /// The cursor as a byte offset into Line().
  size_t Cursor() const;
  bool Searching() const { return searching_; }
  /// A listing too long for the screen waits for the answer to "Display all N possibilities?".
  bool Asking() const { return asked_.has_value(); }

 private:
  /// What the key before did, for the keys that carry it on: typed characters are one undo
  /// step, kills in a row gather into one kill, Alt-Y follows a yank, Alt-. follows itself.
  enum class Did { Other, Typing, Kill, Yank, LastWord };

  /// One undoable change: at `At`, `Removed` was replaced by `Inserted`; the cursor stood at
  /// `Cursor` before it.
  struct Step {
    size_t At;
    std::u32string Removed;
    std::u32string Inserted;
    size_t Cursor;
  };

  Outcome feedSearch(const KeyEvent& key);
  Outcome feedEditing(KeyEvent key);
  /// A character key with Alt (or after Escape); one that means nothing with Alt does nothing.
  void feedAlt(char32_t c, Did before);
  Outcome finish(Outcome outcome, std::string_view text);
  /// Takes the cursor from inside the drawing to the start of a fresh row below it.
  void leaveDrawing();

  void moveTo(size_t pos);
  /// Every change to the line goes through here and becomes an undo step of its own, unless
  /// it changes nothing.
  void change(size_t from, size_t to, std::u32string_view text, size_t cursor);
  /// Replaces the text the last step inserted, within that step (Alt-Y, Alt-. again).
  void changeLastInsert(std::u32string_view text);
  void insert(std::u32string_view text);
  void type(char32_t c, Did before);
  void erase(size_t from, size_t to);
  /// Erases into the kill ring: right after another kill, into the same entry (before it when
  /// the text was before the cursor).
  void kill(size_t from, size_t to, Did before);
  void yank();
  void yankPop(Did before);
  void undo();
  void insertLastWord(Did before);
  enum class Case { Upper, Lower, Capital };
  void changeCase(Case how);
  void transposeChars();
  void transposeWords();
  size_t prevStop(size_t pos) const;
  size_t nextStop(size_t pos) const;
  size_t prevWord(size_t pos) const;
  size_t nextWord(size_t pos) const;
  size_t prevBlankWord(size_t pos) const;
  void stepHistory(bool older);
  void complete();
  void answer(const KeyEvent& key);
  void startSearch(bool backward);
  void find(long from);
  void endSearch(bool accept);

  /// The state as the screen is to show it.
  Drawing draw() const;
  /// Puts the state on the screen, when it changed since it was last put there.
  void flush();

  const EditorSettings& settings_;
  const std::deque<std::string>& history_;
  LineScreen screen_;
  size_t rows_ = 24;  ///< the screen's rows

  std::string prompt_;
  std::u32string buf_;
  size_t cur_ = 0;
  bool meta_ = false;   ///< Escape was pressed: the next key counts as with Alt
  bool ctrlX_ = false;  ///< Ctrl-X was pressed: the next key may finish a sequence
  Did last_ = Did::Other;

  /// What the kills took, the newest last; it outlives the line, as the history does.
  std::deque<std::u32string> kills_;
  size_t yankAt_ = 0;  ///< the entry Ctrl-Y brings back; Alt-Y steps it to older ones

  /// The changes since the line was begun or fetched from history, the newest last.
  std::vector<Step> undo_;
  std::vector<Step> typedUndo_;  ///< those of the line being typed, while Up shows older entries
  size_t lastWordBack_ = 0;      ///< how many entries further back than the one before Alt-. took from

  size_t historyIndex_ = 0;  ///< the entry shown; history_.size() for the line being typed
  std::u32string typed_;     ///< the line being typed, kept while Up shows older entries

  bool searching_ = false;
  bool backward_ = true;
  std::string pattern_;
  long match_ = -1;  ///< index of the entry shown; -1 while none
  bool failed_ = false;
  std::u32string original_;
  size_t originalCursor_ = 0;

  std::optional<std::vector<std::string>> asked_;  ///< the listing whose question waits for a key

  bool dirty_ = false;  ///< the screen does not yet show the state

  LookupReader* lookupReader_ = nullptr;
  bool waiting_ = false;  ///< Tab waits for a lookup: the waiting mark shows
  std::vector<KeyEvent> typedAhead_;
  friend class LookupWatch;
};

}  // namespace vorn
