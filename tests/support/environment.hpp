#pragma once
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// This process's environment with `extra` added or replacing entries, as "NAME=value" texts in
// name order, for a child's envp.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra);

}  // namespace testsupport
