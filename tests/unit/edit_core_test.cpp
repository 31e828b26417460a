// The console editor's core: scripted keys in, the line, the cursor and the screen out. Every
// case runs on a terminal that wraps at once and on one that defers wrapping; both must show
// the same screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "command_store.h"
#include "commands/command.h"
#include "fake_terminal.h"
#include "shell/completion.h"
#include "shell/edit_core.h"
#include "shell/terminal_width.h"

namespace vorn {
namespace {

using test::FakeTerminal;
using Rows = std::vector<std::string>;
using Outcome = EditCore::Outcome;

// The colour sequences add bytes but no columns: what shows is "vorn> ", 6 columns wide. The
// positions expected below count from that 6, so another prompt text would shift them.
const std::string kPrompt = "\033[36mvorn\033[0m\033[36m> \033[0m";

/// Keys as a script: text stands for its characters typed one by one.
struct Keys {
  // Both constructors are implicit, so a braced script can mix strings and single keys, as in
  // {"ab", kLeft, "x"}, which makes four events.
  std::vector<KeyEvent> events;
  Keys(const char* text) {  // NOLINT: scripts read better without a wrapper per piece
    std::string_view s(text);
    for (size_t i = 0; i < s.size();) {
      // Decoding steps by the size of the character, so one of several bytes becomes one key
      // event, as a terminal's reader would deliver it, and not one event per byte.
      utf8::Rune r = utf8::Decode(s, i);
      events.push_back(KeyEvent::Text(r.CodePoint));
      i += r.Size;
    }
  }
  Keys(KeyEvent e) : events{e} {}  // NOLINT
};
using Script = std::vector<Keys>;

const KeyEvent kEnter = KeyEvent::Special(KeyEvent::Enter);
const KeyEvent kTab = KeyEvent::Special(KeyEvent::Tab);
const KeyEvent kBack = KeyEvent::Special(KeyEvent::Backspace);
const KeyEvent kDel = KeyEvent::Special(KeyEvent::Delete);
const KeyEvent kLeft = KeyEvent::Special(KeyEvent::Left);
const KeyEvent kRight = KeyEvent::Special(KeyEvent::Right);
const KeyEvent kUp = KeyEvent::Special(KeyEvent::Up);
const KeyEvent kDown = KeyEvent::Special(KeyEvent::Down);
const KeyEvent kHome = KeyEvent::Special(KeyEvent::Home);
const KeyEvent kEnd = KeyEvent::Special(KeyEvent::End);
const KeyEvent kEsc = KeyEvent::Special(KeyEvent::Escape);
const KeyEvent kCtrlLeft = KeyEvent::Special(KeyEvent::Left, true);
const KeyEvent kCtrlRight = KeyEvent::Special(KeyEvent::Right, true);
// The last two values are the Ctrl and Alt flags, in that order; only Alt is set here. The cases
// that build a KeyEvent by hand use the same order.
const KeyEvent kAltBack = {KeyEvent::Backspace, 0, false, true};
const KeyEvent kUndo = KeyEvent::CtrlKey('_');
KeyEvent ctrl(char c) { return KeyEvent::CtrlKey(c); }
KeyEvent alt(char c) { return KeyEvent::AltKey(static_cast<char32_t>(c)); }

/// What Tab completes in these tests: a few commands, by name only, and the shell's own words.
const CommandCompleter& completer() {
  // Local statics are built in the order written and destroyed in reverse, so the store exists
  // before the registry takes commands from it, and the registry before the completer is made from
  // it. They are shared by the tests that supply no completion of their own.
  static test::CommandStore store;
  static const Registry registry = [] {
    Registry r;
    r.Register(store.Plain("login", ""));
    r.Register(store.Plain("logout", ""));
    r.Register(store.Plain("set", "", {"url", "output", "profile"}));
    r.Register(store.Plain("vm", "get", {"id"}));
    r.Register(store.Plain("vm", "list", {"state", "search", "page", "per_page"}));
    return r;
  }();
  // The extra words take part in completion next to the registry's commands, so a new word or
  // command that starts like "lo" or "vm li" would change what the Tab cases expect.
  static const CommandCompleter completer(registry, {"exit", "quit", "clear"});
  return completer;
}

// A snapshot of the editor and both terminals after a script. The row and column come from the
// terminal that defers wrapping; Run checks that the other one agrees. The errors of both are
// joined, so an empty string clears the two at once.
struct Result {
  Outcome outcome = Outcome::Editing;
  std::string line;
  size_t cursor = 0;
  Rows screen;
  Rows otherScreen;  ///< the same output on a terminal that wraps the other way
  size_t row = 0, col = 0;
  std::string errors;
};

/// Plays keys into a fresh line (or into `edit` as it stands) until one ends it.
class Player {
 public:
  explicit Player(size_t columns = 80, std::deque<std::string> history = {},
                  EditorSettings settings = {}, size_t rows = 24)
      : history_(std::move(history)),
        settings_(std::move(settings)),
        edit_(settings_, history_),
        columns_(columns),
        rows_(rows),
        deferred_(columns, rows, true),
        immediate_(columns, rows, false) {
    // This runs after edit_ has been built from settings_, so the Tab cases depend on the editor
    // seeing an assignment made later. A test that brings its own Complete keeps it.
    if (!settings_.Complete) {
      settings_.Complete = [](std::string_view text, RequestMonitor*) { return completer().Complete(text); };
    }
  }

  // Starts a line at the current size and writes the prompt to both terminals at once, so the keys
  // that follow are drawn as a change to a line already on the screen. Calling it again on the
  // same player starts the next line, with the history and the kill ring kept.
  void Begin(const std::string& prompt = kPrompt) {
    edit_.Begin(prompt, {columns_, rows_});
    flush();
  }

  /// Writes program output before the prompt, as the shell does between lines.
  void Print(const std::string& text) {
    // This goes straight to the terminals and past the editor, which knows nothing of it. The
    // editor's moves must therefore be relative to where the cursor stands, not to the top of the
    // screen.
    deferred_.Write(text);
    immediate_.Write(text);
  }

  // Feeds the whole script and writes the output once at the end, so the terminals see one
  // gathered drawing and not one per key. An empty script only writes what the editor has pending,
  // which the tests use after calling the editor directly.
  Outcome Play(const Script& script) {
    Outcome outcome = Outcome::Editing;
    for (const auto& piece : script) {
      for (const auto& key : piece.events) {
        // Catches a script that goes on after Enter, Ctrl-C or Ctrl-D has ended the line; without
        // it the last outcome would hide the earlier one.
        EXPECT_EQ(outcome, Outcome::Editing) << "keys after the line ended";
        outcome = edit_.Feed(key);
      }
    }
    flush();
    return outcome;
  }

  /// The terminal is resized; the editor draws again unless another resize comes first.
  void Resize(size_t columns, bool draw = true) {
    // The new width is kept so that a later Begin uses it too. The terminals change first, as a
    // real one does before the program hears of it; the editor is then told the size and must
    // repair a screen that has already changed.
    columns_ = columns;
    deferred_.Resize(columns);
    immediate_.Resize(columns);
    edit_.Resize({columns, rows_});
    // Without drawing, the output stays inside the editor, so the next resize arrives before
    // anything was repaired, as when a window is dragged.
    if (draw) flush();
  }

  // Plays the script, then reads the state. Play has written the pending output by then, so the
  // line, the cursor and the two screens belong to the same moment.
  Result Run(const Script& script) {
    Result r;
    r.outcome = Play(script);
    r.line = edit_.Line();
    r.cursor = edit_.Cursor();
    r.screen = deferred_.Rows();
    r.otherScreen = immediate_.Rows();
    r.row = deferred_.Row();
    r.col = deferred_.Col();
    r.errors = deferred_.Errors() + immediate_.Errors();
    // The two ways of wrapping differ when a row is filled exactly: one terminal has moved to the
    // next row already and the other still waits on the last column. The editor's output must
    // bring both cursors to the same place.
    EXPECT_EQ(immediate_.Row(), r.row);
    EXPECT_EQ(immediate_.Col(), r.col);
    return r;
  }

  // For tests that look at the raw output or call the editor outside a script. What is fed this
  // way reaches the terminals only with the next Begin, Play or drawn Resize.
  EditCore& Edit() { return edit_; }
  // Changeable, because the owner of the history adds lines to it between two lines of input.
  std::deque<std::string>& History() { return history_; }

 private:
  void flush() {
    // Taking the output empties it, so it is taken once and the same bytes go to both terminals; a
    // second call for the second terminal would return nothing.
    std::string out = edit_.TakeOutput();
    deferred_.Write(out);
    immediate_.Write(out);
  }

