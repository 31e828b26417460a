// Turns the bytes a terminal sends for keys into the editing core's key events. It needs no
// terminal, so tests feed it the sequences of the common terminals byte by byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/key_event.h"

namespace vorn {

/// Decodes what xterm and its descendants, VT100/VT220 (the SS3 forms), rxvt and the Linux
/// console send: arrows, Home and End in all their forms, Delete, Ctrl and Alt combinations
/// (as modifier parameters, as Escape before a key, or rxvt's own finals), UTF-8 characters,
/// and bracketed paste, whose content arrives as plain text. Sequences it does not know
/// (function keys, Insert, Page Up) are swallowed whole, so none of their bytes reach the line.
class TerminalKeyDecoder {
 public:
  /// The key events that the bytes complete, in order. The start of a sequence or of a
  /// character that has not fully arrived waits for the next call, or for Flush.
  std::vector<KeyEvent> Decode(std::string_view bytes);

  /// Whether an escape waits for the rest of its sequence, which may be the Escape key alone:
  /// after a moment without input, the reader calls Flush. The rest of a character, or of a
  /// paste, is always waited for.
  bool Pending() const { return !pasting_ && !pending_.empty() && pending_[0] == '\033'; }

  /// Settles what waits once no more is coming: a lone Escape is the Escape key, the start of
  /// a sequence is Alt with its first character, a cut character is U+FFFD. A paste whose end
  /// marker has not come ends here, so that a lost marker cannot keep Enter, Ctrl-C and Ctrl-D
  /// from acting: the reader calls Flush after a quiet moment in a paste too.
  std::vector<KeyEvent> Flush();

  /// Whether a paste has begun and not yet ended.
  bool Pasting() const { return pasting_; }

  /// Forgets what waits, a paste included: the line it belonged to has ended.
  void Reset();

 private:
  /// Decodes one key at `at`; returns the bytes used, or 0 when they are not all there and
  /// `settle` is false.
  size_t decodeKey(std::string_view bytes, size_t at, bool settle, std::vector<KeyEvent>& out);
  /// The same for a CSI or SS3 sequence ("ESC [" or "ESC O") at `at`.
  size_t decodeSequence(std::string_view bytes, size_t at, bool settle, std::vector<KeyEvent>& out);
  size_t decodePasted(std::string_view bytes, size_t at, bool settle, std::vector<KeyEvent>& out);
  std::vector<KeyEvent> run(bool settle);

  std::string pending_;
  bool pasting_ = false;
  bool afterCR_ = false;  ///< the last pasted byte was a carriage return
};

}  // namespace vorn
