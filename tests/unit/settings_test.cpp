// `set`, in process with a temporary HOME: the order it applies its keys in, what it prints,
// and the configuration file it saves (or leaves alone). A save that fails is in
// settings_posix_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "in_process.h"

namespace vorn::test {
namespace {

// Taken from the build's macro, so the expected texts follow whatever default URL the tests are
// compiled with.
const std::string kDefaultURL = VORN_DEFAULT_API_URL;

// Inserts the URL between the quotes unchanged, so the cases that use it hold no character that
// would need escaping.
std::string badURL(const std::string& url) {
  return "\u2717 invalid API URL \"" + url + "\": it starts with http:// or https:// and a host, as in "
         "https://api.example.com\n";
}

class SettingsTest : public ::testing::Test {
 protected:
  // Must stay above `vorn`: members are initialised in the order they are declared, and the
  // initialiser of `vorn` reads home.Path().
  TempHome home;
  InProcessVorn vorn{home.Path()};
};

// Compares the printed lines and the whole saved file, so a wrong order, an extra line or a lost
// profile all show up.
TEST_F(SettingsTest, AppliesKeysInFixedOrderAndSavesOnce) {
  struct Case {
    std::string name;
    std::string before;  // empty: no file
    std::vector<std::string> args;
    std::string out;
    std::string after;
  };
  const std::string plain = SavedConfigText("default", {{"default", kDefaultURL, "", "table"}});
  const std::vector<Case> cases = {
      {"url trims every trailing slash", "", {"set", "url=http://h/api///"},
       "\u2713 API URL set to http://h/api\n", SavedConfigText("default", {{"default", "http://h/api", "", "table"}})},
      {"profile first, then url and output change the profile switched to",
       SavedConfigText("default", {{"default", "u", "tok", "table"}}),
       {"set", "output=json", "url=http://new/", "profile=work"},
       "\u2713 Created new profile work\n\u2713 Switched to profile work\n\u2713 API URL set to http://new\n"
       "\u2713 Output format set to json\n",
       SavedConfigText("work", {{"default", "u", "tok", "table"}, {"work", "http://new", "", "json"}})},
      {"switching to the current profile still saves", "", {"set", "profile=default"},
       "\u2713 Switched to profile default\n", plain},
      {"an http URL with a port and user", "", {"set", "url=HTTP://u@127.0.0.1:8080/api/"},
       "\u2713 API URL set to HTTP://u@127.0.0.1:8080/api\n",
       SavedConfigText("default", {{"default", "HTTP://u@127.0.0.1:8080/api", "", "table"}})},
      {"an IPv6 host", "", {"set", "url=https://[::1]:8443"}, "\u2713 API URL set to https://[::1]:8443\n",
       SavedConfigText("default", {{"default", "https://[::1]:8443", "", "table"}})},
      {"missing current profile is created by a change", R"({"current_profile":"x","profiles":null})",
       {"set", "output=csv"}, "\u2713 Output format set to csv\n",
       SavedConfigText("x", {{"x", kDefaultURL, "", "csv"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before saved; otherwise a case with an empty `before` would start from
    // that file instead of from none.
    std::filesystem::remove_all(home.Path() + "/.vorn");
    if (!c.before.empty()) home.WriteConfigText(c.before);
    auto r = vorn.Run(c.args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out, c.out);
    EXPECT_EQ(home.ReadConfig(), c.after);
  }
}

// Whatever the order of the keys on the line, the profile is switched first and the url and
// output land in the profile switched to.
TEST_F(SettingsTest, EveryOrderOfTheKeysGivesTheSameResult) {
  // Must start in ascending order: next_permutation returns false once it wraps round to the
  // sorted order, so a later start would leave orders out. output, profile, url is sorted, which
  // gives 3 * 2 * 1 = 6 passes.
  std::array<std::string, 3> words = {"output=csv", "profile=staging", "url=http://s/"};
  const std::string out =
      "\u2713 Created new profile staging\n\u2713 Switched to profile staging\n\u2713 API URL set to http://s\n"
      "\u2713 Output format set to csv\n";
  const std::string file =
      SavedConfigText("staging", {{"default", "http://a", "tokA", "table"}, {"staging", "http://s", "", "csv"}});
  int orders = 0;
  do {
    SCOPED_TRACE(words[0] + " " + words[1] + " " + words[2]);
    // Written again for each order, because after one pass `staging` exists and "Created new
    // profile staging" would no longer be printed.
    home.WriteConfig("http://a", "tokA");
    auto r = vorn.Run({"set", words[0], words[1], words[2]});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, out);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(home.ReadConfig(), file);
    ++orders;
  } while (std::next_permutation(words.begin(), words.end()));
  EXPECT_EQ(orders, 6);
}

TEST_F(SettingsTest, BadURLOrOutputFormatFailsAndWritesNothing) {
  const std::string before = SavedConfigText("default", {{"default", "http://old", "t", "table"}});
  // Written once, since no case may change it; the file is compared after each run, so the first
  // case that writes something is reported.
  home.WriteConfigText(before);
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  };
  // The case with profile=p before url=x expects no "Created new profile p" line: the values are
  // checked before any key is applied, even the profile, which comes first when all are good.
  const Case cases[] = {
      {{"set", "output=JSON"}, "", "\u2717 invalid output format \"JSON\" (use: table, json, text, csv)\n"},
      {{"set", "output=a\"b\\c\n"}, "", "\u2717 invalid output format \"a\\\"b\\\\c\\n\" (use: table, json, text, csv)\n"},
      // A bad format is found before anything is applied.
      {{"set", "url=http://new", "output=xml", "profile=p"}, "",
       "\u2717 invalid output format \"xml\" (use: table, json, text, csv)\n"},
      // A URL that every request would fail on: no scheme, another scheme, no host.
      {{"set", "url=notaurl"}, "", badURL("notaurl")},
      {{"set", "url="}, "", badURL("")},
      {{"set", "url=api.provider.test/v1"}, "", badURL("api.provider.test/v1")},
      {{"set", "url=ftp://api.provider.test"}, "", badURL("ftp://api.provider.test")},
      {{"set", "url=https://"}, "", badURL("https://")},
      {{"set", "url=https:///api"}, "", badURL("https:///api")},
      {{"set", "url=http://user@:80"}, "", badURL("http://user@:80")},
      {{"set", "profile=p", "url=x", "output=json"}, "", badURL("x")},
      // Only the three keys.
      {{"set", "other=1"}, "\nUsage: vorn set [params...]\nParameters:\n  url  API base URL\n"
       "  output  Output format: table, json, text, csv\n  profile  Switch to named profile\n\n",
       "\u2717 unknown parameter \"other\" for set\n"},
  };
  for (const auto& c : cases) {
    auto r = vorn.Run(c.args);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, c.out);
    EXPECT_EQ(r.Err, c.err);
    EXPECT_EQ(home.ReadConfig(), before);
  }
}

TEST_F(SettingsTest, DisplayShowsActiveProfileAndListsSeveral) {
  auto r = vorn.Run({"set"});
  EXPECT_EQ(r.Out, "Current Settings\nProfile: default\nAPI URL: " + kDefaultURL +
                       "\nOutput: table\nAuth: Not authenticated\n");
  EXPECT_FALSE(std::filesystem::exists(home.ConfigPath())) << "the display writes nothing";

  // With two profiles the list appears, the current one marked by the arrow and the other indented
  // to match. Auth follows the token of the active profile, here the tok of `work`.
  home.WriteConfigText(SavedConfigText("work", {{"default", "u1", "", "table"}, {"work", "u2", "tok", "json"}}));
  r = vorn.Run({"set"});
  EXPECT_EQ(r.Out, "Current Settings\nProfile: work\nAPI URL: u2\nOutput: json\nAuth: Authenticated\n\n"
                   "Available Profiles\n  default\n\u25b8 work\n");
}

}  // namespace
}  // namespace vorn::test
