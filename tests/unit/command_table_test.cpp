// The command table is constant data, so a text that repeats names it has elsewhere is written
// out as a literal; these hold each such literal to the names it repeats.
#include <gtest/gtest.h>

#include <string>

#include "commands/command.h"
#include "commands/resource.h"
#include "render/output.h"

namespace vorn {
namespace {

TEST(CommandTable, OutputParameterNamesEveryOutputFormat) {
  const Registry registry = BuildDefaultRegistry();
  const Command* set = registry.Get("set", "");
  ASSERT_NE(set, nullptr);
  const Param* output = nullptr;
  for (const Param& p : set->Params) {
    if (p.Name == "output") output = &p;
  }
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->Desc, "Output format: " + OutputFormatNames());
  ASSERT_EQ(output->Choices.size(), OutputFormats().size());
  for (size_t i = 0; i < output->Choices.size(); ++i) {
    EXPECT_EQ(output->Choices[i].Value, OutputFormats()[i].Name);
    EXPECT_EQ(output->Choices[i].Desc, OutputFormats()[i].Description);
  }
}

// A machine action posts to the machine's path followed by its own name, and its line names it.
TEST(CommandTable, MachineActionsNameThemselves) {
  const Registry registry = BuildDefaultRegistry();
  size_t actions = 0;
  for (const Command* command : registry.Commands("vm")) {
    if (!command->Row || command->Row->Shape != Shape::Action) continue;
    ++actions;
    const std::string name(command->Name);
    EXPECT_EQ(command->Row->Path, "/api/virtual-machines/{id}/" + name);
    EXPECT_EQ(command->Row->Success, "VM " + name + ": {id}");
  }
  EXPECT_EQ(actions, 6u);
}

}  // namespace
}  // namespace vorn
