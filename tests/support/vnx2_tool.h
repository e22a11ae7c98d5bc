// Runs the built vnx2 tool as a person would from a shell.
#pragma once

#include <string>

namespace vnx2::test {

struct ToolRun {
    int exit_code = -1;
    std::string output;  // stdout and stderr
};

// `vnx2 ARGUMENTS` (already quoted for the shell), waited for.
ToolRun run_vnx2(const std::string& arguments);

// One shell word of `text`.
std::string shell_quoted(const std::string& text);

}  // namespace vnx2::test