  // The order of these members matters: they are initialised as declared, and edit_ is built from
  // settings_ and history_. If edit_ stood above them, it would be given objects that do not exist
  // yet.
  std::deque<std::string> history_;
  EditorSettings settings_;
  EditCore edit_;
  size_t columns_;
  size_t rows_;
  FakeTerminal deferred_;
  FakeTerminal immediate_;
};

// One row of a table: keys in, and the state they must leave. The fields with defaults come last,
// so an ordinary row stops after the screen; a row that needs a later one, such as the number of
// rows, spells out those before it, with {} for no history.
struct Case {
  const char* name;
  Script keys;
  std::string line;   ///< the line when the keys are done
  size_t cursor;      ///< as a byte offset into it
  Rows screen;        ///< what the terminal shows
  Outcome outcome = Outcome::Editing;
  size_t columns = 80;
  std::deque<std::string> history = {};
  size_t rows = 24;
};

// A new Player for each case, so no kill, undo step or history position passes from one row of a
// table to the next. The settings come by value and are moved into it, which leaves the caller's
// own copy for the following case.
void check(const Case& c, EditorSettings settings = {}) {
  SCOPED_TRACE(c.name);
  Player player(c.columns, c.history, std::move(settings), c.rows);
  player.Begin();
  Result r = player.Run(c.keys);
  EXPECT_EQ(r.outcome, c.outcome);
  EXPECT_EQ(r.line, c.line);
  EXPECT_EQ(r.cursor, c.cursor);
  // Rows end with their last mark, so a trailing blank does not show here: after Ctrl-W on "vm get
  // id=a/b-c" the row is "vorn> vm get", and it is the line and the cursor at 7 that prove the
  // blank is there.
  EXPECT_EQ(r.screen, c.screen);
  EXPECT_EQ(r.otherScreen, c.screen);
  EXPECT_EQ(r.errors, "");
  // While editing, the terminal's cursor stands where the editor says it is: counted from the
  // last row the prompt starts on, when no wide character was pushed to the next row.
  if (c.outcome == Outcome::Editing && !player.Edit().Searching() && !player.Edit().Asking()) {
    size_t origin = 0;
    for (size_t i = 0; i < r.screen.size(); ++i) {
      // The last match wins, since a listing leaves the line's earlier drawing above it: with
      // "vorn> log", "login   logout", "vorn> log" the origin is row 2.
      if (r.screen[i].starts_with("vorn")) origin = i;
    }
    // The cursor is a byte offset, so the text before it is measured in columns. In a line of 26
    // letters with the cursor at its end this gives 32, which at 20 columns is row 1, column 12.
    size_t width = TerminalColumns("vorn> " + r.line.substr(0, r.cursor));
    // Control characters are left out because they show as caret pairs of two columns. Bytes
    // beyond ASCII fail the test whether char is signed or not.
    bool ascii = std::all_of(r.line.begin(), r.line.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; });
    // Plain division holds for ASCII lines only. With 13 letters and a wide character at 20
    // columns, the wide one skips the last column, so the cursor after it stands in column 2 of
    // the next row where 21 % 20 gives 1. Other lines are thus compared only when they fit one
    // row.
    if (ascii || TerminalColumns("vorn> " + r.line) < c.columns) {
      EXPECT_EQ(r.row, origin + width / c.columns);
      EXPECT_EQ(r.col, width % c.columns);
    }
  }
}

// Many scripts type a letter after moving, which shows where the editor itself believes the cursor
// to be. In the yank case Ctrl-W takes "list", Ctrl-A goes to the start and Ctrl-Y gives "listvm "
// with the cursor at 4. A key with both Ctrl and Alt set and a printable character counts as
// typing, since AltGr arrives that way.
TEST(EditCore, EditingKeys) {
  const Case cases[] = {
      {"typing", {"vm list"}, "vm list", 7, {"vorn> vm list"}},
      {"insert in the middle", {"vm lst", kLeft, kLeft, "i"}, "vm list", 5, {"vorn> vm list"}},
      {"left stops at the start", {"ab", kLeft, kLeft, kLeft, "x"}, "xab", 1, {"vorn> xab"}},
      {"right stops at the end", {"ab", kRight, "x"}, "abx", 3, {"vorn> abx"}},
      {"backspace", {"vm lixst", kLeft, kLeft, kBack}, "vm list", 5, {"vorn> vm list"}},
      {"backspace at the start", {"ab", kHome, kBack}, "ab", 0, {"vorn> ab"}},
      {"delete", {"vm liist", kHome, kDel, kEnd, kDel}, "m liist", 7, {"vorn> m liist"}},
      {"home and end", {"help", kHome, "x", kEnd, "y"}, "xhelpy", 6, {"vorn> xhelpy"}},
      {"ctrl-a and ctrl-e", {"help", ctrl('a'), "x", ctrl('e'), "y"}, "xhelpy", 6, {"vorn> xhelpy"}},
      {"ctrl-b and ctrl-f", {"abc", ctrl('b'), ctrl('b'), ctrl('f'), "x"}, "abxc", 3, {"vorn> abxc"}},
      {"ctrl-k kills to the end", {"vm list state=x", ctrl('a'), alt('f'), alt('f'), ctrl('k')}, "vm list", 7,
       {"vorn> vm list"}},
      {"ctrl-u kills to the start", {"vm list", kLeft, kLeft, kLeft, kLeft, ctrl('u')}, "list", 0, {"vorn> list"}},
      {"ctrl-w kills the blank-separated word", {"vm get id=a/b-c", ctrl('w')}, "vm get ", 7, {"vorn> vm get"}},
      {"ctrl-w takes blanks before the word", {"vm get   ", ctrl('w')}, "vm ", 3, {"vorn> vm"}},
      {"ctrl-y yanks the last kill", {"vm list", ctrl('w'), ctrl('a'), ctrl('y')}, "listvm ", 4, {"vorn> listvm"}},
      {"alt-b and alt-f by word", {"aa bb.cc dd", alt('b'), alt('b'), "X", ctrl('a'), alt('f'), "Y"},
       "aaY bb.Xcc dd", 3, {"vorn> aaY bb.Xcc dd"}},
      {"word stops at slashes", {"a/bc", alt('b'), "X"}, "a/Xbc", 3, {"vorn> a/Xbc"}},
      {"escape then b is alt-b", {"aa bb", kEsc, "b", "X"}, "aa Xbb", 4, {"vorn> aa Xbb"}},
      {"ctrl-left and ctrl-right", {"aa bb cc", kCtrlLeft, kCtrlLeft, "X", ctrl('a'), kCtrlRight, "Y"}, "aaY Xbb cc", 3,
       {"vorn> aaY Xbb cc"}},
      {"alt-d kills the next word", {"aa bb cc", ctrl('a'), alt('f'), alt('d')}, "aa cc", 2, {"vorn> aa cc"}},
      {"alt-backspace kills the word before", {"aa bb.cc", kAltBack}, "aa bb.", 6, {"vorn> aa bb."}},
      {"ctrl-t swaps", {"abc", kLeft, ctrl('t')}, "acb", 3, {"vorn> acb"}},
      {"ctrl-t at the end swaps the last two", {"ab", ctrl('t')}, "ba", 2, {"vorn> ba"}},
      {"ctrl-d deletes under the cursor", {"helpx", kLeft, ctrl('d')}, "help", 4, {"vorn> help"}},
      {"ctrl-d at the end of a line does nothing", {"help", ctrl('d')}, "help", 4, {"vorn> help"}},
      {"unbound control keys insert nothing", {"a", ctrl('o'), ctrl('g'), ctrl('v'), "b"}, "ab", 2, {"vorn> ab"}},
      {"altgr characters are typed", {KeyEvent{KeyEvent::Char, U'@', true, true}}, "@", 1, {"vorn> @"}},
  };
  for (const auto& c : cases) check(c);
}

// A word kill also takes the punctuation between the cursor and the word: on "id=abc-def" the
// first Alt-Backspace removes "def" and the second "abc-", leaving "id=". The same backward kill
// must answer to Ctrl-Backspace and to character 8 with Alt, which some terminals send for it.
TEST(EditCore, WordsAreLettersAndDigits) {
  // Alt-B from the end of id=abc-def stops before def, abc, then id; Ctrl-W still takes the
  // whole run of non-blanks.
  const Case cases[] = {
      {"alt-backspace takes the last word", {"vm get id=abc-def", kAltBack}, "vm get id=abc-", 14,
       {"vorn> vm get id=abc-"}},
      {"alt-backspace twice", {"id=abc-def", kAltBack, kAltBack}, "id=", 3, {"vorn> id="}},
      {"alt-backspace where backspace sends ctrl-h", {"id=abc-def", KeyEvent{KeyEvent::Char, 8, true, true}},
       "id=abc-", 7, {"vorn> id=abc-"}},
      {"ctrl-backspace", {"id=abc-def", KeyEvent::Special(KeyEvent::Backspace, true)}, "id=abc-", 7,
       {"vorn> id=abc-"}},
      {"alt-b once", {"id=abc-def", alt('b'), "X"}, "id=abc-Xdef", 8, {"vorn> id=abc-Xdef"}},
      {"alt-b twice", {"id=abc-def", alt('b'), alt('b'), "X"}, "id=Xabc-def", 4, {"vorn> id=Xabc-def"}},
      {"alt-b three times", {"id=abc-def", alt('b'), alt('b'), alt('b'), "X"}, "Xid=abc-def", 1,
       {"vorn> Xid=abc-def"}},
      {"ctrl-left twice", {"id=abc-def", kCtrlLeft, kCtrlLeft, "X"}, "id=Xabc-def", 4, {"vorn> id=Xabc-def"}},
      {"alt-f to the end of each word", {"id=abc-def", ctrl('a'), alt('f'), "X", alt('f'), "Y"}, "idX=abcY-def", 8,
       {"vorn> idX=abcY-def"}},
      {"ctrl-right", {"id=abc-def", kHome, kCtrlRight, kCtrlRight, "X"}, "id=abcX-def", 7, {"vorn> id=abcX-def"}},
      {"alt-d from the start", {"id=abc-def", ctrl('a'), alt('d'), alt('d')}, "-def", 0, {"vorn> -def"}},
      {"ctrl-delete", {"id=abc-def", kHome, KeyEvent::Special(KeyEvent::Delete, true)}, "=abc-def", 0,
       {"vorn> =abc-def"}},
      {"ctrl-w takes the blank-separated word", {"vm get id=abc-def", ctrl('w')}, "vm get ", 7, {"vorn> vm get"}},
      {"letters beyond ASCII", {"name=caf\u00e9-\u00fc", kAltBack, kAltBack}, "name=", 5, {"vorn> name="}},
      {"marks and wide characters hold together", {"x=\u65e5\u672c e\u0301t\u00e9", alt('b'), alt('b'), "X"},
       "x=X\u65e5\u672c e\u0301t\u00e9", 3, {"vorn> x=X\u65e5\u672c e\u0301t\u00e9"}},
      {"blanks beyond ASCII part words", {"ab\u3000cd", alt('b'), "X"}, "ab\u3000Xcd", 6, {"vorn> ab\u3000Xcd"}},
  };
  // The cursors expected are byte offsets: behind "ab", the three bytes of U+3000 and the typed
  // "X" it is 6, though fewer columns are filled.
  for (const auto& c : cases) check(c);
}

// Kills in a row join into one entry, on the side they came from. After Alt-B on "hello world",
// Ctrl-K takes "world" and Ctrl-U then puts "hello " in front of it, so the yank gives the words
// in their old order. Two forward kills instead append: "aa", then " bb".
TEST(EditCore, KillRing) {
  // Typing between two kills also parts them, so the scripts build separate entries with words in
  // between. In the last row the ten kills are w0 to w9; Ctrl-Y yanks w9 and seven Alt-Y step back
  // to w2, the eighth newest.
  const Case cases[] = {
      {"kills in a row are yanked together", {"vm get id=1", ctrl('w'), ctrl('w'), ctrl('y')}, "vm get id=1", 11,
       {"vorn> vm get id=1"}},
      {"forward kills append", {"aa bb cc", ctrl('a'), alt('d'), alt('d'), ctrl('e'), ctrl('y')}, " ccaa bb", 8,
       {"vorn>  ccaa bb"}},
      {"a backward kill goes before a forward one", {"hello world", alt('b'), ctrl('k'), ctrl('u'), ctrl('y')},
       "hello world", 11, {"vorn> hello world"}},
      {"a move between kills parts them", {"aa bb", ctrl('w'), kLeft, kRight, ctrl('w'), ctrl('y')}, "aa ", 3,
       {"vorn> aa"}},
      {"an empty kill between two keeps them together",
       {"aa bb", alt('b'), ctrl('k'), ctrl('k'), ctrl('w'), ctrl('y')}, "aa bb", 5, {"vorn> aa bb"}},
      {"nothing killed, nothing yanked", {"x", ctrl('y')}, "x", 1, {"vorn> x"}},
      {"alt-y after ctrl-y takes the kill before",
       {"one", ctrl('w'), "two", ctrl('w'), "three", ctrl('w'), ctrl('y'), alt('y')}, "two", 3, {"vorn> two"}},
      {"alt-y goes round", {"one", ctrl('w'), "two", ctrl('w'), "three", ctrl('w'), ctrl('y'), alt('y'), alt('y'),
                            alt('y')},
       "three", 5, {"vorn> three"}},
      {"alt-y inside the line", {"one", ctrl('w'), "two", ctrl('w'), "<>", kLeft, ctrl('y'), alt('y')}, "<one>", 4,
       {"vorn> <one>"}},
      {"alt-y not after a yank does nothing", {"one", ctrl('w'), "two", ctrl('w'), "x", alt('y')}, "x", 1,
       {"vorn> x"}},
      {"ctrl-y then yanks the kill alt-y reached",
       {"one", ctrl('w'), "two", ctrl('w'), "three", ctrl('w'), ctrl('y'), alt('y'), " ", ctrl('y')}, "two two", 7,
       {"vorn> two two"}},
      {"the ring keeps the newest eight",
       {"w0", ctrl('w'), "w1", ctrl('w'), "w2", ctrl('w'), "w3", ctrl('w'), "w4", ctrl('w'), "w5", ctrl('w'), "w6",
        ctrl('w'), "w7", ctrl('w'), "w8", ctrl('w'), "w9", ctrl('w'), ctrl('y'), alt('y'), alt('y'), alt('y'),
        alt('y'), alt('y'), alt('y'), alt('y')},
       "w2", 2, {"vorn> w2"}},
  };
  for (const auto& c : cases) check(c);

  // The ring outlives the line, as in readline.
  Player player;
  player.Begin();
  // Ctrl-W puts "list" in the ring and leaves "vm "; Ctrl-C then drops the line but not the kill.
  // The same player must go on, since the ring belongs to its editor.
  player.Run({"vm list", ctrl('w'), ctrl('c')});
  player.Begin();
  // Only "vm " is typed here; "list" can come from nowhere but the kill of the line before.
  EXPECT_EQ(player.Run({"vm ", ctrl('y')}).line, "vm list");
}

// Characters typed in a row make one step; each deletion, a completion or a yank with its Alt-Y
// makes one of its own. A cursor move adds no step but ends the run: "ac", Left, "b", undo gives
// "ac" with the cursor back at 1. Without such an end the undo would empty the line.
TEST(EditCore, Undo) {
  // The oldest entry stands first, so Up begins at the back with "second entry".
  const std::deque<std::string> history = {"first entry", "second entry"};
  // Steps belong to the line they were made on. A fetched entry starts with none, so extra undos
  // stop at its stored text and do not bring back "typed". The typed line keeps its own while an
  // entry is shown: after Up and Down, two undos still take back "cd" and then the Ctrl-W.
  const Case cases[] = {
      {"a run of typed characters is one step", {"vm list", kUndo}, "", 0, {"vorn>"}},
      {"step by step", {"vm list", kAltBack, "get", kUndo}, "vm ", 3, {"vorn> vm"}},
      {"two steps", {"vm list", kAltBack, "get", kUndo, kUndo}, "vm list", 7, {"vorn> vm list"}},
      {"back to the empty line and no further", {"vm list", kAltBack, "get", kUndo, kUndo, kUndo, kUndo}, "", 0,
       {"vorn>"}},
      {"the cursor goes back too", {"abc", kHome, ctrl('k'), kUndo}, "abc", 0, {"vorn> abc"}},
      {"typing after a move is a new step", {"ac", kLeft, "b", kUndo}, "ac", 1, {"vorn> ac"}},
      {"each backspace is a step", {"abc", kBack, kBack, kUndo}, "ab", 2, {"vorn> ab"}},
      {"ctrl-x ctrl-u", {"ab cd", kLeft, ctrl('x'), ctrl('u')}, "", 0, {"vorn>"}},
      {"ctrl-x then another key acts as alone", {"ab", ctrl('x'), "c", ctrl('x'), kLeft, "d"}, "abdc", 3,
       {"vorn> abdc"}},
      {"a completion is one step", {"vm li", kTab, "state=x", kUndo}, "vm list ", 8, {"vorn> vm list"}},
      {"before the completion", {"vm li", kTab, "state=x", kUndo, kUndo}, "vm li", 5, {"vorn> vm li"}},
      {"a yank and its alt-y are one step", {"one", ctrl('w'), "two", ctrl('w'), ctrl('y'), alt('y'), kUndo}, "", 0,
       {"vorn>"}},
      {"case and transposition", {"ab cd", ctrl('a'), alt('u'), ctrl('t'), kUndo}, "AB cd", 2, {"vorn> AB cd"}},
      {"an entry fetched is where undo stops", {"typed", kUp, "X", kBack, kBack, kUndo, kUndo, kUndo},
       "second entry", 12, {"vorn> second entry"}, Outcome::Editing, 80, history},
      {"the line being typed keeps its steps", {"ab", ctrl('w'), "cd", kUp, kDown, kUndo, kUndo}, "ab", 2,
       {"vorn> ab"}, Outcome::Editing, 80, history},
      {"an entry found by the search is fetched too", {"who", ctrl('r'), "first", kEnd, "!", kUndo, kUndo},
       "first entry", 11, {"vorn> first entry"}, Outcome::Editing, 80, history},
  };
  // Rows with more undos than steps also check that the surplus does no harm.
  for (const auto& c : cases) check(c);

  // A new line starts with nothing to undo.
  Player player;
  player.Begin();
  player.Run({"help", kEnter});
  player.Begin();
  // Were the steps kept over Begin, this would bring back "help" or a part of it.
  EXPECT_EQ(player.Run({kUndo}).line, "");
}

// Repeating Alt-. replaces the word it inserted and does not add another; any number of repeats is
// undone as one step. Another key ends the run, and the next Alt-. starts from the newest line
// again.
TEST(EditCore, LastWordOfAnEarlierLine) {
  // Oldest first. The newest entry tests the splitting in two ways: the blank inside the quotes
  // does not part the word, and the blanks after it do not count as an empty last word.
  const std::deque<std::string> history = {"vm get id=a1", "vm stop id=b2 force=yes",
                                           "ticket create subject=\"Server down\"  "};
  // The quoted word is 21 bytes, so behind "x " the cursor is at 23. With an entry on display the
  // search starts one line older: two Ups show the "vm stop" line, and Alt-. then takes "id=a1"
  // from the line before it.
  const Case cases[] = {
      {"the last word of the line before, quotes kept", {"x ", alt('.')}, "x subject=\"Server down\"", 23,
       {"vorn> x subject=\"Server down\""}, Outcome::Editing, 80, history},
      {"again at once: the line before that instead", {"x ", alt('.'), alt('.')}, "x force=yes", 11,
       {"vorn> x force=yes"}, Outcome::Editing, 80, history},
      {"and so on", {"x ", alt('.'), alt('.'), alt('.')}, "x id=a1", 7, {"vorn> x id=a1"}, Outcome::Editing, 80,
       history},
      {"the oldest stays", {"x ", alt('.'), alt('.'), alt('.'), alt('.')}, "x id=a1", 7, {"vorn> x id=a1"},
       Outcome::Editing, 80, history},
      {"undone at once", {"x ", alt('.'), alt('.'), alt('.'), alt('.'), kUndo}, "x ", 2, {"vorn> x"},
       Outcome::Editing, 80, history},
      {"escape and dot", {kEsc, ".", kEsc, "."}, "force=yes", 9, {"vorn> force=yes"}, Outcome::Editing, 80, history},
      {"after another key, the newest again", {alt('.'), alt('.'), " ", alt('.')},
       "force=yes subject=\"Server down\"", 31, {"vorn> force=yes subject=\"Server down\""}, Outcome::Editing, 80,
       history},
      {"from the entry shown", {kUp, kUp, " ", alt('.')}, "vm stop id=b2 force=yes id=a1", 29,
       {"vorn> vm stop id=b2 force=yes id=a1"}, Outcome::Editing, 80, history},
      {"inside the line", {"vm  a", kLeft, kLeft, alt('.')}, "vm subject=\"Server down\" a", 24,
       {"vorn> vm subject=\"Server down\" a"}, Outcome::Editing, 80, history},
      {"no history", {"x", alt('.')}, "x", 1, {"vorn> x"}},
  };
  for (const auto& c : cases) check(c);
}

// Case changes run from the cursor to the end of the word and leave the cursor there, so repeating
// the key goes on to the next word. Alt-C raises the first character it meets, even inside a word:
// "hello" with the cursor at 2 becomes "heLlo". A leading digit uses up that place, hence "3rd".
TEST(EditCore, CaseAndTransposition) {
  // Swapping moves the cursor past the pair, so a repeat carries the same letter on: "abcd" with
  // the cursor at 1 becomes "bacd" at 2, then "bcad" at 3. At the end of the line the last two are
  // swapped instead. Clusters are swapped whole, which keeps an accent on its letter.
  const Case cases[] = {
      {"alt-u from the start", {"abc def", ctrl('a'), alt('u')}, "ABC def", 3, {"vorn> ABC def"}},
      {"alt-u twice", {"abc def", ctrl('a'), alt('u'), alt('u')}, "ABC DEF", 7, {"vorn> ABC DEF"}},
      {"alt-u stops at punctuation", {"id=abc-def", ctrl('a'), alt('u'), alt('u')}, "ID=ABC-def", 6,
       {"vorn> ID=ABC-def"}},
      {"alt-u from inside a word", {"abcdef", kLeft, kLeft, kLeft, alt('u')}, "abcDEF", 6, {"vorn> abcDEF"}},
      {"alt-l", {"ABC DEF", ctrl('a'), alt('l')}, "abc DEF", 3, {"vorn> abc DEF"}},
      {"alt-c", {"hELLO wORLD", ctrl('a'), alt('c'), alt('c')}, "Hello World", 11, {"vorn> Hello World"}},
      {"alt-c from inside a word", {"hello", kLeft, kLeft, kLeft, alt('c')}, "heLlo", 5, {"vorn> heLlo"}},
      {"alt-c after a digit", {"3RD", ctrl('a'), alt('c')}, "3rd", 3, {"vorn> 3rd"}},
      {"at the end nothing changes", {"abc", alt('u')}, "abc", 3, {"vorn> abc"}},
      {"latin, cyrillic and greek letters; others stay",
       {"caf\u00e9 \u0444\u0438\u043b\u044c\u043c \u03c3\u03bf\u03c6\u03b9\u03b1 \u65e5x", ctrl('a'), alt('u'),
        alt('c'), alt('u'), alt('u')},
       "CAF\u00c9 \u0424\u0438\u043b\u044c\u043c \u03a3\u039f\u03a6\u0399\u0391 \u65e5X", 32,
       {"vorn> CAF\u00c9 \u0424\u0438\u043b\u044c\u043c \u03a3\u039f\u03a6\u0399\u0391 \u65e5X"}},
      {"alt-l beyond ASCII", {"\u00c9T\u00c9", ctrl('a'), alt('l')}, "\u00e9t\u00e9", 5, {"vorn> \u00e9t\u00e9"}},
      {"ctrl-t at the start does nothing", {"ab", kHome, ctrl('t')}, "ab", 0, {"vorn> ab"}},
      {"ctrl-t on one character does nothing", {"a", ctrl('t')}, "a", 1, {"vorn> a"}},
      {"ctrl-t keeps a mark with its letter", {"ae\u0301", ctrl('t')}, "e\u0301a", 4, {"vorn> e\u0301a"}},
      {"ctrl-t moves on", {"abcd", kHome, kRight, ctrl('t'), ctrl('t')}, "bcad", 3, {"vorn> bcad"}},
      {"alt-t at the end swaps the last two words", {"vm get id", alt('t')}, "vm id get", 9, {"vorn> vm id get"}},
      {"alt-t around the cursor", {"aa bb cc", ctrl('a'), alt('f'), alt('t')}, "bb aa cc", 5, {"vorn> bb aa cc"}},
      {"alt-t over punctuation", {"id=abc-def", alt('t')}, "id=def-abc", 10, {"vorn> id=def-abc"}},
      {"alt-t after trailing blanks", {"aa bb  ", alt('t')}, "bb aa  ", 5, {"vorn> bb aa"}},
      {"alt-t with one word does nothing", {"one", alt('t')}, "one", 3, {"vorn> one"}},
      {"alt-t at the start does nothing", {"aa bb", ctrl('a'), alt('t')}, "aa bb", 0, {"vorn> aa bb"}},
  };
  // The letters are counted in bytes here as well: the cursor at 32 is the end of a line with
  // two-byte Latin, Cyrillic and Greek letters and one character of three bytes.
  for (const auto& c : cases) check(c);
}

// The cursor expected is the place in the line when the key came, not where the terminal's cursor
// went: Enter after two Lefts still reports 5 for "vm list". Ctrl-D ends the input only on an
// empty line; on "help" it deletes under the cursor or does nothing.
TEST(EditCore, HowALineEnds) {
  const Case cases[] = {
      {"enter", {"vm list", kLeft, kLeft, kEnter}, "vm list", 5, {"vorn> vm list"}, Outcome::Line},
      {"ctrl-m and ctrl-j", {"a", ctrl('m')}, "a", 1, {"vorn> a"}, Outcome::Line},
      {"ctrl-c shows the whole line and the mark", {"help me", kLeft, kLeft, ctrl('c')}, "help me", 5,
       {"vorn> help me^C"}, Outcome::Interrupt},
      {"ctrl-c on an empty line", {ctrl('c')}, "", 0, {"vorn> ^C"}, Outcome::Interrupt},
      {"ctrl-d on an empty line", {ctrl('d')}, "", 0, {"vorn> exit"}, Outcome::EndOfInput},
      {"ctrl-d after the line was emptied", {"x", kBack, ctrl('d')}, "", 0, {"vorn> exit"}, Outcome::EndOfInput},
  };
  for (const auto& c : cases) check(c);

  // After each, the cursor waits at the start of the row below.
  Player player;
  // The check above compares no terminal position once a line has ended, so the row and the column
  // are looked at here.
  player.Begin();
  Result r = player.Run({"help", ctrl('c')});
  EXPECT_EQ(r.row, 1u);
  EXPECT_EQ(r.col, 0u);
  player.Begin();
  r = player.Run({"whoami", kEnter});
  // The two prompts stand on neighbouring rows: the first line moved the cursor down once, and the
  // second Begin drew where it stood. A further line break from either would leave an empty row
  // between them.
  EXPECT_EQ(r.screen, (Rows{"vorn> help^C", "vorn> whoami"}));
  EXPECT_EQ(r.row, 2u);
  EXPECT_EQ(r.col, 0u);
}

// Entries are shown as copies. A changed one goes back to its stored text once left, while the
// typed line is kept and returns after the newest entry, with the cursor at its end: it was at 2
// in "abc" before Up and is 3 after.
TEST(EditCore, HistoryKeys) {
  // In the order they were entered, so index 0 is the oldest and Up walks from the back.
  const std::deque<std::string> history = {"first entry", "second entry"};
  const Case cases[] = {
      {"up shows the newest", {kUp}, "second entry", 12, {"vorn> second entry"}, Outcome::Editing, 80, history},
      {"up twice, down once", {kUp, kUp, kDown}, "second entry", 12, {"vorn> second entry"}, Outcome::Editing, 80,
       history},
      {"up stops at the oldest", {kUp, kUp, kUp, "!"}, "first entry!", 12, {"vorn> first entry!"}, Outcome::Editing,
       80, history},
      {"down gives back the line being typed", {"abc", kLeft, kUp, kUp, kDown, kDown}, "abc", 3, {"vorn> abc"},
       Outcome::Editing, 80, history},
      {"a changed entry is not kept", {"abc", kUp, kBack, kUp, kDown, kDown}, "abc", 3, {"vorn> abc"},
       Outcome::Editing, 80, history},
      {"down on the typed line does nothing", {"abc", kDown}, "abc", 3, {"vorn> abc"}, Outcome::Editing, 80, history},
      {"ctrl-p and ctrl-n", {ctrl('p'), ctrl('p'), ctrl('n')}, "second entry", 12, {"vorn> second entry"},
       Outcome::Editing, 80, history},
      {"no history", {"x", kUp}, "x", 1, {"vorn> x"}},
      {"a shorter entry clears the rest", {"a much longer line", kUp}, "second entry", 12, {"vorn> second entry"},
       Outcome::Editing, 80, history},
  };
  // The case of the shorter entry depends on the clearing: without it the tail of "a much longer
  // line" would stay behind "second entry".
  for (const auto& c : cases) check(c);
}

TEST(EditCore, HistoryGrowsBetweenLines) {
  Player player;
  player.Begin();
  EXPECT_EQ(player.Run({"help", kEnter}).outcome, Outcome::Line);
  // The caller, not the editor, stores the finished line. The editor reads the same deque, so an
  // entry pushed before the next Begin is the first one Up finds.
  player.History().push_back("help");
  player.Begin();
  Result r = player.Run({kUp});
  EXPECT_EQ(r.line, "help");
}

// One candidate is inserted with what must follow it, a blank after a command or "=" after a
// parameter. Several are inserted up to where they differ: "lo" becomes "log". Only when a Tab can
// add nothing are they listed, and the line is drawn again below.
TEST(EditCore, TabCompletion) {
  // The listing's columns are as wide as the longest entry plus two. For the parameters of "vm
  // list" that is 9 + 2 = 11, so 24 columns hold two to a row (11 + 9 = 20) but not three (31).
  // Inside a line, only the text before the cursor is completed, and the rest stays behind what is
  // inserted.
  const Case cases[] = {
      {"one command", {"vm li", kTab}, "vm list ", 8, {"vorn> vm list"}},
      {"a parameter", {"vm get ", kTab}, "vm get id=", 10, {"vorn> vm get id="}},
      {"inside the line, from the text before the cursor", {"set o x", kLeft, kLeft, kTab}, "set output= x", 11,
       {"vorn> set output= x"}},
      {"leading blanks stay", {"   vm l", kTab}, "   vm list ", 11, {"vorn>    vm list"}},
      {"case matters", {"VM", kTab}, "VM", 2, {"vorn> VM"}},
      {"a parameter after another", {"vm list state=x pa", kTab}, "vm list state=x page=", 21,
       {"vorn> vm list state=x page="}},
      {"a common beginning", {"lo", kTab}, "log", 3, {"vorn> log"}},
      {"candidates listed below, then the line again", {"log", kTab}, "log", 3,
       {"vorn> log", "login   logout", "vorn> log"}},
      {"the listing fits the width", {"vm list ", kTab}, "vm list ", 8,
       {"vorn> vm list", "state=     search=", "page=      per_page=", "vorn> vm list"}, Outcome::Editing, 24},
      {"ctrl-i is tab", {"vm li", ctrl('i')}, "vm list ", 8, {"vorn> vm list"}},
  };
  for (const auto& c : cases) check(c);
}

TEST(EditCore, ALongListingAsksFirst) {
  // Thirty candidates with notes, one a row: on a screen of ten rows they cannot be seen at
  // once, so Tab asks as readline does. The answer is not echoed; the line comes back as it was.
  EditorSettings many;
  many.Complete = [](std::string_view text, RequestMonitor*) {
    Completion c;
    // Nothing is inserted here, as no common text is set; the candidates are only listed. For any
    // other text the answer is empty, so Tab does nothing.
    if (!text.ends_with("id=")) return c;
    for (int i = 1; i <= 30; ++i) {
      // Padding to two digits gives the names one width, so the notes line up without further
      // padding in the rows expected below.
      std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      c.Listing.push_back("vm-" + n + " ");
      c.Notes.push_back("web-" + n);
    }
    return c;
  };
  const std::string ask = "Display all 30 possibilities? (y or n)";
  Rows shown;  // the last ten rows once all are listed
  // Nine candidates, 22 to 30, and the line itself fill the ten rows; the rest has scrolled off
  // the top.
  for (int i = 22; i <= 30; ++i) shown.push_back("vm-" + std::to_string(i) + "  web-" + std::to_string(i));
  shown.push_back("vorn> get id=");
  Rows all;  // the line's first drawing has scrolled away
  // The full picture for a screen of 31 rows: thirty candidates and the line.
  for (int i = 1; i <= 30; ++i) {
    std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    all.push_back("vm-" + n + "  web-" + n);
  }
  all.push_back("vorn> get id=");
  // The question stays on the screen when it is declined, and the line is drawn on the row below
  // it.
  const Rows declined = {"vorn> get id=", ask, "vorn> get id="};
  // Built as typed text, because a blank is a character and not a special key; as an answer it
  // means yes.
  const KeyEvent kSpace = KeyEvent::Text(U' ');
  const Case cases[] = {
      {"the question", {"get id=", kTab}, "get id=", 7, {"vorn> get id=", ask}, Outcome::Editing, 80, {}, 10},
      {"y shows them", {"get id=", kTab, "y"}, "get id=", 7, shown, Outcome::Editing, 80, {}, 10},
      {"Y shows them", {"get id=", kTab, "Y"}, "get id=", 7, shown, Outcome::Editing, 80, {}, 10},
      {"space shows them", {"get id=", kTab, kSpace}, "get id=", 7, shown, Outcome::Editing, 80, {}, 10},
      {"n declines", {"get id=", kTab, "n"}, "get id=", 7, declined, Outcome::Editing, 80, {}, 10},
      {"N declines", {"get id=", kTab, "N"}, "get id=", 7, declined, Outcome::Editing, 80, {}, 10},
      {"backspace declines and deletes nothing", {"get id=", kTab, kBack}, "get id=", 7, declined, Outcome::Editing,
       80, {}, 10},
      {"ctrl-c declines and keeps the line", {"get id=", kTab, ctrl('c')}, "get id=", 7, declined, Outcome::Editing,
       80, {}, 10},
      {"any other key declines and is not typed", {"get id=", kTab, "q"}, "get id=", 7, declined, Outcome::Editing,
       80, {}, 10},
      {"enter declines and does not end the line", {"get id=", kTab, kEnter}, "get id=", 7, declined,
       Outcome::Editing, 80, {}, 10},
      {"after the answer keys act again", {"get id=", kTab, "n", "x", kBack, "1"}, "get id=1", 8,
       {"vorn> get id=", ask, "vorn> get id=1"}, Outcome::Editing, 80, {}, 10},
      {"a screen that holds them and the line asks nothing", {"get id=", kTab}, "get id=", 7, all, Outcome::Editing,
       80, {}, 31},
      {"one row fewer asks", {"get id=", kTab}, "get id=", 7, {"vorn> get id=", ask}, Outcome::Editing, 80, {}, 30},
  };
  // The last two rows pin the limit: thirty candidates and one row for the line need 31 rows, so
  // 31 asks nothing and 30 asks. The check skips the cursor's place while the question is open, as
  // the cursor then stands behind the question.
  for (const auto& c : cases) check(c, many);
}

// While the search runs, Line() and Cursor() still give the line typed before it, so most cases
// expect "" and 0 although an entry is on the screen. The entry becomes the line only when a key
// accepts it; Ctrl-G and Ctrl-C bring back the old line and its cursor.
TEST(EditCore, HistorySearch) {
  // Two entries differ only in case at their start. "vm l" finds the upper-case one first, as it
  // is newer, and the lower-case one with the next Ctrl-R. Ctrl-S with "vm" starts from the other
  // end and finds the oldest.
  const std::deque<std::string> history = {"vm list", "VM LIST state=Running", "help", "vm get id=1"};
  const Case cases[] = {
      {"ctrl-r shows the prompt of the search", {"who", ctrl('r')}, "who", 3, {"(reverse-i-search)`': who"},
       Outcome::Editing, 80, history},
      {"the newest match in any case", {ctrl('r'), "vm l"}, "", 0, {"(reverse-i-search)`vm l': VM LIST state=Running"},
       Outcome::Editing, 80, history},
      {"enter runs the match", {ctrl('r'), "vm l", kEnter}, "VM LIST state=Running", 21,
       {"vorn> VM LIST state=Running"}, Outcome::Line, 80, history},
      {"ctrl-r again goes to an older match", {ctrl('r'), "vm l", ctrl('r')}, "", 0,
       {"(reverse-i-search)`vm l': vm list"}, Outcome::Editing, 80, history},
      {"no older match: failed, the entry stays", {ctrl('r'), "vm l", ctrl('r'), ctrl('r')}, "", 0,
       {"(failed reverse-i-search)`vm l': vm list"}, Outcome::Editing, 80, history},
      {"ctrl-s searches forward", {ctrl('r'), "vm l", ctrl('r'), ctrl('s')}, "", 0,
       {"(i-search)`vm l': VM LIST state=Running"}, Outcome::Editing, 80, history},
      {"ctrl-s from the start", {ctrl('s'), "vm"}, "", 0, {"(i-search)`vm': vm list"}, Outcome::Editing, 80, history},
      {"backspace edits the pattern", {ctrl('r'), "vm g", kBack, kBack}, "", 0,
       {"(reverse-i-search)`vm': vm get id=1"}, Outcome::Editing, 80, history},
      {"no match", {ctrl('r'), "zz"}, "", 0, {"(failed reverse-i-search)`zz':"}, Outcome::Editing, 80, history},
      {"ctrl-g gives the line back", {"who", kLeft, ctrl('r'), "help", ctrl('g')}, "who", 2, {"vorn> who"},
       Outcome::Editing, 80, history},
      {"ctrl-c cancels the search, not the line", {"who", ctrl('r'), "help", ctrl('c'), "ami"}, "whoami", 6,
       {"vorn> whoami"}, Outcome::Editing, 80, history},
      {"another key takes the match and acts", {ctrl('r'), "help", ctrl('a'), "x"}, "xhelp", 1, {"vorn> xhelp"},
       Outcome::Editing, 80, history},
      {"an arrow takes the match and moves", {ctrl('r'), "id=", kLeft, kLeft, "x"}, "vm get idx=1", 10,
       {"vorn> vm get idx=1"}, Outcome::Editing, 80, history},
      {"accepting without a match keeps the line", {"who", ctrl('r'), "zz", kEnd, "ami"}, "whoami", 6,
       {"vorn> whoami"}, Outcome::Editing, 80, history},
      {"non-ASCII letters match exactly", {ctrl('r'), "\u00e9"}, "", 0, {"(failed reverse-i-search)`\u00e9':"},
       Outcome::Editing, 80, {"caf\u00c9"}},
  };
  // An accepting key also does its own work. After "id=" the match is taken with the cursor at its
  // end, 11; two Lefts go to 9, and the "x" gives "vm get idx=1" with the cursor at 10.
  for (const auto& c : cases) check(c);

  EditorSettings exact;
  // The same keys as in the any-case row above, which found "VM LIST state=Running"; matched
  // exactly, that entry is passed over and the older "vm list" is found.
  exact.FoldSearchCase = false;
  check({"case-sensitive when asked", {ctrl('r'), "vm l"}, "", 0, {"(reverse-i-search)`vm l': vm list"},
         Outcome::Editing, 80, history},
        exact);
}

// Moves and deletions go by cluster while the cursor counts bytes. The joined family is 18 bytes,
// so "a", the family and a typed "x" put the cursor at 20 after only two Rights. Taking one code
// point at a time would leave half a flag or a joiner with nothing to join.
TEST(EditCore, CharacterWidths) {
  const Case cases[] = {
      {"wide characters take two columns", {"\u4f60\u597d", kLeft, "x"}, "\u4f60x\u597d", 4,
       {"vorn> \u4f60x\u597d"}},
      {"emoji", {"\U0001F600a", kLeft, kLeft, "x"}, "x\U0001F600a", 1, {"vorn> x\U0001F600a"}},
      {"a combining mark moves with its letter", {"e\u0301t", kLeft, kLeft, "x"}, "xe\u0301t", 1,
       {"vorn> xe\u0301t"}},
      {"backspace takes the letter and its mark", {"ae\u0301", kBack}, "a", 1, {"vorn> a"}},
      {"left steps over a joined emoji", {"a\U0001F468\u200D\U0001F469\u200D\U0001F467b", kLeft, kLeft, "x"},
       "ax\U0001F468\u200D\U0001F469\u200D\U0001F467b", 2, {"vorn> ax\U0001F468\u200D\U0001F469\u200D\U0001F467b"}},
      {"right steps over a joined emoji", {"a\U0001F468\u200D\U0001F469\u200D\U0001F467b", kHome, kRight, kRight, "x"},
       "a\U0001F468\u200D\U0001F469\u200D\U0001F467xb", 20, {"vorn> a\U0001F468\u200D\U0001F469\u200D\U0001F467xb"}},
      {"backspace takes a joined emoji whole", {"a\U0001F468\u200D\U0001F469\u200D\U0001F467", kBack}, "a", 1,
       {"vorn> a"}},
      {"delete takes a flag whole", {"\U0001F1EF\U0001F1F5x", kHome, kDel}, "x", 0, {"vorn> x"}},
      {"right steps over one flag of two", {"\U0001F1EF\U0001F1F5\U0001F1FA\U0001F1F8", kHome, kRight, "x"},
       "\U0001F1EF\U0001F1F5x\U0001F1FA\U0001F1F8", 9, {"vorn> \U0001F1EF\U0001F1F5x\U0001F1FA\U0001F1F8"}},
      {"an emoji with its selector is one step", {"\u2764\uFE0Fa", kLeft, kLeft, "x"}, "x\u2764\uFE0Fa", 1,
       {"vorn> x\u2764\uFE0Fa"}},
      {"control characters from history show as caret pairs", {kUp}, "a\x1b[2Jb\x01", 7, {"vorn> a^[[2Jb^A"},
       Outcome::Editing, 80, {"a\x1b[2Jb\x01"}},
      {"bytes that are not UTF-8 come back unchanged", {kUp, kEnter}, "a\xff\xc3z", 4, {"vorn> a\uFFFD\uFFFDz"},
       Outcome::Line, 80, {"a\xff\xc3z"}},
  };
  // The last rows tell the line from its drawing. An escape byte from the history is drawn as
  // "^[", so the terminal does not obey the sequence it begins, and invalid bytes are drawn as
  // U+FFFD; Line() returns the stored bytes in both cases.
  for (const auto& c : cases) check(c);
}

TEST(EditCore, PromptColoursTakeNoRoom) {
  // At 12 columns "vorn:work> " leaves one column on the first row.
  Player player(12);
  // Five colour sequences, each closed by a reset, around 11 visible columns. If their bytes were
  // counted as columns, the editor would expect the line to wrap long before the terminal wraps
  // it, and would place the cursor wrongly.
  player.Begin("\033[36mvorn\033[0m\033[2m:\033[0m\033[33mwork\033[0m\033[36m> \033[0m");
  Result r = player.Run({"abc"});
  EXPECT_EQ(r.screen, (Rows{"vorn:work> a", "bc"}));
  EXPECT_EQ(r.row, 1u);
  EXPECT_EQ(r.col, 2u);
}

// At 20 columns the prompt leaves 14 on the first row, so 39 characters fill rows of 14, 20 and 5.
// The blank after "create" is the 14th and does not show at the row's end; in the next case the
// typed "X" pushes it to the start of the second row.
TEST(EditCore, LongLinesWrap) {
  // The scripts pass c_str() because Keys is made from a C string and has no constructor for
  // std::string.
  const std::string line40 = "ticket create subject=abcdefghijklmnopq";  // 39 characters
  const Case cases[] = {
      {"wraps at the width", {line40.c_str()}, line40, 39, {"vorn> ticket create", "subject=abcdefghijkl", "mnopq"},
       Outcome::Editing, 20},
      {"edits on an upper row", {line40.c_str(), kHome, "X"}, "X" + line40, 1,
       {"vorn> Xticket create", " subject=abcdefghijk", "lmnopq"}, Outcome::Editing, 20},
      {"deleting pulls the rows up", {line40.c_str(), kHome, ctrl('k')}, "", 0, {"vorn>"}, Outcome::Editing, 20},
      {"a row filled exactly", {"abcdefghijklmn"}, "abcdefghijklmn", 14, {"vorn> abcdefghijklmn"}, Outcome::Editing,
       20},
      {"one more character starts a row", {"abcdefghijklmn", "o"}, "abcdefghijklmno", 15,
       {"vorn> abcdefghijklmn", "o"}, Outcome::Editing, 20},
      {"a wide character that does not fit goes to the next row", {"abcdefghijklm\u4f60"}, "abcdefghijklm\u4f60", 16,
       {"vorn> abcdefghijklm", "\u4f60"}, Outcome::Editing, 20},
      {"a joined emoji takes two columns", {"abcdefghijkl\U0001F468\u200D\U0001F469\u200D\U0001F467"},
       "abcdefghijkl\U0001F468\u200D\U0001F469\u200D\U0001F467", 30,
       {"vorn> abcdefghijkl\U0001F468\u200D\U0001F469\u200D\U0001F467"}, Outcome::Editing, 20},
      {"and wraps whole", {"abcdefghijklm\U0001F468\u200D\U0001F469\u200D\U0001F467", kLeft, "x"},
       "abcdefghijklmx\U0001F468\u200D\U0001F469\u200D\U0001F467", 14,
       {"vorn> abcdefghijklmx", "\U0001F468\u200D\U0001F469\u200D\U0001F467"}, Outcome::Editing, 20},
      {"ctrl-c after a long line", {line40.c_str(), kHome, ctrl('c')}, line40, 0,
       {"vorn> ticket create", "subject=abcdefghijkl", "mnopq^C"}, Outcome::Interrupt, 20},
      {"ctrl-c after a row filled exactly", {"abcdefghijklmn", kLeft, ctrl('c')}, "abcdefghijklmn", 13,
       {"vorn> abcdefghijklmn", "^C"}, Outcome::Interrupt, 20},
      {"enter after a row filled exactly", {"abcdefghijklmn", kEnter}, "abcdefghijklmn", 14,
       {"vorn> abcdefghijklmn"}, Outcome::Line, 20},
      {"a search from a long line, cancelled", {line40.c_str(), kLeft, kLeft, ctrl('r'), "he", ctrl('g')}, line40, 37,
       {"vorn> ticket create", "subject=abcdefghijkl", "mnopq"}, Outcome::Editing, 20, {"help"}},
      {"a long search text wraps", {ctrl('r'), "he"}, "", 0, {"(reverse-i-search)`h", "e': help"},
       Outcome::Editing, 20, {"help"}},
      {"a listing from the upper row of a long line", {"log xxxxxxxxx", ctrl('a'), alt('f'), kTab},
       "log xxxxxxxxx", 3, {"vorn> log xx", "xxxxxxx", "login", "logout", "vorn> log xx", "xxxxxxx"},
       Outcome::Editing, 12},
  };
  // In the listing case the cursor is on the upper of two rows, so the editor must first go below
  // the last one or the names would overwrite "xxxxxxx". At 12 columns "login" and "logout" side
  // by side need 14, hence a row for each.
  for (const auto& c : cases) check(c);
}

TEST(EditCore, NextPromptAfterARowFilledExactly) {
  Player player(20);
  player.Begin();
  // The prompt's 6 columns and 14 letters fill the 20 exactly. One terminal has then already gone
  // to the next row and the other has not, and Enter must end at the start of that same row on
  // both.
  player.Run({"abcdefghijklmn", kEnter});
  player.Begin();
  Result r = player.Run({"x"});
  // An empty row in between would mean one line break too many; the new prompt behind or over the
  // old text, one too few.
  EXPECT_EQ(r.screen, (Rows{"vorn> abcdefghijklmn", "vorn> x"}));
  EXPECT_EQ(r.errors, "");
}

TEST(EditCore, CursorOnWrappedRows) {
  // Home, End and the arrows put the terminal's cursor on the right row and column.
  struct Step {
    Script keys;
    size_t row, col;
  };
  // The steps run one after another on the same player, so each starts where the one before it
  // stopped. Fourteen Rights from column 6 reach 20, which is column 0 of the second row and not a
  // place behind the first; one Left from there returns to column 19.
  const Step steps[] = {
      {{"abcdefghijklmnopqrstuvwxyz"}, 1, 12},  // 6 + 26 = 32 columns
      {{kHome}, 0, 6},
      {{kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight,
        kRight}, 1, 0},
      {{kLeft}, 0, 19},
      {{kEnd}, 1, 12},
      {{ctrl('a'), alt('f')}, 1, 12},
  };
  Player player(20);
  player.Begin();
  for (const auto& s : steps) {
    Result r = player.Run(s.keys);
    // Moves must not change the text, so the same two rows are expected after every step.
    EXPECT_EQ(r.screen, (Rows{"vorn> abcdefghijklmn", "opqrstuvwxyz"}));
    EXPECT_EQ(r.row, s.row);
    EXPECT_EQ(r.col, s.col);
    EXPECT_EQ(r.errors, "");
  }
}

TEST(EditCore, CursorOnAWideCharacterPushedToTheNextRow) {
  Player player(20);
  player.Begin();
  // Thirteen letters end at column 19 and leave one column free, too little for the wide
  // character. The cursor on it must stand at the start of the second row, not in the empty last
  // column.
  Result r = player.Run({"abcdefghijklm\u4f60", kLeft});
  EXPECT_EQ(r.screen, (Rows{"vorn> abcdefghijklm", "\u4f60"}));
  EXPECT_EQ(r.row, 1u);
  EXPECT_EQ(r.col, 0u);
  // The next Left is to the "m", in column 6 + 12 = 18, so the cursor goes from column 0 up to a
  // row whose last column is unused.
  r = player.Run({kLeft});
  EXPECT_EQ(r.row, 0u);
  EXPECT_EQ(r.col, 18u);
}

TEST(EditCore, LinesAtTheBottomOfTheScreen) {
  // The screen scrolls as the line grows; the cursor moves stay relative to it.
  Player player(20, {}, {}, 4);
  // Three lines put the prompt on the last of the four rows, so the first wrap has to scroll the
  // screen.
  player.Print("one\r\ntwo\r\nthree\r\n");
  player.Begin();
  // The line is 32 columns and takes two rows, which scrolls "one" away and moves the prompt up to
  // row 2. Home must go up one row from the end of the line to reach it; an absolute row noted at
  // Begin would now be wrong.
  Result r = player.Run({"abcdefghijklmnopqrstuvwxyz", kHome, "X"});
  EXPECT_EQ(r.screen, (Rows{"two", "three", "vorn> Xabcdefghijklm", "nopqrstuvwxyz"}));
  EXPECT_EQ(r.row, 2u);
  EXPECT_EQ(r.col, 7u);
  r = player.Run({kEnter});
  // Enter on the bottom row scrolls once more and drops "two". The fourth row is empty and holds
  // the cursor.
  EXPECT_EQ(r.screen, (Rows{"three", "vorn> Xabcdefghijklm", "nopqrstuvwxyz"}));
  EXPECT_EQ(r.errors, "");
}

TEST(EditCore, ResizeRedrawsTheLine) {
  Player player(30);
  player.Print("earlier output\r\n");
  player.Begin();
  // The line has 30 characters, so with the prompt it is 36 columns, two rows at the first width.
  // Two Lefts put the cursor before the "=", at 28.
  player.Run({"vm list state=Running search=x", kLeft, kLeft});
  player.Resize(20);
  // At 20 columns the "y" lands at 28 and the cursor at 29: 6 + 29 = 35 is the line's second row,
  // column 15. The earlier output above makes that row 2 of the screen.
  Result r = player.Run({"y"});
  EXPECT_EQ(r.screen, (Rows{"earlier output", "vorn> vm list state=", "Running searchy=x"}));
  EXPECT_EQ(r.row, 2u);
  EXPECT_EQ(r.col, 15u);
  // Widening joins the two rows into one, so the second must be cleared; a leftover "Running
  // searchy=x" would show in the screen expected next.
  player.Resize(60);
  r = player.Run({kEnd, "z"});
  EXPECT_EQ(r.screen, (Rows{"earlier output", "vorn> vm list state=Running searchy=xz"}));
  EXPECT_EQ(r.errors, "");
}

TEST(EditCore, ResizeFromAnyRowLeavesNoStaleRow) {
  // Whatever row the cursor is on, and wherever the rewrapped line now ends, the line is drawn
  // again in place of the old one: the output before it stays, and no stale row is left.
  struct ResizeCase {
    const char* name;
    size_t length;  ///< of the line after the 6 columns of the prompt
    // Played after the line is typed, to put the cursor on the row the case is about.
    Script keys;
    std::vector<size_t> widths;  ///< the first, then each resize before the editor draws
  };
  const ResizeCase cases[] = {
      {"widening with the cursor at the end of the last row", 54, {}, {40, 60}},
      {"widening with the cursor inside the last row", 54, {kLeft, kLeft}, {40, 60}},
      {"widening with the cursor on the first row", 54, {kHome}, {40, 60}},
      {"widening after a row filled exactly", 74, {}, {40, 60}},
      {"widening three rows to two", 100, {}, {40, 60}},
      {"widening to a row filled exactly", 34, {}, {20, 40}},
      {"shrinking with the cursor at the end", 54, {}, {60, 40}},
      {"shrinking to rows filled exactly", 54, {}, {60, 30}},
      {"shrinking with the cursor on the first row", 100, {kHome}, {80, 30}},
      {"shrinking with the cursor in the middle", 100, {kHome, alt('f'), alt('f')}, {80, 30}},
      {"two resizes before a drawing", 54, {}, {40, 60, 30}},
      {"back and forth", 54, {kLeft}, {40, 60, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is 8 characters and the rest is filled with "x", so c.length must be at least 8; a
    // smaller one would wrap around in the unsigned subtraction. The last word has no blank in it,
    // so the rows can be cut at any width without a trailing blank being lost.
    const std::string line = "vm list " + std::string(c.length - 8, 'x');
    Player player(c.widths.front());
    player.Print("earlier output\r\n");
    player.Begin();
    Script keys = {line.c_str()};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    player.Run(keys);
    // Only the last resize draws. With {40, 60, 30} the editor hears of 60 and then 30 before its
    // output is taken, and must clear what the terminal made of the line by then.
    for (size_t i = 1; i < c.widths.size(); ++i) player.Resize(c.widths[i], i + 1 == c.widths.size());
    const size_t width = c.widths.back();
    Rows expected = {"earlier output"};
    const std::string shown = "vorn> " + line;
    // The text is ASCII, so cutting it by bytes cuts it by columns. Sixty columns at 40 give rows
    // of 40 and 20; a length that is a multiple of the width ends on a full row, with no empty one
    // after it.
    for (size_t at = 0; at < shown.size(); at += width) expected.push_back(shown.substr(at, width));
    Result r = player.Run({});
    EXPECT_EQ(r.screen, expected);
    EXPECT_EQ(r.otherScreen, expected);
    EXPECT_EQ(r.errors, "");
    // The editor knows where the cursor is: typing goes where it says.
    r = player.Run({"Z"});
    // Taken from the editor's line, as the "Z" lands in a different place in each case. The length
    // checked next shows that exactly one character came in.
    const std::string typed = "vorn> " + r.line;
    EXPECT_EQ(r.line.size(), line.size() + 1);
    expected = {"earlier output"};
    for (size_t at = 0; at < typed.size(); at += width) expected.push_back(typed.substr(at, width));
    EXPECT_EQ(r.screen, expected);
    EXPECT_EQ(r.otherScreen, expected);
    // The columns before the cursor: the prompt and the ASCII text, where bytes are columns. The 1
    // added to the row below is for the line of earlier output.
    const size_t before = 6 + r.cursor;
    EXPECT_EQ(r.row, 1 + before / width);
    EXPECT_EQ(r.col, before % width);
    EXPECT_EQ(r.errors, "");
  }
}

TEST(EditCore, KeysAreGatheredIntoOneRedraw) {
  Player player;
  // Fed directly and not through Play, so the bytes of each drawing can be compared before a
  // terminal has turned them into a screen.
  EditCore& edit = player.Edit();
  // The first drawing of a line is the prompt alone, where the cursor stands.
  edit.Begin(kPrompt, {80, 24});
  EXPECT_EQ(edit.TakeOutput(), kPrompt);
  // Typing at the end adds only what is new.
  for (char c : std::string("vm list")) edit.Feed(KeyEvent::Text(static_cast<char32_t>(c)));
  EXPECT_EQ(edit.TakeOutput(), "vm list");
  // Taking the output also clears it; with no key in between there is nothing to draw.
  EXPECT_EQ(edit.TakeOutput(), "");
  // Several edits are one drawing of the whole line; a cursor move alone moves the cursor.
  edit.Feed(kHome);
  edit.Feed(KeyEvent::Text(U'x'));
  edit.Feed(kEnd);
  // The line changed before its end, so the editor returns to the start of the row, erases from
  // there to the end of the screen and writes the prompt and the line. The steps on the way, Home
  // and the single "x", leave no trace in the bytes.
  EXPECT_EQ(edit.TakeOutput(), "\r\033[J" + kPrompt + "xvm list");
  edit.Feed(kLeft);
  // The column counts from the start of the row: 6 for the prompt and 8 for "xvm list", less one
  // for the Left, make 13. No text is written again.
  EXPECT_EQ(edit.TakeOutput(), "\r\033[13C");
}

TEST(EditCore, TheMarkFollowsTheWholeLine) {
  // Ctrl-C and Enter with the cursor inside the line: the rest of the line is written again up
  // to its end, so the line and the mark stand together in what the terminal receives.
  for (const KeyEvent& key : {ctrl('c'), kEnter}) {
    // A new player for each key, because either of them ends the line.
    Player player;
    player.Begin();
    EditCore& edit = player.Edit();
    for (char c : std::string("help me")) edit.Feed(KeyEvent::Text(static_cast<char32_t>(c)));
    // Two Lefts put the cursor at 5, before "me". The output is then taken and dropped, so what is
    // compared below comes from the ending key alone.
    edit.Feed(kLeft);
    edit.Feed(kLeft);
    (void)edit.TakeOutput();
    edit.Feed(key);
    std::string out = edit.TakeOutput();
    // Only the part behind the cursor is written again; Ctrl-C adds its mark before the line
    // break, Enter only the break.
    EXPECT_EQ(out, key.Key == KeyEvent::Enter ? "me\r\n" : "me^C\r\n");
    // Ending the line moves the terminal's cursor, not the place in the line.
    EXPECT_EQ(edit.Cursor(), 5u);
  }
}

TEST(EditCore, SuspendedAndResumed) {
  // The line stays on the screen, the cursor goes below it; once resumed, the prompt and the
  // line are drawn again there, the cursor where it was.
  Player player(20);
  player.Begin();
  // The cursor is at 1, on the upper of two rows, so going below the line means passing the second
  // row as well.
  player.Run({"abcdefghijklmnopqrstuvwxyz", kHome, kRight});
  player.Edit().MoveBelow();
  // The empty script writes the move that MoveBelow left pending; it has to reach the terminals
  // before the shell's own output is printed there.
  Result r = player.Run({});
  EXPECT_EQ(r.screen, (Rows{"vorn> abcdefghijklmn", "opqrstuvwxyz"}));
  EXPECT_EQ(r.row, 2u);
  EXPECT_EQ(r.col, 0u);
  player.Print("[1]+ Stopped\r\n$ fg\r\n");
  // The old drawing stays above. The editor must start anew at the cursor and not go back up to
  // rows that it no longer owns.
  player.Edit().Redraw();
  r = player.Run({"X"});
  // The old line fills rows 0 and 1 and the shell's text rows 2 and 3, so the new prompt is on row
  // 4. The "X" goes in at 1, where the cursor was before, and the column is 6 + 2 = 8.
  EXPECT_EQ(r.screen, (Rows{"vorn> abcdefghijklmn", "opqrstuvwxyz", "[1]+ Stopped", "$ fg", "vorn> aXbcdefghijklm",
                            "nopqrstuvwxyz"}));
  EXPECT_EQ(r.row, 4u);
  EXPECT_EQ(r.col, 8u);
  EXPECT_EQ(r.errors, "");
}

TEST(EditCore, TabOffersLiveValuesWithTheirNames) {
  test::CommandStore store;
  Registry registry;
  const ValueSource vms{"vm", "list", "name"};
  const Param getParams[] = {{"id", true, "VM UUID", &vms}};
  registry.Register(store.Add({"vm", "get", "desc", getParams}));
  Command list{"vm", "list", "desc"};
  // The command needs a Fetch to be a source of values, but the lookup given to Complete below
  // answers in its place, so an error is enough here.
  list.Fetch = [](const Command&, Client&, const ParamMap&) -> Reply { return std::unexpected(Error{"unused"}); };
  registry.Register(store.Add(list));
  const CommandCompleter live(registry, {});
  size_t lookups = 0;
  EditorSettings settings;
  settings.Complete = [&](std::string_view text, RequestMonitor*) {
    return live.Complete(text, [&](const LiveIdsRequest&) {
      // Counts the calls, one for each Tab that needs values. The same two words come back
      // whatever is asked; narrowing them to what was typed is left to the completer.
      ++lookups;
      return std::vector<CompletionWord>{{"vm-1 ", "web"}, {"vm-22 ", "database"}};
    });
  };
  const std::deque<std::string> history;
  EditCore edit(settings, history);
  FakeTerminal screen(40, 24, false);
  edit.Begin(kPrompt, {40, 24});
  for (char c : std::string("vm get id=")) edit.Feed(KeyEvent::Text(static_cast<char32_t>(c)));
  edit.Feed(kTab);  // their common beginning
  edit.Feed(kTab);  // then the list
  // Both Tabs are drawn by this one output: the first extended the line to "vm-", the second
  // listed the names with their notes and wrote the line again.
  screen.Write(edit.TakeOutput());
  EXPECT_EQ(screen.Rows(), (Rows{"vorn> vm get id=vm-", "vm-1   web", "vm-22  database", "vorn> vm get id=vm-"}));
  edit.Feed(KeyEvent::Text(U'1'));
  // "vm-1" now fits only the first word, so it is inserted whole with its blank, ready for the
  // next parameter.
  edit.Feed(kTab);
  EXPECT_EQ(edit.Line(), "vm get id=vm-1 ");
  EXPECT_EQ(lookups, 3u);  // keeping answers is the shell's business
}

/// The console as a lookup sees it: the keys typed while it waits, and the screen it draws on.
class FakeLookupReader : public LookupReader {
 public:
  explicit FakeLookupReader(FakeTerminal& screen) : screen_(screen) {}
  // Hands the keys over and leaves the list empty, so the next question does not deliver the same
  // keys again.
  std::vector<KeyEvent> KeysTyped() override { return std::exchange(Typed, {}); }
  // Writes to the screen at once, past the editor's own output, since the lookup is still running.
  // The saved rows also serve as the signal that the mark is up: the lookup below loops until they
  // are no longer empty.
  void Show(std::string_view bytes) override {
    screen_.Write(bytes);
    ShownWhileWaiting = screen_.Rows();
  }
  std::vector<KeyEvent> Typed;  ///< handed over at the next question
  Rows ShownWhileWaiting;

 private:
  // Only a reference, so the terminal must outlive the reader; the test declares the screen first.
  FakeTerminal& screen_;
};

// Tab that waits for a lookup shows a mark after a while, and a key typed meanwhile ends the
// wait with the line as it was: Ctrl-C does nothing more, any other key acts after.
TEST(EditCore, AKeyEndsALookupThatTabWaitsFor) {
  // The two lists differ by what Ctrl-C does: it is used up by ending the wait, while the other
  // keys are handed back in their order. "z" and Ctrl-C typed together thus leave only "z".
  struct Case {
    std::string name;
    std::vector<KeyEvent> typed;  ///< once the mark shows; none: the lookup answers
    std::vector<KeyEvent> typedAhead;
    std::string line;
  };
  const Case cases[] = {
      {"Ctrl-C", {ctrl('c')}, {}, "vm get id="},
      {"a letter", {KeyEvent::Text(U'x')}, {KeyEvent::Text(U'x')}, "vm get id="},
      {"Tab and a letter", {kTab, KeyEvent::Text(U'y')}, {kTab, KeyEvent::Text(U'y')}, "vm get id="},
      {"Ctrl-C among others", {KeyEvent::Text(U'z'), ctrl('c')}, {KeyEvent::Text(U'z')}, "vm get id="},
      {"nothing", {}, {}, "vm get id=vm-1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTerminal screen(40, 24, true);
    FakeLookupReader reader(screen);
    size_t asked = 0;
    EditorSettings settings;
    // Dim colour around a single ellipsis; the sequences take no columns, so the row shows one
    // mark behind "id=".
    settings.WaitingMark = "\033[2m\u2026\033[0m";
    // A lookup that waits until the mark shows, then for a key when the case types any.
    settings.Complete = [&](std::string_view, RequestMonitor* watch) {
      EXPECT_NE(watch, nullptr);
      if (!watch) return Completion{};
      // The mark appears only after some real time, hence the polling with short sleeps. The limit
      // of 2000 rounds of 5 milliseconds makes a mark that does not come a failed test after about
      // ten seconds instead of a hang.
      for (int i = 0; i < 2000 && reader.ShownWhileWaiting.empty(); ++i) {
        ++asked;
        // False means the wait is over. The text returned must be ignored then; if the editor used
        // it, "never inserted" would show up in the line.
        if (!watch->Waiting(std::chrono::milliseconds(0))) return Completion{"never inserted", {}, {}};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Set only now, with the mark on the screen, so the question that follows is the one that
      // finds the keys. With none typed it lets the lookup go on, and "vm-1 " is returned.
      reader.Typed = c.typed;
      ++asked;
      if (!watch->Waiting(std::chrono::milliseconds(0))) return Completion{"never inserted", {}, {}};
      return Completion{"vm-1 ", {}, {}};
    };
    const std::deque<std::string> history;
    EditCore edit(settings, history);
    // Must come before the Tab: it gives the editor the reader through which the lookup's monitor
    // shows the mark and asks for keys.
    edit.WatchLookups(&reader);
    edit.Begin(kPrompt, {40, 24});
    for (char ch : std::string("vm get id=")) edit.Feed(KeyEvent::Text(static_cast<char32_t>(ch)));
    // The prompt and the line have to be on the screen before Tab, as the reader writes the mark
    // directly behind whatever stands there.
    screen.Write(edit.TakeOutput());
    // The whole lookup runs inside this call, so the mark and the keys typed meanwhile have come
    // and gone when it returns. None of those keys may end the line.
    EXPECT_EQ(edit.Feed(kTab), Outcome::Editing);
    // Brings the screen up to date after the wait: the mark must be gone, and the answer, if one
    // was taken, drawn in its place.
    screen.Write(edit.TakeOutput());
    // The question after the loop counts one, so more than one means that the lookup also asked
    // while it waited for the mark.
    EXPECT_GT(asked, 1u);
    EXPECT_EQ(reader.ShownWhileWaiting, (Rows{"vorn> vm get id=\u2026"}));
    std::string shown = "vorn> " + c.line;
    while (shown.ends_with(' ')) shown.pop_back();  // the screen's rows end with their last mark
    EXPECT_EQ(screen.Rows(), Rows{shown});
    // The column counts the trailing blank that the rows leave out: "vm get id=vm-1 " is 15 long,
    // so the cursor is at 21.
    EXPECT_EQ(screen.Col(), 6 + c.line.size());
    EXPECT_EQ(edit.Line(), c.line);
    const std::vector<KeyEvent> typedAhead = edit.TakeTypedAhead();
    // An assertion and not an expectation, because the loop below indexes both lists by the size
    // of one.
    ASSERT_EQ(typedAhead.size(), c.typedAhead.size());
    for (size_t i = 0; i < typedAhead.size(); ++i) {
      EXPECT_EQ(typedAhead[i].Key, c.typedAhead[i].Key);
      EXPECT_EQ(typedAhead[i].Ch, c.typedAhead[i].Ch);
    }
    // The first call took the keys away; a caller that feeds them to the editor must not get them
    // a second time.
    EXPECT_TRUE(edit.TakeTypedAhead().empty());
    EXPECT_EQ(screen.Errors(), "");
  }
}

}  // namespace
}  // namespace vorn
