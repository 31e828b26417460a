// The vector kernels against the plain one: the same tokens, string ends, container ends and
// re-indenter stops at every alignment against the blocks, and the same scan (result, error
// and position, members, rows) for random, broken and corpus texts, in one piece or arriving
// in pieces of every size.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/bytes.h"
#include "json/scan.h"
#include "json/writer.h"

namespace vorn::json {
namespace {

using bytes::Byte;

/// Runs the searches on `kernel` while it lives.
class KernelScope {
 public:
  explicit KernelScope(ByteKernel kernel) : before_(UseByteKernel(kernel)) {}
  ~KernelScope() { UseByteKernel(before_); }

 private:
  ByteKernel before_;
};

std::vector<ByteKernel> vectorKernels() {
  std::vector<ByteKernel> kernels = SupportedByteKernels();
  kernels.erase(kernels.begin());  // Reference
  return kernels;
}

const Byte* bytesOf(const std::string& s) { return reinterpret_cast<const Byte*>(s.data()); }

// A random JSON value with the things the vector scan must not get wrong: strings across blocks,
// escaped quotes and backslashes, bytes from 0x80 on (valid and not), control characters,
// surrogate escapes, numbers of every shape, white space, deep and empty containers.
class Documents {
 public:
  explicit Documents(uint32_t seed) : rng_(seed) {}

  std::string Next() {
    std::string out;
    value(out, 0);
    return out;
  }

 private:
  size_t pick(size_t n) { return rng_() % n; }

  void space(std::string& out) {
    static const char* kSpaces[] = {"", "", "", "", " ", "\n  ", "\t", "\r\n"};
    out += kSpaces[pick(8)];
  }

  void string(std::string& out) {
    static const char* kPieces[] = {"a",       "web-01",  "\\\"",     "\\\\",    "\\n",     "\\u00e9",
                                    "\\ud83d\\ude00", "\\ud800", "\xc3\xa9", "\xe2\x80\x94", "\xff",  "\x01",
                                    "<&>",     "}]",      "\\/",      "\x7f",    "\xf0\x9f\x98\x80", ":,"};
    out += '"';
    size_t n = pick(4) == 0 ? 40 + pick(120) : pick(6);
    for (size_t i = 0; i < n; ++i) {
      // Mostly plain text, as in a reply.
      out += pick(5) == 0 ? kPieces[pick(std::size(kPieces))] : std::string(1 + pick(8), 'x');
    }
    out += '"';
  }

  void number(std::string& out) {
    static const char* kNumbers[] = {"0",    "-0",   "12",   "-7.25", "1e5",  "2E-3",  "1.5e+300", "1e400",
                                     "4096", "0.1",  "-1e-400", "123456789012345678901234567890", "10400"};
    out += kNumbers[pick(std::size(kNumbers))];
  }

  void value(std::string& out, int depth) {
    size_t kind = depth > 8 ? 3 + pick(3) : pick(7);
    switch (kind) {
      case 0:
      case 1: {
        out += '{';
        size_t n = pick(6);
        for (size_t i = 0; i < n; ++i) {
          if (i) out += ',';
          space(out);
          string(out);
          space(out);
          out += ':';
          space(out);
          value(out, depth + 1);
          space(out);
        }
        out += '}';
        break;
      }
      case 2: {
        out += '[';
        size_t n = pick(6);
        for (size_t i = 0; i < n; ++i) {
          if (i) out += ',';
          space(out);
          value(out, depth + 1);
          space(out);
        }
        out += ']';
        break;
      }
      case 3: string(out); break;
      case 4: number(out); break;
      default: {
        static const char* kLiterals[] = {"true", "false", "null"};
        out += kLiterals[pick(3)];
      }
    }
  }

