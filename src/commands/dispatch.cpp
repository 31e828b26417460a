#include "commands/dispatch.h"

#include <algorithm>
#include <ostream>

#include "api/client.h"
#include "api/url.h"
#include "base/text.h"
#include "commands/help.h"
#include "config/config.h"
#include "render/waiting.h"

namespace vorn {

namespace {

std::string joinWords(std::span<const std::string> words) {
  std::string joined;
  for (const auto& w : words) {
    if (!joined.empty()) joined += ' ';
    joined += w;
  }
  return joined;
}

/// The error line, and below it the error's hint when it has one.
void printFailure(const Streams& io, const Error& error) {
  PrintError(io, error.Text);
  if (!error.Hint.empty()) {
    io.Err << TermSafe(error.Hint, io.Term.StderrConsole()) << '\n';
    io.Err.flush();
  }
}

/// The command that words naming none were most likely meant to name ("vm lst": "vm list"),
/// when one is near: the group word and the command name each near one of the registry's.
std::optional<std::string> nearestCommand(const Registry& registry, std::span<const std::string> words) {
  const std::vector<std::string> groups = registry.Groups();
  std::string_view group = words[0];
  if (std::find(groups.begin(), groups.end(), group) == groups.end()) {
    const std::vector<std::string_view> groupNames(groups.begin(), groups.end());
    auto near = Nearest(group, groupNames);
    if (!near) return std::nullopt;
    group = *near;
  }
  auto commands = registry.Commands(group);
  if (commands.front()->Name.empty()) return std::string(group);  // a nameless command's group
  if (words.size() < 2 || words[1].find('=') != std::string::npos) return std::nullopt;
  std::vector<std::string_view> names;
  for (const Command* command : commands) names.push_back(command->Name);
  auto name = std::find(names.begin(), names.end(), words[1]) != names.end() ? std::optional<std::string_view>(words[1])
                                                                             : Nearest(words[1], names);
  if (!name) return std::nullopt;
  return std::string(group) + " " + std::string(*name);
}

/// Whether words name a group of named commands and no command of it: "vm", "vm state=x".
bool groupAlone(const Registry& registry, std::span<const std::string> words) {
  return !registry.Commands(words[0]).empty() && (words.size() == 1 || words[1].find('=') != std::string::npos);
}

/// A request that reached no server while the API URL is still the one vorn was built with:
/// most likely nobody has told vorn where the provider's API is.
bool unreachableDefault(const Program& program, const Error& error) {
  return error.Unreachable && TrimURL(program.Config.Active().URL) == TrimURL(DefaultAPIURL());
}

}  // namespace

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
    if (groupAlone(program.Registry, words)) {
      io.Out << '\n';
      PrintGroupSection(io.Out, io.Term, program.Registry, words[0]);
    } else if (auto near = nearestCommand(program.Registry, words)) {
      io.Out << style.Dim("Did you mean '" + std::string(mode.UsagePrefix) + *near + "'?") << '\n';
    }
    io.Out.flush();
    return false;
  }
  const Command& command = *resolved->Command;
  ParamMap params = ParseArgs(resolved->ParamWords);
  Status valid = CheckParamWords(command, resolved->ParamWords);
  if (valid) valid = ValidateParams(command, params);
  if (!valid) {
    io.Out.flush();
    printFailure(io, valid.error());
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
    Error error = std::move(status.error());
    if (unreachableDefault(program, error)) {
      error.Hint = "the API URL is still the built-in default, " + DefaultAPIURL() + "; set yours with: " +
                   std::string(mode.UsagePrefix) + "set url=https://\u2026";
    }
    printFailure(io, error);
    return false;
  }
  return true;
}

}  // namespace vorn
