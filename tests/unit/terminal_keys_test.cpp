// The terminal's key sequences as the POSIX reader decodes them: the forms of xterm, VT100 and
// VT220, rxvt and the Linux console, UTF-8 arriving in pieces, and bracketed paste.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/terminal_keys.h"

namespace vorn {
namespace {

// Turns a key into text that reads well in a failure: Text('a') becomes "Char(97)", and Left with
// Ctrl becomes "Left+ctrl". Character codes are printed as decimal numbers, so invisible
// characters can be told apart.
std::string show(const KeyEvent& k) {
  // Indexed by the key code, so the names must stay in the order of KeyEvent::Code. A code added
  // there without a name here would shift the names or read past the end of the array.
  static const char* const kNames[] = {"Char", "Enter", "Tab", "Backspace", "Delete", "Left", "Right",
                                       "Up", "Down", "Home", "End", "Escape"};
  std::string s = kNames[k.Key];
  if (k.Key == KeyEvent::Char) s += "(" + std::to_string(static_cast<uint32_t>(k.Ch)) + ")";
  if (k.Ctrl) s += "+ctrl";
  if (k.Alt) s += "+alt";
  return s;
}

// Lists are compared in this form, so a mismatch prints the names of the keys; whatever show()
// leaves out would not be compared.
std::vector<std::string> show(const std::vector<KeyEvent>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) out.push_back(show(k));
  return out;
}

KeyEvent special(KeyEvent::Code code, bool ctrl = false, bool alt = false) { return {code, 0, ctrl, alt}; }
KeyEvent text(char32_t c) { return KeyEvent::Text(c); }
KeyEvent ctrl(char c) { return KeyEvent::CtrlKey(c); }
KeyEvent alt(char32_t c) { return KeyEvent::AltKey(c); }

struct Case {
  const char* name;
  std::vector<std::string> reads;  ///< what each read from the terminal gave
  std::vector<KeyEvent> keys;
  bool settle = false;  ///< the reader waited and nothing more came
};

// Feeds the reads one at a time to a new decoder, which has to keep an unfinished sequence from
// one call to the next. The keys of all calls are joined, so a case fixes their order but not
// which read produced them.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  TerminalKeyDecoder decoder;
  std::vector<KeyEvent> got;
  for (const auto& r : c.reads) {
    for (const auto& k : decoder.Decode(r)) got.push_back(k);
  }
  // Stands in for the reader's wait running out: Flush must decide what the bytes still held mean.
  if (c.settle) {
    for (const auto& k : decoder.Flush()) got.push_back(k);
  }
  EXPECT_EQ(show(got), show(c.keys));
  // Holds for cases without a flush too, which shows that a complete sequence does not leave the
  // reader waiting for more.
  EXPECT_FALSE(decoder.Pending());
}

TEST(TerminalKeyDecoder, PlainKeysAndCharacters) {
  // Carriage return is Enter but line feed is Ctrl-J, and 0x7f is Backspace but 0x08 is Ctrl-H.
  // Bytes that form no character give one U+FFFD each, so \xe2\x82 at the end of input gives two.
  // The literals "a\xff" "b" are split because a hex escape takes every hex digit that follows,
  // and b is one.
  const Case cases[] = {
      {"letters", {"vm"}, {text('v'), text('m')}},
      {"enter, line feed, tab, erase", {"\r\n\t\x7f\x08"},
       {special(KeyEvent::Enter), ctrl('j'), special(KeyEvent::Tab), special(KeyEvent::Backspace), ctrl('h')}},
      {"control letters", {"\x01\x03\x04\x12\x1a"}, {ctrl('a'), ctrl('c'), ctrl('d'), ctrl('r'), ctrl('z')}},
      {"two-byte character in two reads", {"\xc3", "\xa9"}, {text(U'\u00e9')}},
      {"three-byte character byte by byte", {"\xe2", "\x82", "\xac"}, {text(U'\u20ac')}},
      {"four-byte character", {"\xf0\x9f\x98\x80"}, {text(U'\U0001F600')}},
      {"a byte that starts nothing", {"a\xff" "b"}, {text('a'), text(0xFFFD), text('b')}},
      {"a character cut short by another", {"\xc3" "a"}, {text(0xFFFD), text('a')}},
      {"a character cut short by the end of input", {"\xe2\x82"}, {text(0xFFFD), text(0xFFFD)}, true},
  };
  for (const auto& c : cases) check(c);
}

