#include "shell/terminal_keys.h"

#include <utility>

#include "base/utf8.h"

namespace vorn {

namespace {

constexpr char kEsc = '\033';
constexpr std::string_view kPasteEnd = "\033[201~";
/// A sequence this long without its final byte is not one a key sends.
constexpr size_t kLongestSequence = 32;

/// Whether `s` is the start of a UTF-8 character whose other bytes have not arrived yet.
bool unfinishedCharacter(std::string_view s) {
  auto lead = static_cast<unsigned char>(s[0]);
  size_t need = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (need == 0 || s.size() >= need) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 || c > 0xBF) return false;
  }
  return true;
}

/// The character at `at`: its size, or 0 when it has not fully arrived and `settle` is false.
/// A byte that starts no character is U+FFFD.
size_t decodeCharacter(std::string_view bytes, size_t at, bool settle, char32_t& cp) {
  utf8::Rune r = utf8::Decode(bytes, at);
  if (!r.Invalid) {
    cp = r.CodePoint;
    return r.Size;
  }
  if (!settle && unfinishedCharacter(bytes.substr(at))) return 0;
  cp = 0xFFFD;
  return 1;
}

/// The key a single byte below 0x80 stands for.
KeyEvent byteKey(unsigned char c) {
  switch (c) {
    case '\r': return KeyEvent::Special(KeyEvent::Enter);
    case '\t': return KeyEvent::Special(KeyEvent::Tab);
    case 0x7f: return KeyEvent::Special(KeyEvent::Backspace);
    default: break;
  }
  if (c < 0x20) return {KeyEvent::Char, c, true, false};
  return KeyEvent::Text(c);
}

/// Modifier parameter of xterm's sequences ("1;5D" is Ctrl-Left): 1 plus a sum of Shift 1,
/// Alt 2, Ctrl 4 and Meta 8.
void applyModifier(KeyEvent& key, int modifier) {
  if (modifier < 2) return;
  int bits = modifier - 1;
  key.Ctrl = key.Ctrl || (bits & 4) != 0;
  key.Alt = key.Alt || (bits & (2 | 8)) != 0;
}

/// The cursor keys' finals, shared by the CSI and SS3 forms.
bool cursorKey(char final, KeyEvent::Code& code) {
  switch (final) {
    case 'A': code = KeyEvent::Up; return true;
    case 'B': code = KeyEvent::Down; return true;
    case 'C': code = KeyEvent::Right; return true;
    case 'D': code = KeyEvent::Left; return true;
    case 'H': code = KeyEvent::Home; return true;
    case 'F': code = KeyEvent::End; return true;
    default: return false;
  }
}

/// rxvt's lower-case finals: Shift with an arrow after CSI, Ctrl with one after SS3.
bool rxvtArrow(char final, KeyEvent::Code& code) {
  if (final < 'a' || final > 'd') return false;
  static constexpr KeyEvent::Code kArrows[] = {KeyEvent::Up, KeyEvent::Down, KeyEvent::Right, KeyEvent::Left};
  code = kArrows[final - 'a'];
  return true;
}

struct Parameters {
  int First = 1;
  int Modifier = 1;
  bool Private = false;  ///< "<", "=", ">" or "?": mouse reports and answers, not keys
};

Parameters readParameters(std::string_view text) {
  Parameters p;
  int index = 0;
  int value = -1;
  auto store = [&] {
    if (value >= 0 && index == 0) p.First = value;
    if (value >= 0 && index == 1) p.Modifier = value;
  };
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 100000) value = 100000;
    } else if (c == ';' || c == ':') {
      store();
      ++index;
      value = -1;
    } else {
      p.Private = true;
    }
  }
  store();
  return p;
}

/// After an escape, the key it makes Alt of: the keys from `first` on get Alt, and the escape
/// counts with the `used` bytes; 0 while that key has not fully arrived.
size_t withAlt(size_t used, std::vector<KeyEvent>& out, size_t first) {
  if (used == 0) return 0;
  for (size_t i = first; i < out.size(); ++i) out[i].Alt = true;
  return used + 1;
}

}  // namespace

