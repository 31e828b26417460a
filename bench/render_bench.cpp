// The scan of a reply and the rendering of its data, on large replies: 20,000 VM records of
// about 3.5 KB each (about 70 MB) and 20,000 small rows, in each output format, written into a
// stream that discards everything; the scan and the JSON re-indent also on each byte kernel
// (the plain reference and the processor's vectors). Throughput is in bytes of reply per second.
//
// Peak memory: run one format alone under /usr/bin/time -v, e.g.
//   vorn_bench --benchmark_filter='BM_Large/table' --benchmark_min_time=1
// The "rss_mb" counter is this process's peak resident size so far (getrusage).
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "json/bytes.h"
#include "json/scan.h"
#include "json/writer.h"
#include "render/console.h"
#include "render/output.h"

namespace {

// Discards everything, cheaply: the benchmark measures rendering, not a device.
class NullBuffer : public std::streambuf {
 protected:
  // Claiming all n characters were written keeps the stream good; a smaller count would set its
  // badbit and later output would be skipped.
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  // No put area is ever set, so single characters arrive here one by one. not_eof turns even an
  // end-of-file value into something else, because returning eof would mean failure.
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// The views point at string literals, so they stay valid for the whole run. Both record builders
// write all eight keys at the top level of a row, so these columns fit the large and the small
// data alike.
const std::vector<std::string_view> kVMColumns = {"id", "name", "state", "public_ip", "private_ip", "slug", "price", "created_at"};

// Left-pads with zeros and never cuts: pad(7, 5) gives "00007", while a number already wider than
// width comes back whole. Meant for i of zero or more, since a minus sign would end up behind the
// zeros.
std::string pad(int i, int width) {
  std::string s = std::to_string(i);
  // The widths are compared as int first, because width - s.size() is unsigned and would wrap to a
  // huge count for a long number.
  return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

// One VM as the provider's API describes it, with nested region, plan, template, network
// interfaces and tags: about 3.5 KB.
std::string vmRecord(int i) {
  // Picked by i % 5, so row 7 is "Creating"; a negative i would index outside the array.
  static const char* kStates[] = {"Running", "Stopped", "Creating", "Error", "Suspended"};
  // Twelve digits complete the 8-4-4-4-12 shape of a UUID, so each id has 36 characters and
  // differs from row to row.
  std::string id = "3f2c9a1e-7b4d-4c1a-9e2f-" + pad(i, 12);
  std::string n = pad(i, 5);
  std::string r;
  r += "{\"id\":\"" + id + "\",\"name\":\"web-" + n + "\",\"hostname\":\"web-" + n + ".example.net\",";
  r += "\"state\":\"" + std::string(kStates[i % 5]) + "\",\"status\":\"active\",";
  // The low and the next byte of i become the last two octets: row 300 gives 300 % 256 = 44 and
  // 300 / 256 = 1, so 203.0.44.1. Both stay within 0 to 255, and pairs repeat only after 65,536
  // rows.
  r += "\"public_ip\":\"203.0." + std::to_string(i % 256) + "." + std::to_string(i / 256 % 256) + "\",";
  r += "\"private_ip\":\"10.20." + std::to_string(i % 256) + "." + std::to_string(i / 256 % 256) + "\",";
  // The price is written as a bare JSON number from 10.5 to 99.5; row 95 gives 10 + 5, so 15.5.
  r += "\"slug\":\"web-" + n + "\",\"price\":" + std::to_string(10 + i % 90) + ".5,\"hourly_price\":0.0187,";
  r += "\"kernel\":\"6.8.0-31-generic\",\"vcpu_model\":\"AMD EPYC 9454P\",\"boot_mode\":\"uefi\",";
  r += "\"cpu\":4,\"memory\":8192,\"disk\":160,\"bandwidth\":5000,\"backups_enabled\":true,\"locked\":false,";
  r += "\"created_at\":\"2024-05-01T10:00:00.000000Z\",\"updated_at\":\"2024-06-11T08:30:12.000000Z\",";
  r += "\"description\":\"Application server for the <shop> & its API \\u00e9t\\u00e9 \xe2\x80\x94 primary "
       "node of the cluster, serving customer traffic in the region.\",";
  r += "\"region\":{\"id\":\"fra1\",\"name\":\"Frankfurt 1\",\"slug\":\"fra1\",\"country\":\"DE\","
       "\"city\":\"Frankfurt am Main\",\"available\":true,\"latitude\":50.1109,\"longitude\":8.6821,"
       "\"features\":[\"private_networking\",\"backups\",\"ipv6\",\"block_storage\",\"load_balancers\"]},";
  r += "\"plan\":{\"id\":\"p-4-8\",\"name\":\"Standard 4 vCPU / 8 GB\",\"slug\":\"std-4-8\",\"cpu\":4,"
       "\"memory\":8192,\"disk\":160,\"transfer\":5000,\"price_monthly\":48.0,\"price_hourly\":0.0714,"
       "\"description\":\"Balanced plan for production web applications and medium databases\","
       "\"regions\":[\"fra1\",\"ams3\",\"lon1\",\"nyc3\",\"sfo3\",\"sgp1\"],\"available\":true},";
  r += "\"template\":{\"id\":\"ubuntu-24-04-x64\",\"name\":\"Ubuntu 24.04 LTS\",\"distribution\":\"Ubuntu\","
       "\"version\":\"24.04\",\"architecture\":\"x86_64\",\"min_disk\":20,\"public\":true,"
       "\"created_at\":\"2024-04-25T00:00:00Z\",\"description\":\"Noble Numbat, long-term support until 2029\"},";
  r += "\"network_interfaces\":[";
  // Only interface 0 is public and primary. The numbers are kept in range for their fields: i %
  // 250 for an octet, i % 9999 for at most four digits in an IPv6 group, and two digits for each
  // MAC byte, so row 123 gives 23.
  for (int k = 0; k < 3; ++k) {
    if (k) r += ",";
    r += "{\"id\":\"nic-" + n + "-" + std::to_string(k) + "\",\"type\":\"" + (k ? "private" : "public") +
         "\",\"mac_address\":\"52:54:00:" + pad(i % 100, 2) + ":" + pad(k, 2) + ":7f\",\"ipv4\":{\"address\":\"10.20." +
         std::to_string(k) + "." + std::to_string(i % 250) + "\",\"netmask\":\"255.255.255.0\",\"gateway\":\"10.20." +
         std::to_string(k) + ".1\"},\"ipv6\":{\"address\":\"2a01:4f8:c0c:" + std::to_string(i % 9999) +
         "::" + std::to_string(k + 1) + "\",\"prefix\":64},\"mtu\":1500,\"speed_mbps\":10000,\"primary\":" +
         (k ? "false" : "true") + "}";
  }
  r += "],";
  r += "\"tags\":[\"web\",\"production\",\"team-checkout\",\"cost-center-4711\",\"managed\",\"monitoring\"],";
  r += "\"metadata\":{\"owner\":\"ops@example.com\",\"project\":\"storefront\",\"ticket\":\"OPS-" + n +
       "\",\"notes\":\"Migrated from the old platform in March; keep the snapshot schedule.\"},";
  r += "\"monitoring\":{\"enabled\":true,\"cpu_alert_percent\":90,\"disk_alert_percent\":85,"
       "\"contacts\":[\"ops@example.com\",\"oncall@example.com\"],\"last_check\":\"2024-06-11T08:29:00Z\"},";
  r += "\"snapshots\":[";
  for (int k = 0; k < 4; ++k) {
    if (k) r += ",";
    // std::to_string on a double writes six decimals, so the sizes read 12.250000 to 15.250000.
    // The fixed "0" before the day holds while k + 1 is a single digit.
    r += "{\"id\":\"snap-" + n + "-" + std::to_string(k) + "\",\"size_gb\":" + std::to_string(12.25 + k) +
         ",\"created_at\":\"2024-06-0" + std::to_string(k + 1) + "T03:00:00Z\",\"status\":\"available\"}";
  }
  r += "],";
  r += "\"firewall\":{\"id\":\"fw-web\",\"name\":\"web default\",\"rules\":[";
  for (int k = 0; k < 5; ++k) {
    if (k) r += ",";
    // The ports are 22, 122, 222, 322 and 422.
    r += "{\"direction\":\"inbound\",\"protocol\":\"tcp\",\"port\":" + std::to_string(22 + k * 100) +
         ",\"sources\":[\"0.0.0.0/0\",\"::/0\"]}";
  }
  r += "]}}";
  return r;
}

// A flat row holding just the keys of kVMColumns, with no nested values, so the cost per row and
// per cell weighs more here than the volume of text.
std::string smallRecord(int i) {
  std::string n = pad(i, 5);
  return "{\"id\":\"3f2c9a1e-7b4d-4c1a-9e2f-" + pad(i, 12) + "\",\"name\":\"web-" + n + "\",\"state\":\"Running\"," +
         "\"public_ip\":\"203.0.113." + std::to_string(i % 256) + "\",\"private_ip\":\"10.0.0." +
         std::to_string(i % 256) + "\",\"slug\":\"web-" + n + "\",\"price\":12.5,\"created_at\":\"2024-05-01T10:00:00Z\"}";
}

// Joins make(0) to make(rows - 1) into one JSON array; zero rows give "[]". Make must return a
// complete JSON value, as nothing is escaped or checked here.
template <class Make>
std::string listOf(int rows, Make make) {
  std::string s;
  // Row 0 is built once extra to estimate the size. The 64 spare bytes per row cover the comma and
  // the digits and state names that grow with i, at most 24 bytes for a VM record.
  s.reserve((make(0).size() + 64) * static_cast<size_t>(rows));  // no doubling: peak memory is measured
  s += "[";
  for (int i = 0; i < rows; ++i) {
    if (i) s += ",";
    s += make(i);
  }
  s += "]";
  return s;
}

// Built on first use and kept until the process ends, so a run filtered to the small cases never
// holds the large text. Callers fetch it before their timed loop, which keeps the building out of
// the measurement.
const std::string& largeData() {
  static const std::string data = listOf(20000, vmRecord);
  return data;
}
const std::string& smallData() {
  static const std::string data = listOf(20000, smallRecord);
  return data;
}

// Linux reports ru_maxrss in kilobytes, hence the division by 1024. The peak never falls, so a
// case that runs after a hungrier one shows the earlier peak.
double peakRssMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

/// The reply a server sends for the list: the data inside an envelope with a pagination block.
std::string envelopeOf(const std::string& data) {
  // The data is pasted in as it stands and must already be valid JSON. The paging numbers are
  // fixed to match the 20,000 rows of both data sets.
  return R"({"success":true,"message":"","data":)" + data +
         R"(,"meta":{"current_page":1,"per_page":20000,"total":20000,"last_page":1}})";
}

// Shared by every scan here, so that differences between the cases come from the kernel or the
// feeding and not from the strictness of the scan.
constexpr vorn::json::ScanOptions kReplyScan{vorn::json::Strings::Lenient, vorn::json::Numbers::Lenient,
                                             vorn::json::kMaxDepth};

/// The one scan of a reply: validity, the envelope's members, what the renderers need.
void BM_ScanReply(benchmark::State& state) {
  // The envelope is a second full copy of the data, made before the loop so that the copying is
  // not timed.
  const std::string body = envelopeOf(largeData());
  for (auto _ : state) benchmark::DoNotOptimize(vorn::json::ScanText(body, kReplyScan, /*members=*/true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

/// The scan, the scan of the reply arriving in 16 KB pieces (as libcurl hands it over), and the
/// JSON re-indent, on each byte kernel: a kernel the processor lacks is skipped.
bool useKernel(benchmark::State& state, vorn::json::ByteKernel kernel) {
  // Returns false with the case marked as skipped and the kernel unchanged; the caller must then
  // return at once, without entering its loop.
  auto supported = vorn::json::SupportedByteKernels();
  if (std::find(supported.begin(), supported.end(), kernel) == supported.end()) {
    state.SkipWithError("not on this processor");
    return false;
  }
  // The choice outlasts this call, so each caller sets a kernel again when it is done.
  vorn::json::UseByteKernel(kernel);
  return true;
}

void BM_ScanKernel(benchmark::State& state, vorn::json::ByteKernel kernel) {
  if (!useKernel(state, kernel)) return;
  const std::string body = envelopeOf(largeData());
  for (auto _ : state) benchmark::DoNotOptimize(vorn::json::ScanText(body, kReplyScan, /*members=*/true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
  // Puts the last supported kernel back, so that the cases after this one do not run on the kernel
  // just measured.
  vorn::json::UseByteKernel(vorn::json::SupportedByteKernels().back());
}

void BM_ScanInPieces(benchmark::State& state, vorn::json::ByteKernel kernel) {
  if (!useKernel(state, kernel)) return;
  const std::string body = envelopeOf(largeData());
  constexpr size_t kPiece = 16 << 10;
  for (auto _ : state) {
    // A scan carries its progress from one Feed to the next, so each iteration needs a new one.
    vorn::json::IncrementalScan scan(kReplyScan, /*members=*/true);
    // Feed gets the whole text received so far, not just the new piece. For 40,000 bytes it sees
    // 16,384 and then 32,768, and Finish gets all 40,000. With < the last piece, even a full one,
    // is left to Finish.
    for (size_t at = kPiece; at < body.size(); at += kPiece) scan.Feed(std::string_view(body).substr(0, at));
    benchmark::DoNotOptimize(scan.Finish(body));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
  vorn::json::UseByteKernel(vorn::json::SupportedByteKernels().back());
}

void BM_ReindentKernel(benchmark::State& state, vorn::json::ByteKernel kernel) {
  if (!useKernel(state, kernel)) return;
  NullBuffer sink;
  std::ostream out(&sink);
  const std::string& data = largeData();
  // Works on the bare data without the envelope, and the throughput counts these input bytes, not
  // the longer indented output.
  for (auto _ : state) vorn::json::WriteIndented(out, data);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
  vorn::json::UseByteKernel(vorn::json::SupportedByteKernels().back());
}

/// One renderer, from the data as the scan of the reply found it.
void render(benchmark::State& state, const std::string& data, const char* format, bool columns) {
  NullBuffer sink;
  std::ostream out(&sink);
  vorn::APIMeta meta{1, 20000, 20000, 1};
  // A named empty vector lets the conditional in the loop choose between two existing objects
  // instead of copying the columns on each pass.
  const std::vector<std::string_view> none;
  // The values the scan finds are views into this text, so it must live until the loop has ended.
  const std::string body = envelopeOf(data);
  vorn::json::Scan scan = vorn::json::ScanText(body, kReplyScan, /*members=*/true);
  std::optional<vorn::json::Value> value;
  for (const auto& m : scan.Members) {
    // Keys are compared with their quotes, as they stand in the text. Should a key occur twice,
    // the later one wins.
    if (m.Key == "\"data\"") value = m.Value;
  }
  for (auto _ : state) {
    vorn::OutputResult(out, vorn::Terminal(), format, value, columns ? kVMColumns : none, meta);
  }
  // Counts the data alone, without the envelope around it.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
  state.counters["input_mb"] = static_cast<double>(data.size()) / (1024.0 * 1024.0);
  state.counters["rss_mb"] = peakRssMB();
}

void BM_Large(benchmark::State& state, const char* format, bool columns) { render(state, largeData(), format, columns); }
void BM_Small(benchmark::State& state, const char* format, bool columns) { render(state, smallData(), format, columns); }

BENCHMARK(BM_ScanReply)->Unit(benchmark::kMillisecond);
using vorn::json::ByteKernel;
// Every kernel is registered on every platform, and useKernel decides at run time which of them
// can run.
BENCHMARK_CAPTURE(BM_ScanKernel, Reference, ByteKernel::Reference)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanKernel, SSE2, ByteKernel::SSE2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanKernel, AVX2, ByteKernel::AVX2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanKernel, NEON, ByteKernel::NEON)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanInPieces, best, vorn::json::SupportedByteKernels().back())
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReindentKernel, Reference, ByteKernel::Reference)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReindentKernel, SSE2, ByteKernel::SSE2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReindentKernel, AVX2, ByteKernel::AVX2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReindentKernel, NEON, ByteKernel::NEON)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Large, table, "table", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Large, json, "json", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Large, text, "text", true)->Unit(benchmark::kMillisecond);
// Passing false hands the renderer an empty column list in place of kVMColumns.
BENCHMARK_CAPTURE(BM_Large, text_all_keys, "text", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Large, csv, "csv", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Large, table_inferred, "table", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Small, table, "table", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Small, json, "json", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Small, text, "text", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Small, csv, "csv", true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
