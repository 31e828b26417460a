// The console line editor on libedit's native API. libedit does the editing, the display and
// Up/Down; the keys whose behaviour is ours (Ctrl-C, Ctrl-D, Tab, Ctrl-R, Ctrl-S) are bound to
// functions here. The history file is read and written by History, not by libedit.
#include <histedit.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <istream>
#include <memory>

#include "platform/library.h"
#include "platform/platform.h"
#include "shell/history.h"
#include "shell/line_editor.h"
#include "shell/line_editor_internal.h"

namespace vorn {

namespace {

/// libedit's functions, opened when the first shell starts: one-shot commands never load the
/// line editor's library.
struct EditLineAPI {
  decltype(&el_init) Init;
  decltype(&el_end) End;
  decltype(&el_gets) Gets;
  decltype(&el_set) Set;
  decltype(&el_wset) Wset;
  decltype(&el_get) Get;
  decltype(&el_line) Line;
  decltype(&el_wline) Wline;
  decltype(&el_insertstr) Insertstr;
  decltype(&el_winsertstr) Winsertstr;
  decltype(&el_deletestr) Deletestr;
  decltype(&el_cursor) Cursor;
  decltype(&el_wgetc) Wgetc;
  decltype(&el_wpush) Wpush;
  decltype(&::history_init) HistoryInit;
  decltype(&::history_end) HistoryEnd;
  decltype(&::history) History;
};

Result<EditLineAPI> openEditLine(std::unique_ptr<platform::Library>& keep) {
  auto opened = platform::Library::Open("libedit.so.2");
  if (!opened) return std::unexpected(opened.error());
  keep = std::move(*opened);
  const platform::Library& lib = *keep;
  EditLineAPI api{};
  bool ok = lib.Resolve("el_init", api.Init) && lib.Resolve("el_end", api.End) && lib.Resolve("el_gets", api.Gets) &&
            lib.Resolve("el_set", api.Set) && lib.Resolve("el_wset", api.Wset) && lib.Resolve("el_get", api.Get) &&
            lib.Resolve("el_line", api.Line) && lib.Resolve("el_wline", api.Wline) &&
            lib.Resolve("el_insertstr", api.Insertstr) && lib.Resolve("el_winsertstr", api.Winsertstr) &&
            lib.Resolve("el_deletestr", api.Deletestr) && lib.Resolve("el_cursor", api.Cursor) &&
            lib.Resolve("el_wgetc", api.Wgetc) && lib.Resolve("el_wpush", api.Wpush) &&
            lib.Resolve("history_init", api.HistoryInit) && lib.Resolve("history_end", api.HistoryEnd) &&
            lib.Resolve("history", api.History);
  if (!ok) return Fail("libedit.so.2 lacks a needed function");
  return api;
}

const Result<EditLineAPI>& loadedEditLine() {
  static std::unique_ptr<platform::Library> library;
  static const Result<EditLineAPI> api = openEditLine(library);
  return api;
}

/// Only called once NewLineEditor has made sure the library is loaded.
const EditLineAPI& editLine() { return *loadedEditLine(); }

constexpr wchar_t kCtrlC = 0x03;
constexpr wchar_t kCtrlG = 0x07;
constexpr wchar_t kCtrlH = 0x08;
constexpr wchar_t kCtrlR = 0x12;
constexpr wchar_t kCtrlS = 0x13;
constexpr wchar_t kDel = 0x7f;

/// libedit drops every non-ASCII byte in the C locale, so make sure the character type
/// locale reads UTF-8.
void useUTF8Locale() {
  const char* set = std::setlocale(LC_CTYPE, "");
  if (set == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

std::string toUTF8(std::wstring_view text) {
  std::string out;
  std::mbstate_t state{};
  char buf[MB_LEN_MAX];
  for (wchar_t wc : text) {
    size_t n = std::wcrtomb(buf, wc, &state);
    if (n != static_cast<size_t>(-1)) out.append(buf, n);
  }
  return out;
}

/// Case-insensitive for A-Z only; bytes of other characters must match exactly.
bool containsFolded(std::string_view text, std::string_view pattern, bool fold) {
  auto lower = [fold](char c) { return fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  if (pattern.size() > text.size()) return false;
  for (size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < pattern.size() && lower(text[i + j]) == lower(pattern[j])) ++j;
    if (j == pattern.size()) return true;
  }
  return false;
}

class LibeditLineEditor : public LineEditor {
 public:
  explicit LibeditLineEditor(const EditorSettings& settings)
      : completion_(settings.Completion),
        interruptText_(settings.InterruptText),
        eofText_(settings.EOFText),
        foldSearchCase_(settings.FoldSearchCase),
        history_(settings.HistoryPath.empty() ? History() : History(settings.HistoryPath)),
        prompt_(settings.Prompt) {}

  ~LibeditLineEditor() override { Close(); }

  Status Init() {
    useUTF8Locale();
    SetPrompt(prompt_);  // measured under the locale just set
    el_ = editLine().Init("vorn", stdin, stdout, stderr);
    if (el_ == nullptr) return Fail(std::strerror(errno != 0 ? errno : ENOTTY));
    hist_ = editLine().HistoryInit();
    if (hist_ == nullptr) return Fail("cannot allocate history");
    HistEvent ev;
    editLine().History(hist_, &ev, H_SETSIZE, static_cast<int>(History::kLimit));
    for (const auto& entry : history_.Entries()) editLine().History(hist_, &ev, H_ENTER, entry.c_str());

    editLine().Set(el_, EL_CLIENTDATA, this);
    editLine().Set(el_, EL_EDITOR, "emacs");
    editLine().Set(el_, EL_PROMPT_ESC, &LibeditLineEditor::promptText, kPromptMark);
    editLine().Set(el_, EL_HIST, editLine().History, hist_);
    editLine().Set(el_, EL_SIGNAL, 1);
    // Ctrl-C and Ctrl-S must reach the bound functions instead of signalling or freezing
    // output; these apply only while a line is edited.
    editLine().Set(el_, EL_SETTY, "-d", "-isig", nullptr);
    editLine().Set(el_, EL_SETTY, "-d", "-ixon", nullptr);
    bindKey(L"vorn-interrupt", L"^C", &LibeditLineEditor::onInterrupt);
    bindKey(L"vorn-eof", L"^D", &LibeditLineEditor::onEndOfInput);
    bindKey(L"vorn-complete", L"^I", &LibeditLineEditor::onComplete);
    bindKey(L"vorn-search-back", L"^R", &LibeditLineEditor::onSearch);
    bindKey(L"vorn-search-forward", L"^S", &LibeditLineEditor::onSearch);
    return {};
  }

  ReadResult ReadLine() override {
    interrupted_ = false;
    // libedit draws the prompt before it leaves cooked mode; keys typed in that gap would be
    // echoed by the terminal and Ctrl-D would end the input. Switch first.
    editLine().Set(el_, EL_PREP_TERM, 1);
    int count = 0;
    const char* line = editLine().Gets(el_, &count);
    if (interrupted_) return {ReadResult::Interrupt, {}};
    if (line == nullptr || count <= 0) return {ReadResult::EndOfInput, {}};
    std::string text(line, static_cast<size_t>(count));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return {ReadResult::Line, std::move(text)};
  }

  void SetPrompt(const std::string& prompt) override {
    promptWidth_ = TerminalColumns(prompt);
    prompt_ = MarkPromptEscapes(prompt, kPromptMark);
  }

  void AddHistory(const std::string& line) override {
    if (!history_.Add(line) || hist_ == nullptr) return;
    HistEvent ev;
    editLine().History(hist_, &ev, H_ENTER, line.c_str());
  }

  void Close() override {
    if (el_ != nullptr) editLine().End(el_);
    el_ = nullptr;
    if (hist_ != nullptr) editLine().HistoryEnd(hist_);
    hist_ = nullptr;
    history_.Close();
  }

 private:
  static constexpr char kPromptMark = '\1';

  static LibeditLineEditor& self(EditLine* el) {
    void* data = nullptr;
    editLine().Get(el, EL_CLIENTDATA, &data);
    return *static_cast<LibeditLineEditor*>(data);
  }

  static char* promptText(EditLine* el) { return self(el).prompt_.data(); }

  /// The wide form keeps the static names as they are; the narrow one copies them into
  /// strings that el_end never frees.
  void bindKey(const wchar_t* name, const wchar_t* key, unsigned char (*fn)(EditLine*, int)) {
    editLine().Wset(el_, EL_ADDFN, name, name, fn);
    editLine().Wset(el_, EL_BIND, key, name, nullptr);
  }

  void write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  int columns() const {
    if (int cols = platform::ConsoleColumns(); cols > 0) return cols;
    int cols = 0;
    if (editLine().Get(el_, EL_GETTC, "co", &cols, nullptr) == 0 && cols > 0) return cols;
    return 80;
  }

  /// Screen columns from the prompt's start to the cursor, and to the line's end.
  std::pair<size_t, size_t> lineExtent() const {
    const LineInfo* li = editLine().Line(el_);
    std::string_view before(li->buffer, static_cast<size_t>(li->cursor - li->buffer));
    std::string_view all(li->buffer, static_cast<size_t>(li->lastchar - li->buffer));
    return {promptWidth_ + TerminalColumns(before), promptWidth_ + TerminalColumns(all)};
  }

  /// Takes the cursor from inside libedit's display to the start of a fresh line below it.
  void leaveLine() {
    auto [cursor, end] = lineExtent();
    size_t cols = static_cast<size_t>(columns());
    std::string moves;
    for (size_t row = cursor / cols; row <= end / cols; ++row) moves += "\r\n";
    write(moves);
  }

  /// Clears the screen from the first row of libedit's display (the cursor being `rowsAbove`
  /// rows below it) and makes libedit draw prompt and line anew there.
  static std::string clearRows(size_t rowsAbove) {
    std::string s = "\r";
    if (rowsAbove > 0) s += "\033[" + std::to_string(rowsAbove) + "A";
    s += "\033[J";
    return s;
  }

  static unsigned char onInterrupt(EditLine* el, int) {
    auto& ed = self(el);
    const LineInfo* li = editLine().Line(el);
    // Writing the rest of the line again takes the cursor to its end.
    ed.write(std::string_view(li->cursor, static_cast<size_t>(li->lastchar - li->cursor)));
    ed.write(ed.interruptText_ + "\n");
    ed.interrupted_ = true;
    return CC_NEWLINE;
  }

  static unsigned char onEndOfInput(EditLine* el, int) {
    auto& ed = self(el);
    const LineInfo* li = editLine().Line(el);
    if (li->buffer == li->lastchar) {
      ed.write(ed.eofText_ + "\n");
      return CC_EOF;
    }
    if (li->cursor == li->lastchar) return CC_ERROR;
    editLine().Cursor(el, 1);
    editLine().Deletestr(el, 1);
    return CC_REFRESH;
  }

  static unsigned char onComplete(EditLine* el, int) {
    auto& ed = self(el);
    const LineInfo* li = editLine().Line(el);
    Completion c = Complete(ed.completion_, std::string_view(li->buffer, static_cast<size_t>(li->cursor - li->buffer)));
    if (!c.Insert.empty()) {
      editLine().Insertstr(el, c.Insert.c_str());
      return CC_REFRESH;
    }
    if (c.Listing.empty()) return CC_NORM;
    ed.leaveLine();
    std::string listing;
    for (const auto& row : FormatListing(c.Listing, static_cast<size_t>(ed.columns()))) {
      listing += row + "\r\n";
    }
    ed.write(listing);
    editLine().Set(el, EL_REFRESH);
    return CC_NORM;
  }

  static unsigned char onSearch(EditLine* el, int key) {
    return self(el).search(key == kCtrlR);
  }

  /// Incremental history search. libedit's own is case-sensitive with no option to change it.
  unsigned char search(bool backward) {
    const LineInfoW* li = editLine().Wline(el_);
    std::wstring original(li->buffer, static_cast<size_t>(li->lastchar - li->buffer));
    int originalCursor = static_cast<int>(li->cursor - li->buffer);

    const auto& entries = history_.Entries();
    const long count = static_cast<long>(entries.size());
    long match = -1;  // index of the entry shown; -1 while none
    std::string pattern;
    std::string shown = toUTF8(original);
    bool failed = false;

    // Shows the first entry holding the pattern from `from` on, in the search's direction;
    // the entry shown stays when there is none.
    auto find = [&](long from) {
      failed = false;
      if (pattern.empty()) return;
      for (long i = from; i >= 0 && i < count; i += backward ? -1 : 1) {
        if (containsFolded(entries[static_cast<size_t>(i)], pattern, foldSearchCase_)) {
          match = i;
          shown = entries[static_cast<size_t>(i)];
          return;
        }
      }
      failed = true;
    };
    auto firstIndex = [&] { return backward ? count - 1 : 0; };

    size_t rowsAbove = lineExtent().first / static_cast<size_t>(columns());
    auto redraw = [&] {
      std::string text = failed ? "(failed " : "(";
      text += backward ? "reverse-i-search)`" : "i-search)`";
      text += pattern + "': " + shown;
      write(clearRows(rowsAbove) + text);
      size_t width = TerminalColumns(text);
      // The cursor stays on the last row when the text fills it exactly.
      rowsAbove = width > 0 ? (width - 1) / static_cast<size_t>(columns()) : 0;
    };
    redraw();

    wchar_t pushBack = 0;
    bool accept = true;
    for (;;) {
      wchar_t wc = 0;
      if (editLine().Wgetc(el_, &wc) <= 0) {
        accept = false;
        break;
      }
      if (wc == kCtrlR || wc == kCtrlS) {
        backward = wc == kCtrlR;
        find(match < 0 ? firstIndex() : match + (backward ? -1 : 1));
      } else if (wc == kDel || wc == kCtrlH) {
        while (!pattern.empty() && (static_cast<unsigned char>(pattern.back()) & 0xc0) == 0x80) {
          pattern.pop_back();
        }
        if (!pattern.empty()) pattern.pop_back();
        match = -1;
        shown = toUTF8(original);
        find(firstIndex());
      } else if (wc == kCtrlG || wc == kCtrlC) {
        accept = false;
        break;
      } else if (wc >= 0x20) {
        pattern += toUTF8(std::wstring_view(&wc, 1));
        find(match < 0 ? firstIndex() : match);
      } else {
        // Any other key ends the search with the entry shown and then does its usual work.
        pushBack = wc;
        break;
      }
      redraw();
    }

    write(clearRows(rowsAbove));
    editLine().Cursor(el_, static_cast<int>(original.size()));
    editLine().Deletestr(el_, static_cast<int>(original.size()));
    if (accept && match >= 0) {
      editLine().Insertstr(el_, entries[static_cast<size_t>(match)].c_str());
    } else {
      editLine().Winsertstr(el_, original.c_str());
      editLine().Cursor(el_, originalCursor - static_cast<int>(original.size()));
    }
    editLine().Set(el_, EL_REFRESH);
    if (pushBack != 0) {
      wchar_t key[2] = {pushBack, 0};
      editLine().Wpush(el_, key);
    }
    return CC_NORM;
  }

  EditLine* el_ = nullptr;
  ::History* hist_ = nullptr;
  CompletionItem completion_;
  std::string interruptText_;
  std::string eofText_;
  bool foldSearchCase_;
  vorn::History history_;
  std::string prompt_;  ///< with the colour sequences marked for libedit
  size_t promptWidth_ = 0;
  bool interrupted_ = false;
};

}  // namespace

Result<std::unique_ptr<LineEditor>> NewLineEditor(const EditorSettings& settings, std::istream& in) {
  if (!platform::StdinIsConsole()) return NewStreamLineEditor(settings, in);
  if (const auto& loaded = loadedEditLine(); !loaded) return std::unexpected(loaded.error());
  auto editor = std::make_unique<LibeditLineEditor>(settings);
  if (auto st = editor->Init(); !st) return std::unexpected(st.error());
  return std::unique_ptr<LineEditor>(std::move(editor));
}

}  // namespace vorn
