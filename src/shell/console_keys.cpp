#include "shell/console_keys.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"

namespace vorn {

std::vector<KeyEvent> ConsoleKeyDecoder::Decode(const Record& record) {
  std::vector<KeyEvent> events;
  char32_t c = record.Unit;
  const bool ctrl = (record.Modifiers & (kLeftCtrlFlag | kRightCtrlFlag)) != 0;
  const bool alt = (record.Modifiers & (kLeftAltFlag | kRightAltFlag)) != 0;
  if (!record.Down) {
    // A character entered as Alt and digits on the keypad comes with the release of Alt. wine
    // also gives that release the character of a key pressed with Alt, which has acted already.
    if (record.VirtualKey != kAlt) return events;
    if (std::exchange(altKeyed_, false) || c == 0) return events;
    return Decode({true, 0, record.Unit, 0, 1});
  }
  KeyEvent::Code key = KeyEvent::Char;
  switch (record.VirtualKey) {
    case kReturn: key = KeyEvent::Enter; break;
    case kTab: key = KeyEvent::Tab; break;
    case kBack: key = KeyEvent::Backspace; break;
    case kDelete: key = KeyEvent::Delete; break;
    case kLeft: key = KeyEvent::Left; break;
    case kRight: key = KeyEvent::Right; break;
    case kUp: key = KeyEvent::Up; break;
    case kDown: key = KeyEvent::Down; break;
    case kHome: key = KeyEvent::Home; break;
    case kEnd: key = KeyEvent::End; break;
    case kEscape: key = KeyEvent::Escape; break;
    default: break;
  }
  KeyEvent event{key, 0, ctrl, alt};
  if (key == KeyEvent::Char) {
    if (c == 0) {
      // Some layouts give Ctrl with a letter no character, and Ctrl-_ (Ctrl-Shift-minus) and
      // Ctrl-/ none at all, where a terminal sends the control code; Shift, Ctrl or Alt alone
      // and the function keys give none either.
      if (!ctrl || alt) return events;
      if (record.VirtualKey >= 'A' && record.VirtualKey <= 'Z') {
        c = record.VirtualKey - 'A' + 1;
      } else if (record.VirtualKey == kOEMMinus || record.VirtualKey == kOEMSlash) {
        c = 0x1f;
      } else {
        return events;
      }
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      high_ = static_cast<char16_t>(c);
      return events;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
      c = high_ != 0 ? 0x10000 + ((static_cast<char32_t>(high_) - 0xD800) << 10) + (c - 0xDC00) : utf8::kReplacementChar;
    } else if (high_ != 0) {
      events.push_back(KeyEvent::Text(utf8::kReplacementChar));  // a first half without its second
    }
    event.Ch = c;
  }
  high_ = 0;
  events.insert(events.end(), std::max<uint16_t>(record.Repeat, 1), event);
  if (alt) altKeyed_ = true;
  return events;
}

}  // namespace vorn
