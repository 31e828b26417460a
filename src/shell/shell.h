// The interactive shell: greeting, prompt, one command per line until the user leaves.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "commands/command.h"
#include "commands/dispatch.h"
#include "shell/completion.h"
#include "config/config.h"
#include "base/error.h"
#include "shell/line_editor.h"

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

  /// The completion tree: groups (with the parameters of their nameless command, then their
  /// commands and those commands' parameters), then the shell's own words.
  CompletionItem BuildCompleter() const;

  /// Makes the line editor; replaced by tests.
  EditorFactory MakeEditor = NewLineEditor;

 private:
  Program program_;
  std::unique_ptr<LineEditor> editor_;
};

Shell NewShell(const Program& program);

}  // namespace vorn
