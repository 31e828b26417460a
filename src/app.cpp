#include "app.h"

#include <chrono>
#include <cstdlib>
#include <istream>
#include <ostream>

#include "api/client.h"
#include "commands/live_ids.h"
#include "config/config.h"
#include "render/console.h"
#include "shell/shell.h"

namespace vorn {

int DispatchOneShot(const Registry& registry, Config& config, Client& client,
                    std::span<const std::string> given, const Streams& io) {
  // Asking for help about a command must never run it.
  if (PrintRequestedHelp(io.Out, registry, given)) return 0;
  std::vector<std::string> words = FilterFlags({given.begin(), given.end()});
  auto resolved = Resolve(registry, words);
  if (!resolved) {
    std::string joined;
    for (const auto& w : words) {
      if (!joined.empty()) joined += ' ';
      joined += w;
    }
    io.Out.flush();
    PrintError(io.Err, "Unknown command: " + joined);
    io.Out << "Run 'vorn help' for available commands\n";
    return 1;
  }
  const Command& command = *resolved->Command;
  ParamMap params = ParseArgs(resolved->ParamWords);
  if (auto st = ValidateParams(command, params); !st) {
    io.Out.flush();
    PrintError(io.Err, st.error().Text);
    PrintUsage(io.Out, command);
    return 1;
  }
  std::string format;
  if (auto it = params.find("format"); it != params.end()) {
    format = it->second;
    params.erase(it);
  } else {
    format = config.Active().Output;
  }
  CmdContext ctx{client, config, std::move(params), std::move(format), io.Out, io.In};
  auto st = command.Run(ctx);
  io.Out.flush();
  if (!st) {
    PrintError(io.Err, st.error().Text);
    return 1;
  }
  return 0;
}

int RunMain(std::vector<std::string> words, const Streams& io) {
  auto config = LoadConfig();
  if (!config) {
    // Completion scripts read the candidates into the user's command line: no error line there.
    if (ParseLiveIdsRequest(*BuildDefaultRegistry(), words)) return 1;
    PrintError(io.Err, "Load config: " + config.error().Text);
    return 1;
  }
  Profile active = config->Active();
  Client client = NewClient(active.URL, active.Token);
#ifdef VORN_TEST_SEAMS
  // Test builds only: lets the suite exercise time-outs without waiting the full 30 s.
  if (const char* ms = std::getenv("VORN_TEST_TIMEOUT_MS"); ms && *ms) {
    char* end = nullptr;
    long value = std::strtol(ms, &end, 10);
    if (*end == '\0' && value > 0) client.SetTimeout(std::chrono::milliseconds(value));
  }
#endif
  // Printing the version needs no command table.
  if (!words.empty() && (words[0] == "version" || words[0] == "--version" || words[0] == "-v")) {
    io.Out << "vorn " << kVersion << '\n';
    return 0;
  }
  auto registry = BuildDefaultRegistry();

  if (words.empty()) {
    Shell shell = NewShell(*registry, *config, client);
    if (auto st = shell.Run(); !st) {
      PrintError(io.Err, st.error().Text);
      return 1;
    }
    return 0;
  }
  if (auto request = ParseLiveIdsRequest(*registry, words)) return PrintLiveIds(*request, client, io.Out);
  return DispatchOneShot(*registry, *config, client, words, io);
}

}  // namespace vorn
