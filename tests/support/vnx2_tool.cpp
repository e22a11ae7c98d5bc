/*
 * Runs the tool through popen with stderr folded into stdout, collects its output and exit code,
 * and quotes words for that shell.
 */
#include "vnx2_tool.h"

#include "test_machine.h"

#include <sys/wait.h>

#include <cstdio>

namespace vnx2::test {

ToolRun run_vnx2(const std::string& arguments)
{
    std::string command = TestMachine::bin_dir() + "/vnx2 " + arguments + " 2>&1";
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    int status = ::pclose(pipe);
    // A tool ended by a signal has no exit code and reports -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string shell_quoted(const std::string& text)
{
    std::string out = "'";
    // The text it's becomes 'it'\''s'.
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace vnx2::test
