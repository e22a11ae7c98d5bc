// The loader on a real machine: paths through the machine's files, images
// in use for the file system, version information of files on its drive,
// and a DLL's thread ending itself with FreeLibraryAndExitThread.
#include <windows.h>

#include "loader_test_support.h"
#include "test_machine.h"

#include <gtest/gtest.h>

namespace {

using ldrtest::ModuleGuard;

// Runs the loader on a full TestMachine, so that loading, file deletion, version reading and
// threads work on the same drive. Each test copies the DLLs it needs onto the machine, loads or
// inspects them by Windows path, and checks the handles, the file names and the last error. The
// fixture also starts each test with an empty record of entry-point calls.
std::u16string module_file_name(HMODULE module)
{
    WCHAR buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH);
    return std::u16string(buffer, n);
}

class MachineLoading : public testing::Test {
protected:
    vnx2::test::TestMachine machine;
    ldrtest::EntryLogScope log;
};

TEST_F(MachineLoading, ModulesAreFoundOnTheDriveIgnoringCase)
{
    machine.copy_in(ldrtest::kDllA, u"C:\\Program Files\\VNX2\\LdrResA.dll");
    machine.copy_in(ldrtest::kDllNoRes, u"C:\\WINDOWS\\system32\\LDRNORES.DLL");
    ModuleGuard by_path(LoadLibraryW(u"c:\\program files\\vnx2\\LDRRESA.DLL"));
    ASSERT_TRUE(by_path);
    EXPECT_EQ(module_file_name(by_path.get()), u"C:\\Program Files\\VNX2\\LdrResA.dll") << "the case on disk";
    // Without a folder or extension the name gets .DLL and is searched for, here as far as the
    // system directory.
    ModuleGuard by_name(LoadLibraryW(u"ldrnores"));
    ASSERT_TRUE(by_name);
    EXPECT_EQ(module_file_name(by_name.get()), u"C:\\WINDOWS\\system32\\LDRNORES.DLL");
}

TEST_F(MachineLoading, ALoadedDllIsInUseUntilItsLastFree)
{
    machine.copy_in(ldrtest::kDllA, u"C:\\APP\\LDRRESA.DLL");
    HMODULE module = LoadLibraryW(u"C:\\APP\\LDRRESA.DLL");
    ASSERT_NE(module, nullptr);
    // The same handle comes back with a second reference, so two frees are needed before the file
    // can be deleted.
    ASSERT_EQ(LoadLibraryW(u"LDRRESA.DLL"), module);
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(u"C:\\APP\\LDRRESA.DLL"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    FreeLibrary(module);
    EXPECT_FALSE(DeleteFileW(u"C:\\APP\\LDRRESA.DLL")) << "one reference is left";
    FreeLibrary(module);
    EXPECT_TRUE(DeleteFileW(u"C:\\APP\\LDRRESA.DLL"));
}

TEST_F(MachineLoading, VersionInformationOfAFileThatIsNotLoaded)
{
    machine.copy_in(ldrtest::kDllB, u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\LDRRESB.DLL");
    const char16_t* file = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\ldrresb.dll";
    DWORD size = GetFileVersionInfoSizeW(file, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(file, 0, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&info), &length));
    // The two halves read as 2.0 and 1.7, which is file version 2.0.1.7.
    EXPECT_EQ(info->dwFileVersionMS, 0x00020000u);
    EXPECT_EQ(info->dwFileVersionLS, 0x00010007u);
    EXPECT_EQ(GetModuleHandleW(u"LDRRESB.DLL"), nullptr) << "reading the version does not load the file";
}

// Thread routine that gives up the module reference passed as its argument and ends with exit code
// 42.
DWORD WINAPI free_and_exit(LPVOID module)
{
    FreeLibraryAndExitThread(static_cast<HMODULE>(module), 42);
    return 0;  // not reached
}

TEST_F(MachineLoading, FreeLibraryAndExitThreadFreesThenEndsTheThread)
{
    machine.copy_in(ldrtest::kDllA, u"C:\\APP\\LDRRESA.DLL");
    HMODULE module = LoadLibraryW(u"C:\\APP\\LDRRESA.DLL");
    ASSERT_NE(module, nullptr);
    // The thread takes over the test's only reference, so the test must not free the module
    // itself.
    HANDLE thread = CreateThread(nullptr, 0, free_and_exit, module, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(thread);
    EXPECT_EQ(GetModuleHandleW(u"LDRRESA.DLL"), nullptr);
    ASSERT_FALSE(log.calls().empty());
    // The last recorded call is a detach, which shows that the module was really unloaded and not
    // just hidden by name.
    EXPECT_EQ(log.calls().back().reason, static_cast<DWORD>(DLL_PROCESS_DETACH));
}

}  // namespace
