// Version information of files on the drive, loaded or not: the fixed
// record, the translations and the strings, and the errors for files
// without a version.
#include <windows.h>

#include "loader/version_info.h"
#include "loader_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The fixture behind all the tests here. SetUp fills the drive before each of them; block_of
// fetches the version block of a file, and string_value looks up one text in such a block.
class VersionInfo : public testing::Test {
protected:
    void SetUp() override
    {
        drive.copy_in(ldrtest::kDllA, u"C:\\APP\\LDRRESA.DLL");
        drive.copy_in(ldrtest::kDllB, u"C:\\WINDOWS\\system32\\LDRRESB.DLL");
        drive.copy_in(ldrtest::kDllNoRes, u"C:\\APP\\LDRNORES.DLL");
        drive.copy_in(ldrtest::kDllNoVer, u"C:\\APP\\LDRNOVER.DLL");
        drive.copy_in(ldrtest::kExe, u"C:\\APP\\LDRTESTX.EXE");
        drive.write_file(u"C:\\APP\\README.TXT", "not an image\n");
    }

    // The whole version block of a file.
    std::vector<uint8_t> block_of(LPCWSTR file)
    {
        // Starts at 1 so that the check for 0 proves that the call wrote to it.
        DWORD handle = 1;
        DWORD size = GetFileVersionInfoSizeW(file, &handle);
        EXPECT_EQ(handle, 0u);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns the block.
        EXPECT_GT(size, 0u);
        std::vector<uint8_t> block(size);
        EXPECT_TRUE(GetFileVersionInfoW(file, 0, size, block.data()));
        return block;
    }

    static std::u16string string_value(const std::vector<uint8_t>& block, LPCWSTR path)
    {
        LPVOID value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block.data(), path, &value, &length))
            return u"<none>";
        std::u16string text(static_cast<const char16_t*>(value), length);
        while (!text.empty() && text.back() == 0)
            text.pop_back();
        return text;
    }

    ldrtest::HostDrive drive;
};

// Versions are split as the resource stores them, two WORDs to a DWORD: file_ms 0x00010002 with
// file_ls 0x00030004 is 1.2.3.4.
struct FixedCase {
    const char* behaviour;
    const char16_t* file;
    DWORD file_ms, file_ls, product_ms, product_ls, flags, os, type, subtype;
};

// VersionInfo derives from testing::Test and not from TestWithParam, so the row has to come in
// through WithParamInterface.
class FixedFileInfo : public VersionInfo, public testing::WithParamInterface<FixedCase> {};

TEST_P(FixedFileInfo, CarriesTheScriptsVersion)
{
    const auto& c = GetParam();
    auto block = block_of(c.file);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&info), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info->dwStrucVersion, 0x00010000u);
    EXPECT_EQ(info->dwFileVersionMS, c.file_ms);
    EXPECT_EQ(info->dwFileVersionLS, c.file_ls);
    EXPECT_EQ(info->dwProductVersionMS, c.product_ms);
    EXPECT_EQ(info->dwProductVersionLS, c.product_ls);
    EXPECT_EQ(info->dwFileFlagsMask, static_cast<DWORD>(VS_FFI_FILEFLAGSMASK));
    EXPECT_EQ(info->dwFileFlags, c.flags);
    EXPECT_EQ(info->dwFileOS, c.os);
    EXPECT_EQ(info->dwFileType, c.type);
    EXPECT_EQ(info->dwFileSubtype, c.subtype);
}

INSTANTIATE_TEST_SUITE_P(
    VersionResource, FixedFileInfo,
    testing::Values(FixedCase{"a DLL gets the VERSION of its build", u"C:\\APP\\LDRRESA.DLL", 0x00010002, 0x00030004,
                              0x00050001, 0, VS_FF_PRERELEASE, VOS_NT_WINDOWS32, VFT_DLL, VFT2_UNKNOWN},
                    FixedCase{"a bare name is searched as LoadLibrary does", u"LDRRESB.DLL", 0x00020000, 0x00010007,
                              0x00020000, 0x00010007, 0, VOS_NT_WINDOWS32, VFT_DRV, VFT2_DRV_PRINTER},
                    FixedCase{"a program has one too", u"C:\\APP\\LDRTESTX.EXE", 0x00030000, 0x00000001, 0x00030000,
                              0x00000001, 0, VOS_NT_WINDOWS32, VFT_APP, VFT2_UNKNOWN}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

TEST_F(VersionInfo, TranslationListsLanguageAndCodePagePairs)
{
    auto block = block_of(u"C:\\APP\\LDRRESA.DLL");
    WORD* pairs = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&pairs), &length));
    // The next line reads four WORDs, so a shorter value must stop the test here.
    ASSERT_EQ(length, 8u);
    // The pairs give the names of the string tables: 0x0419 with 1251, which is 0x04E3, makes
    // 041904E3, and 0x0409 with 1200, or 0x04B0, makes 040904B0.
    EXPECT_EQ(std::vector<WORD>(pairs, pairs + 4), (std::vector<WORD>{0x0419, 1251, 0x0409, 1200}));
}

