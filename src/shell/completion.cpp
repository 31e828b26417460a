#include "shell/completion.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace vorn {

namespace {

struct Candidate {
  CompletionWord Word;
  std::string Rest;  ///< what is missing of the word's text after the typed part
};

std::string_view skipBlanks(std::string_view text) {
  while (size_t n = SpaceAt(text)) text.remove_prefix(n);
  return text;
}

/// Whether a value typed after "key=" is still open to completion: a quoted or escaped value
/// is left as typed.
bool openValue(std::string_view value) {
  return value.find_first_of("\"'\\") == std::string_view::npos;
}

/// Where the word under the cursor begins in `text` (which ends at the cursor), reading quotes
/// and backslashes as the shell splits a line: a blank inside quotes or after a backslash does
/// not end a word. `open`: the cursor stands inside a quote or right after a backslash.
size_t lastWordStart(std::string_view text, bool& open) {
  size_t start = 0;
  char quote = 0;
  bool escaping = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escaping) {
      escaping = false;
    } else if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (quote == '"' && c == '\\') {
        escaping = true;  // an escaped quote does not end the quoted part
      }
    } else if (c == '\\') {
      escaping = true;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (size_t n = SpaceAt(text.substr(i))) {
      i += n - 1;
      start = i + 1;
    }
  }
  open = quote != 0 || escaping;
  return start;
}

/// The longest common beginning of the candidates' rests, cut back to a whole UTF-8 character.
std::string commonBeginning(const std::vector<Candidate>& candidates) {
  std::string_view first = candidates.front().Rest;
  size_t len = first.size();
  for (const auto& c : candidates) {
    auto [a, b] = std::mismatch(first.begin(), first.begin() + static_cast<long>(len),
                                c.Rest.begin(), c.Rest.end());
    len = static_cast<size_t>(a - first.begin());
  }
  while (len > 0 && len < first.size() && (static_cast<unsigned char>(first[len]) & 0xc0) == 0x80) {
    --len;
  }
  return std::string(first.substr(0, len));
}

/// The command whose parameter words `text` holds at `place`: a command's words after its name,
/// or a group's words when the first holds "=" (a parameter of the group's nameless command,
/// never a command's name). None elsewhere.
const Command* parameterWordsOf(const CompletionPlace& place, std::string_view text) {
  if (place.At == CompletionPlace::Kind::Command) return place.Command;
  if (place.At != CompletionPlace::Kind::Group) return nullptr;
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return nullptr;
  for (size_t i = 0; i < eq; ++i) {
    if (SpaceAt(text.substr(i)) > 0) return nullptr;
  }
  for (const Command* command : place.Commands) {
    if (command->Name.empty()) return command;
  }
  return nullptr;
}

/// The candidates for the word under the cursor among a command's parameter words (`text` runs
/// from the first of them to the cursor): after "key=", the values of that parameter; otherwise
/// the names of the parameters that no earlier word gives. A word inside quotes, or a value
/// that holds any, is left as typed.
std::vector<Candidate> parameterCandidates(const CommandCompleter& completer, const Command& command,
                                           std::string_view text, const LiveLookup& live) {
  bool open = false;
  const size_t start = lastWordStart(text, open);
  if (open) return {};
  auto given = SplitLine(text.substr(0, start));
  if (!given) return {};
  const std::string_view word = text.substr(start);
  const size_t eq = word.find('=');
  std::vector<Candidate> candidates;
  for (auto& param : completer.Words({CompletionPlace::Kind::Command, {}, &command}, live)) {
    if (eq != std::string_view::npos) {
      // The value's key, given again or not: its values are what may follow.
      if (param.Text != word.substr(0, eq + 1)) continue;
      const std::string_view value = word.substr(eq + 1);
      if (!openValue(value)) return {};
      for (auto& choice : completer.Words(param.Next, live)) {
        if (!std::string_view(choice.Text).starts_with(value)) continue;
        std::string rest = choice.Text.substr(value.size());
        candidates.push_back({std::move(choice), std::move(rest)});
      }
      return candidates;
    }
    const bool isGiven = std::any_of(given->begin(), given->end(),
                                     [&](const std::string& w) { return w.starts_with(param.Text); });
    if (param.Hidden || isGiven || !std::string_view(param.Text).starts_with(word)) continue;
    std::string rest = param.Text.substr(word.size());
    candidates.push_back({std::move(param), std::move(rest)});
  }
  return candidates;
}

}  // namespace

