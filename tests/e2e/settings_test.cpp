// `set`, `whoami`, `logout` and the prompts of `login`: the commands that work without a server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>

#include "process.h"

namespace vorn::test {
namespace {

// Each test runs the vorn binary against a home directory and compares its exit status, its output
// and the exact bytes of .vorn/config with what is expected. The fixture supplies a temporary
// home, and configText builds the expected file and also many of the starting ones. Cases within
// one test share that home, so a loop either clears .vorn before each run or checks that the run
// left the file as it was.
const std::string kDefaultURL = VORN_DEFAULT_API_URL;

// Nothing is escaped, so values must not hold quotes or backslashes. Profiles appear in the order
// given, which matters because callers compare whole files: "default" has to be listed before
// "work". The text ends without a newline.
std::string configText(const std::string& current, const std::vector<std::array<std::string, 4>>& profiles) {
  std::string s = "{\n  \"current_profile\": \"" + current + "\",\n  \"profiles\": {\n";
  for (size_t i = 0; i < profiles.size(); ++i) {
    const auto& [name, url, token, output] = profiles[i];
    s += "    \"" + name + "\": {\n      \"url\": \"" + url + "\",\n      \"token\": \"" + token +
         "\",\n      \"output\": \"" + output + "\"\n    }";
    s += i + 1 < profiles.size() ? ",\n" : "\n";
  }
  return s + "  }\n}";
}

class SettingsTest : public ::testing::Test {
 protected:
  // The home is this test's own, so the real configuration of whoever runs the tests is not
  // touched.
  ProcessResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return RunVorn(args, home.path(), input);
  }
  std::string configFile() const { return home.path() + "/.vorn/config"; }
  // A missing file and an empty one both read as "", so tests that need the difference check
  // existence instead.
  std::string config() const { return ReadFileOrEmpty(configFile()); }
  TempDir home;
};

TEST_F(SettingsTest, AppliesKeysInFixedOrderAndSavesOnce) {
  struct Case {
    std::string name;
    std::string before;  // empty: no file
    std::vector<std::string> args;
    std::string out;
    std::string after;
  };
  const std::string plain = configText("default", {{"default", kDefaultURL, "", "table"}});
  // In the second case the arguments come as output, url, profile, but the messages come as
  // profile, url, output. The old profile therefore keeps "u" and "tok", while the new one gets
  // both changes and an empty token.
  const std::vector<Case> cases = {
      {"url trims every trailing slash", "", {"set", "url=http://h/api///"},
       "\u2713 API URL set to http://h/api\n", configText("default", {{"default", "http://h/api", "", "table"}})},
      {"profile first, then url and output change the profile switched to",
       configText("default", {{"default", "u", "tok", "table"}}),
       {"set", "output=json", "url=http://new/", "profile=work"},
       "\u2713 Created new profile work\n\u2713 Switched to profile work\n\u2713 API URL set to http://new\n"
       "\u2713 Output format set to json\n",
       configText("work", {{"default", "u", "tok", "table"}, {"work", "http://new", "", "json"}})},
      {"switching to the current profile still saves", "", {"set", "profile=default"},
       "\u2713 Switched to profile default\n", plain},
      {"empty url is stored", "", {"set", "url="}, "\u2713 API URL set to \n",
       configText("default", {{"default", "", "", "table"}})},
      {"missing current profile is created by a change", R"({"current_profile":"x","profiles":null})",
       {"set", "output=csv"}, "\u2713 Output format set to csv\n",
       configText("x", {{"x", kDefaultURL, "", "csv"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the file saved by one case would be the starting point of the next, and an
    // empty `before` would not mean a first run.
    std::filesystem::remove_all(home.path() + "/.vorn");
    if (!c.before.empty()) WriteFile(configFile(), c.before);
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(config(), c.after);
  }
}

TEST_F(SettingsTest, BadOutputFormatFailsAndWritesNothing) {
  const std::string before = configText("default", {{"default", "http://old", "t", "table"}});
  // Written once for all cases: each must leave it unchanged, so the next starts from the same
  // content.
  WriteFile(configFile(), before);
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  };
  // Format names are case-sensitive. The rejected value is quoted with its quote, backslash and
  // newline escaped, which keeps the error on one line.
  const Case cases[] = {
      {{"set", "output=JSON"}, "", "\u2717 invalid output format \"JSON\" (use: table, json, text, csv)\n"},
      {{"set", "output=a\"b\\c\n"}, "", "\u2717 invalid output format \"a\\\"b\\\\c\\n\" (use: table, json, text, csv)\n"},
      // A bad format is found before anything is applied.
      {{"set", "url=http://new", "output=xml", "profile=p"}, "",
       "\u2717 invalid output format \"xml\" (use: table, json, text, csv)\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(config(), before);
  }
}

TEST_F(SettingsTest, DisplayShowsActiveProfileAndListsSeveral) {
  // A key that `set` does not know changes nothing and leads to the same display as no arguments.
  // With one profile the list of profiles is left out.
  auto r = run({"set", "other=1"});
  EXPECT_EQ(r.out, "Current Settings\nProfile: default\nAPI URL: " + kDefaultURL +
                       "\nOutput: table\nAuth: Not authenticated\n");
  EXPECT_FALSE(std::filesystem::exists(configFile())) << "the display writes nothing";

  WriteFile(configFile(), configText("work", {{"default", "u1", "", "table"}, {"work", "u2", "tok", "json"}}));
  r = run({"set"});
  EXPECT_EQ(r.out, "Current Settings\nProfile: work\nAPI URL: u2\nOutput: json\nAuth: Authenticated\n\n"
                   "Available Profiles\n  default\n\u25b8 work\n");
}

TEST_F(SettingsTest, SaveFailureIsReported) {
  // Under /proc nothing can be created, even by root, while reading finds no file.
  auto r = RunVorn({"set", "output=json"}, "/proc");
  EXPECT_EQ(r.status, 1);
  // rfind from position 0 can match only at the start, so this is a prefix test; the rest of the
  // message is left open.
  EXPECT_EQ(r.err.rfind("\u2717 create config dir: ", 0), 0u) << r.err;
  r = RunVorn({"logout"}, "/proc");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("\u2717 save config: create config dir: ", 0), 0u) << r.err;
}

TEST_F(SettingsTest, WhoamiAndLogoutWithoutToken) {
  auto r = run({"whoami", "format=json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Profile:  default\nAPI URL:  " + kDefaultURL + "\nOutput:  table\nAuth:  Not logged in\n");

  // With no "profiles" key the built-in default profile is saved beside the new "work", unlike the
  // null in the first test, which leaves only "x".
  WriteFile(configFile(), R"({"current_profile":"work"})");
  r = run({"logout"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\u2713 Logged out successfully\n");
  EXPECT_EQ(config(), configText("work", {{"default", kDefaultURL, "", "table"}, {"work", kDefaultURL, "", "table"}}));
  struct stat st{};
  stat(configFile().c_str(), &st);
  // The mask drops the file type bits. If stat failed, the zeroed st would give 0 and fail here
  // too.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, LoginPromptsWithoutATerminal) {
  struct Case {
    std::vector<std::string> args;
    std::string input, out, errPrefix;
  };
  // End of input counts as an empty email but as a read error for the password. An empty `email=`
  // is prompted for like a missing one.
  const Case cases[] = {
      {{"login", "email=a@b"}, "", "Password: \n", "\u2717 read password: "},
      {{"login"}, "  a@b  \n", "Email: Password: \n", "\u2717 read password: "},
      {{"login", "password=pw"}, "\n", "Email: ", "\u2717 email and password are required\n"},
      {{"login", "password=pw", "email="}, "", "Email: ", "\u2717 email and password are required\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.rfind(c.errPrefix, 0), 0u) << r.err;
    // The word "password" does not contain "pw", so only a leaked value can match.
    EXPECT_EQ(r.err.find("pw"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(configFile()));
  }
}

}  // namespace
}  // namespace vorn::test
