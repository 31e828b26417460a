// The scanner: one pass that checks a JSON text and notes what the readers after it need, byte
// by byte or over the token marks of the vector kernels, whole or as the text arrives.
#include "json/scan.h"

#include "base/utf8.h"
#include "json/bytes_internal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace vorn::json {

namespace {

using bytes::Byte;
using bytes::ByteSet;
using bytes::hex4;
using bytes::isDigit;
using bytes::isSpace;

// Control characters and bytes from 0x80 on.
constexpr ByteSet kControlOrHigh = [] {
  ByteSet s{};
  for (int c = 0; c < 0x20; ++c) s.Has[c] = true;
  for (int c = 0x80; c < 0x100; ++c) s.Has[c] = true;
  return s;
}();

// Bytes that end a run of plain characters inside a string.
constexpr ByteSet kStringStop = bytes::byteSet("\"\\", kControlOrHigh);

// Bytes the token marks flag inside strings.
constexpr ByteSet kMarkedInString = bytes::byteSet("\\", kControlOrHigh);

// Bytes that may follow a number or a literal.
constexpr ByteSet kEndsScalar = bytes::byteSet(" \t\n\r{}[]:,\"");

// True when the number token, whose grammar is already checked, lies beyond the double range.
// Only then does from_chars report out of range with a positive decimal exponent.
bool overflows(const Byte* begin, const Byte* end) {
  double ignored;
  auto res = std::from_chars(reinterpret_cast<const char*>(begin), reinterpret_cast<const char*>(end), ignored);
  if (res.ec != std::errc::result_out_of_range) return false;
  const Byte* p = begin;
  if (*p == '-') ++p;
  long long intDigits = 0, index = 0, firstNonZero = -1;
  bool inFraction = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      inFraction = true;
      continue;
    }
    if (!inFraction) ++intDigits;
    if (*p != '0' && firstNonZero < 0) firstNonZero = index;
    ++index;
  }
  if (firstNonZero < 0) return false;
  long long exponent = 0;
  if (p < end) {
    ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; p < end; ++p) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  return intDigits - 1 - firstNonZero + exponent > 0;
}

/// Where the scan stands between two tokens.
enum class Want : uint8_t {
  Value,  ///< a value
  Key,    ///< an object key
  Colon,  ///< the ':' after a key
  After,  ///< ',' or a closing bracket; at the top, the end of the text
  // Only the scan by blocks stops between these:
  ValueOrClose,  ///< the first element of an array, or ']'
  KeyOrClose,    ///< the first key of an object, or '}'
  AfterString,   ///< After, just after a string whose closing quote is not looked for
};

}  // namespace

// One pass over the text with an explicit stack, so that deep nesting costs heap, not stack.
// Two readers share the state: one byte at a time (the reference, and the only reader of the
// plain kernel), and one that steps from token to token of the 64-byte blocks the vector
// kernels mark. The second reads strings, numbers and literals with the first one's code, and
// hands the rest of the text to it when a token is not what it expects, which only happens in
// a text the scan refuses: so both give the same result, error and position included.
class Scanner {
 public:
  Scanner(const ScanOptions& options, bool members, MemberFilter* filter)
      : options_(options), members_(members ? &scan_.Members : nullptr), filter_(filter),
        kernel_(&bytes::ActiveKernel()) {}

  /// Reads what arrived since the last call; `text` holds all of it so far.
  void Feed(std::string_view text) {
    follow(text);
    if (state_ == State::Blocks && byBlocks()) runBlocks();
  }

  Scan Finish(std::string_view text) {
    follow(text);
    final_ = true;
    if (state_ == State::Blocks) {
      if (byBlocks()) {
        runBlocks();
      } else {
        state_ = State::Bytes;
      }
    }
    if (state_ == State::Bytes) {
      const Byte* from = p_;
      state_ = runBytes() ? State::Done : State::Failed;
      examined_ += static_cast<size_t>(p_ - from);
    }
    return result();
  }