std::vector<KeyEvent> TerminalKeyDecoder::Decode(std::string_view bytes) {
  pending_.append(bytes);
  return run(false);
}

std::vector<KeyEvent> TerminalKeyDecoder::Flush() {
  std::vector<KeyEvent> keys = run(true);
  pasting_ = false;
  afterCR_ = false;
  return keys;
}

void TerminalKeyDecoder::Reset() {
  pending_.clear();
  pasting_ = false;
  afterCR_ = false;
}

std::vector<KeyEvent> TerminalKeyDecoder::run(bool settle) {
  std::vector<KeyEvent> out;
  std::string_view bytes = pending_;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t used = pasting_ ? decodePasted(bytes, at, settle, out) : decodeKey(bytes, at, settle, out);
    if (used == 0) break;
    at += used;
  }
  pending_.erase(0, at);
  return out;
}

size_t TerminalKeyDecoder::decodePasted(std::string_view bytes, size_t at, bool settle, std::vector<KeyEvent>& out) {
  std::string_view rest = bytes.substr(at);
  auto c = static_cast<unsigned char>(rest[0]);
  if (c == kEsc) {
    if (rest.starts_with(kPasteEnd)) {
      pasting_ = false;
      return kPasteEnd.size();
    }
    if (!settle && kPasteEnd.starts_with(rest)) return 0;
    return 1;  // an escape inside pasted text would steer the terminal: dropped
  }
  // Pasted text is typed, never acted on: line breaks and tabs become blanks, other controls
  // are dropped, so a pasted line never runs and never completes.
  const bool afterCR = std::exchange(afterCR_, c == '\r');
  if (c == '\n' && afterCR) return 1;
  if (c == '\r' || c == '\n' || c == '\t') {
    out.push_back(KeyEvent::Text(U' '));
    return 1;
  }
  if (c < 0x20 || c == 0x7f) return 1;
  char32_t cp = 0;
  size_t used = decodeCharacter(bytes, at, settle, cp);
  if (used > 0) out.push_back(KeyEvent::Text(cp));
  return used;
}

size_t TerminalKeyDecoder::decodeKey(std::string_view bytes, size_t at, bool settle, std::vector<KeyEvent>& out) {
  auto c = static_cast<unsigned char>(bytes[at]);
  if (c >= 0x80) {
    char32_t cp = 0;
    size_t used = decodeCharacter(bytes, at, settle, cp);
    if (used > 0) out.push_back(KeyEvent::Text(cp));
    return used;
  }
  if (c != kEsc) {
    out.push_back(byteKey(c));
    return 1;
  }

  // An escape: alone, a sequence (CSI "ESC [", SS3 "ESC O"), or Alt with the key after it.
  const size_t left = bytes.size() - at;
  if (left == 1) {
    if (!settle) return 0;
    out.push_back(KeyEvent::Special(KeyEvent::Escape));
    return 1;
  }
  const char kind = bytes[at + 1];
  if (kind == kEsc) {
    // rxvt sends Alt with a key of its own sequence as an escape before that sequence. Any
    // other escape that another follows is the Escape key, and decoding goes on from the
    // second: a run of escapes costs one step per byte and never waits on more than two.
    if (left == 2) {
      if (!settle) return 0;
      out.push_back(KeyEvent::Special(KeyEvent::Escape));
      return 1;
    }
    const char next = bytes[at + 2];
    if (next != '[' && next != 'O') {
      out.push_back(KeyEvent::Special(KeyEvent::Escape));
      return 1;
    }
    const size_t first = out.size();
    return withAlt(decodeSequence(bytes, at + 1, settle, out), out, first);
  }
  if (kind != '[' && kind != 'O') {
    // Alt with the key after the escape, which is no escape: one level deep at most.
    const size_t first = out.size();
    return withAlt(decodeKey(bytes, at + 1, settle, out), out, first);
  }
  return decodeSequence(bytes, at, settle, out);
}

