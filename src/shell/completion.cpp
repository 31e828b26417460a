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

/// Whether a value typed after "key=" is still open to completion: a blank ends it, and a
/// quoted or escaped value is left as typed.
bool openValue(std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    if (SpaceAt(value.substr(i)) > 0 || value[i] == '"' || value[i] == '\'' || value[i] == '\\') return false;
  }
  return true;
}

/// The word the text ends with: what follows its last blank ("" after a trailing blank).
std::string_view lastWord(std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = SpaceAt(text.substr(i));
    i += n > 0 ? n : 1;
    if (n > 0) start = i;
  }
  return text.substr(start);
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
      std::string_view rest = text.substr(word.Text.size());
      if (word.Text.ends_with('=')) {
        // The value stands right behind the "=". Once a blank has ended it, only the value of
        // a further parameter of the same command is completed.
        if (!openValue(rest)) {
          std::string_view last = lastWord(rest);
          if (last.find('=') == std::string_view::npos) break;
          text = last;
          continue;
        }
        if (rest.empty()) {
          offerAll(word.Next, candidates);
          break;
        }
        place = word.Next;
        text = rest;
        continue;
      }
      std::string_view following = skipBlanks(rest);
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
