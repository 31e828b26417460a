/*
 * Runs History against real files in a temporary directory and compares what it holds in memory
 * with the bytes left on disk. Constructing one loads the file, drops an unterminated tail and
 * rewrites the file when it has more than 500 lines; Add then appends to memory and file, until
 * Close leaves only the memory. Because the file is the shared state, several tests open a second
 * History on the same path to see what a later start or a parallel session would find.
 * ParseHistory serves as the reference for large files, and HoldsPassword, the check for password
 * words, is tested by itself at the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/history.h"
#include "child_process.h"

namespace vorn {
namespace {

using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFile;

// Copies the entries into a vector so that they can be compared with literal lists, and so that
// the result outlives a temporary History.
std::vector<std::string> entries(const History& h) { return {h.Entries().begin(), h.Entries().end()}; }

// Returns only the permission bits. A path that cannot be read gives 0, which fails the
// expectations of 0600 and 0700 instead of passing unnoticed.
unsigned modeOf(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

class HistoryTest : public ::testing::Test {
 protected:
  // Must stay declared before path, whose initializer calls dir.Path(); members are initialized in
  // order of declaration.
  TempDir dir;
  std::string path = dir.Path() + "/history";
};

TEST_F(HistoryTest, LoadTrimsAndSkips) {
  struct Case {
    std::string name;
    std::string content;
    std::vector<std::string> entries;
    std::string fileAfter;  ///< the file right after loading
  };
  // Trimming and skipping affect only the entries in memory: in the first case the file keeps its
  // spaces and blank lines. The one change loading makes here is to cut the bytes after the last
  // newline, so "partial" alone leaves an empty file.
  const Case cases[] = {
      {"trimmed, empty lines skipped", "  vm list \n\n\t\nhelp\r\n", {"vm list", "help"},
       "  vm list \n\n\t\nhelp\r\n"},
      {"unterminated last piece ignored and cut off", "help\nvm li", {"help"}, "help\n"},
      {"only a piece", "partial", {}, ""},
      {"repeats kept as they are", "a\na\nb\n", {"a", "a", "b"}, "a\na\nb\n"},
      {"empty file", "", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.content);
    History h(path);
    EXPECT_EQ(entries(h), c.entries);
    EXPECT_EQ(ReadFileOrEmpty(path), c.fileAfter);
  }
}

TEST_F(HistoryTest, EntryAfterUnterminatedPieceStandsOnItsOwnLine) {
  WriteFile(path, "help\nvm li");
  {
    History h(path);
    // Loading has already cut "vm li" from the file. Without that the append would join the two
    // into "vm liwhoami".
    h.Add("whoami");
  }
  EXPECT_EQ(ReadFileOrEmpty(path), "help\nwhoami\n");
}

TEST_F(HistoryTest, MoreThanLimitIsCutToNewestAndRewritten) {
  std::string content;
  for (int i = 1; i <= 600; ++i) content += "cmd " + std::to_string(i) + "\n";
  WriteFile(path, content);
  // Sets the mode explicitly before loading, so the later check is about what the rewrite does and
  // not about the mode WriteFile happened to leave.
  chmod(path.c_str(), 0600);
  History h(path);
  ASSERT_EQ(h.Entries().size(), 500u);
  EXPECT_EQ(h.Entries().front(), "cmd 101");
  EXPECT_EQ(h.Entries().back(), "cmd 600");

  std::string kept;
  for (int i = 101; i <= 600; ++i) kept += "cmd " + std::to_string(i) + "\n";
  EXPECT_EQ(ReadFileOrEmpty(path), kept);
  EXPECT_EQ(modeOf(path), 0600u);
  // No temporary file may stay beside the history after the rewrite.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  // Appending goes on in the rewritten file.
  h.Add("whoami");
  EXPECT_EQ(ReadFileOrEmpty(path), kept + "whoami\n");
}

TEST_F(HistoryTest, ExactlyLimitLinesWithBlanksIsNotRewritten) {
  // 500 lines, some empty: fewer entries than lines, and no rewrite.
  std::string content;
  for (int i = 1; i <= 500; ++i) content += i % 100 == 0 ? "\n" : "c" + std::to_string(i) + "\n";
  WriteFile(path, content);
  History h(path);
  EXPECT_EQ(h.Entries().size(), 495u);
  EXPECT_EQ(ReadFileOrEmpty(path), content);
}

TEST_F(HistoryTest, AddRules) {
  struct Case {
    std::string line;
    bool recorded;
  };
  // The order matters, since all lines go to one History and a repeat is judged against the last
  // recorded entry. Refused lines do not count as that entry. Add keeps a line exactly as given,
  // so "  exit  " is stored with its spaces, although loading the file again would trim them.
  const Case cases[] = {
      {"help", true},
      {"help", false},  // same as the entry before
      {"", false},
      {"vm list", true},
      {"help", true},  // equal to an older entry only
      {"login email=a@b.c password=secret", false},
      {"vm create name=x password=p region_id=r", false},
      {"login\tpassword=", false},
      {"login email=a@b.c PASSWORD=secret", false},
      {"set mypassword=x", true},
      {"set password", true},
      {"  exit  ", true},
      {"Exit", true},
  };
  History h(path);
  std::string file;
  std::vector<std::string> kept;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(h.Add(c.line), c.recorded);
    if (c.recorded) {
      file += c.line + "\n";
      kept.push_back(c.line);
    }
  }
  EXPECT_EQ(entries(h), kept);
  EXPECT_EQ(ReadFileOrEmpty(path), file);
}

TEST_F(HistoryTest, NewFileIsPrivate) {
  // The file is not written beforehand, so its mode comes from History itself.
  History h(path);
  h.Add("help");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_TRUE(h.Persistent());
}

TEST_F(HistoryTest, AMissingDirectoryIsMadeWithTheFirstEntry) {
  // A first run: no directory yet. Lines that are not recorded make nothing.
  const std::string sub = dir.Path() + "/.vorn";
  const std::string missing = sub + "/history";
  History h(missing);
  // Persistent stays false until the first recorded entry has created the directory and the file.
  EXPECT_FALSE(h.Persistent());
  EXPECT_FALSE(h.Add(""));
  EXPECT_FALSE(h.Add("login password=x"));
  EXPECT_FALSE(std::filesystem::exists(sub));
  EXPECT_TRUE(h.Add("help"));
  EXPECT_TRUE(h.Add("vm list"));
  EXPECT_TRUE(h.Persistent());
  EXPECT_EQ(modeOf(sub), 0700u);
  EXPECT_EQ(modeOf(missing), 0600u);
  EXPECT_EQ(ReadFileOrEmpty(missing), "help\nvm list\n");
  EXPECT_EQ(entries(History(missing)), (std::vector<std::string>{"help", "vm list"}));

  // Closed before its first entry, it makes nothing either.
  History closed(dir.Path() + "/other/history");
  closed.Close();
  // The entry is still accepted, because Add reports whether the line was recorded in memory, not
  // whether it reached a file.
  EXPECT_TRUE(closed.Add("help"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/other"));
}

TEST_F(HistoryTest, ADirectoryThatCannotBeMadeMeansMemoryOnly) {
  // A regular file stands where the directory would have to be, so creating it fails whatever the
  // user's permissions are.
  WriteFile(dir.Path() + "/file", "not a directory");
  History h(dir.Path() + "/file/history");
  EXPECT_TRUE(h.Add("help"));
  EXPECT_FALSE(h.Add("help"));
  EXPECT_TRUE(h.Add("whoami"));
  EXPECT_FALSE(h.Persistent());
  EXPECT_EQ(entries(h), (std::vector<std::string>{"help", "whoami"}));
}

TEST_F(HistoryTest, MemoryKeepsNewestLimitEntries) {
  History h(path);
  // Of c1 to c510 the ten oldest fall out of memory, leaving c11 to c510. The file still holds all
  // 510 lines at this point, until the next History loads it.
  for (int i = 1; i <= 510; ++i) h.Add("c" + std::to_string(i));
  ASSERT_EQ(h.Entries().size(), History::kLimit);
  EXPECT_EQ(h.Entries().front(), "c11");
  // The file keeps growing within a run; the next start cuts it.
  History next(path);
  EXPECT_EQ(next.Entries().front(), "c11");
  EXPECT_EQ(ReadFileOrEmpty(path).substr(0, 4), "c11\n");
}

TEST_F(HistoryTest, ClosedHistoryStopsWriting) {
  History h(path);
  h.Add("help");
  h.Close();
  h.Add("whoami");
  EXPECT_EQ(ReadFileOrEmpty(path), "help\n");
  EXPECT_EQ(entries(h), (std::vector<std::string>{"help", "whoami"}));
}

TEST_F(HistoryTest, LargeFilesReadFromTheEndGiveWhatTheParserGives) {
  // Files of several read blocks, with lines, blank lines and torn pieces across the block
  // boundaries: the start-up read agrees with ParseHistory on the whole text.
  auto lines = [](int count, size_t width, int blankEvery) {
    std::string s;
    for (int i = 0; i < count; ++i) {
      if (blankEvery > 0 && i % blankEvery == 0) {
        s += std::string(width % 7, ' ') + "\n";
        continue;
      }
      std::string n = std::to_string(i);
      s += "  cmd " + n + std::string(width > n.size() ? width - n.size() : 0, 'x') + " \n";
    }
    return s;
  };
  struct Case {
    std::string name;
    std::string content;
  };
  const Case cases[] = {
      {"many short lines", lines(30000, 3, 0)},
      {"fewer than the limit of long lines", lines(200, 1500, 0)},
      {"blank lines among long ones", lines(900, 700, 3)},
      {"a torn piece longer than a block", lines(800, 100, 0) + std::string(200000, 'z')},
      {"a kept line longer than a block", lines(600, 10, 0) + "long " + std::string(150000, 'y') + "\n" + lines(20, 5, 0)},
      {"only blank lines", std::string(300000, '\n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryText expected = ParseHistory(c.content);
    WriteFile(path, c.content);
    History h(path);
    EXPECT_EQ(h.Entries(), expected.Entries);
    std::string after = ReadFileOrEmpty(path);
    // The number of lines, not of entries, decides whether the file is rewritten. A rewritten file
    // holds the trimmed entries only, so 300000 blank lines become an empty file. Otherwise the
    // original bytes stay up to the end of the last complete line.
    if (expected.Lines > History::kLimit) {
      std::string kept;
      for (const auto& e : expected.Entries) kept += e + "\n";
      EXPECT_EQ(after, kept);
    } else {
      EXPECT_EQ(after, c.content.substr(0, expected.Complete));
    }
  }
}

TEST_F(HistoryTest, AHistoryThatCutsTheFileLosesNothingOfOneAlreadyOpen) {
  WriteFile(path, "");
  History first(path);
  for (int i = 0; i < 600; ++i) first.Add("first " + std::to_string(i));
  History second(path);  // cuts the file to the newest 500
  // The first History opened the file before the cut. Its entry must reach the file now at path; a
  // write to a replaced file would vanish. The expected text also fixes the order, with entries of
  // both sessions in the order they were added.
  first.Add("first after");
  second.Add("second");
  first.Add("first last");
  std::string expected;
  for (int i = 100; i < 600; ++i) expected += "first " + std::to_string(i) + "\n";
  EXPECT_EQ(ReadFileOrEmpty(path), expected + "first after\nsecond\nfirst last\n");
}

TEST_F(HistoryTest, ALinkedFileIsCutAndWrittenThroughTheLink) {
  std::filesystem::create_directory(dir.Path() + "/dotfiles");
  const std::string target = dir.Path() + "/dotfiles/history";
  std::string content, kept;
  for (int i = 0; i < 600; ++i) {
    content += "c" + std::to_string(i) + "\n";
    if (i >= 100) kept += "c" + std::to_string(i) + "\n";
  }
  WriteFile(target, content);
  // The link target is relative, so it is resolved from the directory holding the link and not
  // from the working directory.
  std::filesystem::create_symlink("dotfiles/history", path);
  History h(path);
  h.Add("whoami");
  // Renaming a new file over path would replace the link with a regular file and leave the target
  // uncut, so the rewrite has to act on the target.
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(ReadFileOrEmpty(target), kept + "whoami\n");
}

TEST(HoldsPassword, WordsBeginningWithTheKeyInAnyCase) {
  struct Case {
    std::string line;
    bool holds;
  };
  // A line counts when one of its words, after quotes and backslashes are removed, begins with
  // "password=" in any case; an empty value is enough. The key must start the word, so
  // "output=PASSWORD=x" does not count, and without the equals sign the word is harmless text.
  const Case cases[] = {
      {"login password=x", true},
      {"password=", true},
      {"a\u00a0password=x", true},  // no-break space separates words too
      {"login email=a@b.c PASSWORD=secret", true},
      {"login Password=x", true},
      {"vm create pAsSwOrD=p name=x", true},
      // As the shell reads the words: quoted, escaped, or with a quote left open.
      {"login \"password=a b\"", true},
      {"login \"PASSWORD=a b\"", true},
      {"login pass'word'=x", true},
      {"login Pass'Word'=x", true},
      {"login pass\\word=x", true},
      {"login \"password=x", true},
      {"login \"Password=x", true},
      // Not the key itself.
      {"login mypassword=x", false},
      {"login MyPassword=x", false},
      {"login password", false},
      {"login PASSWORD", false},
      {"login passwort=x", false},
      {"set output=PASSWORD=x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HoldsPassword(c.line), c.holds) << c.line;
}

}  // namespace
}  // namespace vorn