  std::mt19937 rng_;
};

// ---- the searches ----

// The tokens as the scanner needs them, one byte after another: what MarkTokens must find.
std::vector<uint64_t> tokensByDefinition(const std::string& text, bool inString, bool afterOther) {
  std::vector<uint64_t> masks(text.size() / 64);
  for (size_t i = 0; i < masks.size() * 64; ++i) {
    Byte c = static_cast<Byte>(text[i]);
    bool token = false;
    bool other = false;
    if (c == '"') {
      token = !inString;  // opening quotes only
      inString = !inString;
    } else if (inString) {
      token = c == '\\' || c < 0x20 || c >= 0x80;
    } else if (std::string_view("{}[]:,").find(static_cast<char>(c)) != std::string_view::npos) {
      token = true;
    } else if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      other = true;
      token = !afterOther;
    }
    afterOther = other;
    if (token) masks[i / 64] |= uint64_t{1} << (i % 64);
  }
  return masks;
}

std::string randomBytes(std::mt19937& rng, size_t n, std::string_view alphabet) {
  std::string s(n, ' ');
  for (char& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

TEST(ByteKernels, MarkTokensAsDefined) {
  std::mt19937 rng(7);
  // Few quotes and many, so that strings both fit in a block and span several.
  const std::string_view alphabets[] = {
      "\"\"\"\\{}[]:, \t\n\r0123456789tx\x01\x7f\x80\xc3\xa9\xff",
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\\:, 1",
  };
  for (ByteKernel kernel : SupportedByteKernels()) {
    KernelScope scope(kernel);
    SCOPED_TRACE(std::string(ByteKernelName(kernel)));
    for (int round = 0; round < 400; ++round) {
      std::string text = randomBytes(rng, 64 * (1 + rng() % 6), alphabets[round % 2]);
      bool inString = rng() % 2, afterOther = rng() % 2;
      bytes::TokenCarry carry{inString ? ~uint64_t{0} : 0, afterOther ? 1u : 0u};
      std::vector<uint64_t> got(text.size() / 64);
      bytes::MarkTokens(bytesOf(text), got.size(), carry, got.data());
      ASSERT_EQ(got, tokensByDefinition(text, inString, afterOther)) << text;
    }
  }
}

// Every kind of byte the searches look for, at every offset from the start and from the end
// of the text, against 16-, 32- and 64-byte vectors and the plain tails after them.
TEST(ByteKernels, StringAndContainerEndsAtEveryOffset) {
  const std::vector<std::string> pieces = {"\"", "\\\"", "\\\\", "\\", "<", ">", "&", "\xe2\x80\xa8", "\x7f",
                                           "\xc2\x85", "{", "}", "[", "]", "\"}\"", "\\u005c"};
  std::vector<std::string> texts;
  for (const std::string& piece : pieces) {
    for (size_t before = 0; before < 140; ++before) {
      for (size_t after : {size_t{0}, size_t{1}, size_t{15}, size_t{31}, size_t{63}, size_t{64}, size_t{70}}) {
        texts.push_back(std::string(before, 'a') + piece + std::string(after, 'b'));
      }
    }
  }
  // Containers whose strings hide brackets and quotes, cut at every length.
  const std::string nested = R"({"a":[1,{"b":"}]\"\\"},[]],"c":{"d":"[{"},"e":"\\\\"})";
  for (size_t pad = 0; pad < 130; ++pad) {
    std::string text = std::string(pad, ' ') + nested + std::string(pad % 7, ' ');
    for (size_t cut = 0; cut <= text.size(); ++cut) texts.push_back(text.substr(0, cut));
  }
  for (ByteKernel kernel : vectorKernels()) {
    SCOPED_TRACE(std::string(ByteKernelName(kernel)));
    for (const std::string& text : texts) {
      // Each text also as the tail of a longer one, so that it ends where its allocation does.
      const Byte* begin = bytesOf(text);
      const Byte* end = begin + text.size();
      for (size_t from = 0; from < text.size(); ++from) {
        const Byte* p = begin + from;
        const Byte *quote, *special, *specialTerminal, *container = nullptr;
        {
          KernelScope scope(ByteKernel::Reference);
          quote = bytes::ClosingQuote(p, end);
          special = bytes::StringSpecial(p, end, false);
          specialTerminal = bytes::StringSpecial(p, end, true);
          if (*p == '{' || *p == '[') container = bytes::ContainerEnd(p, end);
        }
        KernelScope scope(kernel);
        ASSERT_EQ(bytes::ClosingQuote(p, end), quote) << text << " from " << from;
        ASSERT_EQ(bytes::StringSpecial(p, end, false), special) << text << " from " << from;
        ASSERT_EQ(bytes::StringSpecial(p, end, true), specialTerminal) << text << " from " << from;
        if (container) {
          ASSERT_EQ(bytes::ContainerEnd(p, end), container) << text << " from " << from;
        }
      }
    }
  }
}

