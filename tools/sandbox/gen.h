// Deterministic ids, tokens and times, so every start of the sandbox serves the same data.
#pragma once

#include <cstdint>
#include <string>

namespace sandbox {

/// splitmix64: spreads a counter into random-looking bits.
std::uint64_t Mix(std::uint64_t x);

/// Seconds since the Unix epoch of a UTC calendar time.
std::int64_t UnixTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

/// "2025-01-06T09:00:00Z"
std::string ISOTime(std::int64_t unixSeconds);

/// "2025-01-06"
std::string ISODate(std::int64_t unixSeconds);

/// Hands out ids and tokens from one counter each.
class Sequence {
 public:
  /// The next UUID-shaped id (version 4 layout, derived from the counter).
  std::string UUID();
  /// The next bearer token, "<n>|<40 letters and digits>".
  std::string Token();

 private:
  std::uint64_t ids_ = 0;
  std::uint64_t tokens_ = 0;
};

/// Logical clock for records made while the sandbox runs: each tick is one minute later.
class Clock {
 public:
  explicit Clock(std::int64_t start) : now_(start) {}
  std::int64_t Tick() { return now_ += 60; }
  std::int64_t Now() const { return now_; }

 private:
  std::int64_t now_;
};

}  // namespace sandbox
