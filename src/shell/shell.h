// The interactive shell: greeting, prompt, one command per line until the user leaves.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "commands/command.h"
#include "commands/dispatch.h"
#include "config/config.h"
#include "shell/completion.h"
#include "shell/line_editor.h"
#include "shell/live_values.h"

namespace vorn {

class Client;

class Shell {
 public:
  using EditorFactory =
      std::function<Result<std::unique_ptr<LineEditor>>(const EditorSettings&, const Streams&)>;

  /// Lines are read from `io.In` (through the line editor on a console), which is also where
  /// the commands' own questions are answered.
  explicit Shell(const Program& program);

  /// Runs until the end of input, "exit" or "quit". Fails only when the line editor cannot be
  /// set up, before anything is printed.
  Status Run();

  /// "vorn> ", or "vorn:<profile>> " for a profile other than "default".
  std::string Prompt() const;

  /// Runs one trimmed, non-empty line; prints every failure itself.
  void Execute(std::string_view line);

  /// What Tab does with the text before the cursor: the registry's words, the shell's own
  /// words after the groups, and the account's ids after a parameter that takes one (their
  /// lookup asks `watch` while it waits, when given).
  Completion Complete(std::string_view beforeCursor, RequestMonitor* watch = nullptr);

  /// The completion of the shell's lines without the account's ids.
  const CommandCompleter& Completer() const { return completer_; }

  /// Makes the line editor; replaced by tests.
  EditorFactory MakeEditor = NewLineEditor;

 private:
  Program program_;
  CommandCompleter completer_;
  LiveValues live_;
  std::unique_ptr<LineEditor> editor_;
};

}  // namespace vorn