// The re-indenter's marks, one byte after another as MarkLayout must find them: brackets,
// commas, colons and white space outside strings, and inside them what StringSpecial stops at
// but quotes and backslashes.
std::vector<uint64_t> layoutByDefinition(const std::string& text, bool terminal) {
  std::vector<uint64_t> masks(text.size() / 64);
  bool inString = false, escaped = false;
  for (size_t i = 0; i < masks.size() * 64; ++i) {
    Byte c = static_cast<Byte>(text[i]);
    bool mark = false;
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      } else {
        mark = std::string_view("<>&\xE2").find(static_cast<char>(c)) != std::string_view::npos ||
               (terminal && (c == 0x7F || c == 0xC2));
      }
    } else if (c == '"') {
      inString = true;
    } else {
      mark = std::string_view("{}[]:, \t\n\r").find(static_cast<char>(c)) != std::string_view::npos;
    }
    if (mark) masks[i / 64] |= uint64_t{1} << (i % 64);
  }
  return masks;
}

TEST(ByteKernels, MarkLayoutAsDefined) {
  Documents documents(5);
  for (ByteKernel kernel : SupportedByteKernels()) {
    KernelScope scope(kernel);
    SCOPED_TRACE(std::string(ByteKernelName(kernel)));
    for (int round = 0; round < 300; ++round) {
      std::string text = documents.Next();
      text.resize((text.size() + 63) / 64 * 64, ' ');
      bool terminal = round % 2;
      bytes::StringCarry carry;
      std::vector<uint64_t> got(text.size() / 64);
      bytes::MarkLayout(bytesOf(text), got.size(), carry, terminal, got.data());
      ASSERT_EQ(got, layoutByDefinition(text, terminal)) << text;
    }
  }
}

// The re-indenter by blocks writes what the byte-wise one writes, for a terminal and not.
TEST(ByteKernels, ReindentsAsThePlainWriter) {
  Documents documents(9);
  std::vector<std::string> texts = {"[]", " { } ", "[ [ ] , { \"a\" : [ ] } ]", "\"<a&b>\xe2\x80\xa8\xc2\x85\x7f\"",
                                    "-1.5e3"};
  while (texts.size() < 600) {
    std::string text = documents.Next();
    if (ScanText(text).Value.Valid) texts.push_back(text);
  }
  for (const std::string& text : texts) {
    for (size_t pad : {size_t{0}, size_t{1}, size_t{33}, size_t{63}}) {
      std::string padded = std::string(pad, ' ') + text;
      for (bool terminal : {false, true}) {
        std::ostringstream want;
        {
          KernelScope scope(ByteKernel::Reference);
          WriteIndented(want, padded, terminal);
        }
        for (ByteKernel kernel : vectorKernels()) {
          KernelScope scope(kernel);
          std::ostringstream got;
          WriteIndented(got, padded, terminal);
          ASSERT_EQ(got.str(), want.str()) << ByteKernelName(kernel) << " terminal=" << terminal << "\n" << padded;
        }
      }
    }
  }
}

// ---- the scan ----