  size_t Examined() const { return examined_; }

 private:
  enum class State : uint8_t { Blocks, Bytes, Done, Failed };

  // What the lenient options let through, gathered for the whole text and for the member of a
  // top-level object the scan is inside (`member_`).
  struct Facts {
    bool StrictStrings = true;
    bool NumbersInRange = true;
    bool RowsOnly = true;
    bool PlainKeys = true;
  };

  static constexpr size_t kBatch = 16;  // blocks marked at a time

  bool byBlocks() const { return kernel_ != &bytes::kReferenceKernel; }

  Scan result() {
    Scan scan = std::move(scan_);
    scan.Value.Text = std::string_view(reinterpret_cast<const char*>(begin_), static_cast<size_t>(end_ - begin_));
    if (state_ != State::Done) {
      scan.ErrorOffset = static_cast<size_t>(errorAt_ - begin_);
      scan.ErrorReason = std::move(reason_);
      scan.Members.clear();
      return scan;
    }
    Value& v = scan.Value;
    v.Span = std::string_view(reinterpret_cast<const char*>(top_), static_cast<size_t>(topEnd_ - top_));
    v.Valid = true;
    v.StrictStrings = facts_.StrictStrings;
    v.NumbersInRange = facts_.NumbersInRange;
    v.RowsOnly = *top_ == '[' && facts_.RowsOnly;
    v.PlainKeys = facts_.PlainKeys;
    if (v.RowsOnly && rowsIndexed_) {
      v.RowEnds = std::move(rowEnds_);
      v.RowsIndexed = true;
    }
    return scan;
  }

  // Takes the text as it now stands; when it has moved, every position moves with it.
  void follow(std::string_view text) {
    const auto* data = reinterpret_cast<const Byte*>(text.data());
    if (begin_ && data != begin_) {
      auto from = reinterpret_cast<uintptr_t>(begin_);
      auto move = [&](const Byte*& p) {
        if (p) p = data + (reinterpret_cast<uintptr_t>(p) - from);
      };
      for (const Byte** p : {&p_, &top_, &topEnd_, &lastEnd_, &errorAt_, &key_, &keyEnd_, &stringStart_, &block_,
                             &batchBase_, &next_, &waitingFor_, &searchedTo_}) {
        move(*p);
      }
      auto moveView = [&](std::string_view& v) {
        if (!v.data()) return;
        auto offset = reinterpret_cast<uintptr_t>(v.data()) - from;
        v = std::string_view(reinterpret_cast<const char*>(data + offset), v.size());
      };
      for (Member& m : scan_.Members) {
        moveView(m.Key);
        moveView(m.Value.Text);
        moveView(m.Value.Span);
      }
    }
    if (!begin_) p_ = next_ = data;
    begin_ = data;
    end_ = data + text.size();
  }

  // ---- byte by byte ----

