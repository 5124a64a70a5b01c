#pragma once
// The names of a family's commands, in the order of its table.
#include <string>
#include <vector>

#include "bridge/command.hpp"

namespace talvero::test_support {

inline std::vector<std::string> command_names(const bridge::CommandFamily& family) {
  std::vector<std::string> names;
  for (const bridge::CommandRow& row : family.commands) names.push_back(row.name);
  return names;
}

}  // namespace talvero::test_support