// What happens to an incomplete sequence depends on how it ends. After a wait, ESC [ becomes
// Alt-[, while ESC [1;5 is dropped. A control byte breaks the sequence off and still acts as a
// key. After forty digits the sequence is given up before x arrives, so x is text and not taken
// for its final byte.
TEST(TerminalKeyDecoder, SequencesOfCommonTerminals) {
  const KeyEvent up = special(KeyEvent::Up), down = special(KeyEvent::Down), right = special(KeyEvent::Right),
                 left = special(KeyEvent::Left), home = special(KeyEvent::Home), end = special(KeyEvent::End),
                 del = special(KeyEvent::Delete);
  // In the xterm forms the number after the semicolon is one more than the sum of shift 1, alt 2
  // and ctrl 4. So 5 is Ctrl, 3 is Alt, and 2 is Shift, which is ignored: ESC [1;2A is a plain Up.
  // Sequences with no meaning here must be consumed to their last byte, or the A of ESC [[A would
  // be typed as text.
  const Case cases[] = {
      {"xterm arrows", {"\033[A\033[B\033[C\033[D"}, {up, down, right, left}},
      {"arrows in application mode (VT100)", {"\033OA\033OB\033OC\033OD"}, {up, down, right, left}},
      {"xterm home and end", {"\033[H\033[F\033OH\033OF"}, {home, end, home, end}},
      {"VT220 and Linux console home, end, delete", {"\033[1~\033[4~\033[3~"}, {home, end, del}},
      {"rxvt home and end", {"\033[7~\033[8~"}, {home, end}},
      {"xterm ctrl and alt with arrows", {"\033[1;5D\033[1;5C\033[1;3D\033[1;2A"},
       {special(KeyEvent::Left, true), special(KeyEvent::Right, true), special(KeyEvent::Left, false, true), up}},
      {"xterm ctrl-delete and ctrl-home", {"\033[3;5~\033[1;5H"},
       {special(KeyEvent::Delete, true), special(KeyEvent::Home, true)}},
      {"older xterm modifier after SS3", {"\033O5D"}, {special(KeyEvent::Left, true)}},
      {"rxvt ctrl-arrows and shift-arrows", {"\033Od\033Oc\033[a\033[b"},
       {special(KeyEvent::Left, true), special(KeyEvent::Right, true), up, down}},
      {"rxvt ctrl-home, shift-end, ctrl-shift-delete", {"\033[7^\033[8$\033[3@"},
       {special(KeyEvent::Home, true), end, special(KeyEvent::Delete, true)}},
      {"alt as escape before a key", {"\033b\033f\033\x7f\033."},
       {alt('b'), alt('f'), special(KeyEvent::Backspace, false, true), alt('.')}},
      {"alt with an arrow (rxvt)", {"\033\033[D"}, {special(KeyEvent::Left, false, true)}},
      {"keypad in application mode", {"\033Oj\033Ok\033Op\033Oy\033OM"},
       {text('*'), text('+'), text('0'), text('9'), special(KeyEvent::Enter)}},
      {"keys with no meaning here are swallowed whole",
       {"a\033[[A\033OP\033[15~\033[2~\033[5~\033[Z\033[<0;12;5M\033[I" "b"}, {text('a'), text('b')}},
      {"a sequence over several reads", {"\033", "[1;", "5", "D"}, {special(KeyEvent::Left, true)}},
      {"escape alone, once nothing follows", {"\033"}, {special(KeyEvent::Escape)}, true},
      {"escape and bracket alone", {"\033["}, {alt('[')}, true},
      {"an unfinished sequence is dropped", {"\033[1;5"}, {}, true},
      {"a sequence broken by a control byte", {"\033[1\x01x"}, {ctrl('a'), text('x')}},
      {"a sequence too long to be a key", {"\033[" + std::string(40, '1'), "x"}, {text('x')}},
  };
  for (const auto& c : cases) check(c);
}

TEST(TerminalKeyDecoder, TheEditingKeys) {
  // The case of a letter after Alt is kept, so T stays T. ESC 0x08 gives a character with both
  // Ctrl and Alt set, unlike ESC 0x7f, which gives Backspace with Alt.
  const Case cases[] = {
      {"ctrl-_ and ctrl-/ send one byte", {"\x1f"}, {ctrl('_')}},
      {"ctrl-x ctrl-u", {"\x18\x15"}, {ctrl('x'), ctrl('u')}},
      {"alt with the word, case, yank and transpose letters", {"\033d\033u\033l\033c\033T\033y"},
       {alt('d'), alt('u'), alt('l'), alt('c'), alt('T'), alt('y')}},
      {"alt-. in two reads", {"\033", "."}, {alt('.')}},
      {"alt-backspace where backspace sends ctrl-h", {"\033\x08"}, {KeyEvent{KeyEvent::Char, 8, true, true}}},
  };
  for (const auto& c : cases) check(c);
}