  bool runBytes() {
    if (!top_) {
      skipSpace();
      if (p_ == end_) return fail(p_, "unexpected end of input");
      top_ = p_;
    }
    for (;;) {
      skipSpace();
      if (p_ == end_) {
        if (!stack_.empty() || want_ != Want::After) return fail(p_, "unexpected end of input");
        topEnd_ = lastEnd_;
        return true;
      }
      switch (want_) {
        case Want::Value: {
          if (!stack_.empty()) element(p_);
          switch (*p_) {
            case '{':
            case '[': {
              if (stack_.size() >= options_.MaxDepth) return failTooDeep();
              Byte open = *p_++;
              skipSpace();
              Byte close = open == '{' ? '}' : ']';
              if (p_ < end_ && *p_ == close) {
                ++p_;
                valueEnded(p_);
                want_ = Want::After;
              } else {
                stack_.push_back(open);
                want_ = open == '{' ? Want::Key : Want::Value;
              }
              continue;
            }
            case '"':
              if (!string()) return false;
              break;
            default:
              if (!scalar()) return false;
              break;
          }
          valueEnded(p_);
          want_ = Want::After;
          break;
        }
        case Want::Key:
          if (*p_ != '"') return fail(p_, "expected an object key in double quotes");
          key_ = p_;
          if (!string()) return false;
          keyEnd_ = p_;
          noteKey(key_, p_);
          want_ = Want::Colon;
          break;
        case Want::Colon:
          if (*p_ != ':') return fail(p_, "expected ':' after an object key");
          ++p_;
          keyDone(key_);
          want_ = Want::Value;
          break;
        default: {  // After
          if (stack_.empty()) return fail(p_, "unexpected text after the value");
          Byte c = *p_;
          Byte open = stack_.back();
          if (c == ',') {
            ++p_;
            want_ = open == '{' ? Want::Key : Want::Value;
          } else if ((c == ']' && open == '[') || (c == '}' && open == '{')) {
            ++p_;
            stack_.pop_back();
            valueEnded(p_);
          } else {
            return fail(p_, open == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
          }
        }
      }
    }
  }

  // ---- token by token, over the marked blocks ----

  // Reads tokens as far as the text has arrived; stops at a token whose bytes have not all
  // arrived, and hands over to the byte reader where it must. It runs once per token, so the
  // block's tokens and the state stay in locals, kept in the members only when it stops.
  void runBlocks() {
    uint64_t tokens = tokens_;
    const Byte* block = block_;
    Want want = want_;
    size_t depth = stack_.size();
    Byte open = depth ? stack_.back() : 0;  // the innermost container
    const Byte* keyAt = key_;
    const Byte* stringAt = stringStart_;
    auto keep = [&] {
      want_ = want;
      key_ = keyAt;
      stringStart_ = stringAt;
    };
    auto handOff = [&](const Byte* at, Want to) {
      keep();
      handOver(at, to);
    };
    // Stops until more of the text has arrived, to read the token at `at` again then.
    auto waitFor = [&](const Byte* at) {
      tokens_ = tokens | uint64_t{1} << (at - block);
      block_ = block;
      keep();
    };
    // The byte reader reads the string that opens at `start` (it checks what the marks leave
    // open, and knows where the string ends: at p_ then); the tokens inside it are dropped.
    // False when the scan stops: the string has not all arrived, or is refused.
    auto readString = [&](const Byte* start, const Byte* at) {
      if (!final_ && !stringArrived(start)) {
        waitFor(at);
        return false;
      }
      p_ = start;
      bool read = string();
      examined_ += static_cast<size_t>(p_ - start);
      if (!read) {
        state_ = State::Failed;
        return false;
      }
      if (!skipTokensTo(start, p_, tokens, block)) {
        restartBlocksAt(p_);
        tokens = 0;
      }
      return true;
    };
    // In a run of members or elements the token after a key's colon or a comma is taken
    // straight into its state, without going round the loop and through the switch again,
    // when it lies in the same block: one dispatch per member instead of three.
    const Byte* at;
    Byte c;
    auto takeNext = [&] {
      at = block + bytes::lowestBit(tokens);
      tokens &= tokens - 1;
      c = *at;
    };
    for (;;) {
      while (!tokens) {
        if (!nextBlock()) {
          keep();
          if (final_) endOfBlocks();
          return;
        }
        tokens = tokens_;
        block = block_;
      }
      takeNext();
      switch (want) {
        case Want::Key:
        case Want::KeyOrClose:
        key:
          if (c == '"') {
            keyAt = at;
            // Where a key of the top-level object ends makes a member; other strings are read
            // only when a byte inside them is marked.
            if (depth == 1) {
              if (!readString(at, at)) return;
              keyEnd_ = p_;
              noteKey(at, p_);
            } else if (tokens && block[bytes::lowestBit(tokens)] == ':') {
              // Unless the key holds a marked byte, its colon is the next token.
              tokens &= tokens - 1;
              want = Want::Value;
              if (!tokens) continue;
              takeNext();
              goto value;
            }
            want = Want::Colon;
            continue;
          }
          if (c != '}' || want != Want::KeyOrClose) return handOff(at, Want::Key);
          break;
        case Want::Colon:
          if (c == ':') {
            if (depth == 1) keyDone(keyAt);
            want = Want::Value;
            continue;
          }
          // A marked byte inside the key, or a stray one after it.
          if (!kMarkedInString.Has[c]) return handOff(at, Want::Colon);
          keyNotPlain();
          if (!readString(keyAt, at)) return;
          if (at >= p_) return handOff(at, Want::Colon);
          continue;
        case Want::AfterString:
          if (kMarkedInString.Has[c]) {
            if (!readString(stringAt, at)) return;
            if (at >= p_) return handOff(at, Want::After);
            want = Want::After;
            continue;
          }
          [[fallthrough]];
        case Want::After:
          if (c == ',' && depth) {
            if (!tokens) {
              want = open == '{' ? Want::Key : Want::Value;
              continue;
            }
            takeNext();
            if (open == '{') {
              want = Want::Key;
              goto key;
            }
            want = Want::Value;
            goto value;
          }
          if (!depth || c != (open == '{' ? '}' : ']')) return handOff(at, Want::After);
          break;
        case Want::ValueOrClose:
          if (c == ']') break;
          [[fallthrough]];
        case Want::Value:
        value:
          // A value starts at `at`.
          if (c == '"' || c == '{' || c == '[') {
            if (depth == 0) {
              top_ = at;
            } else if (depth <= 2) {
              elementNearTop(at);
            }
            if (c == '"') {
              stringAt = at;
              // Near the top, where the string ends is kept; deeper it is read only when a
              // byte inside it is marked.
              if (depth <= 2) {
                if (!readString(at, at)) return;
                valueEndedNearTop(p_);
                want = Want::After;
              } else if (tokens && block[bytes::lowestBit(tokens)] == ',') {
                // Unless the string holds a marked byte, the comma after it is the next token.
                tokens &= tokens - 1;
                want = open == '{' ? Want::Key : Want::Value;
                if (tokens) {
                  takeNext();
                  if (open == '{') goto key;
                  goto value;
                }
              } else {
                want = Want::AfterString;
              }
              continue;
            }
            if (depth >= options_.MaxDepth) return handOff(at, Want::Value);
            stack_.push_back(c);
            ++depth;
            open = c;
            want = c == '{' ? Want::KeyOrClose : Want::ValueOrClose;
            continue;
          }
          if (!startsScalar(c)) {
            // No value starts with this byte, whatever follows: refused at once (an HTML page
            // for a reply), without waiting for the rest of the text.
            p_ = at;
            scalar();
            return failed();
          }
          // A later token in the block lies past a byte that ends the number or literal, so its
          // bytes have all arrived; only one that ends its block is searched for.
          if (!tokens && !scalarArrived(at)) return waitFor(at);
          if (depth == 0) {
            top_ = at;
          } else if (depth <= 2) {
            elementNearTop(at);
          }
          p_ = at;
          bool read = plainScalar() || scalar();
          examined_ += static_cast<size_t>(p_ - at);
          if (!read) return failed();
          if (depth <= 2) valueEndedNearTop(p_);
          want = Want::After;
          // A number or literal ends where its run of bytes ends; anything else is for the
          // byte reader to refuse.
          if (p_ < end_ && !kEndsScalar.Has[*p_]) return handOff(p_, Want::After);
          continue;
      }
      // The container closes at `at`.
      stack_.pop_back();
      --depth;
      open = depth ? stack_.back() : 0;
      if (depth <= 2) valueEndedNearTop(at + 1);
      want = Want::After;
    }
  }

  // The next block's tokens, marking a batch of blocks when the last is used up; false when no
  // whole block has arrived (or, at the end, when the text is used up).
  bool nextBlock() {
    while (batchAt_ == batchCount_) {
      auto full = static_cast<size_t>(end_ - next_) / 64;
      batchAt_ = 0;
      batchBase_ = next_;
      if (full > 0) {
        batchCount_ = std::min(full, kBatch);
        kernel_->MarkTokens(next_, batchCount_, carry_, batch_);
        examined_ += 64 * batchCount_;
        next_ += 64 * batchCount_;
      } else if (final_ && next_ < end_) {
        // The last bytes, padded with white space to a whole block.
        Byte tail[64];
        auto n = static_cast<size_t>(end_ - next_);
        std::memcpy(tail, next_, n);
        std::memset(tail + n, ' ', sizeof tail - n);
        batchCount_ = 1;
        kernel_->MarkTokens(tail, 1, carry_, batch_);
        examined_ += 64;
        next_ = end_;
      } else {
        batchCount_ = 0;
        tokens_ = 0;
        return false;
      }
    }
    block_ = batchBase_ + 64 * batchAt_;
    tokens_ = batch_[batchAt_++];
    return true;
  }

  // After the byte reader read the string that opened at `open` up to `p` (after its closing
  // quote): drops the tokens inside it. The marks after it stay right when the string held no
  // quote but its closing one (quotes count as boundaries, escaped or not) and closed in this
  // block; false when the blocks must be marked again from p.
  static bool skipTokensTo(const Byte* open, const Byte* p, uint64_t& tokens, const Byte* block) {
    auto offset = static_cast<size_t>(p - block);
    if (offset > 64 || std::memchr(open + 1, '"', static_cast<size_t>(p - open - 2))) return false;
    tokens = offset == 64 ? 0 : tokens & (~uint64_t{0} << offset);
    return true;
  }

  // Marks blocks again from p, which lies outside any string and after no number or literal.
  void restartBlocksAt(const Byte* p) {
    tokens_ = 0;
    batchAt_ = batchCount_ = 0;
    next_ = p;
    carry_ = {};
  }

  static bool startsScalar(Byte c) { return c == '-' || isDigit(c) || c == 't' || c == 'f' || c == 'n'; }

  // The search for the end of the token at `at` goes on where the last one for it stopped, so
  // that a token arriving in many pieces is read once, not once per piece.
  const Byte* searchFrom(const Byte* at, const Byte* start) const {
    return waitingFor_ == at ? searchedTo_ : start;
  }

  void searched(const Byte* at, const Byte* to, const Byte* from) {
    waitingFor_ = at;
    searchedTo_ = to;
    examined_ += static_cast<size_t>(end_ - from);
  }

  // The bytes of a number or literal have all arrived once a byte that can end it has.
  bool scalarArrived(const Byte* at) {
    if (final_) return true;
    const Byte* from = searchFrom(at, at);
    for (const Byte* p = from; p < end_; ++p) {
      if (kEndsScalar.Has[*p]) return true;
    }
    searched(at, end_, from);
    return false;
  }

  // The string that opens at `open` has arrived once its closing quote has.
  bool stringArrived(const Byte* open) {
    const Byte* from = searchFrom(open, open + 1);
    if (kernel_->ClosingQuote(from, end_) < end_) return true;
    // The next search starts where no escape is cut in two: at the end, or before a backslash
    // that ends the text unpaired. Positions from `from` on start no escape's second byte, so
    // the backslashes that end the text are counted back to `from` at most.
    const Byte* run = end_;
    while (run > from && run[-1] == '\\') --run;
    searched(open, (end_ - run) % 2 ? end_ - 1 : end_, from);
    return false;
  }

  void failed() { state_ = State::Failed; }

  // The byte reader goes on from `at`, in the state the byte reader has for `want`.
  void handOver(const Byte* at, Want want) {
    p_ = at;
    want_ = want;
    state_ = State::Bytes;
  }

  // The tokens are used up and the text is complete.
  void endOfBlocks() {
    switch (want_) {
      case Want::After:
        if (stack_.empty()) {
          topEnd_ = lastEnd_;
          state_ = State::Done;
          return;
        }
        return handOver(end_, Want::After);
      case Want::AfterString: return handOver(stringStart_, Want::Value);
      case Want::Colon: return handOver(key_, Want::Key);
      case Want::KeyOrClose: return handOver(end_, Want::Key);
      case Want::ValueOrClose: return handOver(end_, Want::Value);
      default: return handOver(end_, want_);
    }
  }

  // ---- shared by both readers ----

  // A key and its ':' are read; a key of the top-level object starts a member.
  void keyDone(const Byte* key) {
    if (members_ && stack_.size() == 1) {
      auto size = static_cast<size_t>(keyEnd_ - key);
      members_->push_back({std::string_view(reinterpret_cast<const char*>(key), size), {}});
    }
  }

  // A value is about to start at p_ inside a container; only the two outer levels keep facts.
  void element(const Byte* at) {
    if (stack_.size() <= 2) elementNearTop(at);
  }

  // A value ended just before p_. Only the two outer levels keep facts: the top-level value's
  // end, the rows of a top-level array, the spans of the top-level object's members and their
  // rows.
  void valueEnded(const Byte* end) {
    if (stack_.size() <= 2) valueEndedNearTop(end);
  }

  void elementNearTop(const Byte* at) {
    bool row = *at == '{' || *at == 'n';
    if (stack_.size() == 1) {
      if (stack_[0] == '[') {
        if (!row && facts_.RowsOnly) {
          facts_.RowsOnly = false;
          rowEnds_ = {};
        }
      } else if (members_) {
        member_ = &members_->back().Value;
        member_->Text = {reinterpret_cast<const char*>(at), 0};
        member_->Valid = member_->StrictStrings = member_->NumbersInRange = member_->PlainKeys = true;
        member_->RowsOnly = member_->RowsIndexed = *at == '[';
      }
    } else if (member_ && stack_.size() == 2 && stack_[1] == '[' && !row && member_->RowsOnly) {
      member_->RowsOnly = member_->RowsIndexed = false;
      member_->RowEnds = {};
    }
  }

  void valueEndedNearTop(const Byte* end) {
    lastEnd_ = end;
    if (stack_.size() == 1 && stack_[0] == '[' && facts_.RowsOnly) {
      noteRowEnd(rowEnds_, rowsIndexed_, top_, end);
    } else if (member_ && stack_.size() == 2 && stack_[1] == '[' && member_->RowsIndexed) {
      noteRowEnd(member_->RowEnds, member_->RowsIndexed, reinterpret_cast<const Byte*>(member_->Text.data()), end);
    }
    if (member_ && stack_.size() == 1) {
      member_->Text = std::string_view(member_->Text.data(),
                                       static_cast<size_t>(reinterpret_cast<const char*>(end) - member_->Text.data()));
      member_->Span = member_->Text;
      member_ = nullptr;
      if (filter_) filter_->Ended(*members_);
    }
  }

  // A row of the array starting at `array` ends at `end`: kept so that the renderers can step
  // from row to row without reading each one again to find its end.
  static void noteRowEnd(std::vector<uint32_t>& ends, bool& indexed, const Byte* array, const Byte* end) {
    auto offset = static_cast<uint64_t>(end - array);
    if (offset > UINT32_MAX) {
      indexed = false;
      ends = {};
      return;
    }
    ends.push_back(static_cast<uint32_t>(offset));
  }

  bool fail(const Byte* at, std::string reason) {
    errorAt_ = at;
    reason_ = std::move(reason);
    return false;
  }

  bool failTooDeep() { return fail(p_, "nesting deeper than " + std::to_string(options_.MaxDepth) + " levels"); }

  // The key token from `open` to `end` (after its closing quote) has been read.
  void noteKey(const Byte* open, const Byte* end) {
    for (const Byte* p = open + 1; p + 1 < end; ++p) {
      if (*p == '\\' || *p >= 0x80) return keyNotPlain();
    }
  }

  void keyNotPlain() {
    facts_.PlainKeys = false;
    if (member_) member_->PlainKeys = false;
  }

  // A string that only the lenient check lets through; false when the strict one applies.
  bool looseString(const Byte* at, const char* reason) {
    if (options_.Strings == Strings::Strict) return fail(at, reason);
    facts_.StrictStrings = false;
    if (member_) member_->StrictStrings = false;
    return true;
  }

  void skipSpace() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }

