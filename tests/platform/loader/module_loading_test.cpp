// LoadLibraryW and its relatives on test DLLs copied onto a temporary
// drive: reference counts and entry-point calls, handles and names, the
// search order and the errors Windows reports.
#include <windows.h>

#include "loader/image_use.h"
#include "loader/loader.h"
#include "loader_test_support.h"

#include <gtest/gtest.h>

namespace {

using ldrtest::EntryCall;
using ldrtest::ModuleGuard;

// Exercises loading, lookup and unloading of modules through the Win32 calls. The fixture maps a
// temporary folder as drive C:, fills C:\APP with the test files and clears the record of
// entry-point calls; the DLLs then report each attach and detach to that record. Tests compare
// handles with the record to follow the reference counts. Argument and name rules run from tables
// whose fixtures derive from the same base. The last group adds copies in other folders to see
// which one a search picks.
std::u16string module_file_name(HMODULE module)
{
    WCHAR buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH);
    return std::u16string(buffer, n);
}

class ModuleLoading : public testing::Test {
protected:
    // The drive member has already installed itself as the loader's path resolver when this runs.
    // The table-driven fixtures rely on these names too, so removing a file here changes their
    // results.
    void SetUp() override
    {
        drive.copy_in(ldrtest::kDllA, u"C:\\APP\\LDRRESA.DLL");
        drive.copy_in(ldrtest::kDllB, u"C:\\APP\\LDRRESB.DLL");
        drive.copy_in(ldrtest::kDllNoRes, u"C:\\APP\\LDRNORES.DLL");
        drive.copy_in(ldrtest::kExe, u"C:\\APP\\LDRTESTX.EXE");
        drive.write_file(u"C:\\APP\\README.TXT", "not a module\n");
    }

    // Guards inside a test body free their modules before this member goes, while the paths still
    // resolve and the folder still exists.
    ldrtest::HostDrive drive;
    ldrtest::EntryLogScope log;
};

