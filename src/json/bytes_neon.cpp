// The kernel on 16-byte NEON vectors, which every arm64 processor has.
#if defined(__aarch64__)

#include <arm_neon.h>

#include "json/bytes_internal.h"

namespace vorn::json::bytes {

namespace {

inline uint8x16_t eq(uint8x16_t v, Byte c) { return vceqq_u8(v, vdupq_n_u8(c)); }

/// One bit per byte of four vectors of all-ones or all-zeros bytes: NEON has no movemask, so
/// each byte keeps the bit of its place in its half and pairwise sums gather the halves.
inline uint64_t bits64(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  // Each weight is a different bit within its group of eight, so a group's sum is at most 255 and
  // never carries into the next byte. Matches at bytes 0 and 2 give 1 + 4 = 5, which is bits 0 and
  // 2.
  static const Byte kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t w = vld1q_u8(kWeights);
  uint8x16_t ab = vpaddq_u8(vandq_u8(a, w), vandq_u8(b, w));
  uint8x16_t cd = vpaddq_u8(vandq_u8(c, w), vandq_u8(d, w));
  // Each round of pairwise sums halves the bytes, from 64 to 32, 16 and then 8. The first operand
  // lands in the low half, so a ends up in bits 0 to 15 and d in bits 48 to 63.
  uint8x16_t all = vpaddq_u8(ab, cd);
  all = vpaddq_u8(all, all);
  return vgetq_lane_u64(vreinterpretq_u64_u8(all), 0);
}

/// Four bits per byte of one vector of all-ones or all-zeros bytes.
inline uint64_t nibbles(uint8x16_t v) {
  // Shifting each 16-bit lane right by 4 and keeping its low byte leaves one nibble from each of
  // its two bytes. A match at byte 5 sets bits 20 to 23.
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(v), 4)), 0);
}

[[gnu::always_inline]] inline TokenClasses tokenClasses(const Byte* p) {
  // The vectors of all four quarters are kept until the loop ends because bits64 packs 64 bytes in
  // one go.
  uint8x16_t q[4], s[4], d[4], u[4];
  for (unsigned i = 0; i < 4; ++i) {
    uint8x16_t v = vld1q_u8(p + 16 * i);
    uint8x16_t folded = vorrq_u8(v, vdupq_n_u8(0x20));  // [ ] become { }
    uint8x16_t space = vorrq_u8(vorrq_u8(eq(v, ' '), eq(v, '\t')), vorrq_u8(eq(v, '\n'), eq(v, '\r')));
    q[i] = eq(v, '"');
    // Colon and comma are compared with v, not folded: setting bit 0x20 would turn 0x1A into a
    // colon and 0x0C into a comma.
    s[i] = vorrq_u8(vorrq_u8(eq(folded, '{'), eq(folded, '}')), vorrq_u8(eq(v, ':'), eq(v, ',')));
    d[i] = vorrq_u8(vorrq_u8(s[i], space), q[i]);
    // Below 0x20 or from 0x80 on: v - 0x20 (wrapping) is 0x60 or more.
    u[i] = vorrq_u8(eq(v, '\\'), vcgeq_u8(vsubq_u8(v, vdupq_n_u8(0x20)), vdupq_n_u8(0x60)));
  }
  TokenClasses t;
  t.Quote = bits64(q[0], q[1], q[2], q[3]);
  t.Structural = bits64(s[0], s[1], s[2], s[3]);
  t.Delimiter = bits64(d[0], d[1], d[2], d[3]);
  t.Unusual = bits64(u[0], u[1], u[2], u[3]);
  return t;
}

[[gnu::always_inline]] inline BracketClasses bracketClasses(const Byte* p) {
  uint8x16_t q[4], b[4], o[4], c[4];
  for (unsigned i = 0; i < 4; ++i) {
    uint8x16_t v = vld1q_u8(p + 16 * i);
    uint8x16_t folded = vorrq_u8(v, vdupq_n_u8(0x20));
    q[i] = eq(v, '"');
    b[i] = eq(v, '\\');
    // The folded compare catches both kinds of opening bracket, and the next line both kinds of
    // closing one. closeIn does not pair the kinds, so one mask for each direction is enough.
    o[i] = eq(folded, '{');
    c[i] = eq(folded, '}');
  }
  BracketClasses t;
  t.Quote = bits64(q[0], q[1], q[2], q[3]);
  t.Backslash = bits64(b[0], b[1], b[2], b[3]);
  t.Open = bits64(o[0], o[1], o[2], o[3]);
  t.Close = bits64(c[0], c[1], c[2], c[3]);
  return t;
}

