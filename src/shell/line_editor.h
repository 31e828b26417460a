// The shell's line editor: reads one line at a time with editing, history and completion.
// The shell sees only this interface; the console implementation sits behind NewLineEditor.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/transport.h"
#include "base/error.h"
#include "render/console.h"

namespace vorn {

/// What one Tab does to the line.
struct Completion {
  std::string Insert;                ///< text to insert at the cursor (may be empty)
  std::vector<std::string> Listing;  ///< candidates to show, in order, when nothing is inserted
  /// The note shown beside each listed candidate, in the same order; empty when none has one.
  std::vector<std::string> Notes;
};

/// What the shell tells its line editor; the readers keep their copy for as long as they live.
struct EditorSettings {
  std::string Prompt;         ///< may hold colour sequences; they take no room on screen
  std::string HistoryPath;    ///< empty: history in memory only
  /// What Tab does with the text before the cursor; none: Tab does nothing. A lookup it makes
  /// (the account's ids) asks `watch`, when there is one, while it waits: a key typed meanwhile
  /// ends the lookup, and what it then returns is not used.
  std::function<Completion(std::string_view beforeCursor, RequestMonitor* watch)> Complete = {};
  /// Shown after the line while Tab waits for a lookup; it takes the room of its characters
  /// (colour sequences take none).
  std::string WaitingMark = "\u2026";
  std::string InterruptText = "^C";  ///< written after the line when Ctrl-C drops it
  std::string EOFText = "exit";      ///< written when Ctrl-D on an empty line ends the input
  bool FoldSearchCase = true;        ///< the history search ignores the case of A-Z
};

/// What one read gives.
struct ReadResult {
  enum Kind { Line, Interrupt, EndOfInput };
  Kind What;
  std::string Text;  ///< without its line break; only for Line
};

class LineEditor {
 public:
  virtual ~LineEditor() = default;
  /// Blocks until the user ends a line, drops it with Ctrl-C, or the input ends.
  virtual ReadResult ReadLine() = 0;
  /// Replaces the prompt for the following reads.
  virtual void SetPrompt(const std::string& prompt) = 0;
  /// Records a line the user entered, unless the history rules keep it out.
  virtual void AddHistory(const std::string& line) = 0;
  /// Releases the console, the input and the history file. Safe to call twice.
  virtual void Close() = 0;
};

/// The console editor when standard input is a console it can drive (the streams' Terminal
/// says); otherwise a plain reader of `io.In` (which prints no prompt when standard input is
/// not a console).
Result<std::unique_ptr<LineEditor>> NewLineEditor(const EditorSettings& settings, const Streams& io);

/// A plain reader of lines from a stream: no prompt, no echo, history kept as usual.
std::unique_ptr<LineEditor> NewStreamLineEditor(const EditorSettings& settings, std::istream& in);

}  // namespace vorn