CommandCompleter::CommandCompleter(const Registry& registry, std::vector<std::string_view> ownWords)
    : registry_(registry), ownWords_(std::move(ownWords)) {}

void CommandCompleter::addParams(const vorn::Command& command, std::vector<CompletionWord>& words) const {
  for (const Param* p : AcceptedParams(command)) {
    CompletionPlace value{CompletionPlace::Kind::Value, {}, &command, p, LiveIdsRequestFor(registry_, *p)};
    words.push_back({std::string(p->Name) + "=", "", p == &kFormatParam, value});
  }
}

std::vector<CompletionWord> CommandCompleter::Words(const CompletionPlace& place, const LiveLookup& live) const {
  std::vector<CompletionWord> words;
  switch (place.At) {
    case CompletionPlace::Kind::LineStart:
      for (const auto& group : registry_.Groups()) {
        words.push_back({group + " ", "", false, {CompletionPlace::Kind::Group, registry_.Commands(group)}});
      }
      for (std::string_view word : ownWords_) words.push_back({std::string(word) + " "});
      break;
    case CompletionPlace::Kind::Group:
      for (const vorn::Command* command : place.Commands) {
        if (command->Name.empty()) {
          addParams(*command, words);
        } else {
          words.push_back({std::string(command->Name) + " ", "", false, {CompletionPlace::Kind::Command, {}, command}});
        }
      }
      break;
    case CompletionPlace::Kind::Command:
      addParams(*place.Command, words);
      break;
    case CompletionPlace::Kind::Value:
      if (place.Live && live) return live(*place.Live);
      for (const auto& choice : place.Param->Choices) {
        words.push_back({std::string(choice.Value) + " ", std::string(choice.Desc)});
      }
      break;
    case CompletionPlace::Kind::Nothing:
      break;
  }
  return words;
}

Completion CommandCompleter::Complete(std::string_view beforeCursor, const LiveLookup& live) const {
  auto offerAll = [&](const CompletionPlace& place, std::vector<Candidate>& out) {
    for (auto& word : Words(place, live)) {
      if (!word.Hidden) {
        std::string rest = word.Text;
        out.push_back({std::move(word), std::move(rest)});
      }
    }
  };

  std::string_view text = skipBlanks(beforeCursor);
  CompletionPlace place{CompletionPlace::Kind::LineStart};
  std::vector<Candidate> candidates;
  for (;;) {
    if (const Command* command = parameterWordsOf(place, text)) {
      candidates = parameterCandidates(*this, *command, text, live);
      break;
    }
    std::vector<Candidate> answers;
    bool complete = false;
    for (auto& word : Words(place, live)) {
      if (text.starts_with(word.Text)) {
        answers.push_back({std::move(word), ""});
        complete = true;
      } else if (!word.Hidden && std::string_view(word.Text).starts_with(text)) {
        std::string rest = word.Text.substr(text.size());
        answers.push_back({std::move(word), std::move(rest)});
      }
    }
    if (answers.size() == 1 && complete) {
      const CompletionWord& word = answers.front().Word;
      std::string_view following = skipBlanks(std::string_view(text).substr(word.Text.size()));
      if (!following.empty()) {
        place = word.Next;
        text = following;
        continue;
      }
      offerAll(word.Next, candidates);
    } else {
      candidates = std::move(answers);
    }
    break;
  }

  Completion result;
  if (candidates.empty()) return result;
  if (candidates.size() == 1) {
    result.Insert = candidates.front().Rest;
    return result;
  }
  result.Insert = commonBeginning(candidates);
  if (result.Insert.empty()) {
    bool noted = std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return !c.Word.Note.empty(); });
    for (const auto& c : candidates) {
      result.Listing.push_back(c.Word.Text);
      if (noted) result.Notes.push_back(c.Word.Note);
    }
  }
  return result;
}

}  // namespace vorn
