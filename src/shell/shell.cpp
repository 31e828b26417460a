#include "shell/shell.h"

#include <ostream>

#include "base/text.h"
#include "base/version.h"
#include "render/console.h"

namespace vorn {

namespace {

std::vector<CompletionItem> parameterItems(const Command& command) {
  std::vector<CompletionItem> items;
  for (const auto& p : command.Params) items.push_back({p.Name + "=", {}});
  return items;
}

}  // namespace

Shell::Shell(const Registry& registry, Config& config, Client& client, std::ostream& out,
             std::ostream& err, std::istream& in)
    : registry(registry), config(config), client(client), out_(out), err_(err), in_(in) {}

Shell NewShell(const Registry& registry, Config& config, Client& client) {
  return Shell(registry, config, client);
}

CompletionItem Shell::buildCompleter() const {
  CompletionItem root;
  for (const auto& group : registry.Groups()) {
    CompletionItem item{group + " ", {}};
    for (const Command* command : registry.Commands(group)) {
      if (command->Name.empty()) {
        for (auto& p : parameterItems(*command)) item.children.push_back(std::move(p));
      } else {
        item.children.push_back({command->Name + " ", parameterItems(*command)});
      }
    }
    root.children.push_back(std::move(item));
  }
  for (const char* word : {"exit ", "quit ", "clear "}) root.children.push_back({word, {}});
  return root;
}

std::string Shell::prompt() const {
  std::string text = colorCyan("vorn");
  if (const std::string& name = config.CurrentProfile; name != "default" && !name.empty()) {
    text += colorDim(":");
    text += colorYellow(name);
  }
  text += colorCyan("> ");
  return text;
}

Status Shell::Run() {
  EditorSettings settings;
  settings.completion = buildCompleter();
  settings.prompt = prompt();
  settings.historyPath = HistoryPath();
  auto made = makeEditor(settings, in_);
  if (!made) return Wrap("initialize line editor", made.error());
  editor = std::move(*made);
  struct CloseEditor {
    std::unique_ptr<LineEditor>& editor;
    ~CloseEditor() {
      editor->Close();
      editor.reset();
    }
  } closer{editor};

  out_ << colorBold("Vorn Cloud CLI") << ' ' << colorDim(std::string("v").append(kVersion)) << '\n';
  out_ << colorDim("Type 'help' for commands, Tab for completion, Ctrl-D to exit") << '\n';
  if (config.Active().Token.empty()) {
    PrintWarning(out_, "Not logged in. Run 'login' to authenticate.");
  }
  out_ << '\n';
  out_.flush();

  for (;;) {
    ReadResult read = editor->ReadLine();
    if (read.kind == ReadResult::Interrupt) continue;
    if (read.kind == ReadResult::EndOfInput) break;
    editor->AddHistory(read.line);
    std::string_view line = TrimSpace(read.line);
    if (line.empty()) continue;
    if (line == "exit" || line == "quit") break;
    if (line == "clear") {
      out_ << "\033[H\033[2J";
      out_.flush();
      continue;
    }
    Execute(line);
    editor->SetPrompt(prompt());
  }
  out_ << colorDim("Goodbye!") << '\n';
  out_.flush();
  return {};
}

void Shell::Execute(std::string_view line) {
  std::vector<std::string> words = SplitFields(line);
  // Asking for help about a command must never run it.
  if (PrintRequestedHelp(out_, registry, words)) {
    out_.flush();
    return;
  }
  auto resolved = Resolve(registry, words);
  if (!resolved) {
    out_.flush();
    PrintError(err_, "Unknown command: " + std::string(line));
    out_ << colorDim("Type 'help' for available commands") << '\n';
    out_.flush();
    return;
  }
  const Command& command = *resolved->command;
  ParamMap params = ParseArgs(resolved->paramWords);
  if (auto valid = ValidateParams(command, params); !valid) {
    out_.flush();
    PrintError(err_, valid.error().text);
    printCommandUsage(command);
    return;
  }
  // A format= word picks this line's output format, as on the command line; unlike there it
  // also stays a parameter.
  std::string format = config.Active().Output;
  if (auto it = params.find("format"); it != params.end()) format = it->second;

  CmdContext ctx{client, config, std::move(params), std::move(format), out_, in_};
  Status status = command.Run ? command.Run(ctx) : Status();
  out_.flush();
  if (!status) PrintError(err_, status.error().text);
}

void Shell::printCommandUsage(const Command& command) {
  std::string usage = command.Group;
  if (!command.Name.empty()) usage += " " + command.Name;
  out_ << '\n' << colorDim("Usage") << ": " << colorCyan(usage) << ' ' << colorDim("[params...]") << '\n';
  if (!command.Params.empty()) {
    out_ << colorDim("Parameters:") << '\n';
    for (const auto& p : command.Params) {
      out_ << "  " << colorCyan(p.Name) << (p.Required ? colorRed(" (required)") : "") << "  "
           << colorDim(p.Desc) << '\n';
    }
  }
  out_ << '\n';
  out_.flush();
}

}  // namespace vorn
