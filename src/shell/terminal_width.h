// Screen columns of the line editor's text: display_width.h's measure, with the editor's way of
// showing control characters.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/display_width.h"

namespace vorn {

/// C0 controls and DEL: a terminal would act on them, so the editor shows each as "^X".
inline bool IsControl(char32_t c) { return c < 0x20 || c == 0x7f; }

/// Screen columns the text takes in the editor: DisplayWidth's, a control character shown as
/// two ("^X").
size_t TerminalColumns(std::string_view text);

}  // namespace vorn