TEST(TerminalKeyDecoder, EscapeBeforeEscape) {
  const KeyEvent esc = special(KeyEvent::Escape);
  // Two escapes are ambiguous until the next byte. Before x, the first is the Escape key and the
  // second makes Alt-x; before [D, the pair together is Alt-Left. A third escape settles the first
  // one and leaves two waiting, which is why the one-by-one case gives one Escape and then
  // Alt-Left.
  const Case cases[] = {
      {"the first of two is the Escape key", {"\033\033x"}, {esc, alt('x')}},
      {"three, then nothing more", {"\033\033\033"}, {esc, esc, esc}, true},
      {"one by one before a sequence", {"\033", "\033", "\033", "[", "D"}, {esc, special(KeyEvent::Left, false, true)}},
      {"before an SS3 sequence", {"\033\033OA"}, {special(KeyEvent::Up, false, true)}},
  };
  for (const auto& c : cases) check(c);
}

TEST(TerminalKeyDecoder, ARunOfEscapesIsDecodedOnceWithoutGrowingWhatWaits) {
  // Each escape is an Escape key as soon as the next one shows it is no sequence; the pieces
  // below would take hours or overflow the stack if every byte decoded the whole run again.
  constexpr size_t kRun = 200000;
  // True for an empty list as well, which the byte-by-byte part relies on: its first two calls
  // return no keys.
  auto onlyEscapes = [](const std::vector<KeyEvent>& keys) {
    return std::all_of(keys.begin(), keys.end(), [](const KeyEvent& k) { return k.Key == KeyEvent::Escape && !k.Alt; });
  };
  {
    SCOPED_TRACE("in one piece");
    TerminalKeyDecoder decoder;
    std::vector<KeyEvent> keys = decoder.Decode(std::string(kRun, '\033'));
    // The last two escapes are held back, as they may still begin an Alt sequence: 200000 - 2 =
    // 199998 keys come out at once.
    EXPECT_EQ(keys.size(), kRun - 2);
    EXPECT_TRUE(onlyEscapes(keys));
    EXPECT_TRUE(decoder.Pending());
    std::vector<KeyEvent> rest = decoder.Decode("x");
    // The x settles the two that waited in the same way as in a short run: one Escape key, then
    // Alt-x.
    EXPECT_EQ(show(rest), show(std::vector<KeyEvent>{special(KeyEvent::Escape), alt('x')}));
    EXPECT_FALSE(decoder.Pending());
  }
  {
    SCOPED_TRACE("byte by byte");
    TerminalKeyDecoder decoder;
    size_t count = 0;
    bool escapes = true;
    for (size_t i = 0; i < kRun; ++i) {
      std::vector<KeyEvent> keys = decoder.Decode("\033");
      count += keys.size();
      // Gathered into one flag and checked after the loop, so that a failure is reported once and
      // not up to 200000 times.
      escapes = escapes && onlyEscapes(keys);
    }
    EXPECT_EQ(count, kRun - 2);
    EXPECT_TRUE(escapes);
    // What waits is the last two escapes, not the run.
    std::vector<KeyEvent> rest = decoder.Flush();
    // With nothing after them, both are plain Escape keys; neither becomes an Alt modifier for the
    // other.
    EXPECT_EQ(rest.size(), 2u);
    EXPECT_TRUE(onlyEscapes(rest));
    EXPECT_FALSE(decoder.Pending());
  }
}

TEST(TerminalKeyDecoder, OnlyAnEscapeIsWaitedForWithATimeLimit) {
  // An escape may be the Escape key itself; the rest of a character or of a paste always comes.
  struct Case {
    std::string bytes;
    bool pending;
  };
  // False does not mean that the decoder holds nothing: after \xc3 it still keeps the byte, and
  // after ESC [200~ab ESC it is still inside the paste. The reader just has no need of a time
  // limit there.
  const Case cases[] = {{"\033", true}, {"\033[1;", true}, {"\033O", true}, {"\xc3", false},
                        {"\033[200~ab\033", false}, {"\033[200~ab\033[20", false}, {"ab", false}};
  for (const auto& c : cases) {
    TerminalKeyDecoder decoder;
    decoder.Decode(c.bytes);
    // PrintToString escapes the control bytes, so a failure message does not send them to the
    // terminal.
    EXPECT_EQ(decoder.Pending(), c.pending) << testing::PrintToString(c.bytes);
  }
}

