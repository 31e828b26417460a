/*
 * Implements the commands that sign a user in and out and show who is signed in.
 * registerAuthCommands puts the handlers in the registry, and each one works on the CmdContext it
 * is given: parameters, streams, HTTP client and configuration. The token links them: login stores
 * it in the active profile and the client, logout clears it from the profile, and whoami checks
 * the client's copy before asking the server.
 */
#include <istream>
#include <ostream>

#include "cli/client.h"
#include "cli/commands.h"
#include "cli/config.h"
#include "cli/output.h"
#include "json/json.h"
#include "platform/platform.h"

namespace vorn {

namespace {

// The user fields, in this order, that the profile command hands to OutputResult.
const std::vector<std::string> userColumns = {"id",      "name",    "email",   "user_type", "status",
                                              "phone",   "company", "country", "created_at"};

// For empty or all-blank text `first` is npos, and substr would throw on it, hence the early
// return. In "  ab " first is 2 and last is 3, so two characters are kept.
std::string trim(std::string_view s) {
  const char* blanks = " \t\n\r\v\f";
  auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return "";
  auto last = s.find_last_not_of(blanks);
  return std::string(s.substr(first, last - first + 1));
}

// A missing parameter and an empty one look the same to the caller, so login prompts in both
// cases.
std::string param(const CmdContext& ctx, const std::string& key) {
  auto it = ctx.Params.find(key);
  return it == ctx.Params.end() ? std::string() : it->second;
}

/// A member of a decoded object when it is a JSON string; otherwise empty text.
std::string stringMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// Parsing runs with exceptions off, so bad JSON yields a discarded value, which is no object.
// Callers thus get an object in every case, empty if need be.
nlohmann::json decodeObject(std::optional<std::string_view> text) {
  if (!text) return nlohmann::json::object();
  auto value = nlohmann::json::parse(text->begin(), text->end(), nullptr, false);
  return value.is_object() ? value : nlohmann::json::object();
}

struct LoginReply {
  std::string token;
  nlohmann::json user;  ///< the `user` member, when it decodes as an object
};

// A null document is not an error here: it gives an empty reply, which login then rejects for its
// missing token. Keys are compared without regard to letter case, and unknown members are skipped.
Result<LoginReply> decodeLoginReply(std::optional<std::string_view> data) {
  if (!data) return Fail("reply holds no data");
  auto doc = json::ParseOrdered(*data);
  if (!doc) return std::unexpected(doc.error());
  LoginReply reply;
  if (doc->is_null()) return reply;
  if (!doc->is_object()) return Fail("cannot decode " + json::KindName(*doc) + " into the login reply");
  for (const auto& [key, value] : doc->items()) {
    if (json::KeyEquals(key, "token")) {
      if (auto st = json::DecodeString(value, "token", reply.token); !st) return std::unexpected(st.error());
    } else if (json::KeyEquals(key, "user")) {
      // Going through text turns the ordered document's value into the plain json type that
      // stringMember takes.
      reply.user = nlohmann::json::parse(value.dump(), nullptr, false);
    }
  }
  return reply;
}

// Parameters come first and prompts fill the gaps. Nothing is stored until the server has returned
// a non-empty token, so a failed attempt leaves the saved one in place.
Status login(CmdContext& ctx) {
  std::string email = param(ctx, "email");
  std::string password = param(ctx, "password");
  if (email.empty()) {
    ctx.out << "Email: " << std::flush;
    std::string line;
    std::getline(ctx.in, line);
    // Only a typed email is trimmed; the password is used exactly as entered, since blanks may
    // belong to it. If input has ended, the line stays empty and the check below both prompts
    // rejects it.
    email = trim(line);
  }
  if (password.empty()) {
    auto typed = platform::ReadPassword([&] { ctx.out << "Password: " << std::flush; });
    // Written before the result is checked, so that an error message also starts on a fresh line.
    ctx.out << '\n' << std::flush;
    if (!typed) return Wrap("read password", typed.error());
    password = std::move(*typed);
  }
  if (email.empty() || password.empty()) return Fail("email and password are required");

  auto reply = ctx.client.Post("/api/auth/login", Body{{"email", email}, {"password", password}});
  if (!reply) return std::unexpected(reply.error());
  auto data = decodeLoginReply((*reply)->Data);
  if (!data) return Wrap("parse login response", data.error());
  if (data->token.empty()) return Fail("no token in response");

  // Changing a copy of the active profile keeps its other settings. SetActive must come before
  // SaveConfig, which is given the whole configuration.
  Profile profile = ctx.config.Active();
  profile.Token = data->token;
  ctx.config.SetActive(profile);
  if (auto st = SaveConfig(ctx.config); !st) return Wrap("save config", st.error());
  // The running client gets the token only once it is safely stored.
  ctx.client.Token = data->token;

  // These are for display only: a reply without a usable user still logs in, with empty text in
  // their place.
  std::string name = ServerText(stringMember(data->user, "name"));
  std::string shownEmail = ServerText(stringMember(data->user, "email"));
  PrintSuccess(ctx.out, "Logged in as " + colorBold(name) + " (" + shownEmail + ")");
  PrintInfo(ctx.out, "Profile", ctx.config.CurrentProfile);
  PrintInfo(ctx.out, "API URL", ctx.client.BaseURL);
  return {};
}

// The request goes out first, while the client still holds the token that authorises it. The
// profile is cleared and saved even when there was no token to revoke.
Status logout(CmdContext& ctx) {
  if (!ctx.client.Token.empty()) {
    // Signing out locally must work even when the server cannot be reached.
    (void)ctx.client.Post("/api/auth/logout");
  }
  Profile profile = ctx.config.Active();
  profile.Token.clear();
  ctx.config.SetActive(profile);
  if (auto st = SaveConfig(ctx.config); !st) return Wrap("save config", st.error());
  PrintSuccess(ctx.out, "Logged out successfully");
  return {};
}

// Unlike whoami, this passes a failed request on as the command's own error.
Status profile(CmdContext& ctx) {
  auto reply = ctx.client.Get("/api/user");
  if (!reply) return std::unexpected(reply.error());
  OutputResult(ctx.out, ctx.Format, (*reply)->Data, userColumns, std::nullopt);
  return {};
}

// The local settings are printed before any request, so they show even when the server does not
// answer. A missing token or a failed request appears in the Auth line and the command still
// succeeds.
Status whoami(CmdContext& ctx) {
  auto line = [&](std::string_view label, std::string_view value) {
    ctx.out << colorDim(label) << "  " << value << '\n';
  };
  line("Profile:", colorBold(ctx.config.CurrentProfile));
  line("API URL:", ctx.client.BaseURL);
  line("Output:", ctx.config.Active().Output);
  if (ctx.client.Token.empty()) {
    line("Auth:", colorRed("Not logged in"));
    return {};
  }
  auto reply = ctx.client.Get("/api/user");
  if (!reply) {
    line("Auth:", colorRed("Token invalid"));
    return {};
  }
  auto user = decodeObject((*reply)->Data);
  line("User:", colorGreen(ServerText(stringMember(user, "name"))) + " (" +
                    ServerText(stringMember(user, "email")) + ")");
  line("Role:", ServerText(stringMember(user, "user_type")));
  return {};
}

Command nameless(std::string group, std::string desc, Handler run) {
  return Command{std::move(group), "", std::move(desc), {}, {}, std::move(run)};
}

}  // namespace

// The handlers are local to this file, so this registration is what makes them reachable.
void registerAuthCommands(Registry& registry) {
  registry.Register(nameless("login", "Login with email and password", login));
  registry.Register(nameless("logout", "Logout and clear saved token", logout));
  registry.Register(nameless("profile", "Show current user profile", profile));
  registry.Register(nameless("whoami", "Show current profile and connection info", whoami));
}

}  // namespace vorn
