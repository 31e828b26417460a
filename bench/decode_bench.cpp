// Decoding records whose objects hold many keys: the configuration with many profiles, and an
// object such as a login reply's user with many members. Both must grow linearly with the
// input; the "array" cases scan the same number of bytes without object members to compare
// against (run with --benchmark_filter=Decode to see the fitted complexity).
#include <benchmark/benchmark.h>

#include <string>

#include "config/config.h"
#include "json/json.h"
#include "json/scan.h"

namespace {

std::string profilesText(long n, bool asObject) {
  std::string text = R"({"current_profile":"p0","profiles":)";
  text += asObject ? '{' : '[';
  for (long i = 0; i < n; ++i) {
    if (i > 0) text += ',';
    if (asObject) text += "\"p" + std::to_string(i) + "\":";
    text += R"({"url":"http://127.0.0.1/)" + std::to_string(i) + R"(","token":"t","output":"table"})";
  }
  text += asObject ? '}' : ']';
  return text + '}';
}

void BM_DecodeConfigProfiles(benchmark::State& state, bool asObject) {
  const std::string text = profilesText(state.range(0), asObject);
  for (auto _ : state) benchmark::DoNotOptimize(vorn::ParseConfig(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_DecodeObjectMembers(benchmark::State& state) {
  std::string object = "{";
  for (long i = 0; i < state.range(0); ++i) object += "\"k" + std::to_string(i) + "\":\"v\",";
  object += R"("name":"Ann","email":"ann@x"})";
  for (auto _ : state) {
    vorn::json::Value value = vorn::json::ScanText(object).Value;
    benchmark::DoNotOptimize(vorn::json::StringMember(value.Span, "name"));
    benchmark::DoNotOptimize(vorn::json::StringMember(value.Span, "email"));
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK_CAPTURE(BM_DecodeConfigProfiles, object, true)
    ->RangeMultiplier(2)->Range(10000, 80000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_DecodeConfigProfiles, array, false)
    ->RangeMultiplier(2)->Range(10000, 80000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_DecodeObjectMembers)->RangeMultiplier(2)->Range(10000, 80000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
