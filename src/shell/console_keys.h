// Turns the key records of the Windows console (virtual-key codes, UTF-16 units, modifier
// flags) into the editing core's key events. It needs no console, so it is tested on every
// platform; the Windows reader ties its constants to the system's with static_asserts.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/key_event.h"

namespace vorn {

class ConsoleKeyDecoder {
 public:
  /// The fields of a console key record that matter here.
  struct Record {
    bool Down = true;
    uint16_t VirtualKey = 0;  ///< a Windows virtual-key code
    char16_t Unit = 0;        ///< the UTF-16 unit typed, 0 for none
    uint32_t Modifiers = 0;   ///< the console's control-key state flags
    uint16_t Repeat = 1;
  };
  // The console's codes and flags the decoder reads, with the values Windows gives them.
  static constexpr uint16_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kAlt = 0x12, kEscape = 0x1B,
                            kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28,
                            kDelete = 0x2E, kOEMMinus = 0xBD, kOEMSlash = 0xBF;
  static constexpr uint32_t kRightAltFlag = 0x01, kLeftAltFlag = 0x02, kRightCtrlFlag = 0x04,
                            kLeftCtrlFlag = 0x08;

  /// The key events a record stands for, in order: none for a release, a modifier alone or the
  /// first half of a surrogate pair; otherwise the key once per repeat.
  std::vector<KeyEvent> Decode(const Record& record);

 private:
  char16_t high_ = 0;       ///< the first half of a surrogate pair, until the second comes
  bool altKeyed_ = false;  ///< a key pressed with Alt has acted since Alt went down
};

}  // namespace vorn