[[gnu::always_inline]] inline LayoutClasses layoutClasses(const Byte* p, bool terminal) {
  uint8x16_t q[4], b[4], l[4], s[4];
  for (unsigned i = 0; i < 4; ++i) {
    uint8x16_t v = vld1q_u8(p + 16 * i);
    uint8x16_t folded = vorrq_u8(v, vdupq_n_u8(0x20));
    q[i] = eq(v, '"');
    b[i] = eq(v, '\\');
    l[i] = vorrq_u8(vorrq_u8(vorrq_u8(eq(folded, '{'), eq(folded, '}')), vorrq_u8(eq(v, ':'), eq(v, ','))),
                    vorrq_u8(vorrq_u8(eq(v, ' '), eq(v, '\t')), vorrq_u8(eq(v, '\n'), eq(v, '\r'))));
    s[i] = vorrq_u8(vorrq_u8(eq(v, '<'), eq(v, '>')), vorrq_u8(eq(v, '&'), eq(v, 0xE2)));
    // The extra bytes are the ones kStringSpecialTerminal adds, so marking and StringSpecial agree
    // on what a terminal needs rewritten.
    if (terminal) s[i] = vorrq_u8(s[i], vorrq_u8(eq(v, 0x7F), eq(v, 0xC2)));
  }
  LayoutClasses c;
  c.Quote = bits64(q[0], q[1], q[2], q[3]);
  c.Backslash = bits64(b[0], b[1], b[2], b[3]);
  c.Layout = bits64(l[0], l[1], l[2], l[3]);
  c.Special = bits64(s[0], s[1], s[2], s[3]);
  return c;
}

uint64_t quoteOrBackslash(const Byte* p) {
  uint8x16_t v = vld1q_u8(p);
  return nibbles(vorrq_u8(eq(v, '"'), eq(v, '\\')));
}

// Keep these bytes equal to kStringSpecial, which firstMarked uses for the last bytes that do not
// fill a vector.
uint8x16_t specials(uint8x16_t v) {
  return vorrq_u8(vorrq_u8(vorrq_u8(eq(v, '"'), eq(v, '\\')), vorrq_u8(eq(v, '<'), eq(v, '>'))),
                  vorrq_u8(eq(v, '&'), eq(v, 0xE2)));
}

uint64_t special(const Byte* p) { return nibbles(specials(vld1q_u8(p))); }

uint64_t specialTerminal(const Byte* p) {
  uint8x16_t v = vld1q_u8(p);
  return nibbles(vorrq_u8(specials(v), vorrq_u8(eq(v, 0x7F), eq(v, 0xC2))));
}

const Byte* closingQuoteNEON(const Byte* p, const Byte* end) {
  // The shift of 2 divides the bit position by the four bits that nibbles gives each byte: a
  // lowest set bit of 20 means byte 5.
  return closingQuote<firstMarked<16, 2, quoteOrBackslash, kQuoteOrBackslash>>(p, end);
}

const Byte* stringSpecialNEON(const Byte* p, const Byte* end, bool terminal) {
  return terminal ? firstMarked<16, 2, specialTerminal, kStringSpecialTerminal>(p, end)
                  : firstMarked<16, 2, special, kStringSpecial>(p, end);
}

}  // namespace

// Positional, in the field order of Kernel. The block walks are instantiated here with this file's
// classifiers, so they are compiled together with them.
const Kernel kNEONKernel = {markTokens<tokenClasses>, markLayout<layoutClasses>, closingQuoteNEON,
                           containerEnd<bracketClasses>, stringSpecialNEON};

}  // namespace vorn::json::bytes

#endif
