/*
 * Shows the settings or changes them, depending on whether a url, output or profile was typed.
 * Values are checked first; then the profile switch, the URL and the output format are applied in
 * that order to the configuration in memory, the client is pointed at the same URL, and one save
 * call ends the run. With none of the three typed, the current state is printed and nothing is
 * saved.
 */
#include <ostream>

#include "api/client.h"
#include "commands/command.h"
#include "config/config.h"
#include "render/console.h"
#include "render/output.h"
#include "base/text.h"

namespace vorn {

namespace {

// The token itself is not printed, only whether the active profile has one.
void showSettings(CmdContext& ctx) {
  const Config& config = ctx.Config;
  const Terminal& term = ctx.IO.Term;
  // A current profile name absent from the map yields the defaults of a new profile, so the lines
  // below still have values to show.
  Profile active = config.Active();
  ctx.IO.Out << term.Bold("Current Settings") << '\n';
  PrintInfo(ctx.IO, "Profile", config.CurrentProfile);
  PrintInfo(ctx.IO, "API URL", active.URL);
  PrintInfo(ctx.IO, "Output", active.Output);
  PrintInfo(ctx.IO, "Auth", active.Token.empty() ? term.Red("Not authenticated") : term.Green("Authenticated"));
  if (!config.Profiles || config.Profiles->size() <= 1) return;
  ctx.IO.Out << '\n' << term.Bold("Available Profiles") << '\n';
  for (const auto& [name, profile] : *config.Profiles) {
    ctx.IO.Out << (name == config.CurrentProfile ? term.Green("\u25b8 ") : std::string("  ")) << name << '\n';
  }
}

/// Switches the profile first, so that a url or output on the same line changes the profile
/// switched to; an invalid URL or output format changes nothing at all.
Status set(const Command&, CmdContext& ctx) {
  Config& config = ctx.Config;
  const ParamMap& params = ctx.Params;
  auto given = [&](const char* key) { return params.find(key); };
  if (auto it = given("url"); it != params.end() && !IsBaseURL(it->second)) {
    return Fail("invalid API URL " + Quote(it->second) +
                ": it starts with http:// or https:// and a host, as in https://api.example.com");
  }
  if (auto it = given("output"); it != params.end() && !IsOutputFormat(it->second)) {
    return Fail("invalid output format " + Quote(it->second) + " (use: " + OutputFormatNames() + ")");
  }
  bool applied = false;
  if (auto it = given("profile"); it != params.end()) {
    const std::string& name = it->second;
    // The map is absent after a config file with "profiles": null, and the lookup below needs one.
    if (!config.Profiles) config.Profiles.emplace();
    if (!config.Profiles->contains(name)) {
      (*config.Profiles)[name] = NewProfile();
      PrintSuccess(ctx.IO, "Created new profile " + ctx.IO.Term.Cyan(name));
    }
    // Active looks up this name, so it must be set before the client is retargeted. URL and token
    // then move together; otherwise one profile's token could go to another's server.
    config.CurrentProfile = name;
    // The running client follows, so the next command talks to the profile the prompt names.
    Profile active = config.Active();
    ctx.Client.Retarget(active.URL, active.Token);
    PrintSuccess(ctx.IO, "Switched to profile " + ctx.IO.Term.Cyan(name));
    applied = true;
  }
  if (auto it = given("url"); it != params.end()) {
    // Active returns a copy, so the edit counts only once SetActive stores it. With `profile=work
    // url=...` on one line, the copy is already that of work.
    Profile profile = config.Active();
    profile.URL = TrimURL(it->second);
    config.SetActive(profile);
    ctx.Client.SetBaseURL(profile.URL);
    PrintSuccess(ctx.IO, "API URL set to " + ctx.IO.Term.Cyan(profile.URL));
    applied = true;
  }
  if (auto it = given("output"); it != params.end()) {
    Profile profile = config.Active();
    profile.Output = it->second;
    config.SetActive(profile);
    PrintSuccess(ctx.IO, "Output format set to " + ctx.IO.Term.Cyan(profile.Output));
    applied = true;
  }
  if (applied) return SaveConfigAndTell(ctx);
  showSettings(ctx);
  return {};
}

constexpr Param kSetParams[] = {
    {"url", false, "API base URL"},
    // The names repeat the output formats' (a unit test holds them to it).
    {"output", false, "Output format: table, json, text, csv", nullptr, kFormatChoices},
    {"profile", false, "Switch to named profile"},
};

constexpr Command kCommands[] = {{"set", "", "Set configuration (url, output, profile)", kSetParams, set}};

}  // namespace

std::span<const Command> SettingsCommands() { return kCommands; }

}  // namespace vorn
