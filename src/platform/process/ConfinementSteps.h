#pragma once

// The two last steps of confineSelf, each in a file of its own, and the
// filter forbidNewCode stacks on them.

#include <optional>
#include <string>
#include <vector>

namespace pw::process::detail {

// Landlock, as far as the kernel's version has it: reads below `readable`
// only, no TCP, no signals or abstract sockets out of the process. The
// version applied, 0 where the kernel has no Landlock; nullopt, with why,
// when it has it and applying it failed.
std::optional<int> restrictWithLandlock(const std::vector<std::string>& readable, std::string& why);

// The system-call allowlist (SyscallFilter.cpp), on every thread of the
// process. `opens`: whether files may still be opened read-only (Landlock
// holds where); `memfds`: whether it may make memfds.
bool installSyscallFilter(bool opens, bool memfds, std::string& why);

// The second filter, stacked on the first once the process's code is
// loaded: no map or change of protection makes memory executable.
bool installNoNewCodeFilter(std::string& why);

} // namespace pw::process::detail
