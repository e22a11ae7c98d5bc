// Images a process maps are in use for every process of the machine: the
// loader reports them, the machine server refuses to delete or overwrite them.
#include "files/internal.h"
#include "files/host_paths.h"
#include "loader/image_use.h"

namespace vnx2::files {
namespace {

void report_image(const char* host_path, int in_use)
{
    if (!host_path)
        return;
    std::string root = drive_root();
    std::string canonical = canonical_host_path(host_path);
    // Only the machine's own files can be asked for by name.
    if (root.empty() || canonical.empty() || !host_path_within(canonical, root))
        return;
    protocol::FileImageUse::Args args;
    args.host = canonical;
    args.in_use = in_use != 0;
    machine::call<protocol::FileImageUse>(args);
}

[[maybe_unused]] const bool hook_installed = [] {
    vnx2_image_use_hook = &report_image;
    return true;
}();

}  // namespace
}  // namespace vnx2::files