  // A number or literal at p_, or the error for what stands there instead of a value.
  bool scalar() {
    switch (*p_) {
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  // The common numbers and literals, read quickly: an integer of up to 300 digits (within the
  // range of a double) or a whole literal. False, with p_ unmoved, for anything else, which
  // scalar() reads.
  bool plainScalar() {
    const Byte* p = p_;
    auto take = [&](std::string_view word) {
      if (static_cast<size_t>(end_ - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return false;
      p_ += word.size();
      return true;
    };
    switch (*p) {
      case 't': return take("true");
      case 'f': return take("false");
      case 'n': return take("null");
      case '-': ++p; break;
      default: break;
    }
    if (p == end_ || !isDigit(*p)) return false;
    if (*p++ != '0') {
      while (p < end_ && isDigit(*p)) ++p;
    }
    if ((p < end_ && (*p == '.' || *p == 'e' || *p == 'E')) || p - p_ > 300) return false;
    p_ = p;
    return true;
  }

  bool literal(std::string_view word) {
    const Byte* start = p_;
    for (char c : word) {
      if (p_ == end_) return fail(p_, "unexpected end of input");
      if (*p_ != static_cast<Byte>(c)) return fail(start, "invalid literal");
      ++p_;
    }
    return true;
  }

  bool number() {
    const Byte* start = p_;
    if (*p_ != '-' && !isDigit(*p_)) return fail(p_, unexpected(*p_));
    auto bad = [&] { return fail(p_ == end_ ? p_ : start, p_ == end_ ? "unexpected end of input" : "invalid number"); };
    if (*p_ == '-') ++p_;
    if (p_ == end_) return bad();
    if (*p_ == '0') {
      ++p_;
    } else if (isDigit(*p_)) {
      while (p_ < end_ && isDigit(*p_)) ++p_;
    } else {
      return bad();
    }
    bool exponent = false;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return bad();
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return bad();
      while (p_ < end_ && isDigit(*p_)) ++p_;
      exponent = true;
    }
    // Without an exponent only a number of more than 308 digits can exceed the double range.
    if ((exponent || p_ - start > 308) && overflows(start, p_)) {
      if (options_.Numbers == Numbers::Strict) return fail(start, "number out of range");
      facts_.NumbersInRange = false;
      if (member_) member_->NumbersInRange = false;
    }
    return true;
  }

  bool string() {
    const Byte* start = p_++;  // opening quote
    for (;;) {
      p_ = bytes::skipUnmarked<bytes::stringStops, kStringStop>(p_, end_);
      if (p_ == end_) return fail(start, "unterminated string");
      Byte c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c < 0x20) {
        return fail(p_, "control character in a string");
      } else if (size_t n = utf8::SequenceLength(p_, end_)) {
        p_ += n;
      } else {
        if (!looseString(p_, "invalid UTF-8 in a string")) return false;
        ++p_;
      }
    }
  }

  bool escape() {
    const Byte* start = p_++;
    if (p_ == end_) return fail(start, "unterminated string");
    switch (*p_) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        ++p_;
        return true;
      case 'u': break;
      default: return fail(start, "invalid escape in a string");
    }
    ++p_;
    if (end_ - p_ < 4 || hex4(p_) < 0) return fail(start, "invalid escape in a string");
    long cp = hex4(p_);
    p_ += 4;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return looseString(start, "unpaired surrogate in a string");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      long low = end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' ? hex4(p_ + 2) : -1;
      if (low < 0xDC00 || low > 0xDFFF) return looseString(start, "unpaired surrogate in a string");
      p_ += 6;
    }
    return true;
  }

