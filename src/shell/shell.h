// The interactive shell: greeting, prompt, one command per line until the user leaves.
#pragma once

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "commands/command.h"
#include "shell/completion.h"
#include "config/config.h"
#include "base/error.h"
#include "shell/line_editor.h"

namespace vorn {

class Client;

class Shell {
 public:
  using EditorFactory =
      std::function<Result<std::unique_ptr<LineEditor>>(const EditorSettings&, std::istream&)>;

  Shell(const Registry& registry, Config& config, Client& client, std::ostream& out = std::cout,
        std::ostream& err = std::cerr, std::istream& in = std::cin);

  /// Runs until the end of input, "exit" or "quit". Fails only when the line editor cannot be
  /// set up, before anything is printed.
  Status Run();

  /// "vorn> ", or "vorn:<profile>> " for a profile other than "default".
  std::string Prompt() const;

  /// Runs one trimmed, non-empty line; prints every failure itself.
  void Execute(std::string_view line);

  /// The usage block shown after a missing parameter.
  void PrintCommandUsage(const Command& command);

  /// The completion tree: groups (with the parameters of their nameless command, then their
  /// commands and those commands' parameters), then the shell's own words.
  CompletionItem BuildCompleter() const;

  /// Makes the line editor; replaced by tests.
  EditorFactory MakeEditor = NewLineEditor;

 private:
  const Registry& registry_;
  Config& config_;
  Client& client_;
  std::unique_ptr<LineEditor> editor_;

  std::ostream& out_;
  std::ostream& err_;
  std::istream& in_;  ///< lines and the commands' own questions are read from here
};

Shell NewShell(const Registry& registry, Config& config, Client& client);

}  // namespace vorn
