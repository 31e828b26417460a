/*
 * Checks where the configuration is kept, how it is saved and loaded, and how its JSON is decoded
 * and escaped. The tests that touch files share a fixture that points HOME at a temporary
 * directory, so SaveConfig and LoadConfig work there and not on the user's own settings. Saving is
 * checked for exact bytes, permissions and an intact old file after a failure; loading, for
 * defaults and for the prefix that tells which step failed. The remaining tests work on strings
 * and values in memory.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "json/json.h"
#include "temp_home.h"

namespace vorn {
namespace {

/// Points HOME at a fresh temporary directory for the duration of a test.
class ConfigFileTest : public ::testing::Test {
 protected:
  std::string configFile() const { return home.ConfigPath(); }
  // The mask drops the file type bits, so the result compares directly with octal values such as
  // 0600.
  static unsigned mode(const std::string& path) {
    struct stat st{};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }

  // Members are built in the order declared and destroyed in reverse: scopedHome takes its path
  // from home, so home must come first.
  test::TempHome home;
  test::ScopedHome scopedHome{home.Path()};
};

TEST_F(ConfigFileTest, PathsLiveUnderHome) {
  EXPECT_EQ(ConfigDir(), home.Path() + "/.vorn");
  EXPECT_EQ(ConfigPath(), home.Path() + "/.vorn/config");
  EXPECT_EQ(HistoryPath(), home.Path() + "/.vorn/history");
}

TEST_F(ConfigFileTest, MissingFileGivesDefaultsAndCreatesNothing) {
  auto config = LoadConfig();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->CurrentProfile, "default");
  // Profiles is optional, so its presence is asserted before the lines below dereference it.
  ASSERT_TRUE(config->Profiles);
  ASSERT_EQ(config->Profiles->size(), 1u);
  const Profile& p = config->Profiles->at("default");
  EXPECT_EQ(p.URL, DefaultAPIURL());
  EXPECT_EQ(p.Token, "");
  EXPECT_EQ(p.Output, "table");
  EXPECT_FALSE(std::filesystem::exists(ConfigDir()));
}

TEST_F(ConfigFileTest, SavesTheExactTenLinesWithPrivatePermissions) {
  ASSERT_TRUE(SaveConfig(DefaultConfig()));
  // The whole text is compared, so indentation, key order and the absence of a final newline are
  // all fixed here.
  EXPECT_EQ(test::ReadFileOrEmpty(configFile()),
            "{\n"
            "  \"current_profile\": \"default\",\n"
            "  \"profiles\": {\n"
            "    \"default\": {\n"
            "      \"url\": \"" + DefaultAPIURL() + "\",\n"
            "      \"token\": \"\",\n"
            "      \"output\": \"table\"\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(mode(ConfigDir()), 0700u);
  EXPECT_EQ(mode(configFile()), 0600u);
}

TEST_F(ConfigFileTest, SaveSortsProfilesEscapesAndReadsBack) {
  Config config = DefaultConfig();
  config.CurrentProfile = "work";
  // SetActive stores under CurrentProfile, so the name has to be set first. This adds "work"
  // beside "default"; with "Alpha" below, three profiles are saved.
  config.SetActive(Profile{"https://h/a?x=1&y=<2>", "tok", "json"});
  (*config.Profiles)["Alpha"] = Profile{"", "", ""};
  ASSERT_TRUE(SaveConfig(config));
  std::string text = test::ReadFileOrEmpty(configFile());
  EXPECT_NE(text.find("\"url\": \"https://h/a?x=1\\u0026y=\\u003c2\\u003e\""), std::string::npos);
  // Names sort by byte value, so the capital A (65) comes before the small d (100).
  EXPECT_LT(text.find("\"Alpha\""), text.find("\"default\""));
  // The ": {" matters: "work" also appears earlier as the value of current_profile, and a search
  // for the bare name would find that one.
  EXPECT_LT(text.find("\"default\": {"), text.find("\"work\": {"));
  auto back = LoadConfig();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->CurrentProfile, "work");
  EXPECT_EQ(back->Active().URL, "https://h/a?x=1&y=<2>");
  EXPECT_EQ(back->Profiles->size(), 3u);
}

/// Names in the configuration directory, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ConfigFileTest, SaveKeepsTheFilesPermissions) {
  for (unsigned bits : {0644u, 0640u, 0600u}) {
    test::WriteFile(configFile(), "{}");
    chmod(configFile().c_str(), bits);
    ASSERT_TRUE(SaveConfig(DefaultConfig()));
    EXPECT_EQ(mode(configFile()), bits);
    // A temporary file left behind by a successful save would show up here as a second name.
    EXPECT_EQ(namesIn(ConfigDir()), std::vector<std::string>{"config"});
  }
}

TEST_F(ConfigFileTest, FailedWriteKeepsTheOldFile) {
  test::WriteFile(configFile(), "{\"current_profile\": \"old\"}");
  // A file size limit fails the write part way, as a full disk does.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again without privileges. Sixteen
  // bytes run out within the second line of the encoded configuration.
  small.rlim_cur = 16;
  // By default SIGXFSZ ends the process. While it is ignored, the write past the limit returns an
  // error that SaveConfig can report.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  auto st = SaveConfig(DefaultConfig());
  // The limit and the handler are put back before any assertion, because a failed ASSERT returns
  // at once and would leave them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(st);
  // rfind with position 0 can match only at the start, so this tests for a prefix; the system's
  // own message after it is free to vary.
  EXPECT_EQ(st.error().Text.rfind("write config: ", 0), 0u) << st.error().Text;
  EXPECT_EQ(test::ReadFileOrEmpty(configFile()), "{\"current_profile\": \"old\"}");
  EXPECT_EQ(namesIn(ConfigDir()), std::vector<std::string>{"config"}) << "no temporary file left";
}

TEST_F(ConfigFileTest, PlantedTemporaryNamesAreNeverWrittenThrough) {
  // Links where an older version put its temporary file, and where this one puts its own.
  const std::string victim = home.Path() + "/victim";
  test::WriteFile(victim, "precious");
  test::WriteFile(configFile(), "{}");
  const std::vector<std::string> planted = {"config.tmp", "config.tmp-AAAAAA"};
  for (const auto& name : planted) std::filesystem::create_symlink(victim, ConfigDir() + "/" + name);
  ASSERT_TRUE(SaveConfig(DefaultConfig()));
  // Had the save opened either link for writing, the configuration would have replaced this text.
  EXPECT_EQ(test::ReadFileOrEmpty(victim), "precious");
  EXPECT_EQ(test::ReadFileOrEmpty(configFile()), EncodeConfig(DefaultConfig()));
  for (const auto& name : planted) {
    EXPECT_TRUE(std::filesystem::is_symlink(ConfigDir() + "/" + name)) << name;
  }
}

TEST_F(ConfigFileTest, UnwritableHomeReportsCreateConfigDir) {
  // A regular file in the directory's place makes the creation fail even for root, whom permission
  // bits would not stop.
  test::WriteFile(home.Path() + "/.vorn", "a file where the directory should be");
  auto st = SaveConfig(DefaultConfig());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text.rfind("create config dir: ", 0), 0u) << st.error().Text;
}

TEST_F(ConfigFileTest, LoadErrorsAreWrapped) {
  std::filesystem::create_directories(configFile());  // a directory in the file's place
  auto config = LoadConfig();
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().Text.rfind("read config: ", 0), 0u) << config.error().Text;

  // The empty directory has to go before a regular file can take its path and the parse error can
  // be reached.
  std::filesystem::remove(configFile());
  test::WriteFile(configFile(), "{} trailing");
  config = LoadConfig();
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().Text.rfind("parse config: ", 0), 0u) << config.error().Text;
}

TEST(ParseConfig, DecodingRules) {
  struct Case {
    std::string name;
    std::string text;
    std::string current;
    std::optional<std::map<std::string, Profile>> profiles;
  };
  const std::string def = DefaultAPIURL();
  const Profile builtin{def, "", "table"};
  // Decoding starts from the built-in defaults and lays the text over them. An entry replaces a
  // profile of the same name whole: giving "default" only a token leaves its url and output empty,
  // not at their defaults. An empty profiles object therefore changes nothing, while null removes
  // the map itself, which std::nullopt stands for.
  const std::vector<Case> cases = {
      {"only current profile", R"({"current_profile":"work"})", "work", {{{"default", builtin}}}},
      {"null current profile keeps default", R"({"current_profile":null})", "default", {{{"default", builtin}}}},
      {"entry replaces the built-in whole", R"({"profiles":{"default":{"token":"t"}}})", "default",
       {{{"default", Profile{"", "t", ""}}}}},
      {"other names sit beside default", R"({"profiles":{"work":{"url":"u","token":"t","output":"json"}}})",
       "default", {{{"default", builtin}, {"work", Profile{"u", "t", "json"}}}}},
      {"null profiles removes all", R"({"profiles":null})", "default", std::nullopt},
      {"keys in any letter case", R"({"Current_Profile":"w","PROFILES":{"w":{"URL":"u","Token":"t","oUtPuT":"csv"}}})",
       "w", {{{"default", builtin}, {"w", Profile{"u", "t", "csv"}}}}},
      {"later key wins across case", R"({"current_profile":"a","CURRENT_PROFILE":"b"})", "b", {{{"default", builtin}}}},
      {"unknown keys ignored", R"({"extra":[1,2],"profiles":{}})", "default", {{{"default", builtin}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = ParseConfig(c.text);
    ASSERT_TRUE(config) << config.error().Text;
    EXPECT_EQ(config->CurrentProfile, c.current);
    ASSERT_EQ(config->Profiles.has_value(), c.profiles.has_value());
    // Without a map on either side there is nothing more to compare, and dereferencing below would
    // be invalid.
    if (!c.profiles) continue;
    // Equal sizes, together with each wanted name being found below, mean that no extra profile
    // slipped in.
    ASSERT_EQ(config->Profiles->size(), c.profiles->size());
    for (const auto& [name, want] : *c.profiles) {
      const Profile& got = config->Profiles->at(name);
      EXPECT_EQ(got.URL, want.URL) << name;
      EXPECT_EQ(got.Token, want.Token) << name;
      EXPECT_EQ(got.Output, want.Output) << name;
    }
  }
}

TEST(ParseConfig, RejectsWhatIsNotAConfiguration) {
  // Covers empty text, text after the object, a top level that is not an object, and wrong types
  // at three depths. A null current_profile is accepted by the test above, but true is not.
  for (std::string text : {"", "not json", "{} x", "[]", R"({"profiles":{"d":{"url":5}}})",
                           R"({"current_profile":true})", R"({"profiles":[]})"}) {
    EXPECT_FALSE(ParseConfig(text)) << text;
  }
}

TEST(ActiveProfile, FallsBackAndSetActiveCreatesTheMap) {
  Config config = DefaultConfig();
  config.CurrentProfile = "missing";
  EXPECT_EQ(config.Active().URL, DefaultAPIURL());
  EXPECT_EQ(config.Active().Output, "table");
  // With no map at all, Active still has to return a usable profile.
  config.Profiles.reset();
  EXPECT_EQ(config.Active().Token, "");
  config.SetActive(Profile{"u", "t", "json"});
  ASSERT_TRUE(config.Profiles);
  // The new map holds just the entry stored under "missing"; the built-in default is not added
  // with it.
  EXPECT_EQ(config.Profiles->size(), 1u);
  EXPECT_EQ(config.Active().Token, "t");
}

TEST(JsonString, EscapesWhatBrowsersAndShellsMisread) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a<b>&c", "\"a\\u003cb\\u003e\\u0026c\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\x01\x1f", "\"\\n\\r\\t\\u0001\\u001f\""},
      {"\u2028\u2029", "\"\\u2028\\u2029\""},
      {"é✓", "\"é✓\""},
  };
  for (const auto& c : cases) {
    std::string out;
    // AppendString adds the surrounding quotes itself and appends to what is there, so each case
    // starts with an empty string.
    json::AppendString(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace vorn