std::string describe(const Value& v) {
  std::ostringstream out;
  auto at = [&](std::string_view part) { return part.data() ? part.data() - v.Text.data() : -1; };
  out << "valid=" << v.Valid << " span=" << (v.Span.empty() ? -1 : at(v.Span)) << "+" << v.Span.size()
      << " strict=" << v.StrictStrings << " inRange=" << v.NumbersInRange << " rowsOnly=" << v.RowsOnly
      << " indexed=" << v.RowsIndexed << " plainKeys=" << v.PlainKeys << " rows=";
  for (uint32_t end : v.RowEnds) out << end << ",";
  return out.str();
}

std::string describe(const Scan& scan) {
  std::ostringstream out;
  out << describe(scan.Value) << " error=" << scan.ErrorReason << "@" << scan.ErrorOffset << "\n";
  for (const Member& m : scan.Members) {
    out << "  " << m.Key << " at " << (m.Key.data() - scan.Value.Text.data()) << ": value at "
        << (m.Value.Text.data() - scan.Value.Text.data()) << " " << describe(m.Value) << "\n";
  }
  return out.str();
}

const ScanOptions kOptions[] = {
    {Strings::Strict, Numbers::Strict, kMaxDepth},
    {Strings::Lenient, Numbers::Lenient, kMaxDepth},
    {Strings::Lenient, Numbers::Strict, 3},
};

// Every kernel scans `text` as the plain one does, with each option set, members or not.
void expectSameScan(const std::string& text) {
  for (const ScanOptions& options : kOptions) {
    for (bool members : {false, true}) {
      std::string want;
      {
        KernelScope scope(ByteKernel::Reference);
        want = describe(ScanText(text, options, members));
      }
      for (ByteKernel kernel : vectorKernels()) {
        KernelScope scope(kernel);
        ASSERT_EQ(describe(ScanText(text, options, members)), want)
            << ByteKernelName(kernel) << " members=" << members << " depth=" << options.MaxDepth << "\n" << text;
      }
    }
  }
}

// A few edits with the bytes that change the grammar, so that most texts break somewhere.
std::string mutate(std::string text, std::mt19937& rng) {
  static const std::string kAlphabet = "{}[],:\"\\ \n0123456789-+.eEtrufalsn\x01\x80\xff";
  int edits = 1 + static_cast<int>(rng() % 3);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    size_t at = rng() % text.size();
    char c = kAlphabet[rng() % kAlphabet.size()];
    switch (rng() % 4) {
      case 0: text[at] = c; break;
      case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
      case 2: text.erase(at, 1); break;
      default: text.resize(at); break;  // cut short
    }
  }
  return text;
}

TEST(VectorScan, AgreesWithThePlainScanOnRandomTexts) {
  Documents documents(11);
  std::mt19937 rng(12);
  for (int round = 0; round < 1500; ++round) {
    std::string text = documents.Next();
    if (round % 3 == 0) text = R"({"success":true,"data":)" + text + R"(,"meta":{"total":1}})";
    expectSameScan(text);
    expectSameScan(mutate(text, rng));
  }
}

// A text at every position against the blocks: each of its bytes falls at every place of a
// block once, and the end of the text at every place of the last block.
TEST(VectorScan, AgreesAtEveryAlignment) {
  const std::vector<std::string> texts = {
      R"({"a":"x\"y","b":[1,2,{"c":"\u00e9\ud83d\ude00"}],"d":"é—","e":-1.5e3,"f":[null,{}]})",
      R"([{"id":"a","n":1},{"id":"b\\","n":[true,false]},null,{"id":"\u0041"}])",
      "[\"" + std::string(150, 'x') + "\\\"" + std::string(70, 'y') + "\",\"\xc3\xa9\"]",
      R"({"a":{"b":{"c":[1,[2,[3]]]}},"s":"unterminated)",
      R"({"a":[{"b":"deep and unterminated)",
      R"({"a":[{"deep key, unterminated)",
      R"({"a":[{"b":""escaped" and unterminated)",
      R"([1,2,3,tru])",
      "{\"k\xff\":\"\\ud800\"}",
  };
  for (const std::string& text : texts) {
    for (size_t pad = 0; pad <= 64; ++pad) {
      expectSameScan(std::string(pad, ' ') + text);
      expectSameScan(text + std::string(pad, '\n'));
    }
  }
}

