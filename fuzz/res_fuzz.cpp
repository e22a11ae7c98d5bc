// Compiled resources as the loader reads them from a binary: the .res
// directory, and a version tree found in it.
#include "loader/resources.h"
#include "loader/version_info.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto directory = vnx2::loader::parse_res(data, size);
    std::span<const uint8_t> bytes(data, size);
    // The same bytes as a version resource, whatever the directory said.
    auto block = vnx2::loader::make_version_block(bytes);
    if (!block.empty()) {
        // As VerQueryValue sees a whole block: the tree, its ANSI room after it.
        std::span<const uint8_t> tree(block.data(), static_cast<size_t>(block[0] | (block[1] << 8)));
        for (const char16_t* path : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\041904B0\\FileVersion"})
            if (auto node = vnx2::loader::find_version_node(tree, path))
                vnx2::loader::ansi_room(tree, *node);
    }
    (void)directory;
    return 0;
}
