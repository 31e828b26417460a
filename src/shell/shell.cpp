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
    : registry_(registry), config_(config), client_(client), out_(out), err_(err), in_(in) {}

Shell NewShell(const Registry& registry, Config& config, Client& client) {
  return Shell(registry, config, client);
}

CompletionItem Shell::BuildCompleter() const {
  CompletionItem root;
  for (const auto& group : registry_.Groups()) {
    CompletionItem item{group + " ", {}};
    for (const Command* command : registry_.Commands(group)) {
      if (command->Name.empty()) {
        for (auto& p : parameterItems(*command)) item.Children.push_back(std::move(p));
      } else {
        item.Children.push_back({command->Name + " ", parameterItems(*command)});
      }
    }
    root.Children.push_back(std::move(item));
  }
  for (const char* word : {"exit ", "quit ", "clear "}) root.Children.push_back({word, {}});
  return root;
}

std::string Shell::Prompt() const {
  std::string text = colorCyan("vorn");
  if (const std::string& name = config_.CurrentProfile; name != "default" && !name.empty()) {
    text += colorDim(":");
    text += colorYellow(name);
  }
  text += colorCyan("> ");
  return text;
}

Status Shell::Run() {
  EditorSettings settings;
  settings.Completion = BuildCompleter();
  settings.Prompt = Prompt();
  settings.HistoryPath = HistoryPath();
  auto made = MakeEditor(settings, in_);
  if (!made) return Wrap("initialize line editor", made.error());
  editor_ = std::move(*made);
  struct CloseEditor {
    std::unique_ptr<LineEditor>& Editor;
    ~CloseEditor() {
      Editor->Close();
      Editor.reset();
    }
  } closer{editor_};

  out_ << colorBold("Vorn Cloud CLI") << ' ' << colorDim(std::string("v").append(kVersion)) << '\n';
  out_ << colorDim("Type 'help' for commands, Tab for completion, Ctrl-D to exit") << '\n';
  if (config_.Active().Token.empty()) {
    PrintWarning(out_, "Not logged in. Run 'login' to authenticate.");
  }
  out_ << '\n';
  out_.flush();

  for (;;) {
    ReadResult read = editor_->ReadLine();
    if (read.What == ReadResult::Interrupt) continue;
    if (read.What == ReadResult::EndOfInput) break;
    editor_->AddHistory(read.Text);
    std::string_view line = TrimSpace(read.Text);
    if (line.empty()) continue;
    if (line == "exit" || line == "quit") break;
    if (line == "clear") {
      out_ << "\033[H\033[2J";
      out_.flush();
      continue;
    }
    Execute(line);
    editor_->SetPrompt(Prompt());
  }
  out_ << colorDim("Goodbye!") << '\n';
  out_.flush();
  return {};
}

void Shell::Execute(std::string_view line) {
  std::vector<std::string> words = SplitFields(line);
  // Asking for help about a command must never run it.
  if (PrintRequestedHelp(out_, registry_, words)) {
    out_.flush();
    return;
  }
  auto resolved = Resolve(registry_, words);
  if (!resolved) {
    out_.flush();
    PrintError(err_, "Unknown command: " + std::string(line));
    out_ << colorDim("Type 'help' for available commands") << '\n';
    out_.flush();
    return;
  }
  const Command& command = *resolved->Command;
  ParamMap params = ParseArgs(resolved->ParamWords);
  if (auto valid = ValidateParams(command, params); !valid) {
    out_.flush();
    PrintError(err_, valid.error().Text);
    PrintCommandUsage(command);
    return;
  }
  // A format= word picks this line's output format, as on the command line; unlike there it
  // also stays a parameter.
  std::string format = config_.Active().Output;
  if (auto it = params.find("format"); it != params.end()) format = it->second;

  CmdContext ctx{client_, config_, std::move(params), std::move(format), out_, in_};
  Status status = command.Run ? command.Run(ctx) : Status();
  out_.flush();
  if (!status) PrintError(err_, status.error().Text);
}

void Shell::PrintCommandUsage(const Command& command) {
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