std::vector<std::string> corpus() {
  std::vector<std::string> texts;
  for (const char* target : {"reply", "render", "config"}) {
    std::filesystem::path dir = std::filesystem::path(VORN_SOURCE_DIR) / "fuzz" / "corpus" / target;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return texts;
}

TEST(VectorScan, AgreesOnTheFuzzCorpus) {
  std::vector<std::string> texts = corpus();
  ASSERT_GT(texts.size(), 100u);
  for (const std::string& text : texts) {
    expectSameScan(text);
    if (!text.empty()) expectSameScan(text.substr(1));  // the targets' switch bytes cut off
  }
}

// Whether a key needs decoding, for the whole text and for the member holding the rows: as the
// table says on every kernel, whole or in pieces, wherever the key falls against the blocks.
TEST(VectorScan, PlainKeysSayWhetherAnyKeyNeedsDecoding) {
  struct Case {
    std::string text;
    bool whole;
    std::optional<bool> data;  ///< of the member "data"
  };
  const std::string pad(70, 'p');
  const std::vector<Case> cases = {
      {R"({"data":[{"id":1,"name":"a\n\u00e9 \"q\""},null],"meta":{}})", true, true},
      {R"({"data":[{"i\u0064":1}]})", false, false},
      {R"({"d\u0061ta":[{"id":1}]})", false, true},
      {"{\"data\":[{\"\xc3\xa9\":1}]}", false, false},
      {"{\"data\":[{\"\xff\":1}]}", false, false},
      {R"({"data":[{"a":{"b":[{"c\"":1}]}}]})", false, false},
      {"{\"data\":[{\"" + pad + "\\\\\":1}]}", false, false},
      {"{\"data\":[{\"" + pad + "\":1}],\"m\\/\":1}", false, true},
      {"[{\"a\":1},{\"" + pad + "\":{\"b\\u0062\":2}}]", false, std::nullopt},
      {"[{\"a\":1},{\"" + pad + "\":{\"bb\":2}}]", true, std::nullopt},
  };
  for (const Case& c : cases) {
    for (size_t shift = 0; shift < 66; ++shift) {
      const std::string text = std::string(shift, ' ') + c.text;
      for (ByteKernel kernel : SupportedByteKernels()) {
        KernelScope scope(kernel);
        for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
          IncrementalScan scan(kOptions[1], true);
          std::string received;
          for (size_t at = 0; piece && at < text.size(); at += piece) {
            std::string grown = received + text.substr(at, piece);
            received.swap(grown);
            scan.Feed(received);
          }
          Scan got = scan.Finish(text);
          SCOPED_TRACE(std::string(ByteKernelName(kernel)) + " shift " + std::to_string(shift) + " pieces of " +
                       std::to_string(piece) + "\n" + c.text);
          ASSERT_TRUE(got.Value.Valid);
          EXPECT_EQ(got.Value.PlainKeys, c.whole);
          if (c.data) {
            ASSERT_FALSE(got.Members.empty());
            EXPECT_EQ(got.Members[0].Value.PlainKeys, *c.data);
          }
        }
      }
    }
  }
}

