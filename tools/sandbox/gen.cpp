/*
 * Produces the sandbox's ids, tokens and times without a system clock or a random source. Ids and
 * tokens each run a counter through the Mix bit mixer, so the n-th call on a fresh Sequence gives
 * the same text in every process. Times go through day counts: UnixTime turns a calendar date into
 * seconds, and ISOTime reverses that.
 */
#include "gen.h"

#include <cstdio>

namespace sandbox {

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

namespace {

// Howard Hinnant's days_from_civil / civil_from_days.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so the leap day falls at the end of
  // a March-based year: 2025-01-06 is worked out in year 2024.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t Year;
  unsigned Month, Day;
};

Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Rounds down where plain division rounds toward zero, so ISOTime gets a second of the day from 0
// to 86399: -1 becomes day -1, second 86399.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

std::int64_t UnixTime(int year, int month, int day, int hour, int minute, int second) {
  return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

std::string ISOTime(std::int64_t t) {
  const std::int64_t days = floorDiv(t, 86400);
  const std::int64_t secs = t - days * 86400;
  const Civil c = civilFromDays(days);
  char buf[96];  // room for any 64-bit year, to keep the truncation warning quiet
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(c.Year), c.Month,
                c.Day, static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  return buf;
}

std::string ISODate(std::int64_t t) { return ISOTime(t).substr(0, 10); }

std::string Sequence::UUID() {
  ++ids_;
  // Counter n feeds 2n and 2n + 1, so no two halves share an input.
  const std::uint64_t hi = Mix(ids_ * 2);
  const std::uint64_t lo = Mix(ids_ * 2 + 1);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08llx-%04llx-4%03llx-%04llx-%012llx", static_cast<unsigned long long>(hi >> 32),
                static_cast<unsigned long long>((hi >> 16) & 0xffff), static_cast<unsigned long long>(hi & 0xfff),
                static_cast<unsigned long long>(0x8000 | ((lo >> 48) & 0x3fff)),
                static_cast<unsigned long long>(lo & 0xffffffffffffULL));
  return buf;
}

std::string Sequence::Token() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  ++tokens_;
  std::string token = std::to_string(tokens_) + "|";
  std::uint64_t bits = Mix(tokens_ ^ 0x5eedULL);
  for (int i = 0; i < 40; ++i) {
    // Ten base-62 digits fit in 64 bits, so the value is mixed anew before digits 0, 10, 20 and
    // 30.
    if (i % 10 == 0) bits = Mix(bits + static_cast<std::uint64_t>(i));
    token += kAlphabet[bits % 62];
    bits /= 62;
  }
  return token;
}

}  // namespace sandbox
