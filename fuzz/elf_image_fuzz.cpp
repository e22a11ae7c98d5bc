// Any file of the machine as GetFileVersionInfoW and LoadLibraryW read it:
// its ELF headers, then the resources it carries.
#include "loader/elf_image.h"
#include "loader/resources.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vnx2::loader::MemorySource source({data, size});
    vnx2::loader::ElfImage image;
    if (vnx2::loader::read_elf_image(source, image) == 0 && image.has_resources)
        vnx2::loader::parse_res(image.resources.data(), image.resources.size());
    return 0;
}
