// The resource functions on a loaded test DLL: string tables, custom and
// named types, languages, enumeration and handle checks.
#include <windows.h>

#include "loader/resources.h"
#include "rc/vnx2_lang.h"
#include "loader_test_support.h"
#include "resource_ids.h"

#include <gtest/gtest.h>

namespace {

using ldrtest::ModuleGuard;

class Resources : public testing::Test {
protected:
    // All three DLLs are placed on the drive but only LDRRESA is loaded here. Tests that need one
    // of the others load it themselves.
    void SetUp() override
    {
        drive.copy_in(ldrtest::kDllA, u"C:\\APP\\LDRRESA.DLL");
        drive.copy_in(ldrtest::kDllB, u"C:\\APP\\LDRRESB.DLL");
        drive.copy_in(ldrtest::kDllNoRes, u"C:\\APP\\LDRNORES.DLL");
        a = LoadLibraryW(u"C:\\APP\\LDRRESA.DLL");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // module without checking it again.
        ASSERT_NE(a, nullptr);
    }
    // TearDown runs before the fixture's members are destroyed, so the module is released while
    // the drive and the log still exist.
    void TearDown() override { FreeLibrary(a); }

    // Copies a resource's bytes out, with the length from SizeofResource so that zero bytes inside
    // or at the end are kept. The handle must have been found in the same module.
    std::string data_of(HMODULE module, HRSRC resource)
    {
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
        return std::string(bytes, SizeofResource(module, resource));
    }