TEST_F(ModuleLoading, FirstLoadAttachesAndLastFreeDetaches)
{
    HMODULE first = LoadLibraryW(u"C:\\APP\\LDRRESA.DLL");
    ASSERT_NE(first, nullptr);
    // Another spelling of the same path must give the same module, and the record below shows no
    // second attach.
    HMODULE second = LoadLibraryW(u"c:\\app\\ldrresa.dll");
    EXPECT_EQ(second, first);
    EXPECT_EQ(log.calls(), (std::vector<EntryCall>{{"LDRRESA", "DllEntryPoint", first, DLL_PROCESS_ATTACH, false}}));

    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(log.calls().size(), 1u) << "a reference is left";
    EXPECT_EQ(GetModuleHandleW(u"LDRRESA"), first);

    EXPECT_TRUE(FreeLibrary(first));
    // The false at the end says lpReserved was null, the sign of an unload by FreeLibrary rather
    // than by program exit.
    EXPECT_EQ(log.calls().back(), (EntryCall{"LDRRESA", "DllEntryPoint", first, DLL_PROCESS_DETACH, false}));
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(u"LDRRESA"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

struct EntryCase {
    const char* behaviour;
    const char16_t* path;
    // The name the DLL reports for itself, without an extension.
    const char* dll;
    const char* entry;
};

// ModuleLoading already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class EntryPointName : public ModuleLoading, public testing::WithParamInterface<EntryCase> {};

TEST_P(EntryPointName, IsTheFirstOfDllEntryPointDllMainDllInitialize)
{
    ModuleGuard module(LoadLibraryW(GetParam().path));
    ASSERT_TRUE(module);
    // Compares the whole record, so a DLL that had a second entry point called as well would fail
    // here.
    EXPECT_EQ(log.calls(),
              (std::vector<EntryCall>{{GetParam().dll, GetParam().entry, module.get(), DLL_PROCESS_ATTACH, false}}));
}

INSTANTIATE_TEST_SUITE_P(
    DllEntryPoints, EntryPointName,
    testing::Values(EntryCase{"DllEntryPoint wins over DllMain", u"C:\\APP\\LDRRESA.DLL", "LDRRESA", "DllEntryPoint"},
                    EntryCase{"DllMain wins over DllInitialize", u"C:\\APP\\LDRRESB.DLL", "LDRRESB", "DllMain"},
                    EntryCase{"DllInitialize is the last choice", u"C:\\APP\\LDRNORES.DLL", "LDRNORES",
                              "DllInitialize"}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

TEST_F(ModuleLoading, AnAttachReturningFalseFailsTheLoadAfterADetach)
{
    // Must match the name the DLL reports exactly, without .DLL, because the recorder compares the
    // strings as they are.
    log.fail_attach_of("LDRRESB");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"C:\\APP\\LDRRESB.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    auto calls = log.calls();
    // The refused attach is followed by a detach before LoadLibraryW returns, so two calls are
    // expected and not one.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].reason, static_cast<DWORD>(DLL_PROCESS_ATTACH));
    EXPECT_EQ(calls[1].reason, static_cast<DWORD>(DLL_PROCESS_DETACH));
    EXPECT_EQ(GetModuleHandleW(u"LDRRESB.DLL"), nullptr) << "the DLL is unloaded";

    log.fail_attach_of("");
    ModuleGuard again(LoadLibraryW(u"C:\\APP\\LDRRESB.DLL"));
    EXPECT_TRUE(again) << "a later load attaches afresh";
    // Two calls from the failed load and one new attach.
    EXPECT_EQ(log.calls().size(), 3u);
}

TEST_F(ModuleLoading, DontResolveDllReferencesCallsNoEntryPoint)
{
    // The exports can be looked up with this flag, but neither the load nor the free reaches the
    // entry point.
    HMODULE module = LoadLibraryExW(u"C:\\APP\\LDRRESA.DLL", nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "LdrTestValue"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(log.calls().empty());
}

// Three loads record calls 0 to 2, and the detaches follow as calls 3 to 5, last loaded first.
// Their lpReserved is non-null, which is how a DLL tells the end of the process from a
// FreeLibrary.
TEST_F(ModuleLoading, DetachAllModulesDetachesInReverseLoadOrderAsAtExit)
{
    ModuleGuard a(LoadLibraryW(u"C:\\APP\\LDRRESA.DLL"));
    ModuleGuard b(LoadLibraryW(u"C:\\APP\\LDRRESB.DLL"));
    ModuleGuard c(LoadLibraryW(u"C:\\APP\\LDRNORES.DLL"));
    ASSERT_TRUE(a && b && c);
    vnx2::loader::detach_all_modules();
    auto calls = log.calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(std::vector<EntryCall>(calls.begin() + 3, calls.end()),
              (std::vector<EntryCall>{{"LDRNORES", "DllInitialize", c.get(), DLL_PROCESS_DETACH, true},
                                      {"LDRRESB", "DllMain", b.get(), DLL_PROCESS_DETACH, true},
                                      {"LDRRESA", "DllEntryPoint", a.get(), DLL_PROCESS_DETACH, true}}));
    vnx2::loader::detach_all_modules();
    EXPECT_EQ(log.calls().size(), 6u) << "a DLL is detached once";
}

TEST_F(ModuleLoading, ADetachedModuleIsNotDetachedAgainByItsLastFree)
{
    HMODULE module = LoadLibraryW(u"C:\\APP\\LDRRESA.DLL");
    ASSERT_NE(module, nullptr);
    vnx2::loader::detach_all_modules();
    EXPECT_TRUE(FreeLibrary(module));
    // One attach and the detach from detach_all_modules; the free that followed added nothing.
    EXPECT_EQ(log.calls().size(), 2u);
}

struct LoadErrorCase {
    const char* behaviour;
    const char16_t* name;
    // Reserved in LoadLibraryExW, so a value other than null must be refused.
    HANDLE file;
    DWORD flags;
    DWORD error;
};

class LoadLibraryError : public ModuleLoading, public testing::WithParamInterface<LoadErrorCase> {};

TEST_P(LoadLibraryError, FailsWithTheDocumentedError)
{
    // Clears the last error, so that a code left by an earlier call cannot pass for the expected
    // one.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExW(GetParam().name, GetParam().file, GetParam().flags), nullptr);
    EXPECT_EQ(GetLastError(), GetParam().error);
}

// The bad handle and the bad flag are paired with a DLL that exists, so only the argument can
// cause the failure. A folder gives the same error as an absent file because the drive's find_file
// reports files only.
INSTANTIATE_TEST_SUITE_P(
    LoadLibraryErrors, LoadLibraryError,
    testing::Values(
        LoadErrorCase{"a missing module is not found", u"NOSUCH.DLL", nullptr, 0, ERROR_MOD_NOT_FOUND},
        LoadErrorCase{"a missing full path is not found", u"C:\\APP\\NOSUCH.DLL", nullptr, 0, ERROR_MOD_NOT_FOUND},
        LoadErrorCase{"a file that is not an image is a bad format", u"C:\\APP\\README.TXT", nullptr, 0,
                      ERROR_BAD_EXE_FORMAT},
        LoadErrorCase{"a folder is not a module", u"C:\\APP", nullptr, 0, ERROR_MOD_NOT_FOUND},
        LoadErrorCase{"NULL is an invalid parameter", nullptr, nullptr, 0, ERROR_INVALID_PARAMETER},
        LoadErrorCase{"an empty name is an invalid parameter", u"", nullptr, 0, ERROR_INVALID_PARAMETER},
        LoadErrorCase{"a file handle is an invalid parameter", u"C:\\APP\\LDRRESA.DLL", reinterpret_cast<HANDLE>(4),
                      0, ERROR_INVALID_PARAMETER},
        LoadErrorCase{"an unknown flag is an invalid parameter", u"C:\\APP\\LDRRESA.DLL", nullptr, 0x80000000u,
                      ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

TEST_F(ModuleLoading, ADataFileHasResourcesButNoCodeOrName)
{
    HMODULE module = LoadLibraryExW(u"C:\\APP\\LDRRESA.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(log.calls().empty()) << "no entry point";
    // String resources are stored in blocks of 16, and block 1 holds the strings 0 to 15.
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), RT_STRING), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "LdrTestValue"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetModuleHandleW(u"LDRRESA.DLL"), nullptr) << "GetModuleHandle does not see data files";
    WCHAR name[MAX_PATH];
    // A data file has no module name either, unlike the program loaded as a library in the next
    // test.
    EXPECT_EQ(GetModuleFileNameW(module, name, MAX_PATH), 0u);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleLoading, AProgramLoadedAsALibraryHasResourcesButNoCode)
{
    ModuleGuard module(LoadLibraryW(u"C:\\APP\\LDRTESTX.EXE"));
    ASSERT_TRUE(module);
    EXPECT_NE(FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_STRING), nullptr);
    // The program's own entry function must not be reachable, although the image was loaded
    // without the data file flag.
    EXPECT_EQ(GetProcAddress(module.get(), "wWinMain"), nullptr);
    EXPECT_EQ(module_file_name(module.get()), u"C:\\APP\\LDRTESTX.EXE");
}

TEST_F(ModuleLoading, ImagesInUseAreReportedToTheFilesModule)
{
    // Static because the hook is a plain function pointer: the lambda cannot capture, so it can
    // reach only static data. Clearing it keeps a repeated run from seeing old reports.
    static std::vector<std::pair<std::string, int>> reports;
    reports.clear();
    // The hook is shared by the whole process, so the previous one is kept and put back below.
    auto files_hook = vnx2_image_use_hook;
    vnx2_image_use_hook = [](const char* path, int in_use) { reports.emplace_back(path, in_use); };
    HMODULE module = LoadLibraryW(u"C:\\APP\\LDRNORES.DLL");
    ASSERT_NE(module, nullptr);
    auto in_use = vnx2::loader::images_in_use();
    // Resolves symbolic links in the temporary path, so that it equals the form in which the
    // loader reports images.
    std::string host = std::filesystem::canonical(drive.host_of(u"C:\\APP\\LDRNORES.DLL"));
    EXPECT_NE(std::find(in_use.begin(), in_use.end(), host), in_use.end());
    // Free while the test's hook is still installed, or the closing report with 0 would go to the
    // previous hook.
    FreeLibrary(module);
    vnx2_image_use_hook = files_hook;
    // The program may be reported too, when this is the first use of the loader.
    std::erase_if(reports, [&](const auto& r) { return r.first != host; });
    EXPECT_EQ(reports, (std::vector<std::pair<std::string, int>>{{host, 1}, {host, 0}}));
}

struct HandleCase {
    const char* behaviour;
    const char16_t* name;
    // When false, the lookup must also set ERROR_MOD_NOT_FOUND.
    bool found;
};

class ModuleHandleByName : public ModuleLoading, public testing::WithParamInterface<HandleCase> {};

TEST_P(ModuleHandleByName, MatchesLoadedModulesAsWindowsDoes)
{
    ModuleGuard module(LoadLibraryW(u"C:\\APP\\LDRRESA.DLL"));
    ASSERT_TRUE(module);
    SetLastError(0);
    HMODULE found = GetModuleHandleW(GetParam().name);
    if (GetParam().found) {
        EXPECT_EQ(found, module.get());
    } else {
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    }
}

// A bare name is matched by file name, a full path by its folder as well. "ldrresa" becomes
// LDRRESA.DLL and matches; the dot in "LDRRESA." stops the extension from being added, so it does
// not.
INSTANTIATE_TEST_SUITE_P(
    GetModuleHandleNames, ModuleHandleByName,
    testing::Values(HandleCase{"the file name", u"LDRRESA.DLL", true},
                    HandleCase{"the name without extension gets DLL", u"ldrresa", true},
                    HandleCase{"the name in another case", u"LdrResA.dll", true},
                    HandleCase{"the full path", u"C:\\APP\\LDRRESA.DLL", true},
                    HandleCase{"the full path in another case", u"c:\\app\\ldrresa.DLL", true},
                    HandleCase{"a trailing dot means no extension", u"LDRRESA.", false},
                    HandleCase{"another folder is another module", u"C:\\WINDOWS\\LDRRESA.DLL", false},
                    HandleCase{"a module not loaded is not found", u"LDRNOVER", false}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

TEST_F(ModuleLoading, TheProgramIsModuleNullAndAlwaysLoaded)
{
    HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    // Reports success but unloads nothing, as the next line shows.
    EXPECT_TRUE(FreeLibrary(program));
    EXPECT_EQ(GetModuleHandleW(nullptr), program);
    // The test DLLs find their recorder by this same lookup, so the program must keep exporting
    // that function.
    EXPECT_NE(GetProcAddress(nullptr, "ldrtest_record_entry"), nullptr) << "GetProcAddress(NULL) is the program";
    // Outside the machine the program reports its host path, with backslashes.
    std::u16string name = module_file_name(nullptr);
    // Takes what follows the last backslash, so this depends on the test program being called
    // loader_tests.
    EXPECT_EQ(name.substr(name.rfind(u'\\') + 1), u"loader_tests");
}

TEST_F(ModuleLoading, SystemDllNamesAreThePlatformLibrary)
{
    HMODULE kernel = GetModuleHandleW(u"kernel32");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(LoadLibraryW(u"KERNEL32.DLL"), kernel);
    // The export must be the very function this program is linked with, not a second copy.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel, "GetLastError")),
              reinterpret_cast<void*>(&GetLastError));
    EXPECT_EQ(module_file_name(kernel), u"C:\\WINDOWS\\system32\\KERNEL32.DLL");
    // Balances the LoadLibraryW above; the handle must still be found afterwards.
    EXPECT_TRUE(FreeLibrary(kernel));
    EXPECT_EQ(GetModuleHandleW(u"KERNEL32.DLL"), kernel) << "never unloaded";
}

struct ProcCase {
    const char* behaviour;
    // Can be an ordinal packed into the pointer by MAKEINTRESOURCEA, in which case it does not
    // point to text.
    LPCSTR name;
    bool found;
};

class ProcAddress : public ModuleLoading, public testing::WithParamInterface<ProcCase> {};

TEST_P(ProcAddress, FindsOnlyTheModulesOwnExports)
{
    ModuleGuard module(LoadLibraryW(u"C:\\APP\\LDRRESA.DLL"));
    ASSERT_TRUE(module);
    SetLastError(0);
    FARPROC proc = GetProcAddress(module.get(), GetParam().name);
    EXPECT_EQ(proc != nullptr, GetParam().found);
    if (!GetParam().found) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
}

// On ELF, dlsym on a library's handle also searches the libraries it depends on. The GetLastError
// case checks that such a name is not taken for an export of the DLL.
INSTANTIATE_TEST_SUITE_P(
    GetProcAddressNames, ProcAddress,
    testing::Values(ProcCase{"an exported function", "LdrTestValue", true},
                    ProcCase{"the entry point is exported", "DllEntryPoint", true},
                    ProcCase{"names are case sensitive", "ldrtestvalue", false},
                    ProcCase{"a function left out of the exports", "LdrTestHidden", false},
                    ProcCase{"a function the DLL imports", "GetLastError", false},
                    ProcCase{"a missing name", "NoSuchExport", false},
                    ProcCase{"an ordinal", MAKEINTRESOURCEA(1), false}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

TEST_F(ModuleLoading, GetProcAddressCallsIntoTheRightModule)
{
    ModuleGuard a(LoadLibraryW(u"C:\\APP\\LDRRESA.DLL"));
    ModuleGuard b(LoadLibraryW(u"C:\\APP\\LDRRESB.DLL"));
    using ValueProc = int(WINAPI*)();
    // Both DLLs export LdrTestValue; the results 1 and 2 show that each handle leads to its own
    // function and neither hides the other.
    EXPECT_EQ(ldrtest::proc_as<ValueProc>(GetProcAddress(a.get(), "LdrTestValue"))(), 1);
    EXPECT_EQ(ldrtest::proc_as<ValueProc>(GetProcAddress(b.get(), "LdrTestValue"))(), 2);
    SetLastError(0);
    // A handle the loader does not know gives a module error, not the procedure error of a failed
    // name lookup.
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x1234), "LdrTestValue"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

struct FileNameCase {
    const char* behaviour;
    DWORD size;        // buffer size given, in characters
    // The value returned, which is the number of characters written and never counts a terminator.
    DWORD result;
    DWORD error;       // 0: unchanged
    size_t copied;     // characters written before the sentinel
    // Whether the character after the copied ones is a terminator; if not, it must still be the
    // sentinel.
    bool terminated;
};

class ModuleFileName : public ModuleLoading, public testing::WithParamInterface<FileNameCase> {};

TEST_P(ModuleFileName, FollowsTheWindowsXpBufferRule)
{
    ModuleGuard module(LoadLibraryW(u"C:\\APP\\LDRRESA.DLL"));
    ASSERT_TRUE(module);
    const std::u16string path = u"C:\\APP\\LDRRESA.DLL";  // 18 characters
    // Filled with a sentinel and longer than the path, so that a write past the stated size shows
    // up.
    std::u16string buffer(32, u'#');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(module.get(), buffer.data(), GetParam().size), GetParam().result);
    EXPECT_EQ(GetLastError(), GetParam().error);
    EXPECT_EQ(buffer.substr(0, GetParam().copied), path.substr(0, GetParam().copied));
    // With size 19 the path fills places 0 to 17 and place 18 gets the terminator. With size 18
    // the same characters are copied, but place 18 is outside the buffer and must still hold '#'.
    EXPECT_EQ(buffer[GetParam().copied], GetParam().terminated ? u'\0' : u'#');
}

// 18 and 19 are the two sides of the limit: the path has 18 characters and needs one more for the
// terminator.
INSTANTIATE_TEST_SUITE_P(
    GetModuleFileNameBuffers, ModuleFileName,
    testing::Values(FileNameCase{"a large buffer gets the terminated path", 32, 18, 0, 18, true},
                    FileNameCase{"room for exactly the terminator", 19, 18, 0, 18, true},
                    FileNameCase{"one short is cut without terminator", 18, 18, ERROR_INSUFFICIENT_BUFFER, 18, false},
                    FileNameCase{"a small buffer is filled without terminator", 3, 3, ERROR_INSUFFICIENT_BUFFER, 3,
                                 false},
                    FileNameCase{"a zero size copies nothing", 0, 0, ERROR_INSUFFICIENT_BUFFER, 0, false}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

TEST_F(ModuleLoading, GetModuleFileNameOfAnUnknownHandleFails)
{
    WCHAR buffer[MAX_PATH];
    SetLastError(0);
    // Zero characters is the failure result, so the buffer's contents are not looked at.
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1000), buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// The load gives one reference and the plain call a second, while UNCHANGED_REFCOUNT leaves it at
// two. The first free therefore records nothing and the second records the detach.
TEST_F(ModuleLoading, GetModuleHandleExCountsPinsOrLeavesTheReference)
{
    HMODULE module = LoadLibraryW(u"C:\\APP\\LDRRESA.DLL");
    ASSERT_NE(module, nullptr);
    HMODULE counted = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(0, u"LDRRESA.DLL", &counted));
    EXPECT_EQ(counted, module);
    HMODULE uncounted = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, u"LDRRESA", &uncounted));
    EXPECT_EQ(uncounted, module);
    FreeLibrary(module);
    EXPECT_EQ(log.calls().size(), 1u) << "GetModuleHandleEx added a reference";
    FreeLibrary(module);
    EXPECT_EQ(log.calls().size(), 2u) << "UNCHANGED_REFCOUNT added none";

    module = LoadLibraryW(u"C:\\APP\\LDRRESB.DLL");
    HMODULE pinned = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, u"LDRRESB", &pinned));
    EXPECT_TRUE(FreeLibrary(module));
    // One free more than the test has loads; without the pin the module would be gone by now.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleW(u"LDRRESB"), module) << "a pinned module stays";
}

TEST_F(ModuleLoading, GetModuleHandleExFromAnAddressFindsItsModule)
{
    ModuleGuard module(LoadLibraryW(u"C:\\APP\\LDRRESA.DLL"));
    auto proc = GetProcAddress(module.get(), "LdrTestValue");
    HMODULE found = nullptr;
    // With FROM_ADDRESS the name parameter carries an address, hence the cast. Any address inside
    // the module will do, here that of an exported function.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(proc), &found));
    EXPECT_EQ(found, module.get());
    // Static, so that its address lies in the program's image; an address on the stack belongs to
    // no module.
    static int in_the_program = 0;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&in_the_program), &found));
    EXPECT_EQ(found, GetModuleHandleW(nullptr));
}

struct HandleExErrorCase {
    const char* behaviour;
    DWORD flags;
    const char16_t* name;
    // When false, a null pointer is passed for the result.
    bool output;
    DWORD error;
};

class ModuleHandleExError : public ModuleLoading, public testing::WithParamInterface<HandleExErrorCase> {};

TEST_P(ModuleHandleExError, FailsAndClearsTheOutput)
{
    // A made-up non-null value, so the test can see that the failed call set the handle to null.
    HMODULE module = reinterpret_cast<HMODULE>(0x99);
    SetLastError(0);
    EXPECT_FALSE(GetModuleHandleExW(GetParam().flags, GetParam().name, GetParam().output ? &module : nullptr));
    EXPECT_EQ(GetLastError(), GetParam().error);
    if (GetParam().output) {
        EXPECT_EQ(module, nullptr);
    }
}

// The argument errors name KERNEL32, which is never unloaded, so they cannot be mistaken for a
// failed search.
INSTANTIATE_TEST_SUITE_P(
    GetModuleHandleExErrors, ModuleHandleExError,
    testing::Values(
        HandleExErrorCase{"PIN with UNCHANGED_REFCOUNT", GET_MODULE_HANDLE_EX_FLAG_PIN |
                                                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          u"KERNEL32", true, ERROR_INVALID_PARAMETER},
        HandleExErrorCase{"an unknown flag", 0x100, u"KERNEL32", true, ERROR_INVALID_PARAMETER},
        HandleExErrorCase{"no output pointer", 0, u"KERNEL32", false, ERROR_INVALID_PARAMETER},
        HandleExErrorCase{"FROM_ADDRESS with NULL", GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, nullptr, true,
                          ERROR_INVALID_PARAMETER},
        HandleExErrorCase{"a module not loaded", 0, u"NOTLOADED.DLL", true, ERROR_MOD_NOT_FOUND}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

TEST_F(ModuleLoading, FreeLibraryOfAnUnknownHandleFails)
{
    SetLastError(0);
    // This handle was never given out by the loader, so the call must fail by lookup.
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(0x5000)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModuleLoading, DisableThreadLibraryCallsIsAcceptedForALoadedDll)
{
    ModuleGuard module(LoadLibraryW(u"C:\\APP\\LDRRESA.DLL"));
    EXPECT_TRUE(DisableThreadLibraryCalls(module.get()));
    SetLastError(0);
    EXPECT_FALSE(DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(0x5000)));
    // The same unknown handle gives ERROR_INVALID_HANDLE here but ERROR_MOD_NOT_FOUND from
    // FreeLibrary.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The search order on files of the drive (the order itself is in
// module_search_test.cpp).
class SearchOnDrive : public ModuleLoading {};

TEST_F(SearchOnDrive, AnAlreadyLoadedModuleIsFoundFirstByItsFileName)
{
    drive.copy_in(ldrtest::kDllNoRes, u"C:\\WINDOWS\\system32\\LDRNORES.DLL");
    ModuleGuard app(LoadLibraryW(u"C:\\APP\\LDRNORES.DLL"));
    // C:\APP is not searched at this point, so only the match with the loaded module can give this
    // handle.
    ModuleGuard by_name(LoadLibraryW(u"LDRNORES"));
    EXPECT_EQ(by_name.get(), app.get()) << "not the copy in system32";
}

TEST_F(SearchOnDrive, TheSystemDirectoryComesBeforeTheWindowsDirectory)
{
    drive.copy_in(ldrtest::kDllNoRes, u"C:\\WINDOWS\\LDRNORES.DLL");
    {
        // The inner scope frees the module before the second copy is made. If it stayed loaded,
        // the next load would find it by name and never search the folders.
        ModuleGuard module(LoadLibraryW(u"ldrnores.dll"));
        EXPECT_EQ(module_file_name(module.get()), u"C:\\WINDOWS\\LDRNORES.DLL");
    }
    drive.copy_in(ldrtest::kDllNoRes, u"C:\\WINDOWS\\system32\\LDRNORES.DLL");
    ModuleGuard module(LoadLibraryW(u"ldrnores.dll"));
    EXPECT_EQ(module_file_name(module.get()), u"C:\\WINDOWS\\system32\\LDRNORES.DLL");
}

TEST_F(SearchOnDrive, TheCallingDllsFolderComesFirst)
{
    // The folder holds both the calling DLL and the DLL it asks for, while a rival copy in
    // system32 shows which folder is tried first.
    drive.copy_in(ldrtest::kDllA, u"C:\\APP\\DRIVER\\LDRRESA.DLL");
    drive.copy_in(ldrtest::kDllNoRes, u"C:\\APP\\DRIVER\\LDRNORES.DLL");
    drive.copy_in(ldrtest::kDllNoRes, u"C:\\WINDOWS\\system32\\LDRNORES.DLL");
    ModuleGuard caller(LoadLibraryW(u"C:\\APP\\DRIVER\\LDRRESA.DLL"));
    ASSERT_TRUE(caller);
    using LoadProc = HMODULE(WINAPI*)(LPCWSTR);
    // The load has to be made by code inside the DLL, because the folder searched first is that of
    // the calling module.
    auto load = ldrtest::proc_as<LoadProc>(GetProcAddress(caller.get(), "LdrTestLoadLibrary"));
    ModuleGuard found(load(u"LDRNORES"));
    EXPECT_EQ(module_file_name(found.get()), u"C:\\APP\\DRIVER\\LDRNORES.DLL");

    // GetFileVersionInfoSizeW searches the same way: LDRRESB.DLL only in the DLL's folder.
    drive.copy_in(ldrtest::kDllB, u"C:\\APP\\DRIVER\\LDRRESB.DLL");
    auto version_size = ldrtest::proc_as<DWORD(WINAPI*)(LPCWSTR)>(GetProcAddress(caller.get(), "LdrTestVersionSize"));
    EXPECT_GT(version_size(u"LDRRESB.DLL"), 0u);
    // The same name asked for by the program itself finds nothing: neither the DRIVER folder nor
    // C:\APP is in its search.
    EXPECT_EQ(GetFileVersionInfoSizeW(u"LDRRESB.DLL", nullptr), 0u) << "not from the program's own folder";
}

TEST_F(SearchOnDrive, TheProgramsFolderComesBeforeTheSystemDirectory)
{
    // The rival copy: if the system directory were searched first, the load below would report
    // this path.
    drive.copy_in(ldrtest::kDllNoRes, u"C:\\WINDOWS\\system32\\LDRNORES.DLL");
    HMODULE before = GetModuleHandleW(nullptr);
    // Makes the copy on the drive count as the running program, so C:\APP becomes the program's
    // folder, and its name and resources come from that file.
    vnx2::loader::register_program(drive.host_of(u"C:\\APP\\LDRTESTX.EXE"));
    EXPECT_EQ(module_file_name(nullptr), u"C:\\APP\\LDRTESTX.EXE");
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_STRING), nullptr) << "the program's resources";
    WCHAR old_name[MAX_PATH];
    EXPECT_GT(GetModuleFileNameW(before, old_name, MAX_PATH), 0u) << "a handle given out before stays valid";

    {
        ModuleGuard found(LoadLibraryW(u"LDRNORES.DLL"));
        EXPECT_EQ(module_file_name(found.get()), u"C:\\APP\\LDRNORES.DLL");
    }
    // Registration lasts beyond the test, so the real executable is put back; other tests check
    // the program's own name.
    vnx2::loader::register_program(std::filesystem::read_symlink("/proc/self/exe"));
}

}  // namespace