// The scan of a text that arrives in pieces of every size, in a buffer that moves as it grows
// (as a reply of unknown length does), gives what the scan of the whole text gives.
TEST(VectorScan, ScansTextsArrivingInPieces) {
  Documents documents(21);
  std::mt19937 rng(22);
  std::vector<std::string> texts = {R"({"success":true,"message":"ok","data":[{"id":"a\"b","x":[1e2,"é"]},null]})",
                                    "[\"" + std::string(200, 'a') + "\\u00e9\"," + std::string(70, ' ') + "12345]"};
  for (int i = 0; i < 150; ++i) {
    std::string text = documents.Next();
    texts.push_back(i % 2 ? text : mutate(text, rng));
  }
  for (const std::string& text : texts) {
    for (ByteKernel kernel : SupportedByteKernels()) {
      KernelScope scope(kernel);
      std::string want = describe(ScanText(text, kOptions[1], true));
      for (size_t piece : {size_t{1}, size_t{7}, size_t{63}, size_t{64}, size_t{65}, size_t{200}, size_t{0}}) {
        IncrementalScan scan(kOptions[1], true);
        std::string received;
        for (size_t at = 0; at < text.size();) {
          size_t n = piece ? piece : 1 + rng() % 100;
          std::string grown = received + text.substr(at, n);  // a new buffer each time
          received.swap(grown);
          at += n;
          scan.Feed(received);
        }
        std::string whole = received;
        ASSERT_EQ(describe(scan.Finish(whole)), want)
            << ByteKernelName(kernel) << " pieces of " << piece << "\n" << text;
      }
    }
  }
}

}  // namespace
}  // namespace vorn::json

namespace vorn::json {
namespace {

// Replies that no server should send, each a long token that arrives in many pieces.
std::vector<std::pair<std::string, std::string>> longTokens(size_t n) {
  auto filled = [](size_t count, std::string_view unit) {
    std::string s;
    while (s.size() < count) s += unit;
    return s;
  };
  return {
      {"HTML error page", "<html><body>" + std::string(n, 'x') + "</body></html>"},
      {"bytes that cannot start JSON", std::string(n, '\x01')},
      {"an id of many digits", R"({"success":true,"data":[{"id":)" + std::string(n, '7') + "}]}"},
      {"a literal-like word", R"({"success":true,"data":)" + filled(n, "null") + "}"},
      {"a word after a true", "[true" + std::string(n, 'e') + "]"},
      {"a number left open", "[" + std::string(n, '5')},
      {"a plain string", R"({"success":true,"message":")" + std::string(n, 'm') + "\"}"},
      {"a string of escapes", R"({"success":true,"message":")" + filled(n, "\\\\\\\"") + "\"}"},
      {"a string of backslash pairs", "[[[\"" + filled(n, "\\\\") + "\"]]]"},
      {"a key with a marked byte", "{\"\xc3\xa9" + std::string(n, 'k') + "\":1}"},
      {"a deep string with a marked byte", "[[[[\"\xc3\xa9" + std::string(n, 's') + "\"]]]]"},
      {"an unterminated string", "[\"" + std::string(n, 'u')},
      {"a listing", [&] {
         std::string s = R"({"success":true,"data":[)";
         while (s.size() < n) s += R"({"id":"00000000-0000","name":"vm","n":12},)";
         return s + "null]}";
       }()},
  };
}

// However a reply is cut into pieces, the scan reads each byte a bounded number of times: a
// token that spans many pieces is not read again from its start at each. Work is counted, not
// timed. A text whose first byte starts no value is refused at once.
TEST(VectorScan, WorkIsLinearForEveryChunking) {
  const size_t n = size_t{1} << 18;
  for (const auto& [name, text] : longTokens(n)) {
    for (ByteKernel kernel : SupportedByteKernels()) {
      KernelScope scope(kernel);
      std::string want = describe(ScanText(text, kOptions[1], true));
      for (size_t piece : {size_t{1}, size_t{7}, size_t{16} << 10, text.size()}) {
        SCOPED_TRACE(std::string(name) + ", " + std::string(ByteKernelName(kernel)) + ", pieces of " +
                     std::to_string(piece));
        IncrementalScan scan(kOptions[1], true);
        std::string received;
        for (size_t at = 0; at < text.size(); at += piece) {
          received.append(text, at, piece);
          scan.Feed(received);
        }
        ASSERT_EQ(describe(scan.Finish(received)), want);
        EXPECT_LE(scan.Examined(), 4 * text.size() + 1024);
        if (text[0] == '<' || text[0] == '\x01') {
          EXPECT_LE(scan.Examined(), 1024u) << "a text that cannot be JSON is read on";
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn::json
