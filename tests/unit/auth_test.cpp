// The account commands (login, logout, whoami, profile), in process against a loopback
// recorder with a temporary HOME: the requests they make, what they print, and the token they
// leave in the configuration file.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
  InProcessVorn vorn{home.path()};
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
    HttpRecorder server;
    server.Push(Ok(c.reply));
    home.WriteConfig(server.url(), "");
    auto r = vorn.Run({"login", "email=ann@x", "password=pa ss"});
    std::string out = c.out;
    if (auto pos = out.find("{URL}"); pos != std::string::npos) out.replace(pos, 5, server.url());
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(home.SavedToken(), c.token);
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method + " " + seen[0].path, "POST /api/auth/login");
    EXPECT_EQ(seen[0].body, R"({"email":"ann@x","password":"pa ss"})");
    EXPECT_FALSE(seen[0].HasHeader("Authorization"));
    EXPECT_EQ(r.out.find("pa ss"), std::string::npos);
  }
}

TEST_F(AccountTest, LogoutAndWhoami) {
  HttpRecorder server;
  server.Route("POST", "/api/auth/logout", ScriptedReply(500, "down"));
  server.Route("GET", "/api/user", Ok(R"({"data":{"name":"Ann","email":"ann@x","user_type":"admin"}})"));
  home.WriteConfig(server.url(), "T");

  auto r = vorn.Run({"whoami"});
  EXPECT_EQ(r.out, "Profile:  default\nAPI URL:  " + server.url() + "\nOutput:  table\nUser:  Ann (ann@x)\nRole:  admin\n");

  r = vorn.Run({"logout"});
  EXPECT_EQ(r.out, "\u2713 Logged out successfully\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(home.SavedToken(), "");
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method + " " + seen[1].path, "POST /api/auth/logout");
  EXPECT_EQ(seen[1].Header("Authorization"), "Bearer T");
  EXPECT_EQ(seen[1].body, "");
}

TEST_F(AccountTest, RefusedTokenAndUnreachableServer) {
  HttpRecorder server;
  server.Route("GET", "/api/user", ScriptedReply(401, R"({"message":"no"})"));
  home.WriteConfig(server.url(), "T");
  auto r = vorn.Run({"whoami"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(r.out.rfind("Auth:")), "Auth:  Token invalid\n");

  home.WriteConfig("http://127.0.0.1:" + std::to_string(UnusedPort()), "T");
  r = vorn.Run({"logout"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\u2713 Logged out successfully\n");
  EXPECT_EQ(home.SavedToken(), "");
}

TEST_F(AccountTest, WhoamiAndLogoutWithoutToken) {
  auto r = vorn.Run({"whoami", "format=json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Profile:  default\nAPI URL:  " + kDefaultURL + "\nOutput:  table\nAuth:  Not logged in\n");

  home.WriteConfigText(R"({"current_profile":"work"})");
  chmod(home.ConfigPath().c_str(), 0600);
  r = vorn.Run({"logout"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\u2713 Logged out successfully\n");
  EXPECT_EQ(home.ReadConfig(), SavedConfigText("work", {{"default", kDefaultURL, "", "table"},
                                                        {"work", kDefaultURL, "", "table"}}));
  struct stat st{};
  stat(home.ConfigPath().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace vorn::test
