// Stop-gap until the portable line-editing core lands: Windows' C runtime has no wcwidth,
// which src/shell/line_editor.cpp calls. Every printable character counts one column.
#pragma once

#include <cwchar>

inline int wcwidth(wchar_t c) { return c < 0x20 || c == 0x7f ? -1 : 1; }
