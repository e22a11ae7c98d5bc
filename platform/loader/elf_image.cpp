/*
 * Reads just enough of a 64-bit little-endian ELF file to tell whether it is a program and to copy
 * out its resource section. read_elf_file opens and checks the host file, then hands it as a
 * ByteSource to read_elf_image, which works the same on bytes in memory. From the header the path
 * leads to the section table, the section names and at last the wanted section. Offsets and sizes
 * come from the file itself, so they are checked against its size before use.
 */
#include "loader/elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vnx2::loader {
namespace {

// A resource section larger than this is taken as a damaged file.
constexpr uint64_t kMaxResourceSection = 256u << 20;
// Bounds the section loop, and keeps the table size computed in read_elf_image from overflowing.
constexpr uint32_t kMaxSections = 1u << 16;

// Borrows the descriptor without closing it, so the FileDescriptor that owns it must live longer.
class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, std::span<uint8_t> out) const override
    {
        // Written as a subtraction because offset + size could wrap around. An empty read exactly
        // at the end succeeds.
        if (offset > size_ || out.size() > size_ - offset)
            return false;
        size_t done = 0;
        while (done < out.size()) {
            // pread may deliver less than asked, so the loop goes on from what is done. A signal
            // only causes a retry, while 0 means the file became shorter than the size taken
            // earlier.
            ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Fills the record with raw file bytes, so T must be a plain structure. No byte swapping is done;
// read_elf_image accepts only little-endian files.
template <class T>
bool read_record(const ByteSource& file, uint64_t offset, T& out)
{
    return file.read(offset, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&out), sizeof(T)));
}

// Section header number `index`; the table's place was checked by the caller.
bool read_section(const ByteSource& file, const Elf64_Ehdr& header, uint64_t index, Elf64_Shdr& out)
{
    return read_record(file, header.e_shoff + index * header.e_shentsize, out);
}

bool has_interpreter(const ByteSource& file, const Elf64_Ehdr& header)
{
    // Entries larger than Elf64_Phdr are allowed, as the loop steps by e_phentsize; smaller ones
    // could not hold the record.
    if (header.e_phoff == 0 || header.e_phoff > file.size() || header.e_phentsize < sizeof(Elf64_Phdr))
        return false;
    for (uint32_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program{};
        if (!read_record(file, header.e_phoff + uint64_t{i} * header.e_phentsize, program))
            return false;
        if (program.p_type == PT_INTERP)
            return true;
    }
    return false;
}

}  // namespace

bool MemorySource::read(uint64_t offset, std::span<uint8_t> out) const
{
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset)
        return false;
    // An empty span may have a null data pointer, which memcpy must not be given.
    if (!out.empty())
        std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
}

DWORD read_elf_image(const ByteSource& file, ElfImage& out)
{
    out = ElfImage{};
    Elf64_Ehdr header{};
    if (!read_record(file, 0, header))
        return ERROR_BAD_EXE_FORMAT;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB)
        return ERROR_BAD_EXE_FORMAT;
    if (header.e_type != ET_DYN && header.e_type != ET_EXEC)
        return ERROR_BAD_EXE_FORMAT;
    // Position-independent programs are ET_DYN just like shared libraries; the interpreter entry
    // tells them apart.
    out.is_program = header.e_type == ET_EXEC || has_interpreter(file, header);

    if (header.e_shoff == 0)
        return ERROR_SUCCESS;  // no section table: a valid image without resources
    if (header.e_shentsize < sizeof(Elf64_Shdr))
        return ERROR_BAD_EXE_FORMAT;

    // Large section counts and string-table indexes live in section 0.
    Elf64_Shdr first{};
    if (!read_section(file, header, 0, first))
        return ERROR_BAD_EXE_FORMAT;
    // A count of 0 in the header means that the real one is in sh_size of section 0; SHN_XINDEX
    // sends the name table index to sh_link in the same way.
    uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    uint64_t names_index = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    if (count == 0 || count > kMaxSections || names_index >= count)
        return ERROR_BAD_EXE_FORMAT;
    // With at most 65536 entries of at most 65535 bytes the product cannot overflow. In a file of
    // 1000 bytes with the table at 900, two entries of 64 bytes need 128 where 100 are left, and
    // the file is refused.
    if (header.e_shoff > file.size() || count * header.e_shentsize > file.size() - header.e_shoff)
        return ERROR_BAD_EXE_FORMAT;

    Elf64_Shdr names{};
    if (!read_section(file, header, names_index, names) || names.sh_type != SHT_STRTAB)
        return ERROR_BAD_EXE_FORMAT;
    if (names.sh_offset > file.size() || names.sh_size > file.size() - names.sh_offset)
        return ERROR_BAD_EXE_FORMAT;

    // One byte longer than the name, so that the terminator is compared too and a longer name with
    // the same beginning does not match.
    std::vector<uint8_t> wanted(kResourceSection.size() + 1);
    for (uint64_t i = 1; i < count; ++i) {
        Elf64_Shdr section{};
        if (!read_section(file, header, i, section))
            return ERROR_BAD_EXE_FORMAT;
        // A name that starts too near the end of the table cannot be the wanted one; the section
        // is skipped, not treated as damage.
        if (section.sh_name >= names.sh_size || names.sh_size - section.sh_name < wanted.size())
            continue;
        if (!file.read(names.sh_offset + section.sh_name, wanted))
            return ERROR_BAD_EXE_FORMAT;
        if (std::memcmp(wanted.data(), kResourceSection.data(), kResourceSection.size()) != 0 ||
            wanted.back() != 0)
            continue;
        // Such a section occupies no bytes in the file, so there would be nothing to read.
        if (section.sh_type == SHT_NOBITS)
            return ERROR_BAD_EXE_FORMAT;
        // Checked before the resize, so that a damaged size cannot cause a huge allocation.
        if (section.sh_size > kMaxResourceSection || section.sh_offset > file.size() ||
            section.sh_size > file.size() - section.sh_offset)
            return ERROR_BAD_EXE_FORMAT;
        out.resources.resize(section.sh_size);
        if (!file.read(section.sh_offset, out.resources))
            return ERROR_BAD_EXE_FORMAT;
        // Set only once the bytes are complete. The first matching section ends the search.
        out.has_resources = true;
        return ERROR_SUCCESS;
    }
    return ERROR_SUCCESS;
}

DWORD read_elf_file(const std::string& host_path, ElfImage& out)
{
    out = ElfImage{};
    FileDescriptor fd(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return ERROR_FILE_NOT_FOUND;
    // Opening a directory for reading succeeds on the host, so it has to be caught here; it is
    // reported as access denied.
    if (!S_ISREG(info.st_mode))
        return S_ISDIR(info.st_mode) ? ERROR_ACCESS_DENIED : ERROR_BAD_EXE_FORMAT;
    FileSource source(fd.get(), static_cast<uint64_t>(info.st_size));
    return read_elf_image(source, out);
}

}  // namespace vnx2::loader
