/*
 * Implements the `set` command, which changes settings or, when given none of its parameters,
 * prints the current ones. Values come from ctx.Params, go into ctx.config in memory and reach the
 * disk through one SaveConfig at the end.
 */
#include <ostream>

#include "cli/client.h"
#include "cli/commands.h"
#include "cli/config.h"
#include "cli/output.h"

namespace vorn {

namespace {

// The comparison is exact, so "JSON" is refused.
bool isFormat(std::string_view v) { return v == "table" || v == "json" || v == "text" || v == "csv"; }

void showSettings(CmdContext& ctx) {
  const Config& config = ctx.config;
  Profile active = config.Active();
  ctx.out << colorBold("Current Settings") << '\n';
  PrintInfo(ctx.out, "Profile", config.CurrentProfile);
  PrintInfo(ctx.out, "API URL", active.URL);
  PrintInfo(ctx.out, "Output", active.Output);
  // Judged only by whether a token is held; no request is made to test it.
  PrintInfo(ctx.out, "Auth", active.Token.empty() ? colorRed("Not authenticated") : colorGreen("Authenticated"));
  // A list with a single profile would offer nothing to switch to.
  if (!config.Profiles || config.Profiles->size() <= 1) return;
  ctx.out << '\n' << colorBold("Available Profiles") << '\n';
  for (const auto& [name, profile] : *config.Profiles) {
    ctx.out << (name == config.CurrentProfile ? colorGreen("\u25b8 ") : std::string("  ")) << name << '\n';
  }
}

/// Applies url, output and profile in that order, whatever their order on the line.
Status set(CmdContext& ctx) {
  Config& config = ctx.config;
  bool applied = false;
  if (auto it = ctx.Params.find("url"); it != ctx.Params.end()) {
    // Slashes at the end are cut one by one: "api/v1//" becomes "api/v1".
    std::string url = it->second;
    while (!url.empty() && url.back() == '/') url.pop_back();
    // The switch of profile comes last, so with "default" current, `url=... profile=work` changes
    // the URL of "default" and then moves to "work". Working on a copy of the whole profile keeps
    // its token and output.
    Profile profile = config.Active();
    profile.URL = url;
    config.SetActive(profile);
    // The client holds its own copy of the address, so it must be told as well.
    ctx.client.BaseURL = url;
    PrintSuccess(ctx.out, "API URL set to " + colorCyan(url));
    applied = true;
  }
  if (auto it = ctx.Params.find("output"); it != ctx.Params.end()) {
    const std::string& format = it->second;
    if (!isFormat(format)) {
      return Fail("invalid output format " + Quote(format) + " (use: table, json, text, csv)");
    }
    Profile profile = config.Active();
    profile.Output = format;
    config.SetActive(profile);
    PrintSuccess(ctx.out, "Output format set to " + colorCyan(format));
    applied = true;
  }
  if (auto it = ctx.Params.find("profile"); it != ctx.Params.end()) {
    const std::string& name = it->second;
    if (!config.Profiles) config.Profiles.emplace();
    // Only an unknown name gets a fresh profile, without a token; an existing one is switched to
    // unchanged.
    if (!config.Profiles->contains(name)) {
      (*config.Profiles)[name] = Profile{DefaultAPIURL(), "", "table"};
      PrintSuccess(ctx.out, "Created new profile " + colorCyan(name));
    }
    config.CurrentProfile = name;
    PrintSuccess(ctx.out, "Switched to profile " + colorCyan(name));
    applied = true;
  }
  // One save covers whatever was applied above.
  if (applied) return SaveConfig(config);
  showSettings(ctx);
  return {};
}

}  // namespace

void registerSettingsCommands(Registry& registry) {
  registry.Register(Command{"set", "", "Set configuration (url, output, profile)",
                            {{"url", false, "API base URL"},
                             {"output", false, "Output format: table, json, text, csv"},
                             {"profile", false, "Switch to named profile"}},
                            {},
                            set});
}

}  // namespace vorn