  static std::string unexpected(Byte c) {
    char buf[40];
    if (c > 0x20 && c < 0x7f) {
      std::snprintf(buf, sizeof buf, "unexpected character '%c'", c);
    } else {
      std::snprintf(buf, sizeof buf, "unexpected byte 0x%02x", c);
    }
    return buf;
  }


  ScanOptions options_;
  Scan scan_;  // the members found so far
  std::vector<Member>* members_;
  MemberFilter* filter_;
  const bytes::Kernel* kernel_;
  State state_ = State::Blocks;
  bool final_ = false;  // the text is complete
  const Byte* begin_ = nullptr;
  const Byte* end_ = nullptr;
  const Byte* p_ = nullptr;
  Want want_ = Want::Value;
  std::vector<Byte> stack_;  // open containers, '[' or '{'
  Facts facts_;
  Value* member_ = nullptr;  // the top-level member whose value the scan is inside
  std::vector<uint32_t> rowEnds_;  // of the top-level array
  bool rowsIndexed_ = true;
  const Byte* top_ = nullptr;
  const Byte* topEnd_ = nullptr;
  const Byte* lastEnd_ = nullptr;
  const Byte* errorAt_ = nullptr;
  std::string reason_;
  const Byte* key_ = nullptr;  // the key being read, for a member of the top-level object
  const Byte* keyEnd_ = nullptr;
  const Byte* stringStart_ = nullptr;  // of the string value being read by blocks
  // The token whose end has not arrived yet, and where the search for its end goes on.
  const Byte* waitingFor_ = nullptr;
  const Byte* searchedTo_ = nullptr;
  size_t examined_ = 0;  // bytes read by the searches and readers, for Examined
  // The scan by blocks: the tokens left in the current block, the batch of marked blocks it
  // belongs to, and where the next batch starts.
  const Byte* block_ = nullptr;
  uint64_t tokens_ = 0;
  const Byte* batchBase_ = nullptr;
  const Byte* next_ = nullptr;
  size_t batchAt_ = 0;
  size_t batchCount_ = 0;
  bytes::TokenCarry carry_;
  uint64_t batch_[kBatch] = {};
};

Scan ScanText(std::string_view text, const ScanOptions& options, bool members, MemberFilter* filter) {
  return Scanner(options, members, filter).Finish(text);
}

IncrementalScan::IncrementalScan(const ScanOptions& options, bool members, MemberFilter* filter)
    : scanner_(std::make_unique<Scanner>(options, members, filter)) {}
IncrementalScan::~IncrementalScan() = default;
IncrementalScan::IncrementalScan(IncrementalScan&&) noexcept = default;
IncrementalScan& IncrementalScan::operator=(IncrementalScan&&) noexcept = default;

void IncrementalScan::Feed(std::string_view received) { scanner_->Feed(received); }

Scan IncrementalScan::Finish(std::string_view text) { return scanner_->Finish(text); }

size_t IncrementalScan::Examined() const { return scanner_->Examined(); }

Value Inspect(std::string_view text) {
  return ScanText(text, {Strings::Lenient, Numbers::Lenient, kMaxDepth}).Value;
}

std::string Scan::ErrorText() const {
  size_t line = 1, column = 1;
  std::string_view before = Value.Text.substr(0, std::min(ErrorOffset, Value.Text.size()));
  for (char c : before) {
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<Byte>(c) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return ErrorReason + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace vorn::json
