// A machine for each test of the files module, with small helpers to make
// and read files on its drive from the host side.
#pragma once

#include "test_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vnx2::files::testing {

class FilesTest : public ::testing::Test {
protected:
    explicit FilesTest(test::MachineOptions options = {}) : machine_(options) {}

    // Writes a file of the drive from the host (folders made as needed).
    void put(std::u16string_view windows_path, const std::string& content = "data") const
    {
        std::filesystem::path host = machine_.host_path(windows_path);
        std::filesystem::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << content;
    }

    void put_folder(std::u16string_view windows_path) const
    {
        std::filesystem::create_directories(machine_.host_path(windows_path));
    }

    std::string content(std::u16string_view windows_path) const
    {
        std::ifstream in(machine_.host_path(windows_path), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    bool host_exists(std::u16string_view windows_path) const
    {
        return std::filesystem::exists(machine_.host_path(windows_path));
    }

    // CreateFileW with the usual defaults; the test closes what it opens.
    static HANDLE open(const char16_t* path, DWORD access = GENERIC_READ, DWORD share = FILE_SHARE_READ,
                       DWORD disposition = OPEN_EXISTING, DWORD flags = 0)
    {
        return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    }

    // The last error of a call that failed as expected.
    static DWORD error_of(BOOL ok) { return ok ? ERROR_SUCCESS : GetLastError(); }
    static DWORD error_of(HANDLE handle)
    {
        if (handle == INVALID_HANDLE_VALUE)
            return GetLastError();
        CloseHandle(handle);
        return ERROR_SUCCESS;
    }

    // A FILETIME as one count of 100 ns.
    static int64_t ticks(const FILETIME& t)
    {
        return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    }

    // Host times map to machine times afresh at each call: the same instant
    // reads alike to well within a millisecond.
    static bool same_time(const FILETIME& a, const FILETIME& b) { return std::llabs(ticks(a) - ticks(b)) < 10000; }

    test::TestMachine machine_;
};

}  // namespace vnx2::files::testing
