// Replacing a file whole: through symbolic links, and beside the temporary files of other saves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "child_process.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFile;

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomic, FollowsLinksToTheFileTheyEndIn) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  ///< at, target ("@" is the directory)
    std::string file;                                        ///< where the bytes must land; empty: an error
    std::string error;                                       ///< a piece of the error text
  };
  const std::vector<Case> cases = {
      {"no link", {}, "f", ""},
      {"relative link to a sibling", {{"f", "real"}}, "real", ""},
      {"relative link read from its own directory", {{"f", "sub/l"}, {"sub/l", "../other/real"}}, "other/real", ""},
      {"absolute link", {{"f", "@/other/real"}}, "other/real", ""},
      {"through a linked directory", {{"f", "viadir/real"}, {"viadir", "other"}}, "other/real", ""},
      {"dangling link creates its target", {{"f", "other/new"}}, "other/new", ""},
      {"loop", {{"f", "g"}, {"g", "f"}}, "", "Too many levels of symbolic links"},
      {"dangling into a missing directory", {{"f", "missing/new"}}, "", "No such file or directory"},
      {"a link to something that is not a regular file", {{"f", "other"}}, "", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string at = dir.Path();
    fs::create_directories(at + "/other");
    fs::create_directories(at + "/sub");
    WriteFile(at + "/other/real", "old");
    WriteFile(at + "/real", "old");
    for (const auto& [link, target] : c.links) {
      std::string t = target;
      if (t.starts_with("@")) t.replace(0, 1, at);
      fs::create_symlink(t, at + "/" + link);
    }
    const bool existed = fs::exists(at + "/" + c.file);
    if (existed) chmod((at + "/" + c.file).c_str(), 0640);
    auto st = platform::WriteFileAtomic(at + "/f", "new");
    if (c.file.empty()) {
      ASSERT_FALSE(st);
      EXPECT_NE(st.error().Text.find(c.error), std::string::npos) << st.error().Text;
    } else {
      ASSERT_TRUE(st) << st.error().Text;
      EXPECT_EQ(ReadFileOrEmpty(at + "/" + c.file), "new");
      struct stat info{};
      ASSERT_EQ(lstat((at + "/" + c.file).c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_EQ(info.st_mode & 0777, existed ? 0640u : 0600u) << "an existing file keeps its mode";
    }
    for (const auto& [link, target] : c.links) EXPECT_TRUE(fs::is_symlink(at + "/" + link)) << link;
    for (const std::string& d : {at, at + "/other"}) {
      for (const auto& name : namesIn(d)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
  }
}

// A rename would replace whatever the old file was; the new one must be it again: the same
// permission bits and owner, and a file closed to writing stays closed.
TEST(WriteFileAtomic, TheNewFileTakesTheOldOnesModeAndOwner) {
  struct Case {
    const char* name;
    mode_t mode;  ///< of the old file; 0: there is none
    uid_t owner;  ///< of the old file, when this process may set it (root)
    gid_t group = 0;  ///< of the old file when not the saver's own, when this process may set it (root)
  };
  const Case cases[] = {
      {"new file", 0, 0},
      {"private", 0600, 0},
      {"readable by all", 0644, 0},
      {"group may write", 0660, 0},
      {"odd bits", 0751, 0},
      {"another user's, saved by root", 0640, 65534, 65534},
      {"the group alone another's, saved by root", 0640, 0, 65534},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.Path() + "/config";
    uid_t owner = geteuid();
    gid_t group = getegid();
    if (c.mode != 0) {
      WriteFile(file, "old");
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
      if (c.owner != 0 || c.group != 0) {
        if (geteuid() != 0) continue;  // only root may hand a file to another user or any group
        if (c.owner != 0) owner = c.owner;
        if (c.group != 0) group = c.group;
        ASSERT_EQ(chown(file.c_str(), owner, group), 0);
      }
    }
    ASSERT_TRUE(platform::WriteFileAtomic(file, "new"));
    EXPECT_EQ(ReadFileOrEmpty(file), "new");
    struct stat info{};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode != 0 ? c.mode : 0600u);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
  }
}

TEST(WriteFileAtomic, RemovesOnlyTheUnlockedTemporariesOfTheSameFile) {
  TempDir dir;
  const std::string at = dir.Path();
  WriteFile(at + "/config", "old");
  // Temporaries of a killed save (unlocked) and of one still at work (locked).
  WriteFile(at + "/config.tmp-dead01", "left over");
  WriteFile(at + "/config.tmp-live01", "in use");
  for (const char* name : {"/config.tmp-dead01", "/config.tmp-live01"}) chmod((at + name).c_str(), 0600);
  int live = open((at + "/config.tmp-live01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  // Names that are not its temporaries.
  for (const char* name : {"config.tmp", "config.tmp-short", "config.tmp-toolong1", "other.tmp-dead02", "config.tmp-dead0!"}) {
    WriteFile(at + "/" + std::string(name), "keep");
  }
  ASSERT_TRUE(platform::WriteFileAtomic(at + "/config", "new"));
  close(live);
  EXPECT_EQ(ReadFileOrEmpty(at + "/config"), "new");
  EXPECT_EQ(namesIn(at), (std::vector<std::string>{"config", "config.tmp", "config.tmp-dead0!", "config.tmp-live01",
                                                   "config.tmp-short", "config.tmp-toolong1", "other.tmp-dead02"}));
  // Once its creator is gone, the next save takes it away.
  ASSERT_TRUE(platform::WriteFileAtomic(at + "/config", "newer"));
  EXPECT_FALSE(fs::exists(at + "/config.tmp-live01"));
}

// Files named like a temporary that this program could not have left: the user's own copy,
// another user's file, another name of a file kept elsewhere, and anything in a folder reached
// through a link, where the file saved is not the program's own.
TEST(WriteFileAtomic, LeavesFilesThatOnlyLookLikeItsTemporaries) {
  struct Case {
    const char* name;
    std::string saved;      ///< the path handed to the save, under the test's directory
    std::string leftover;   ///< a file that must stay, under the test's directory
    std::function<void(const std::string& at)> arrange;  ///< links, modes, owners
    /// A true leftover beside the saved name goes, which shows the save looked; through a
    /// link nothing is removed, and the leftover above is a true one itself.
    bool looks = true;
  };
  auto makeLeftover = [](const std::string& path) {
    WriteFile(path, "left");
    chmod(path.c_str(), 0600);
  };
  const std::vector<Case> cases = {
      {"the user's copy, readable by others", "own/config", "own/config.tmp-backup",
       [](const std::string& at) { chmod((at + "/own/config.tmp-backup").c_str(), 0644); }},
      {"read-only", "own/config", "own/config.tmp-ro0001",
       [](const std::string& at) { chmod((at + "/own/config.tmp-ro0001").c_str(), 0400); }},
      {"another user's", "own/config", "own/config.tmp-nobody",
       [](const std::string& at) {
         if (geteuid() == 0) chown((at + "/own/config.tmp-nobody").c_str(), 65534, 65534);
       }},
      {"a second name of a file kept elsewhere", "own/config", "own/config.tmp-linked",
       [](const std::string& at) {
         fs::remove(at + "/own/config.tmp-linked");
         WriteFile(at + "/dotfiles/keep", "precious");
         chmod((at + "/dotfiles/keep").c_str(), 0600);
         fs::create_hard_link(at + "/dotfiles/keep", at + "/own/config.tmp-linked");
       }},
      {"beside the file a linked configuration names", "own/config", "dotfiles/vorn.json.tmp-backup",
       [](const std::string& at) {
         WriteFile(at + "/dotfiles/vorn.json", "{}");
         fs::create_symlink("../dotfiles/vorn.json", at + "/own/config");
       },
       false},
      {"in a folder reached through a link", "via/config", "dotfiles/config.tmp-backup",
       [](const std::string& at) { fs::create_directory_symlink("dotfiles", at + "/via"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string at = dir.Path();
    fs::create_directories(at + "/own");
    fs::create_directories(at + "/dotfiles");
    makeLeftover(at + "/" + c.leftover);
    c.arrange(at);
    if (std::string(c.name) == "another user's" && geteuid() != 0) continue;
    if (c.looks) makeLeftover(at + "/own/config.tmp-dead01");
    ASSERT_TRUE(platform::WriteFileAtomic(at + "/" + c.saved, "new"));
    EXPECT_EQ(ReadFileOrEmpty(at + "/" + c.leftover), c.leftover.ends_with("linked") ? "precious" : "left");
    if (c.looks) {
      EXPECT_FALSE(fs::exists(at + "/own/config.tmp-dead01"));
    }
  }
}

}  // namespace
}  // namespace vorn