struct StringCase {
    const char* behaviour;
    const char16_t* path;
    std::u16string expected;
};

class StringFileInfo : public VersionInfo, public testing::WithParamInterface<StringCase> {};

TEST_P(StringFileInfo, FindsTheValue)
{
    auto block = block_of(u"C:\\APP\\LDRRESA.DLL");
    EXPECT_EQ(string_value(block, GetParam().path), GetParam().expected);
}

// The two missing rows fail at different depths: LegalCopyright is absent from a table that
// exists, while 040704B0 is no table of this file. The lower-case row also changes the hex digits
// of the table name.
INSTANTIATE_TEST_SUITE_P(
    VersionStrings, StringFileInfo,
    testing::Values(
        StringCase{"the version text of the build", u"\\StringFileInfo\\041904E3\\FileVersion", u"1.2.3.4"},
        StringCase{"the file name of the build", u"\\StringFileInfo\\041904E3\\OriginalFilename", u"LDRRESA.DLL"},
        StringCase{"a Russian value", u"\\StringFileInfo\\041904E3\\CompanyName", u"ООО «Вектор»"},
        StringCase{"keys ignore case", u"\\stringfileinfo\\041904e3\\filedescription",
                   u"Тестовая библиотека загрузчика"},
        StringCase{"the value of another translation", u"\\StringFileInfo\\040904B0\\FileDescription",
                   u"Loader test library"},
        StringCase{"a missing value", u"\\StringFileInfo\\041904E3\\LegalCopyright", u"<none>"},
        StringCase{"a missing translation", u"\\StringFileInfo\\040704B0\\FileVersion", u"<none>"}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

struct NoVersionCase {
    const char* behaviour;
    const char16_t* file;
    DWORD error;
};

class NoVersion : public VersionInfo, public testing::WithParamInterface<NoVersionCase> {};

TEST_P(NoVersion, HasSizeZeroAndAReason)
{
    DWORD handle = 1;
    // Cleared so that the code checked below must come from the size query.
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(GetParam().file, &handle), 0u);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(GetLastError(), GetParam().error);
    uint8_t buffer[64];
    // The buffer and its length are usable, so only the file can make this call fail.
    EXPECT_FALSE(GetFileVersionInfoW(GetParam().file, 0, sizeof(buffer), buffer));
}

INSTANTIATE_TEST_SUITE_P(
    FilesWithoutVersion, NoVersion,
    testing::Values(
        NoVersionCase{"an image without resources", u"C:\\APP\\LDRNORES.DLL", ERROR_RESOURCE_DATA_NOT_FOUND},
        NoVersionCase{"an image with resources but no version", u"C:\\APP\\LDRNOVER.DLL",
                      ERROR_RESOURCE_TYPE_NOT_FOUND},
        NoVersionCase{"a file that is not an image", u"C:\\APP\\README.TXT", ERROR_BAD_FORMAT},
        NoVersionCase{"a missing file", u"C:\\APP\\MISSING.DLL", ERROR_FILE_NOT_FOUND}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

// The block keeps its strings in UTF-16 even when fetched with the A functions; VerQueryValueA
// converts on request and puts the copy into the same block. The ANSI text is therefore asked for
// first and the wide text afterwards, to see that the conversion did not overwrite it.
TEST_F(VersionInfo, TheAnsiFormsGiveStringsInTheAnsiCodePage)
{
    DWORD size = GetFileVersionInfoSizeA("C:\\APP\\LDRRESA.DLL", nullptr);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoA("C:\\APP\\LDRRESA.DLL", 0, size, block.data()));
    auto inside = [&](const void* p) { return p >= block.data() && p < block.data() + block.size(); };

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\041904E3\\CompanyName", &value, &length));
    EXPECT_TRUE(inside(value)) << "the ANSI copy lives in the caller's block";
    EXPECT_EQ(std::string(static_cast<const char*>(value)), "\xCE\xCE\xCE \xAB\xC2\xE5\xEA\xF2\xEE\xF0\xBB");
    // Nine letters, a space and two quotation marks take 12 bytes in a single-byte code page; the
    // terminator makes 13.
    EXPECT_EQ(length, 13u) << "bytes with the terminator";

    LPVOID wide = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\041904E3\\CompanyName", &wide, &length));
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(wide)), u"ООО «Вектор»") << "the wide value is untouched";

    // This value is binary, so the ANSI form must hand it over unconverted, in the same 8 bytes.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(*static_cast<const WORD*>(value), 0x0419);
}

