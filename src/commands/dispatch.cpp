#include "commands/dispatch.h"

#include <algorithm>
#include <ostream>

#include "api/client.h"
#include "config/config.h"
#include "render/waiting.h"

namespace vorn {

namespace {

bool isHelpFlag(std::string_view word) { return word == "--help" || word == "-h"; }

std::string joinWords(std::span<const std::string> words) {
  std::string joined;
  for (const auto& w : words) {
    if (!joined.empty()) joined += ' ';
    joined += w;
  }
  return joined;
}

}  // namespace

std::vector<std::string> FilterFlags(std::vector<std::string> words) {
  for (auto& word : words) {
    if (isHelpFlag(word)) word = "help";
  }
  return words;
}

void PrintUsage(std::ostream& out, const Terminal& style, const Command& command, std::string_view prefix) {
  std::string usage(prefix);
  usage += command.Group;
  if (!command.Name.empty()) (usage += ' ') += command.Name;
  out << '\n' << style.Dim("Usage") << ": " << style.Cyan(usage) << ' ' << style.Dim("[params...]") << '\n';
  if (!command.Params.empty()) {
    out << style.Dim("Parameters:") << '\n';
    for (const auto& p : command.Params) {
      out << "  " << style.Cyan(p.Name) << (p.Required ? style.Red(" (required)") : "") << "  " << style.Dim(p.Desc)
          << '\n';
    }
  }
  out << '\n';
  out.flush();
}

bool PrintRequestedHelp(std::ostream& out, const Terminal& term, const Registry& registry,
                        std::span<const std::string> words) {
  if (std::none_of(words.begin(), words.end(), [](const std::string& w) { return isHelpFlag(w); })) return false;
  if (auto resolved = Resolve(registry, words)) {
    const Command& command = *resolved->Command;
    if (command.Group == "help") return false;  // help about help is the help text
    out << command.Desc << '\n';
    PrintUsage(out, Terminal(), command, "vorn ");
    return true;
  }
  if (registry.Commands(words[0]).empty() ||
      !std::all_of(words.begin() + 1, words.end(), [](const std::string& w) { return isHelpFlag(w); })) {
    return false;
  }
  PrintGroupSection(out, term, registry, words[0]);
  return true;
}

bool Dispatch(const Program& program, std::span<const std::string> given, const DispatchMode& mode,
              std::string_view typed) {
  const Streams& io = program.IO;
  const Terminal style = mode.Styled ? io.Term : Terminal();
  // Asking for help about a command must never run it.
  if (PrintRequestedHelp(io.Out, io.Term, program.Registry, given)) {
    io.Out.flush();
    return true;
  }
  std::vector<std::string> rewritten;
  std::span<const std::string> words = given;
  if (mode.HelpFlagsAsWord) {
    rewritten = FilterFlags({given.begin(), given.end()});
    words = rewritten;
  }

  auto resolved = Resolve(program.Registry, words);
  if (!resolved) {
    io.Out.flush();
    PrintError(io, "Unknown command: " + (typed.empty() ? joinWords(words) : std::string(typed)));
    io.Out << style.Dim(mode.UnknownHint) << '\n';
    io.Out.flush();
    return false;
  }
  const Command& command = *resolved->Command;
  ParamMap params = ParseArgs(resolved->ParamWords);
  Status valid = CheckParamWords(command, resolved->ParamWords);
  if (valid) valid = ValidateParams(command, params);
  if (!valid) {
    io.Out.flush();
    PrintError(io, valid.error().Text);
    PrintUsage(io.Out, style, command, mode.UsagePrefix);
    return false;
  }

  std::string format = program.Config.Active().Output;
  if (auto it = params.find(std::string(kFormatParam.Name)); it != params.end()) {
    format = it->second;
    if (!mode.KeepFormatParam) params.erase(it);
  }
  CmdContext ctx{program.Client, program.Config, std::move(params), std::move(format), io, program.Registry};
  WaitingLine waiting(io);
  program.Client.SetMonitor(&waiting);
  Status status = command.Run ? command.Run(command, ctx) : Status();
  program.Client.SetMonitor(nullptr);
  io.Out.flush();
  if (!status) {
    PrintError(io, status.error().Text);
    return false;
  }
  return true;
}

}  // namespace vorn
