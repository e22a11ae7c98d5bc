// vnx2 put HOST-FILE C:\PATH: copies a file of the host onto the machine.
#include "commands.h"

#include "common/utf.h"
#include "files/paths.h"
#include "machine/client/connection.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace vnx2::tool {

// Resolves the machine path to a path on the host and lets std::filesystem copy there, replacing a
// file that already exists.
int put_command(const Args& all)
{
    Args args = all;
    if (!join_machine(args, "put"))
        return 1;
    if (args.size() != 2)
        return fail("put: usage: vnx2 put HOST-FILE C:\\PATH");
    files::ResolvedPath target;
    DWORD error = files::resolve_path(from_utf8(args[1]), target);
    if (error != ERROR_SUCCESS)
        return fail(args[1] + ": not a path on the machine (error " + std::to_string(error) + ")");
    std::error_code ec;
    // A directory as target keeps the source's own file name: a.txt put into a directory with the
    // host path /m/docs becomes /m/docs/a.txt.
    if (target.is_directory)
        target.host += "/" + fs::path(args[0]).filename().string();
    fs::copy_file(args[0], target.host, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return fail(args[0] + ": " + ec.message());
    return 0;
}

}  // namespace vnx2::tool
