/*
 * Stores sheets back to back in one temporary file and reads them back by number, in any order,
 * from an index of offsets and sizes. A successful open must come first; close forgets the sheets,
 * and the file goes with its handle.
 */
#include "collated_sheets.h"

namespace vnx2::langmon {

bool CollatedSheets::open()
{
    close();
    WCHAR folder[MAX_PATH] = {}, path[MAX_PATH] = {};
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, u"VLM", 0, path))
        return false;
    file_ = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // GetTempFileNameW has already created the file, so a failed open would leave it behind.
    if (file_ == INVALID_HANDLE_VALUE)
        DeleteFileW(path);
    return is_open();
}

void CollatedSheets::close()
{
    if (is_open())
        CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    index_.clear();
    end_ = 0;
}

bool CollatedSheets::add(const std::vector<uint8_t>& sheet)
{
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(end_);
    DWORD written = 0;
    if (!is_open() || !SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
        !WriteFile(file_, sheet.data(), static_cast<DWORD>(sheet.size()), &written, nullptr) ||
        written != sheet.size())
        return false;
    // Reached only after a full write, so the next add overwrites a failed one. Sheets of 100 and
    // 50 bytes give (0, 100) and (100, 50).
    index_.emplace_back(end_, static_cast<uint32_t>(sheet.size()));
    end_ += sheet.size();
    return true;
}

bool CollatedSheets::read(size_t sheet, std::vector<uint8_t>& out)
{
    if (!is_open() || sheet >= index_.size())
        return false;
    auto [offset, size] = index_[sheet];
    out.resize(size);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD got = 0;
    return SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) && ReadFile(file_, out.data(), size, &got, nullptr) &&
           got == size;
}

}  // namespace vnx2::langmon
