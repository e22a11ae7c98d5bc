// Reading the resource section of ELF files on disk, and refusing damaged
// headers without reading out of bounds.
#include "loader/elf_image.h"
#include "loader_test_support.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using vnx2::loader::ElfImage;
using vnx2::loader::MemorySource;
using vnx2::loader::read_elf_file;
using vnx2::loader::read_elf_image;

// Feeds ELF images to the loader's reader and compares the error code and the resources it
// reports. One table names files on the host and goes through read_elf_file. The other loads a
// good DLL into memory, finds its headers, lets each case damage some bytes, and passes the result
// to read_elf_image. The headers must be located before the damage is done, since the damage
// functions use the recorded offsets.
struct FileCase {
    const char* behaviour;
    std::string path;
    // When this is an error, the two flags below are not checked.
    DWORD result;
    bool program;
    bool resources;
};

class ElfFile : public testing::TestWithParam<FileCase> {};

TEST_P(ElfFile, IsReadAsExpected)
{
    const auto& c = GetParam();
    ElfImage image;
    ASSERT_EQ(read_elf_file(c.path, image), c.result);
    if (c.result != ERROR_SUCCESS)
        return;
    EXPECT_EQ(image.is_program, c.program);
    EXPECT_EQ(image.has_resources, c.resources);
    if (c.resources) {
        // The section is the .res image: it starts with the empty 32-byte record.
        ASSERT_GE(image.resources.size(), 32u);
        // Bytes 4 to 7 of a .res record hold its header size in little-endian order, so 0x20 is
        // the 32 bytes of the empty record.
        EXPECT_EQ(image.resources[4], 0x20);
    }
}

// The three failing files give three different errors, so a missing file, a wrong format and a
// folder can be told apart.
INSTANTIATE_TEST_SUITE_P(
    ResourceSection, ElfFile,
    testing::Values(FileCase{"a DLL built with RC carries its resources", ldrtest::kDllA, ERROR_SUCCESS, false, true},
                    FileCase{"a DLL built without RC has none", ldrtest::kDllNoRes, ERROR_SUCCESS, false, false},
                    FileCase{"a program built with RC carries its resources", ldrtest::kExe, ERROR_SUCCESS, true,
                             true},
                    FileCase{"a missing file is not found", LDRTEST_RES_A ".missing", ERROR_FILE_NOT_FOUND,
                             false, false},
                    FileCase{"a .res file is not an image", LDRTEST_RES_A, ERROR_BAD_EXE_FORMAT, false, false},
                    FileCase{"a folder cannot be read as an image", "/tmp", ERROR_ACCESS_DENIED, false, false}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

// LDRRESA.DLL in memory, with the places of its headers.
struct Layout {
    std::vector<uint8_t> bytes;
    // A copy taken before any damage; poke changes only the bytes, so cases can still read the
    // original values here.
    Elf64_Ehdr header;
    size_t resource_header;  // offset of the resource section's header
};

// Walks the section table of the undamaged DLL and compares each name with the resource section's.
// Offsets are used as they stand in the file, so this must not run on damaged bytes.
Layout dll_layout()
{
    Layout l;
    std::string file = ldrtest::read_host_file(ldrtest::kDllA);
    l.bytes.assign(file.begin(), file.end());
    std::memcpy(&l.header, l.bytes.data(), sizeof(l.header));
    Elf64_Shdr names;
    // e_shstrndx is the index of the section that holds the names; each sh_name is an offset into
    // that section's data.
    std::memcpy(&names, l.bytes.data() + l.header.e_shoff + l.header.e_shstrndx * sizeof(Elf64_Shdr), sizeof(names));
    for (size_t i = 0; i < l.header.e_shnum; ++i) {
        Elf64_Shdr s;
        size_t at = l.header.e_shoff + i * sizeof(Elf64_Shdr);
        std::memcpy(&s, l.bytes.data() + at, sizeof(s));
        if (std::strcmp(reinterpret_cast<const char*>(l.bytes.data() + names.sh_offset + s.sh_name), ".vnx2rsrc") == 0)
            l.resource_header = at;
    }
    return l;
}

// Give T explicitly, as the ELF type of the field, because it sets how many bytes are written.
// With poke<Elf64_Half> the value 0xFEFF takes two bytes; deduced as int it would take four and
// also overwrite e_shstrndx after e_shnum. The whole value must fit inside the bytes.
template <class T>
void poke(Layout& l, size_t at, T value)
{
    std::memcpy(l.bytes.data() + at, &value, sizeof(value));
}

struct DamageCase {
    const char* behaviour;
    // May overwrite bytes or change the length of the file.
    std::function<void(Layout&)> damage;
    DWORD result;
    bool resources;
};

class DamagedElf : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedElf, IsRefusedOrReadWithinBounds)
{
    Layout l = dll_layout();
    ASSERT_NE(l.resource_header, 0u);
    GetParam().damage(l);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[l.bytes.size() + 1]);
    std::copy(l.bytes.begin(), l.bytes.end(), exact.get());
    ElfImage image;
    // The source gets the length after the damage, so the shortened case really offers 40 bytes.
    EXPECT_EQ(read_elf_image(MemorySource({exact.get(), l.bytes.size()}), image), GetParam().result);
    // Also checked after a refusal: a failed read must not leave has_resources set.
    EXPECT_EQ(image.has_resources, GetParam().resources);
}

