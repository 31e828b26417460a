#include <ostream>

#include "api/client.h"
#include "commands/command.h"
#include "config/config.h"
#include "render/console.h"
#include "render/output.h"
#include "base/text.h"

namespace vorn {

namespace {

void showSettings(CmdContext& ctx) {
  const Config& config = ctx.config;
  Profile active = config.Active();
  ctx.out << colorBold("Current Settings") << '\n';
  PrintInfo(ctx.out, "Profile", config.CurrentProfile);
  PrintInfo(ctx.out, "API URL", active.URL);
  PrintInfo(ctx.out, "Output", active.Output);
  PrintInfo(ctx.out, "Auth", active.Token.empty() ? colorRed("Not authenticated") : colorGreen("Authenticated"));
  if (!config.Profiles || config.Profiles->size() <= 1) return;
  ctx.out << '\n' << colorBold("Available Profiles") << '\n';
  for (const auto& [name, profile] : *config.Profiles) {
    ctx.out << (name == config.CurrentProfile ? colorGreen("\u25b8 ") : std::string("  ")) << name << '\n';
  }
}

/// Switches the profile first, so that a url or output on the same line changes the profile
/// switched to; an invalid output format changes nothing at all.
Status set(CmdContext& ctx) {
  Config& config = ctx.config;
  const ParamMap& params = ctx.Params;
  auto given = [&](const char* key) { return params.find(key); };
  if (auto it = given("output"); it != params.end() && !IsOutputFormat(it->second)) {
    return Fail("invalid output format " + Quote(it->second) + " (use: " + OutputFormatNames() + ")");
  }
  bool applied = false;
  if (auto it = given("profile"); it != params.end()) {
    const std::string& name = it->second;
    if (!config.Profiles) config.Profiles.emplace();
    if (!config.Profiles->contains(name)) {
      (*config.Profiles)[name] = Profile{DefaultAPIURL(), "", "table"};
      PrintSuccess(ctx.out, "Created new profile " + colorCyan(name));
    }
    config.CurrentProfile = name;
    // The running client follows, so the next command talks to the profile the prompt names.
    Profile active = config.Active();
    ctx.client.Retarget(active.URL, active.Token);
    PrintSuccess(ctx.out, "Switched to profile " + colorCyan(name));
    applied = true;
  }
  if (auto it = given("url"); it != params.end()) {
    Profile profile = config.Active();
    profile.URL = TrimURL(it->second);
    config.SetActive(profile);
    ctx.client.BaseURL = profile.URL;
    PrintSuccess(ctx.out, "API URL set to " + colorCyan(profile.URL));
    applied = true;
  }
  if (auto it = given("output"); it != params.end()) {
    Profile profile = config.Active();
    profile.Output = it->second;
    config.SetActive(profile);
    PrintSuccess(ctx.out, "Output format set to " + colorCyan(profile.Output));
    applied = true;
  }
  if (applied) return SaveConfig(config);
  showSettings(ctx);
  return {};
}

}  // namespace

void registerSettingsCommands(Registry& registry) {
  registry.Register(Command{"set", "", "Set configuration (url, output, profile)",
                            {{"url", false, "API base URL"},
                             {"output", false, "Output format: " + OutputFormatNames()},
                             {"profile", false, "Switch to named profile"}},
                            {},
                            set});
}

}  // namespace vorn
