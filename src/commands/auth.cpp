#include <istream>
#include <ostream>

#include "api/client.h"
#include "commands/command.h"
#include "config/config.h"
#include "render/console.h"
#include "render/output.h"
#include "json/json.h"
#include "json/scan.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace vorn {

namespace {

constexpr const char* kLoginCancelled = "login cancelled";

std::string trim(std::string_view s) {
  const char* blanks = " \t\n\r\v\f";
  auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return "";
  auto last = s.find_last_not_of(blanks);
  return std::string(s.substr(first, last - first + 1));
}

std::string param(const CmdContext& ctx, const std::string& key) {
  auto it = ctx.Params.find(key);
  return it == ctx.Params.end() ? std::string() : it->second;
}

/// The reply's data when it is a JSON object; otherwise an empty object.
std::string_view objectOrEmpty(const std::optional<json::Value>& data) {
  return data && data->Strict() && data->Top() == '{' ? data->Span : "{}";
}

struct LoginReply {
  std::string Token;
  std::string_view User;  ///< the `user` member's value, when there is one
};

Result<LoginReply> decodeLoginReply(const std::optional<json::Value>& data) {
  if (!data) return Fail("reply holds no data");
  // A small record, read again strictly so that a fault can be shown with its place.
  json::Scan scan = json::ScanText(data->Text, {}, /*members=*/true);
  if (!scan.Value.Valid) return Fail(scan.ErrorText());
  LoginReply reply;
  char top = scan.Value.Top();
  if (top == 'n') return reply;
  if (top != '{') return Fail("cannot decode " + json::KindName(scan.Value.Span) + " into the login reply");
  for (const json::Member& m : scan.Members) {
    std::string key = json::Decode(m.Key);
    if (json::KeyEquals(key, "token")) {
      if (auto st = json::DecodeString(m.Value.Span, "token", reply.Token); !st) return std::unexpected(st.error());
    } else if (json::KeyEquals(key, "user")) {
      reply.User = m.Value.Span;
    }
  }
  return reply;
}

/// The password typed at the console behind the streams, unechoed; nothing when the input ended
/// before anything was typed. The prompt is shown also when no console can be read, so that the
/// error stands below it as after a typed password.
Result<std::optional<std::string>> readPassword(const Streams& io) {
  auto showPrompt = [&] { io.Out << "Password: " << std::flush; };
  if (!io.Term.StdinConsole()) {
    showPrompt();
    return Fail("read password: standard input is not a terminal; type the password at a terminal, or in "
                "scripts give it as password=... (other local users can see it while vorn runs)");
  }
  auto typed = platform::ReadPassword(showPrompt);
  if (!typed) return Wrap("read password", typed.error());
  return typed;
}

/// Ctrl-C or the end of input at the email prompt, whose line no Enter ended: the error line
/// goes below it.
std::unexpected<Error> cancelAtEmail(const CmdContext& ctx) {
  ctx.IO.Out << '\n' << std::flush;
  return Fail(kLoginCancelled);
}

Status login(const Command&, CmdContext& ctx) {
  std::string email = param(ctx, "email");
  std::string password = param(ctx, "password");
  if (email.empty()) {
    // Typed ahead of the shell's next line, keys are not echoed; the answer here is.
    platform::EchoTyping echo;
    ctx.IO.Out << "Email: " << std::flush;
    // The prompt's own stream is the process's: a Ctrl-C just before the read must not leave
    // it waiting.
    if (platform::IsStandardInput(ctx.IO.In) && !platform::WaitForTerminalInput()) return cancelAtEmail(ctx);
    std::string line;
    const bool read = static_cast<bool>(std::getline(ctx.IO.In, line));
    if (platform::Interrupted()) return cancelAtEmail(ctx);
    if (!read) {
      // Ctrl-D cancels as Ctrl-C does. On a terminal it ends this read only: a later prompt
      // of this shell waits for the user again.
      platform::ClearEndOfInput(ctx.IO.In);
      return cancelAtEmail(ctx);
    }
    email = trim(line);
  }
  if (password.empty()) {
    auto typed = readPassword(ctx.IO);
    // Echo is off, so not even Enter ended the prompt's line.
    ctx.IO.Out << '\n' << std::flush;
    if (platform::Interrupted()) return Fail(kLoginCancelled);
    if (!typed) return std::unexpected(std::move(typed.error()));
    if (!*typed) return Fail(kLoginCancelled);  // Ctrl-D, as Ctrl-C
    password = std::move(**typed);
  }
  if (email.empty() || password.empty()) return Fail("email and password are required");

  auto reply = ctx.Client.Post("/api/auth/login", Body{{"email", email}, {"password", password}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto data = decodeLoginReply((*reply)->Data);
  if (!data) return Wrap("parse login response", data.error());
  if (data->Token.empty()) return Fail("no token in response");

  Profile profile = ctx.Config.Active();
  profile.Token = data->Token;
  ctx.Config.SetActive(profile);
  if (auto st = SaveConfigAndTell(ctx); !st) return Wrap("save config", st.error());
  // The running client gets the token only once it is safely stored.
  ctx.Client.SetToken(data->Token);

  const Terminal& term = ctx.IO.Term;
  std::string name = term.ServerText(json::StringMember(data->User, "name").value_or(""));
  std::string shownEmail = term.ServerText(json::StringMember(data->User, "email").value_or(""));
  PrintSuccess(ctx.IO, "Logged in as " + term.Bold(name) + " (" + shownEmail + ")");
  PrintInfo(ctx.IO, "Profile", ctx.Config.CurrentProfile);
  PrintInfo(ctx.IO, "API URL", ctx.Client.BaseURL());
  return {};
}

Status logout(const Command&, CmdContext& ctx) {
  // Signing out here must work even when the server cannot be reached; only then the token
  // may still be valid at the server, and the user must hear of it. A 401 means the server no
  // longer takes the token either.
  std::optional<Error> unconfirmed;
  if (!ctx.Client.Token().empty()) {
    if (auto reply = ctx.Client.Post("/api/auth/logout"); !reply && reply.error().HTTPStatus != 401) {
      unconfirmed = reply.error();
    }
  }
  // Signed out means signed out for the rest of this shell too, whatever happens to the file.
  ctx.Client.SetToken("");
  Profile profile = ctx.Config.Active();
  profile.Token.clear();
  ctx.Config.SetActive(profile);
  if (auto st = SaveConfigAndTell(ctx); !st) return Wrap("save config", st.error());
  if (unconfirmed) {
    return Fail("signed out here, but the server did not confirm the logout, so the token may still be valid: " +
                unconfirmed->Text);
  }
  PrintSuccess(ctx.IO, "Logged out successfully");
  return {};
}

Status profile(const Command&, CmdContext& ctx) {
  auto reply = ctx.Client.Get("/api/user");
  if (!reply) return std::unexpected(std::move(reply.error()));
  static constexpr std::string_view kColumns[] = {"id",    "name",    "email",   "user_type", "status",
                                                  "phone", "company", "country", "created_at"};
  OutputResult(ctx.IO.Out, ctx.IO.Term, ctx.Format, (*reply)->Data, kColumns, std::nullopt);
  return {};
}

Status whoami(const Command&, CmdContext& ctx) {
  const Terminal& term = ctx.IO.Term;
  auto line = [&](std::string_view label, std::string_view value) {
    ctx.IO.Out << term.Dim(label) << "  " << value << '\n';
  };
  line("Profile:", term.Bold(ctx.Config.CurrentProfile));
  line("API URL:", ctx.Client.BaseURL());
  line("Output:", ctx.Config.Active().Output);
  if (ctx.Client.Token().empty()) {
    line("Auth:", term.Red("Not logged in"));
    return {};
  }
  auto reply = ctx.Client.Get("/api/user");
  if (!reply && reply.error().HTTPStatus == 401) {
    line("Auth:", term.Red("Token invalid"));
    return {};
  }
  if (!reply) return Wrap("could not check the token", reply.error());
  std::string_view user = objectOrEmpty((*reply)->Data);
  line("User:", term.Green(term.ServerText(json::StringMember(user, "name").value_or(""))) + " (" +
                    term.ServerText(json::StringMember(user, "email").value_or("")) + ")");
  line("Role:", term.ServerText(json::StringMember(user, "user_type").value_or("")));
  return {};
}

// Either is asked for when not given; the password without echo.
constexpr Param kLoginParams[] = {
    {"email", false, "Account email (asked for when not given)"},
    {"password", false, "Password (asked for when not given)"},
};

constexpr Command kCommands[] = {
    {"login", "", "Login with email and password", kLoginParams, login},
    {"logout", "", "Logout and clear saved token", {}, logout},
    {"profile", "", "Show current user profile", {}, profile},
    {"whoami", "", "Show current profile and connection info", {}, whoami},
};

}  // namespace

std::span<const Command> AuthCommands() { return kCommands; }

}  // namespace vorn