    ldrtest::HostDrive drive;
    ldrtest::EntryLogScope log;
    HMODULE a = nullptr;
};

struct StringCase {
    const char* behaviour;
    UINT id;
    int buffer;  // cchBufferMax
    std::u16string expected;
    DWORD error;  // 0: the last error is not checked
};

class StringTable : public Resources, public testing::WithParamInterface<StringCase> {};

TEST_P(StringTable, CopiesAtMostTheBufferLessOneAndTerminates)
{
    const auto& c = GetParam();
    // The filler shows a missing terminator: the string read back below stops at the first zero,
    // so without one it would run on into # signs.
    std::u16string buffer(64, u'#');
    // Cleared first so that an error seen afterwards comes from this call and not from an earlier
    // one.
    SetLastError(0);
    // The case's size must not exceed the 64 characters allocated above. The result counts the
    // copied characters without the terminator.
    int n = LoadStringW(a, c.id, buffer.data(), c.buffer);
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::u16string(buffer.data()), c.expected);
    if (c.error) {
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// A buffer of 7 holds the six letters of the first word and the terminator; a buffer of 1 leaves
// room for the terminator alone and returns 0. Strings are stored in blocks of 16, so id 999 would
// be slot 7 of block 63. An absent block and an empty slot in a present one must give the same
// error.
INSTANTIATE_TEST_SUITE_P(
    StringTables, StringTable,
    testing::Values(
        StringCase{"a whole string", IDS_GREETING, 64, u"Привет, мир", 0},
        StringCase{"a string cut to the buffer", IDS_GREETING, 7, u"Привет", 0},
        StringCase{"a buffer of one gets only the terminator", IDS_GREETING, 1, u"", 0},
        StringCase{"the last string of a block", IDS_END_OF_BLOCK, 64, u"Конец блока", 0},
        StringCase{"a string of the second block", IDS_SECOND_BLOCK, 64, u"Вторая таблица", 0},
        StringCase{"a string of a high block", IDS_HIGH, 64, u"Ёлка", 0},
        StringCase{"an empty slot of a present block", IDS_EMPTY_SLOT, 64, u"", ERROR_RESOURCE_NAME_NOT_FOUND},
        StringCase{"a missing block", 999, 64, u"", ERROR_RESOURCE_NAME_NOT_FOUND}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

struct AnsiStringCase {
    const char* behaviour;
    UINT id;
    int buffer;
    std::string expected;  // in code page 1251, the ANSI code page without a machine
};

class AnsiStringTable : public Resources, public testing::WithParamInterface<AnsiStringCase> {};

TEST_P(AnsiStringTable, ConvertsToTheAnsiCodePage)
{
    std::string buffer(64, '#');
    // The size counts bytes here. Code page 1251 uses one byte for a Russian letter, so a buffer
    // of 7 again yields six letters.
    int n = LoadStringA(a, GetParam().id, buffer.data(), GetParam().buffer);
    EXPECT_EQ(n, static_cast<int>(GetParam().expected.size()));
    EXPECT_EQ(std::string(buffer.c_str()), GetParam().expected);
}

// The expected text is spelled as byte escapes because Russian letters in a UTF-8 source would
// take two bytes each and not match code page 1251.
INSTANTIATE_TEST_SUITE_P(
    StringTables, AnsiStringTable,
    testing::Values(AnsiStringCase{"a whole string", IDS_GREETING, 64, "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"},
                    AnsiStringCase{"a string cut to the buffer", IDS_GREETING, 7, "\xCF\xF0\xE8\xE2\xE5\xF2"},
                    AnsiStringCase{"a missing string", 999, 64, ""}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

TEST_F(Resources, LoadStringWithoutBufferSizeGivesAReadOnlyPointerToTheString)
{
    const WCHAR* text = nullptr;
    // With a size of 0 the buffer argument is taken as the address of a pointer, hence the cast.
    // The function stores a pointer there instead of copying text.
    int n = LoadStringW(a, IDS_PRINTER, reinterpret_cast<LPWSTR>(&text), 0);
    ASSERT_EQ(n, 19);
    // The length has to come from the return value, since no terminator follows the string.
    EXPECT_EQ(std::u16string(text, static_cast<size_t>(n)), u"Принтер не отвечает");
    // The pointer is into the module's resources, which are not terminated strings.
    const WCHAR* again = nullptr;
    LoadStringW(a, IDS_PRINTER, reinterpret_cast<LPWSTR>(&again), 0);
    // Equal addresses from two calls show that the pointer leads to the stored string and not to a
    // copy made for each call.
    EXPECT_EQ(again, text);
}

TEST_F(Resources, EachModuleHasItsOwnStrings)
{
    ModuleGuard b(LoadLibraryW(u"C:\\APP\\LDRRESB.DLL"));
    WCHAR buffer[64];
    // A fatal check, because the buffer is not initialised and the next line reads it up to a
    // terminator.
    ASSERT_GT(LoadStringW(b.get(), IDS_GREETING, buffer, 64), 0);
    EXPECT_EQ(std::u16string(buffer), u"Hello from B") << "English only: found in the fallback";
    ModuleGuard none(LoadLibraryW(u"C:\\APP\\LDRNORES.DLL"));
    SetLastError(0);
    // For a module without resources LoadStringW reports a missing name, while FindResourceW on
    // the same DLL reports missing resource data, as a later test checks.
    EXPECT_EQ(LoadStringW(none.get(), IDS_GREETING, buffer, 64), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

struct FindCase {
    const char* behaviour;
    // The type stands before the name here, the reverse of the argument order of FindResourceW.
    LPCWSTR type;
    LPCWSTR name;
    std::string data;  // empty: not found
    DWORD error;
};

class FindResourceCase : public Resources, public testing::WithParamInterface<FindCase> {};

TEST_P(FindResourceCase, FindsCustomAndNamedResources)
{
    const auto& c = GetParam();
    SetLastError(0);
    HRSRC found = FindResourceW(a, c.name, c.type);
    // Empty data marks a case that must fail; such a case has to give the error it expects.
    if (c.data.empty()) {
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        return;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(data_of(a, found), c.data);
}

// The strings with a zero in them are built with an explicit length, as a plain literal would stop
// at that zero: "settings" and its terminator make 9 bytes. The first two cases reach the same
// resource, once by integers and once by the strings #200 and #101.
INSTANTIATE_TEST_SUITE_P(
    CustomAndNamedTypes, FindResourceCase,
    testing::Values(
        FindCase{"a custom type by integer ids", MAKEINTRESOURCEW(RT_TEST_CUSTOM), MAKEINTRESOURCEW(IDR_CUSTOM_SECOND),
                 std::string("\x01\x02\x03\x04\x05\x06", 6), 0},
        FindCase{"a custom type by pound strings", u"#200", u"#101", std::string("\x01\x02\x03\x04\x05\x06", 6), 0},
        FindCase{"a named resource in another case", RT_RCDATA, u"Settings", std::string("settings\0", 9), 0},
        FindCase{"a named type", u"Config", MAKEINTRESOURCEW(1), std::string("config\0", 7), 0},
        FindCase{"a missing name of a present type", MAKEINTRESOURCEW(RT_TEST_CUSTOM), MAKEINTRESOURCEW(102), "",
                 ERROR_RESOURCE_NAME_NOT_FOUND},
        FindCase{"a missing type", MAKEINTRESOURCEW(201), MAKEINTRESOURCEW(IDR_CUSTOM_FIRST), "",
                 ERROR_RESOURCE_TYPE_NOT_FOUND},
        FindCase{"a NULL name", MAKEINTRESOURCEW(RT_TEST_CUSTOM), nullptr, "", ERROR_RESOURCE_NAME_NOT_FOUND}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

TEST_F(Resources, CustomTypeDataIsTheScriptsBytes)
{
    HRSRC first = FindResourceW(a, MAKEINTRESOURCEW(IDR_CUSTOM_FIRST), MAKEINTRESOURCEW(RT_TEST_CUSTOM));
    ASSERT_NE(first, nullptr);
    std::string data = data_of(a, first);
    // A UTF-8 script's string in raw data is stored as the script's bytes.
    EXPECT_EQ(data, std::string("первый") + '\0');
    ModuleGuard b(LoadLibraryW(u"C:\\APP\\LDRRESB.DLL"));
    // The same type and name are looked up in the second module, so differing data shows that the
    // lookup is tied to the module passed in.
    HRSRC other = FindResourceW(b.get(), MAKEINTRESOURCEW(IDR_CUSTOM_FIRST), MAKEINTRESOURCEW(RT_TEST_CUSTOM));
    EXPECT_EQ(data_of(b.get(), other), std::string("second module") + '\0');
}

struct LanguageCase {
    const char* behaviour;
    WORD id;
    WORD language;
    const char* expected;
};

class FindResourceLanguage : public Resources, public testing::WithParamInterface<LanguageCase> {};

TEST_P(FindResourceLanguage, FallsBackFromExactToNeutralToAny)
{
    const auto& c = GetParam();
    // FindResourceExW takes the type before the name, the opposite of FindResourceW.
    HRSRC found = FindResourceExW(a, RT_RCDATA, MAKEINTRESOURCEW(c.id), c.language);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(data_of(a, found), std::string(c.expected) + '\0');
}

// The cases go from the nearest match to the farthest: exact language, same primary language,
// neutral, US English, then whatever is there. UK English finds en-US through the shared primary
// language. French finds the neutral copy where there is one and otherwise en-US, and Russian gets
// German when that is the sole copy.
INSTANTIATE_TEST_SUITE_P(
    Languages, FindResourceLanguage,
    testing::Values(
        LanguageCase{"the exact language", IDR_LANG_RU_EN, MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), "ru-RU"},
        LanguageCase{"the other exact language", IDR_LANG_RU_EN, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), "en-US"},
        LanguageCase{"the same primary language", IDR_LANG_RU_EN, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK),
                     "en-US"},
        LanguageCase{"a primary language with SUBLANG_NEUTRAL", IDR_LANG_RU_EN,
                     MAKELANGID(LANG_RUSSIAN, SUBLANG_NEUTRAL), "ru-RU"},
        LanguageCase{"the neutral language before another one", IDR_LANG_NEUTRAL_GB,
                     MAKELANGID(LANG_FRENCH, SUBLANG_DEFAULT), "neutral"},
        LanguageCase{"US English when neither is present", IDR_LANG_RU_EN, MAKELANGID(LANG_FRENCH, SUBLANG_DEFAULT),
                     "en-US"},
        LanguageCase{"any language when nothing nearer is present", IDR_LANG_GERMAN_ONLY,
                     MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), "de-DE"}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

TEST_F(Resources, FindResourceWithoutResourcesSaysSo)
{
    ModuleGuard none(LoadLibraryW(u"C:\\APP\\LDRNORES.DLL"));
    SetLastError(0);
    EXPECT_EQ(FindResourceW(none.get(), MAKEINTRESOURCEW(1), RT_STRING), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

std::vector<std::u16string> listed(const std::vector<LPCWSTR>& ids)
{
    std::vector<std::u16string> out;
    // The integer test must come first: an id such as 200 is not an address, and building a string
    // from it would read memory there. An id is shown as a pound sign and its decimal number, so
    // 16 becomes #16.
    for (LPCWSTR id : ids)
        out.push_back(IS_INTRESOURCE(id) ? u"#" + vnx2::loader::utf8_to_utf16(std::to_string(
                                                      reinterpret_cast<ULONG_PTR>(id)))
                                         : std::u16string(id));
    return out;
}

TEST_F(Resources, EnumerationListsNamesFirstThenIds)
{
    std::vector<std::u16string> types;
    // The callback must be a plain function pointer, so the lambda captures nothing and the
    // vector's address travels through the LONG_PTR argument.
    ASSERT_TRUE(EnumResourceTypesW(
        a,
        [](HMODULE, LPWSTR type, LONG_PTR out) {
            reinterpret_cast<std::vector<std::u16string>*>(out)->push_back(listed({type})[0]);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&types)));
    // Ids are in numeric order: sorted as text, #10 would come before #6.
    EXPECT_EQ(types, (std::vector<std::u16string>{u"CONFIG", u"#6", u"#10", u"#16", u"#200"}));

    std::vector<std::u16string> names;
    ASSERT_TRUE(EnumResourceNamesW(
        a, RT_RCDATA,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
            reinterpret_cast<std::vector<std::u16string>*>(out)->push_back(listed({name})[0]);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&names)));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"SETTINGS", u"#300", u"#301", u"#302"}));

    std::vector<WORD> languages;
    ASSERT_TRUE(EnumResourceLanguagesW(
        a, RT_RCDATA, MAKEINTRESOURCEW(IDR_LANG_NEUTRAL_GB),
        [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) {
            reinterpret_cast<std::vector<WORD>*>(out)->push_back(language);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&languages)));
    // Neutral (0x0000) comes before UK English (0x0809). The neutral fallback case above uses this
    // same resource.
    EXPECT_EQ(languages, (std::vector<WORD>{0x0000, 0x0809}));
}

TEST_F(Resources, EnumerationStoppedByTheCallbackReturnsFalseWithNoError)
{
    int calls = 0;
    // A non-zero error is set first, so the ERROR_SUCCESS expected below shows that the call
    // itself cleared it.
    SetLastError(ERROR_INVALID_DATA);
    EXPECT_FALSE(EnumResourceTypesW(
        a,
        [](HMODULE, LPWSTR, LONG_PTR count) {
            ++*reinterpret_cast<int*>(count);
            return FALSE;
        },
        reinterpret_cast<LONG_PTR>(&calls)));
    // The module has five types, so a single call proves that the first FALSE ended the
    // enumeration.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(Resources, EnumerationErrors)
{
    // This callback would let the enumeration go on, so a FALSE result below comes from the lookup
    // and not from a stop.
    auto names = [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR) { return TRUE; };
    SetLastError(0);
    EXPECT_FALSE(EnumResourceNamesW(a, MAKEINTRESOURCEW(201), names, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    ModuleGuard none(LoadLibraryW(u"C:\\APP\\LDRNORES.DLL"));
    SetLastError(0);
    EXPECT_FALSE(EnumResourceNamesW(none.get(), RT_RCDATA, names, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

TEST_F(Resources, ForeignResourceHandlesAreRefused)
{
    // The address of a local variable gives a handle that is not null yet refers to no resource of
    // the module.
    int not_a_resource = 0;
    HRSRC bogus = reinterpret_cast<HRSRC>(&not_a_resource);
    SetLastError(0);
    EXPECT_EQ(LoadResource(a, bogus), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SizeofResource(a, bogus), 0u);
    EXPECT_EQ(LoadResource(a, nullptr), nullptr);
    EXPECT_EQ(LockResource(nullptr), nullptr);
    // FreeResource reports success as zero, so FALSE is the good result for this valid handle.
    EXPECT_FALSE(FreeResource(LoadResource(a, FindResourceW(a, MAKEINTRESOURCEW(1), RT_STRING))));
}

TEST_F(Resources, ResourceDataForTheUserModuleIsTheSameBytes)
{
    // The type comes before the name here, while the FindResourceW call below takes the name
    // first.
    auto span = vnx2::loader::find_resource_data(a, MAKEINTRESOURCEW(RT_TEST_CUSTOM), MAKEINTRESOURCEW(IDR_CUSTOM_SECOND),
                                                 MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
    HRSRC found = FindResourceW(a, MAKEINTRESOURCEW(IDR_CUSTOM_SECOND), MAKEINTRESOURCEW(RT_TEST_CUSTOM));
    // Addresses are compared, not contents, so both routes must lead to the same memory.
    EXPECT_EQ(span.data(), LockResource(LoadResource(a, found)));
    EXPECT_EQ(span.size(), 6u);
    SetLastError(0);
    // No dialog type is in the module, so the failure shows as a null data pointer, with the
    // reason in the last error.
    auto missing = vnx2::loader::find_resource_data(a, RT_DIALOG, MAKEINTRESOURCEW(1), 0);
    EXPECT_EQ(missing.data(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

}  // namespace
