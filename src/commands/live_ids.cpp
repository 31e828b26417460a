/*
 * Looks up the ids a parameter can take by running the list command its value source names. A
 * request is built either from a Param or from a line of four words, and FetchLiveIds then reads
 * pages under one time budget. Rows with unusable or repeated ids are dropped, while labels are
 * cleaned to fit one line. PrintLiveIds writes the result as tab-separated lines.
 */
#include "commands/live_ids.h"

#include <algorithm>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "api/client.h"
#include "base/utf8.h"
#include "json/scan.h"

namespace vorn {

namespace {

/// The largest page lists commonly allow; fewer requests per Tab.
constexpr const char* kPerPage = "100";
constexpr size_t kMaxIdLength = 128;

bool declares(const Command& command, std::string_view name) {
  return std::any_of(command.Params.begin(), command.Params.end(), [&](const Param& p) { return p.Name == name; });
}

/// Characters that would break a menu line or change how the terminal shows what follows.
bool breaksLine(uint32_t cp) {
  // The control ranges include tab and newline, which PrintLiveIds uses as separators. The others
  // are Unicode line and paragraph separators and the characters that steer text direction.
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0x061C ||
         cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

/// The text of a string or integer member; nothing for other kinds.
std::optional<std::string> scalarText(const json::SortedMembers& members, std::string_view key, bool anyNumber) {
  const auto* item = members.Find(key);
  if (!item || item->Value.empty()) return std::nullopt;
  if (item->Value.front() == '"') return json::Decode(item->Value);
  if (auto n = json::ParseInt(item->Value)) return std::to_string(*n);
  char c = item->Value.front();
  // With anyNumber, a number that ParseInt refuses is kept as written. Labels allow this; ids do
  // not.
  if (anyNumber && (c == '-' || (c >= '0' && c <= '9'))) return std::string(item->Value);
  return std::nullopt;
}

// Shared by all pages of one fetch, so an id that turns up again on a later page is added only
// once.
struct Candidates {
  std::vector<LiveId> Found;
  std::set<std::string> Seen;
};

/// Adds the rows of one reply; returns how many rows it held.
size_t collect(const APIResponse& reply, std::string_view label, Candidates& found) {
  if (!reply.Data || !reply.Data->Valid || reply.Data->Top() != '[') return 0;
  size_t rows = 0;
  json::ForEachElement(reply.Data->Span, [&](std::string_view row) {
    // Counted before any filter, so a page full of unusable rows is not mistaken for an empty one,
    // which would end the paging.
    ++rows;
    if (found.Found.size() >= kMaxLiveIds || row.front() != '{') return;
    json::SortedMembers members(row);
    auto id = scalarText(members, "id", false);
    if (!id || !IsPlainId(*id) || !found.Seen.insert(*id).second) return;
    found.Found.push_back({std::move(*id), LiveIdLabel(scalarText(members, label, true).value_or(""))});
  });
  return rows;
}

}  // namespace

std::optional<LiveIdsRequest> LiveIdsRequestFor(const Registry& registry, const Param& param) {
  if (!param.Values) return std::nullopt;
  const Command* list = registry.Get(param.Values->Group, param.Values->Name);
  if (list && list->Fetch) return LiveIdsRequest{&param, list};
  return std::nullopt;
}

// Expects exactly the marker word, a group, a command name and a parameter name, such as "plan",
// "get", "id" after the marker.
std::optional<LiveIdsRequest> ParseLiveIdsRequest(const Registry& registry, std::span<const std::string> words) {
  if (words.size() != 4 || words[0] != kLiveIdsWord) return std::nullopt;
  const Command* command = registry.Get(words[1], words[2]);
  if (!command) return std::nullopt;
  for (const Param& p : command->Params) {
    if (p.Name != words[3]) continue;
    if (auto request = LiveIdsRequestFor(registry, p)) return request;
  }
  return std::nullopt;
}

// No value means there was no token or the first request failed. An empty list means that no
// usable row was found or that the budget had run out before the first request.
std::optional<std::vector<LiveId>> FetchLiveIds(const LiveIdsRequest& request, Client& client,
                                                std::chrono::milliseconds budget) {
  // Without a token every list is refused; asking would only cost the user time.
  if (client.Token().empty()) return std::nullopt;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + budget;
  const bool paged = declares(*request.List, "page");
  ParamMap params;
  if (declares(*request.List, "per_page")) params["per_page"] = kPerPage;
  // The shell's client goes on serving commands, with their own time-out.
  struct KeepTimeout {
    Client& Of;
    std::chrono::milliseconds Was;
    // Runs on every way out, including the early return when the first page fails.
    ~KeepTimeout() { Of.SetTimeout(Was); }
  } keep{client, client.Timeout()};

  Candidates found;
  for (size_t page = 1; page <= kMaxLiveIdPages; ++page) {
    if (paged) params["page"] = std::to_string(page);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so less than a millisecond counts as no time left and zero is
    // never set as the time-out.
    if (left <= std::chrono::milliseconds(0)) break;
    // The budget can only shorten the client's own time-out. With 2000 ms in all and 1500 spent on
    // page one, page two gets at most 500.
    client.SetTimeout(std::min(left, keep.Was));
    Reply reply = request.List->Fetch(*request.List, client, params);
    if (!reply) {
      if (page == 1) return std::nullopt;
      break;  // the pages already read still help
    }
    const APIResponse& res = **reply;
    size_t rows = collect(res, request.Param->Values->Label, found);
    // An unpaged list would send the same rows again, and without Meta the last page is unknown.
    // With LastPage 3, pages 1 and 2 continue and page 3 stops.
    if (!paged || rows == 0 || found.Found.size() >= kMaxLiveIds || !res.Meta ||
        res.Meta->LastPage <= static_cast<int64_t>(page)) {
      break;
    }
  }
  return std::move(found.Found);
}

int PrintLiveIds(const LiveIdsRequest& request, Client& client, std::ostream& out, std::chrono::milliseconds budget) {
  auto found = FetchLiveIds(request, client, budget);
  if (!found) return 1;
  for (const auto& [id, label] : *found) out << id << '\t' << label << '\n';
  out.flush();
  return 0;
}

std::string LiveIdLabel(std::string_view text) {
  std::vector<uint32_t> chars;
  bool blank = false;
  for (size_t pos = 0; pos < text.size();) {
    utf8::Rune r = utf8::Decode(text, pos);
    pos += r.Size;
    uint32_t cp = r.Invalid ? 0xFFFD : r.CodePoint;
    if (breaksLine(cp) || utf8::IsSpace(cp)) {
      // A blank is only remembered here and written before the next visible character, so runs
      // shrink to one and both ends are trimmed: " a \t b " becomes "a b".
      blank = !chars.empty();
      continue;
    }
    if (blank) chars.push_back(' ');
    blank = false;
    chars.push_back(cp);
  }
  if (chars.size() > kMaxLiveIdLabel) {
    // One place is kept for the ellipsis, so the label never exceeds the limit, counted in code
    // points.
    chars.resize(kMaxLiveIdLabel - 1);
    while (!chars.empty() && chars.back() == ' ') chars.pop_back();
    chars.push_back(0x2026);  // …
  }
  std::string out;
  for (uint32_t cp : chars) utf8::Append(out, cp);
  return out;
}

// An id that fails is dropped by collect, not repaired, since a changed id would no longer name
// the same row.
bool IsPlainId(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

}  // namespace vorn