size_t TerminalKeyDecoder::decodeSequence(std::string_view bytes, size_t at, bool settle, std::vector<KeyEvent>& out) {
  const size_t left = bytes.size() - at;
  const char kind = bytes[at + 1];
  // The Linux console's function keys: "ESC [ [" and one letter.
  if (kind == '[' && left >= 3 && bytes[at + 2] == '[') {
    if (left == 3) return settle ? left : 0;
    return 4;
  }
  // Parameter bytes, then one final byte. rxvt ends some with "$" (Shift), which is otherwise
  // an intermediate byte; no key sends an intermediate byte, so "$" is taken as final.
  size_t end = at + 2;
  while (end < bytes.size()) {
    auto b = static_cast<unsigned char>(bytes[end]);
    if (b >= 0x30 && b <= 0x3f) {
      ++end;
      continue;
    }
    break;
  }
  if (end >= bytes.size()) {
    if (!settle && end - at < kLongestSequence) return 0;
    // Cut short: a lone "ESC [" or "ESC O" was Alt with that character; anything longer is
    // dropped whole.
    if (left == 2) out.push_back(KeyEvent::AltKey(static_cast<unsigned char>(kind)));
    return left;
  }
  auto final = static_cast<unsigned char>(bytes[end]);
  if (final < 0x20 || final == 0x7f || final == static_cast<unsigned char>(kEsc) || final >= 0x80) {
    // Not a sequence after all: drop what was read of it, and decode the byte on its own.
    if (end == at + 2) {
      out.push_back(KeyEvent::AltKey(static_cast<unsigned char>(kind)));
      return 2;
    }
    return end - at;
  }
  const size_t used = end + 1 - at;
  const Parameters p = readParameters(bytes.substr(at + 2, end - at - 2));
  if (p.Private) return used;

  KeyEvent key = KeyEvent::Special(KeyEvent::Escape);
  bool known = false;
  if (kind == 'O') {
    // SS3: the cursor keys in application mode, rxvt's Ctrl-arrows, the keypad.
    static constexpr std::string_view kKeypad = "*+,-./0123456789";
    if (cursorKey(static_cast<char>(final), key.Key)) {
      known = true;
    } else if (rxvtArrow(static_cast<char>(final), key.Key)) {
      key.Ctrl = true;
      known = true;
    } else if (final == 'M') {
      key.Key = KeyEvent::Enter;
      known = true;
    } else if (final >= 'j' && final <= 'y') {
      key = KeyEvent::Text(static_cast<unsigned char>(kKeypad[final - 'j']));
      known = true;
    } else if (final == 'X') {
      key = KeyEvent::Text(U'=');
      known = true;
    }
    // Some older xterms send the modifier as the only parameter: "ESC O 5 D".
    if (known) applyModifier(key, p.First);
  } else if (cursorKey(static_cast<char>(final), key.Key)) {
    applyModifier(key, p.Modifier);
    known = true;
  } else if (rxvtArrow(static_cast<char>(final), key.Key)) {
    known = true;  // Shift alone changes nothing here
  } else if (final == '~' || final == '^' || final == '@' || final == '$') {
    // VT220 editing keys: 1 and 7 are Home (Find on a VT220), 4 and 8 End (Select), 3 Delete.
    switch (p.First) {
      case 1: case 7: key.Key = KeyEvent::Home; known = true; break;
      case 4: case 8: key.Key = KeyEvent::End; known = true; break;
      case 3: key.Key = KeyEvent::Delete; known = true; break;
      case 200:
        pasting_ = true;
        afterCR_ = false;
        return used;
      default: break;
    }
    if (final == '~') {
      applyModifier(key, p.Modifier);
    } else if (final != '$') {
      key.Ctrl = true;  // rxvt: "^" is Ctrl, "@" Ctrl and Shift
    }
  }
  if (known) out.push_back(key);
  return used;
}

}  // namespace vorn