// Added to resource_header to reach a field of that section's header. sh_name is at offset 0, so
// the name case pokes resource_header itself.
constexpr size_t kShOffset = offsetof(Elf64_Shdr, sh_offset);
constexpr size_t kShSize = offsetof(Elf64_Shdr, sh_size);

// The values sit at the edges of the checks. A table at size - 8 leaves 8 bytes for a 64-byte
// section header. An offset of 2^64 - 17 wraps to a small number once the table's size is added,
// so a plain sum would pass. 0xFEFF sections need about 4 MB. An index equal to e_shnum is one
// past the last section. The final two cases are still valid images, only without resources.
INSTANTIATE_TEST_SUITE_P(
    ElfHeaders, DamagedElf,
    testing::Values(
        DamageCase{"an undamaged file is read", [](Layout&) {}, ERROR_SUCCESS, true},
        DamageCase{"a file shorter than the ELF header is refused", [](Layout& l) { l.bytes.resize(40); },
                   ERROR_BAD_EXE_FORMAT, false},
        DamageCase{"a 32-bit ELF is refused", [](Layout& l) { l.bytes[EI_CLASS] = ELFCLASS32; },
                   ERROR_BAD_EXE_FORMAT, false},
        DamageCase{"a big-endian ELF is refused", [](Layout& l) { l.bytes[EI_DATA] = ELFDATA2MSB; },
                   ERROR_BAD_EXE_FORMAT, false},
        DamageCase{"an object file is refused", [](Layout& l) { poke<Elf64_Half>(l, offsetof(Elf64_Ehdr, e_type), ET_REL); },
                   ERROR_BAD_EXE_FORMAT, false},
        DamageCase{"a section table past the end is refused",
                   [](Layout& l) { poke<Elf64_Off>(l, offsetof(Elf64_Ehdr, e_shoff), l.bytes.size() - 8); },
                   ERROR_BAD_EXE_FORMAT, false},
        DamageCase{"a section table offset near 2^64 is refused",
                   [](Layout& l) { poke<Elf64_Off>(l, offsetof(Elf64_Ehdr, e_shoff), ~Elf64_Off{0} - 16); },
                   ERROR_BAD_EXE_FORMAT, false},
        DamageCase{"more sections than the file holds is refused",
                   [](Layout& l) { poke<Elf64_Half>(l, offsetof(Elf64_Ehdr, e_shnum), 0xFEFF); },
                   ERROR_BAD_EXE_FORMAT, false},
        DamageCase{"a section name table index out of range is refused",
                   [](Layout& l) { poke<Elf64_Half>(l, offsetof(Elf64_Ehdr, e_shstrndx), l.header.e_shnum); },
                   ERROR_BAD_EXE_FORMAT, false},
        DamageCase{"a resource section past the end is refused",
                   [](Layout& l) { poke<Elf64_Off>(l, l.resource_header + kShOffset, l.bytes.size()); },
                   ERROR_BAD_EXE_FORMAT, false},
        DamageCase{"a resource section size near 2^64 is refused",
                   [](Layout& l) { poke<Elf64_Xword>(l, l.resource_header + kShSize, ~Elf64_Xword{0}); },
                   ERROR_BAD_EXE_FORMAT, false},
        DamageCase{"a section name out of the name table is skipped",
                   [](Layout& l) { poke<Elf64_Word>(l, l.resource_header, 0x7FFFFFFF); }, ERROR_SUCCESS, false},
        DamageCase{"no section table is an image without resources",
                   [](Layout& l) { poke<Elf64_Off>(l, offsetof(Elf64_Ehdr, e_shoff), 0); }, ERROR_SUCCESS, false}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

}  // namespace
