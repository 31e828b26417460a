// The account commands (login, logout, whoami, profile), in process against the fake API with
// a temporary HOME: the requests they make, what they print, and the token they leave in the
// configuration file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "fake_api.h"
#include "in_process.h"
#include "request_case.h"

namespace vorn::test {
namespace {

const std::string kDefaultURL = VORN_DEFAULT_API_URL;

TEST(CommandsTest, ProfileShowsNoPageLine) {
  CheckRequestCase({"profile", {"profile"},
                    Ok(R"({"data":{"name":"Ann","email":"a@x","id":7},"meta":{"current_page":1,"per_page":1,"total":1,"last_page":1}})"),
                    "GET", "/api/user", "", "ID         7\nNAME       Ann\nEMAIL      a@x\n"});
}

class AccountTest : public ::testing::Test {
 protected:
  TempHome home;
  InProcessVorn vorn{home.Path()};
};

TEST_F(AccountTest, LoginStoresTheTokenFromTheReply) {
  struct LoginCase {
    std::string name;
    std::string reply;
    std::string out, err;
    std::string token;
  };
  const std::vector<LoginCase> cases = {
      {"full reply", R"({"data":{"user":{"name":"Ann","email":"ann@x"},"TOKEN":"T1"}})",
       "\u2713 Logged in as Ann (ann@x)\nProfile: default\nAPI URL: {URL}\n", "", "T1"},
      {"reply without user", R"({"data":{"token":"T2"}})",
       "\u2713 Logged in as  ()\nProfile: default\nAPI URL: {URL}\n", "", "T2"},
      {"token as a number", R"({"data":{"token":5}})", "",
       "\u2717 parse login response: cannot decode number into string field \"token\"\n", ""},
      {"no data member", R"({"success":true})", "", "\u2717 parse login response: reply holds no data\n", ""},
      {"data of another kind", R"({"data":[1]})", "", "\u2717 parse login response: cannot decode array into the login reply\n", ""},
      {"a body that is not JSON", "welcome", "",
       "\u2717 parse login response: unexpected character 'w' at line 1, column 1\n", ""},
      {"bad bytes in the token", "{\"data\":{\"token\":\"a\xff\"}}", "",
       "\u2717 parse login response: invalid UTF-8 in a string at line 1, column 12\n", ""},
      {"data null", R"({"data":null})", "", "\u2717 no token in response\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApi api;
    api.Push(Ok(c.reply));
    home.WriteConfig(std::string(FakeApi::kURL), "");
    auto r = InProcessVorn(home.Path(), &api).Run({"login", "email=ann@x", "password=pa ss"});
    std::string out = c.out;
    if (auto pos = out.find("{URL}"); pos != std::string::npos) out.replace(pos, 5, FakeApi::kURL);
    EXPECT_EQ(r.Out, out);
    EXPECT_EQ(r.Err, c.err);
    EXPECT_EQ(r.Status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(home.SavedToken(), c.token);
    auto seen = api.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Method + " " + seen[0].Path, "POST /api/auth/login");
    EXPECT_EQ(seen[0].Body, R"({"email":"ann@x","password":"pa ss"})");
    EXPECT_FALSE(seen[0].HasHeader("Authorization"));
    EXPECT_EQ(r.Out.find("pa ss"), std::string::npos);
  }
}

// The email prompt reads standard input; its end cancels the login before anything is sent,
// and the error line starts below the prompt.
TEST_F(AccountTest, LoginEmailPromptAndTheEndOfInput) {
  struct Case {
    std::string name, input, out, err;
    bool sent;
  };
  const Case cases[] = {
      {"nothing at all", "", "Email: \n", "\u2717 login cancelled\n", false},
      {"an empty line is no end", "\n", "Email: ", "\u2717 email and password are required\n", false},
      {"a last line without its break", " ann@x ", "Email: ", "", true},
      {"a line", "ann@x\n", "Email: ", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApi api;
    api.Push(Ok(R"({"data":{"token":"T1"}})"));
    home.WriteConfig(std::string(FakeApi::kURL), "");
    auto r = InProcessVorn(home.Path(), &api).Run({"login", "password=pw"}, c.input);
    EXPECT_EQ(c.sent ? r.Out.substr(0, c.out.size()) : r.Out, c.out);
    EXPECT_EQ(r.Err, c.err);
    EXPECT_EQ(r.Status, c.err.empty() ? 0 : 1);
    auto seen = api.Requests();
    EXPECT_EQ(seen.size(), c.sent ? 1u : 0u);
    if (c.sent && !seen.empty()) {
      EXPECT_EQ(seen[0].Body, R"({"email":"ann@x","password":"pw"})");
    }
    EXPECT_EQ(home.SavedToken(), c.sent ? "T1" : "");
  }
}

TEST_F(AccountTest, PasswordIsReadOnlyFromTheConsoleTheStreamsHave) {
  // The streams' terminal says standard input is no console: the prompt fails at once and
  // never reads the test process's own standard input (a terminal, when the tests run at one).
  auto r = vorn.Run({"login", "email=ann@x"}, "pw\n");
  EXPECT_EQ(r.Out, "Password: \n");
  EXPECT_EQ(r.Err,
            "\u2717 read password: standard input is not a terminal; type the password at a terminal, or in "
            "scripts give it as password=... (other local users can see it while vorn runs)\n");
  EXPECT_EQ(r.Status, 1);
  EXPECT_FALSE(std::filesystem::exists(home.ConfigPath()));
}

// whoami calls a token invalid only when the server said so (401); logout reports success only
// when the server confirmed it (or no longer took the token). Either way logout signs out here.
TEST_F(AccountTest, WhoamiAndLogoutSayWhatTheServerAnswered) {
  struct Case {
    std::string name;
    std::optional<ScriptedReply> reply;  ///< none: the API cannot be reached
    std::string whoamiOut, whoamiErr;    ///< after the Profile, API URL and Output lines
    int whoamiStatus;
    std::string logoutOut, logoutErr;
    int logoutStatus;
  };
  const std::string lost = "\u2717 signed out here, but the server did not confirm the logout, so the token may "
                           "still be valid: ";
  const std::vector<Case> cases = {
      {"accepted", ScriptedReply(200, R"({"data":{"name":"Ann","email":"ann@x","user_type":"admin"}})"),
       "User:  Ann (ann@x)\nRole:  admin\n", "", 0, "\u2713 Logged out successfully\n", "", 0},
      {"refused token", ScriptedReply(401, R"({"message":"no"})"), "Auth:  Token invalid\n", "", 0,
       "\u2713 Logged out successfully\n", "", 0},
      {"server error", ScriptedReply(500, "down"), "",
       "\u2717 could not check the token: HTTP 500: down\n", 1, "", lost + "HTTP 500: down\n", 1},
      {"nothing listens", std::nullopt, "", "\u2717 could not check the token: request failed: ", 1, "",
       lost + "request failed: ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApi api;
    const std::string url(FakeApi::kURL);
    if (c.reply) {
      api.Route("GET", "/api/user", *c.reply);
      api.Route("POST", "/api/auth/logout", *c.reply);
    } else {
      api.RefuseConnections();
    }
    home.WriteConfig(url, "T");
    InProcessVorn inProcess(home.Path(), &api);

    auto r = inProcess.Run({"whoami"});
    EXPECT_EQ(r.Out, "Profile:  default\nAPI URL:  " + url + "\nOutput:  table\n" + c.whoamiOut);
    EXPECT_EQ(r.Err.substr(0, c.whoamiErr.size()), c.whoamiErr);
    EXPECT_EQ(r.Err.empty(), c.whoamiErr.empty());
    EXPECT_EQ(r.Status, c.whoamiStatus);

    r = inProcess.Run({"logout"});
    EXPECT_EQ(r.Out, c.logoutOut);
    EXPECT_EQ(r.Err.substr(0, c.logoutErr.size()), c.logoutErr);
    EXPECT_EQ(r.Err.empty(), c.logoutErr.empty());
    EXPECT_EQ(r.Status, c.logoutStatus);
    EXPECT_EQ(home.SavedToken(), "");  // signed out here in every case
    if (c.reply) {
      auto seen = api.Requests();
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[1].Method + " " + seen[1].Path, "POST /api/auth/logout");
      EXPECT_EQ(seen[1].Header("Authorization"), "Bearer T");
      EXPECT_EQ(seen[1].Body, "");
    }
  }
}

// Without a token nothing is sent: whoami says so, logout only signs out here. (That the save
// keeps the file's permission bits is in auth_posix_test.cpp.)
TEST_F(AccountTest, WhoamiAndLogoutWithoutToken) {
  auto r = vorn.Run({"whoami", "format=json"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "Profile:  default\nAPI URL:  " + kDefaultURL + "\nOutput:  table\nAuth:  Not logged in\n");

  home.WriteConfigText(R"({"current_profile":"work"})");
  r = vorn.Run({"logout"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "\u2713 Logged out successfully\n");
  EXPECT_EQ(home.ReadConfig(), SavedConfigText("work", {{"default", kDefaultURL, "", "table"},
                                                        {"work", kDefaultURL, "", "table"}}));
}

}  // namespace
}  // namespace vorn::test