TEST_F(VersionInfo, ACutCopyKeepsWhatFits)
{
    DWORD size = GetFileVersionInfoSizeW(u"C:\\APP\\LDRRESA.DLL", nullptr);
    // Allocated at full size and filled with a marker, so that a write just past the 100 bytes
    // asked for shows up in block[100].
    std::vector<uint8_t> block(size, 0xCC);
    // The root and its fixed record end at byte 92; the strings come later.
    ASSERT_TRUE(GetFileVersionInfoW(u"C:\\APP\\LDRRESA.DLL", 0, 100, block.data()));
    EXPECT_EQ(block[100], 0xCC) << "nothing is written past dwLen";
    LPVOID value = nullptr;
    UINT length = 0;
    // Bytes 0 to 99 were copied: the fixed record is whole, but only 8 bytes of the first child
    // are there, too few to reach FileVersion.
    EXPECT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\041904E3\\FileVersion", &value, &length));
}

TEST_F(VersionInfo, TheRawResourceOfALoadedModuleCanBeQueried)
{
    ldrtest::ModuleGuard module(LoadLibraryW(u"C:\\APP\\LDRRESA.DLL"));
    ASSERT_TRUE(module);
    HRSRC found = FindResourceW(module.get(), MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    ASSERT_NE(found, nullptr);
    // Points at the module's own resource data and not at a copy, so the module must stay loaded
    // while raw and info are in use.
    const void* raw = LockResource(LoadResource(module.get(), found));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(raw, u"\\", reinterpret_cast<LPVOID*>(&info), &length));
    EXPECT_EQ(info->dwFileVersionMS, 0x00010002u);
    // The ANSI form needs a place for its converted text. A block from GetFileVersionInfo has that
    // room and the bare resource has not, so the call must fail rather than write beyond the data.
    EXPECT_FALSE(VerQueryValueA(raw, "\\StringFileInfo\\041904E3\\FileVersion", reinterpret_cast<LPVOID*>(&info),
                                &length))
        << "no room for ANSI strings after a bare resource";
}

TEST_F(VersionInfo, VerQueryValueArgumentErrors)
{
    auto block = block_of(u"C:\\APP\\LDRRESA.DLL");
    LPVOID value = nullptr;
    UINT length = 0;
    SetLastError(0);
    EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &value, &length));
    EXPECT_FALSE(VerQueryValueW(block.data(), nullptr, &value, &length));
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\", nullptr, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(GetFileVersionInfoW(u"C:\\APP\\LDRRESA.DLL", 0, 16, nullptr));
}

// Damaged blocks, built on a well-formed tree.
struct DamageCase {
    const char* behaviour;
    size_t at;       // offset of the WORD to change
    WORD value;
    const char16_t* path;
    bool found;
};

// Each row overwrites one WORD of a good block. With a root length of 60 only 20 bytes of the
// fixed record at 40 remain, yet u"\\" is still found; with 20 the cut falls inside the key at 6
// and the lookup fails.
class DamagedVersionBlock : public VersionInfo, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedVersionBlock, IsReadWithinItsLength)
{
    auto block = block_of(u"C:\\APP\\LDRRESA.DLL");
    WORD value = GetParam().value;
    std::memcpy(block.data() + GetParam().at, &value, 2);
    // Only the tree, in a buffer of its own size, so that any overrun is seen.
    size_t tree = block[0] | (block[1] << 8);
    // The size is the root length after the change, so a row that sets it to 60 gets a 60-byte
    // buffer. At least 2 bytes are kept, because the length WORD itself has to be readable.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(tree, 2)]);
    // Copies from block by the altered length, so a row may shorten the root but must not make it
    // longer than the block.
    std::memcpy(exact.get(), block.data(), std::max<size_t>(tree, 2));
    LPVOID found = nullptr;
    UINT length = 0;
    EXPECT_EQ(VerQueryValueW(exact.get(), GetParam().path, &found, &length) != FALSE, GetParam().found);
}

// Root: wLength at 0, wValueLength at 2, the key at 6 ("VS_VERSION_INFO"),
// the fixed record at 40..92, the first child (StringFileInfo) at 92.
INSTANTIATE_TEST_SUITE_P(
    VersionBlocks, DamagedVersionBlock,
    testing::Values(
        DamageCase{"a root shorter than its header", 0, 4, u"\\", false},
        DamageCase{"a root cut before its fixed record ends", 0, 60, u"\\", true},
        DamageCase{"a root cut before its children", 0, 92, u"\\StringFileInfo", false},
        DamageCase{"a key without terminator", 0, 20, u"\\", false},
        DamageCase{"a fixed record longer than the root", 2, 0xFFFF, u"\\", true},
        DamageCase{"a child longer than its parent", 92, 0xFFF0, u"\\StringFileInfo\\041904E3\\FileVersion", false},
        DamageCase{"a child of zero length", 92, 0, u"\\StringFileInfo", false}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

}  // namespace
