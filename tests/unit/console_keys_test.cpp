// The Windows console's key records turned into key events, on every platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shell/console_keys.h"

namespace vorn {
namespace {

KeyEvent key(KeyEvent::Code code) { return KeyEvent::Special(code); }

// Each case feeds a run of records to one decoder and compares the events it gives, in order. A
// record lists whether the key went down, its key code, its UTF-16 unit, the modifier flags and
// the repeat count.
TEST(ConsoleKeyDecoder, RecordsToKeys) {
  using R = ConsoleKeyDecoder::Record;
  using D = ConsoleKeyDecoder;
  constexpr uint32_t ctrlFlag = D::kLeftCtrlFlag, altFlag = D::kLeftAltFlag;
  struct Case {
    const char* name;
    std::vector<R> records;
    std::vector<KeyEvent> keys;
  };
  // Ctrl and Alt are compared too, since the same key with another modifier is a different event.
  auto same = [](const KeyEvent& a, const KeyEvent& b) {
    return a.Key == b.Key && a.Ch == b.Ch && a.Ctrl == b.Ctrl && a.Alt == b.Alt;
  };
  // A record may give no event, one or several: a repeat count of 3 gives three Lefts. Halves of a
  // surrogate pair are joined across the release between them: 0xD83D and 0xDE00 give 0x10000 +
  // (0x3D << 10) + 0x200 = 0x1F600, while a half without its partner becomes 0xFFFD. A release
  // gives nothing, except that of alt when it carries a character composed on the keypad. If
  // another key was already reported with alt, the character on alt's release repeats it and is
  // dropped.
  const Case cases[] = {
      {"a letter, then its release", {{true, 'A', u'a', 0, 1}, {false, 'A', u'a', 0, 1}}, {KeyEvent::Text(U'a')}},
      {"named keys", {{true, D::kReturn, u'\r', 0, 1}, {true, D::kBack, 8, 0, 1}, {true, D::kEscape, 0, 0, 1},
                      {true, D::kHome, 0, 0, 1}, {true, D::kDelete, 0, 0, 1}},
       {key(KeyEvent::Enter), key(KeyEvent::Backspace), key(KeyEvent::Escape), key(KeyEvent::Home),
        key(KeyEvent::Delete)}},
      {"ctrl with an arrow", {{true, D::kLeft, 0, D::kRightCtrlFlag, 1}}, {KeyEvent::Special(KeyEvent::Left, true)}},
      {"ctrl with a letter", {{true, 'R', 0x12, ctrlFlag, 1}}, {KeyEvent::CtrlKey('r')}},
      {"ctrl with a letter but no character", {{true, 'W', 0, ctrlFlag, 1}}, {KeyEvent::CtrlKey('w')}},
      {"modifiers alone and function keys",
       {{true, 0x11, 0, ctrlFlag, 1}, {true, 0x10, 0, 0x10, 1}, {true, 0x70, 0, 0, 1}},
       {}},
      {"alt with a letter", {{true, 'B', u'b', altFlag, 1}}, {KeyEvent::AltKey(U'b')}},
      {"altgr gives its character", {{true, 'Q', u'@', D::kRightAltFlag | ctrlFlag, 1}},
       {KeyEvent{KeyEvent::Char, U'@', true, true}}},
      {"a key held down", {{true, D::kLeft, 0, 0, 3}}, {key(KeyEvent::Left), key(KeyEvent::Left), key(KeyEvent::Left)}},
      {"a surrogate pair", {{true, 0, 0xD83D, 0, 1}, {false, 0, 0xD83D, 0, 1}, {true, 0, 0xDE00, 0, 1}},
       {KeyEvent::Text(U'\U0001F600')}},
      {"lone halves", {{true, 0, 0xD83D, 0, 1}, {true, 0, u'x', 0, 1}, {true, 0, 0xDE00, 0, 1}},
       {KeyEvent::Text(0xFFFD), KeyEvent::Text(U'x'), KeyEvent::Text(0xFFFD)}},
      {"ctrl-_ as the layout gives it, and the same key without a character, and ctrl-/",
       {{true, D::kOEMMinus, 0x1f, ctrlFlag, 1}, {true, D::kOEMMinus, 0, ctrlFlag | 0x10, 1},
        {true, D::kOEMSlash, 0, ctrlFlag, 1}},
       {KeyEvent::CtrlKey('_'), KeyEvent::CtrlKey('_'), KeyEvent::CtrlKey('_')}},
      {"minus and slash alone are typed", {{true, D::kOEMMinus, u'-', 0, 1}, {true, D::kOEMSlash, u'/', 0, 1}},
       {KeyEvent::Text(U'-'), KeyEvent::Text(U'/')}},
      {"ctrl-x ctrl-u", {{true, 'X', 0x18, ctrlFlag, 1}, {true, 'U', 0x15, ctrlFlag, 1}},
       {KeyEvent::CtrlKey('x'), KeyEvent::CtrlKey('u')}},
      {"alt with the word keys", {{true, 'U', u'u', altFlag, 1}, {true, 0xBE, u'.', altFlag, 1},
                                  {true, D::kBack, 8, altFlag, 1}},
       {KeyEvent::AltKey(U'u'), KeyEvent::AltKey(U'.'), KeyEvent{KeyEvent::Backspace, 0, false, true}}},
      {"wine repeats a key pressed with alt on the release of alt; keypad digits still compose",
       {{true, D::kAlt, 0, altFlag, 1}, {true, 'B', u'b', altFlag, 1}, {false, D::kAlt, u'b', 0, 1},
        {false, 'B', 0, 0, 1}, {true, D::kAlt, 0, altFlag, 1}, {true, D::kBack, 8, altFlag, 1},
        {false, D::kAlt, 8, 0, 1}, {false, D::kBack, 0, 0, 1}, {true, D::kAlt, 0, altFlag, 1},
        {true, 0x61, 0, altFlag, 1}, {false, D::kAlt, u'\u00e9', 0, 1}},
       {KeyEvent::AltKey(U'b'), KeyEvent{KeyEvent::Backspace, 0, false, true}, KeyEvent::Text(U'\u00e9')}},
      {"alt and keypad digits", {{true, D::kAlt, 0, altFlag, 1}, {true, 0x61, 0, altFlag, 1},
                                 {false, D::kAlt, u'\u00e9', 0, 1}},
       {KeyEvent::Text(U'\u00e9')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The decoder remembers things between records, such as a waiting surrogate half, so a case
    // needs one decoder throughout and must not inherit another's.
    ConsoleKeyDecoder decoder;
    std::vector<KeyEvent> got;
    for (const auto& r : c.records) {
      // Events are gathered into one flat list, so a case fixes their order but not which record
      // produced them.
      for (const auto& k : decoder.Decode(r)) got.push_back(k);
    }
    // The loop below indexes both lists with the same i, so the lengths must agree first; a
    // mismatch ends the whole test, not just this case.
    ASSERT_EQ(got.size(), c.keys.size());
    for (size_t i = 0; i < got.size(); ++i) {
      // The character is printed as a number, which keeps control characters and 0xFFFD readable
      // in a failure message.
      EXPECT_TRUE(same(got[i], c.keys[i])) << "key " << i << ": " << got[i].Key << " "
                                           << static_cast<uint32_t>(got[i].Ch) << " ctrl " << got[i].Ctrl
                                           << " alt " << got[i].Alt;
    }
  }
}

}  // namespace
}  // namespace vorn