TEST(TerminalKeyDecoder, BracketedPasteIsText) {
  // Inside a paste \r\n counts as one line break and gives one blank; a tab or a lone \n gives one
  // too. Only the \r after the end marker is Enter. Of ESC [2J just the escape is removed and the
  // rest stays as text, so pasted bytes cannot act as keys.
  const Case cases[] = {
      {"line breaks and tabs become blanks, Enter after the paste is Enter",
       {"\033[200~vm list\r\nstate=x\ty\n\033[201~\r"},
       {text('v'), text('m'), text(' '), text('l'), text('i'), text('s'), text('t'), text(' '), text('s'),
        text('t'), text('a'), text('t'), text('e'), text('='), text('x'), text(' '), text('y'), text(' '),
        special(KeyEvent::Enter)}},
      {"control keys and escapes inside do nothing",
       {"\033[200~a\x03\x04\x12\033[2Jb\033[201~"}, {text('a'), text('['), text('2'), text('J'), text('b')}},
      {"markers split over reads", {"\033[20", "0~\xc3", "\xa9\033[2", "01~", "\033[D"},
       {text(U'\u00e9'), special(KeyEvent::Left)}},
  };
  for (const auto& c : cases) check(c);

  TerminalKeyDecoder decoder;
  decoder.Decode("\033[200~ab");
  // The state lasts between calls, until the end marker is read.
  EXPECT_TRUE(decoder.Pasting());
  decoder.Decode("\033[201~");
  EXPECT_FALSE(decoder.Pasting());
}

TEST(TerminalKeyDecoder, APasteWithoutItsEndEndsWithAQuietMomentOrWithTheLine) {
  // The reader flushes after a quiet moment in a paste, and resets when its line ends; either
  // way Enter, Ctrl-C and Ctrl-D act again afterwards.
  enum Op { Bytes, Flush, Reset };
  // One action on the decoder; `bytes` matters only for the Bytes action, and its default lets the
  // other two be written as {Flush} and {Reset}.
  struct Step {
    Op op;
    std::string bytes = {};
  };
  struct PasteCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<KeyEvent> keys;
  };
  const KeyEvent enter = special(KeyEvent::Enter);
  // The \r before the quiet moment is a blank and the one after it is Enter. Flush turns what was
  // held into keys: \xc3 becomes U+FFFD, and the cut marker ESC [20 loses its escape and becomes
  // [20. Reset throws it away, so after ESC [1; the x is plain text. An end marker that comes late
  // yields no key and leaves the \r after it as Enter.
  const PasteCase cases[] = {
      {"quiet, then keys", {{Bytes, "\033[200~ab\r"}, {Flush}, {Bytes, "\r\x03\x04"}},
       {text('a'), text('b'), text(' '), enter, ctrl('c'), ctrl('d')}},
      {"quiet with a character cut short", {{Bytes, "\033[200~a\xc3"}, {Flush}, {Bytes, "\r"}},
       {text('a'), text(0xFFFD), enter}},
      {"quiet with the end marker cut short", {{Bytes, "\033[200~a\033[20"}, {Flush}, {Bytes, "\r"}},
       {text('a'), text('['), text('2'), text('0'), enter}},
      {"the line ended", {{Bytes, "\033[200~ab"}, {Reset}, {Bytes, "\r"}}, {text('a'), text('b'), enter}},
      {"the line ended within a sequence", {{Bytes, "\033[1;"}, {Reset}, {Bytes, "x"}}, {text('x')}},
      {"an end marker after the quiet is dropped",
       {{Bytes, "\033[200~a"}, {Flush}, {Bytes, "\033[201~\r"}}, {text('a'), enter}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalKeyDecoder decoder;
    std::vector<KeyEvent> got;
    for (const auto& step : c.steps) {
      // Stays empty for Reset, which returns no keys.
      std::vector<KeyEvent> keys;
      if (step.op == Bytes) keys = decoder.Decode(step.bytes);
      if (step.op == Flush) keys = decoder.Flush();
      if (step.op == Reset) decoder.Reset();
      got.insert(got.end(), keys.begin(), keys.end());
      // Checked only after Flush and Reset, since a step of bytes may rightly leave a paste or a
      // sequence open.
      if (step.op != Bytes) {
        EXPECT_FALSE(decoder.Pasting());
        EXPECT_FALSE(decoder.Pending());
      }
    }
    EXPECT_EQ(show(got), show(c.keys));
  }
}

}  // namespace
}  // namespace vorn
