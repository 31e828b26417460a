/*
 * Keeps deep copies of commands, so the views and spans inside them do not depend on the caller's
 * arguments. Texts, lists and records go into deques, whose elements do not move as more are
 * appended, so earlier copies stay valid. A handler with state sits in a process-wide map under
 * its copy's address, where runKept looks it up.
 */
#include "command_store.h"

#include <map>

namespace vorn::test {

namespace {

/// The handlers of the stores' commands that have one, by command.
std::map<const Command*, CommandStore::Run>& keptRuns() {
  static std::map<const Command*, CommandStore::Run> runs;
  return runs;
}

// at() throws for a command that was not stored with a handler, such as a copy at another address.
Status runKept(const Command& command, CmdContext& ctx) { return keptRuns().at(&command)(ctx); }

}  // namespace

CommandStore::~CommandStore() {
  // The map outlives the store, so entries left behind would keep lambdas whose captures may be
  // gone.
  for (const Command& command : commands_) keptRuns().erase(&command);
}

std::string_view CommandStore::text(std::string_view text) { return texts_.emplace_back(text); }

std::span<const Param> CommandStore::Params(std::span<const Param> params) {
  std::vector<Param>& kept = params_.emplace_back();
  for (const Param& p : params) {
    Param copy = p;
    copy.Name = text(p.Name);
    copy.Desc = text(p.Desc);
    if (p.Values) copy.Values = &sources_.emplace_back(ValueSource{text(p.Values->Group), text(p.Values->Name), text(p.Values->Label)});
    std::vector<Choice>& choices = choices_.emplace_back();
    for (const Choice& c : p.Choices) choices.push_back({text(c.Value), text(c.Desc)});
    copy.Choices = choices;
    kept.push_back(copy);
  }
  // Taken once the list is full, since growing it could move the records.
  return kept;
}

const Command& CommandStore::Add(const Command& command, Run run) {
  Command& kept = commands_.emplace_back(command);
  kept.Group = text(command.Group);
  kept.Name = text(command.Name);
  kept.Desc = text(command.Desc);
  kept.Params = Params(command.Params);
  if (run) {
    kept.Run = runKept;
    keptRuns()[&kept] = std::move(run);
  }
  return kept;
}

const Command& CommandStore::Plain(std::string_view group, std::string_view name,
                                   const std::vector<std::string>& params) {
  std::vector<Param> list;
  for (const std::string& p : params) list.push_back({p, false, ""});
  return Add({group, name, "desc", list, [](const Command&, CmdContext&) -> Status { return {}; }});
}

}  // namespace vorn::test
