// Reads what the loader needs of an ELF64 file on disk without loading it:
// whether it is a library or a program, and the bytes of the section that
// holds its compiled Windows resources.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vnx2::loader {

inline constexpr std::string_view kResourceSection = ".vnx2rsrc";

// Random access to the bytes of a file (or of a buffer, for tests).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly out.size() bytes at offset; false when they are not there.
    virtual bool read(uint64_t offset, std::span<uint8_t> out) const = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, std::span<uint8_t> out) const override;

private:
    std::span<const uint8_t> bytes_;
};

struct ElfImage {
    bool is_program = false;  // an executable (ET_EXEC, or PIE with an interpreter)
    bool has_resources = false;
    std::vector<uint8_t> resources;  // the resource section, when present
};

// Parses the ELF headers and copies the resource section. Returns
// ERROR_SUCCESS or ERROR_BAD_EXE_FORMAT for anything that is not a
// well-formed little-endian ELF64 object.
DWORD read_elf_image(const ByteSource& file, ElfImage& out);

// The same for a file on the host; ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED
// or ERROR_BAD_EXE_FORMAT on failure.
DWORD read_elf_file(const std::string& host_path, ElfImage& out);

}  // namespace vnx2::loader
