/*
 * Splits output into runs of text and escape sequences, and carries both out in order through
 * Win32 console calls. Begin samples the console's attributes, Write uses and changes them while
 * drawing, and End restores the sampled ones, so a line is drawn between the two. Cursor moves and
 * erasing start from a fresh query of the console, not from a remembered position. No parser state
 * survives a Write, so a sequence has to arrive whole in one call.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "platform/console_writer.h"
#include "platform/win32_text.h"

namespace vorn::platform {

static_assert(std::is_same_v<HANDLE, void*> && std::is_same_v<WORD, uint16_t>);

namespace {

constexpr WORD kWhite = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
static_assert(kWhite == 0x07);  // the writer's colours before the first line

}  // namespace

bool ConsoleWriter::Begin() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console_, &info)) return false;
  plain_ = attributes_ = info.wAttributes;
  return info.dwCursorPosition.X != 0;
}

void ConsoleWriter::End() { SetConsoleTextAttribute(console_, plain_); }

size_t ConsoleWriter::Columns() const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(console_, &info) && info.dwSize.X > 0) return static_cast<size_t>(info.dwSize.X);
  return 80;
}

size_t ConsoleWriter::Rows() const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(console_, &info) && info.srWindow.Bottom >= info.srWindow.Top) {
    // Bottom is inclusive: a window from row 100 to row 129 has 30 rows.
    return static_cast<size_t>(info.srWindow.Bottom - info.srWindow.Top) + 1;
  }
  return 24;
}

void ConsoleWriter::Write(std::string_view bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size();) {
    if (bytes[i] != '\033' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      text += bytes[i++];
      continue;
    }
    size_t end = i + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
    // A sequence cut off by the end of the input is dropped; the text before it still goes out
    // below.
    if (end >= bytes.size()) break;
    // Pending text goes first, because the sequence acts on the cursor position that text leaves
    // behind and must not recolour it.
    writeText(text);
    text.clear();
    sequence(bytes[end], bytes.substr(i + 2, end - i - 2));
    i = end + 1;
  }
  writeText(text);
}

void ConsoleWriter::writeText(std::string_view text) {
  std::wstring wide = Widen(text);
  const wchar_t* at = wide.data();
  size_t left = wide.size();
  while (left > 0) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 8192));
    if (!WriteConsoleW(console_, at, chunk, &written, nullptr) || written == 0) return;
    // A call may accept less than the chunk, so progress follows the reported count; zero ends the
    // loop, which would otherwise spin.
    at += written;
    left -= written;
  }
}

void ConsoleWriter::sequence(char command, std::string_view params) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console_, &info)) return;
  if (command == 'm') {
    colours(params);
    return;
  }
  // No parameter means one step, and the clamp raises 0 to 1 as well.
  const int count = params.empty() ? 1 : std::atoi(std::string(params).c_str());
  const SHORT n = static_cast<SHORT>(std::clamp(count, 1, 32767));
  COORD at = info.dwCursorPosition;
  // The cursor can be below a window that was scrolled up; without the maximum, the erase count
  // could go negative and wrap to a huge DWORD.
  const SHORT lastRow = std::max(info.srWindow.Bottom, at.Y);
  DWORD done = 0;
  switch (command) {
    case 'A': at.Y = static_cast<SHORT>(std::max(0, at.Y - n)); break;
    case 'B': at.Y = static_cast<SHORT>(std::min(info.dwSize.Y - 1, at.Y + n)); break;
    case 'C': at.X = static_cast<SHORT>(std::min(info.dwSize.X - 1, at.X + n)); break;
    case 'H': at = {0, info.srWindow.Top}; break;
    case 'J': {
      // To the end of the window, or all of it with 2; the cursor stays.
      COORD from = params == "2" ? COORD{0, info.srWindow.Top} : at;
      // With 80 columns, the cursor at column 10 of row 5 and last row 24, this is 19 * 80 + 70 =
      // 1590 cells.
      DWORD cells = static_cast<DWORD>((lastRow - from.Y) * info.dwSize.X + (info.dwSize.X - from.X));
      FillConsoleOutputCharacterW(console_, L' ', cells, from, &done);
      FillConsoleOutputAttribute(console_, attributes_, cells, from, &done);
      return;
    }
    default: return;
  }
  SetConsoleCursorPosition(console_, at);
}

void ConsoleWriter::colours(std::string_view params) {
  // Indexed by the last digit of the code, where 1 is red and 4 is blue; the console's own bits
  // run the other way round.
  static constexpr WORD kColour[8] = {0, FOREGROUND_RED, FOREGROUND_GREEN, FOREGROUND_RED | FOREGROUND_GREEN,
                                      FOREGROUND_BLUE, FOREGROUND_RED | FOREGROUND_BLUE,
                                      FOREGROUND_GREEN | FOREGROUND_BLUE, kWhite};
  constexpr WORD kForeground = kWhite | FOREGROUND_INTENSITY;
  size_t start = 0;
  for (;;) {
    size_t semi = params.find(';', start);
    std::string_view p = params.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    int code = p.empty() ? 0 : std::atoi(std::string(p).c_str());
    if (code == 0) {
      attributes_ = plain_;
    } else if (code == 1) {
      attributes_ |= FOREGROUND_INTENSITY;
    } else if (code == 2 || code == 22) {
      attributes_ &= static_cast<WORD>(~FOREGROUND_INTENSITY);
    } else if (code >= 30 && code <= 37) {
      // Background bits survive: 0x1F with code 31 becomes 0x14.
      attributes_ = static_cast<WORD>((attributes_ & ~kForeground) | kColour[code - 30]);
    } else if (code >= 90 && code <= 97) {
      attributes_ = static_cast<WORD>((attributes_ & ~kForeground) | kColour[code - 90] | FOREGROUND_INTENSITY);
    } else if (code == 39) {
      attributes_ = static_cast<WORD>((attributes_ & ~kForeground) | (plain_ & kForeground));
    }
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  SetConsoleTextAttribute(console_, attributes_);
}

}  // namespace vorn::platform
