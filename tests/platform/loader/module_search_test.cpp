// Where LoadLibraryW looks for a module, checked against an in-memory file
// system: the order of folders and the naming rules.
#include "loader/module_search.h"
#include "loader/text.h"
#include "loader_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using vnx2::loader::FoundFile;
using vnx2::loader::SearchFolders;

// Files by upper-cased Windows path; names ignore case as on the machine.
class MemoryResolver final : public vnx2::loader::PathResolver {
public:
    // Each file is stored under its upper-cased path while the value keeps the spelling it was
    // given, so a lookup ignores case yet can still report the case on disk. Two paths that differ
    // only in case share one key, and the later one replaces the earlier.
    explicit MemoryResolver(std::vector<std::u16string> files)
    {
        for (auto& f : files)
            files_[vnx2::loader::to_upper(f)] = f;
    }
    std::optional<FoundFile> find_file(std::u16string_view path) const override
    {
        // The query goes through the same to_upper as the keys. If only one side did, Vnx2K.dll
        // would not match a request for VNX2K.DLL.
        auto it = files_.find(vnx2::loader::to_upper(path));
        if (it == files_.end())
            return std::nullopt;
        // The stored spelling is returned, not the caller's. The host path is a fixed placeholder,
        // since these tests compare the windows field alone.
        return FoundFile{it->second, "/host"};
    }
    std::u16string windows_path_of_host(const std::string&) const override { return {}; }
    // The case of these two folders need not match the files in a test, because find_file ignores
    // case and answers with the stored path.
    std::u16string system_directory() const override { return u"C:\\WINDOWS\\system32"; }
    std::u16string windows_directory() const override { return u"C:\\WINDOWS"; }

private:
    std::map<std::u16string, std::u16string> files_;
};

struct SearchCase {
    const char* behaviour;
    std::vector<std::u16string> files;
    std::u16string caller;
    std::u16string program;
    std::u16string name;
    std::u16string expected;  // empty: not found
};

class ModuleSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(ModuleSearch, FindsTheDocumentedFile)
{
    const auto& c = GetParam();
    MemoryResolver resolver(c.files);
    // Both folders are strings, so swapping them would still compile. The first case, with a copy
    // in each folder, tells the two orders apart.
    auto found = vnx2::loader::search_module(c.name, SearchFolders{c.caller, c.program}, resolver);
    if (c.expected.empty()) {
        EXPECT_FALSE(found.has_value());
    } else {
        // A fatal check, because the next line dereferences the optional.
        ASSERT_TRUE(found.has_value());
        // The comparison is exact, case included: VNX2K.DLL is asked for and Vnx2K.dll must come
        // back.
        EXPECT_EQ(found->windows, c.expected);
    }
}

// These are string objects rather than literals so that the cases can append a file name with +.
const std::u16string kCaller = u"C:\\Program Files\\VNX2\\DRIVER";
const std::u16string kProgram = u"C:\\Program Files\\VNX2";

// The order cases put a copy in the expected folder and in folders searched after it, so a hit
// proves the order and not just the presence of the file. In the same way, the case for a missing
// full path leaves a copy in system32, which a search by bare name would find.
INSTANTIATE_TEST_SUITE_P(
    LoadLibrarySearchOrder, ModuleSearch,
    testing::Values(
        SearchCase{"the caller's folder comes first",
                   {kCaller + u"\\X.DLL", kProgram + u"\\X.DLL", u"C:\\WINDOWS\\system32\\X.DLL"},
                   kCaller, kProgram, u"X.DLL", kCaller + u"\\X.DLL"},
        SearchCase{"the program's folder comes before the system directory",
                   {kProgram + u"\\X.DLL", u"C:\\WINDOWS\\system32\\X.DLL", u"C:\\WINDOWS\\X.DLL"},
                   kCaller, kProgram, u"X.DLL", kProgram + u"\\X.DLL"},
        SearchCase{"the system directory comes before the Windows directory",
                   {u"C:\\WINDOWS\\system32\\X.DLL", u"C:\\WINDOWS\\X.DLL"},
                   kCaller, kProgram, u"X.DLL", u"C:\\WINDOWS\\system32\\X.DLL"},
        SearchCase{"the Windows directory is searched last",
                   {u"C:\\WINDOWS\\X.DLL"}, kCaller, kProgram, u"X.DLL", u"C:\\WINDOWS\\X.DLL"},
        SearchCase{"names ignore case and the file system's case is reported",
                   {u"C:\\WINDOWS\\system32\\Vnx2K.dll"}, kCaller, kProgram, u"VNX2K.DLL",
                   u"C:\\WINDOWS\\system32\\Vnx2K.dll"},
        SearchCase{"a caller outside the machine is skipped",
                   {kProgram + u"\\X.DLL"}, u"", kProgram, u"X.DLL", kProgram + u"\\X.DLL"},
        SearchCase{"a full path is used as given and not searched",
                   {u"C:\\WINDOWS\\system32\\X.DLL"}, kCaller, kProgram, u"C:\\OTHER\\X.DLL", u""},
        SearchCase{"a full path to an existing file is found",
                   {u"C:\\OTHER\\X.DLL"}, kCaller, kProgram, u"C:\\OTHER\\X.DLL", u"C:\\OTHER\\X.DLL"},
        SearchCase{"a module in no folder of the search is not found",
                   {u"C:\\ELSEWHERE\\X.DLL"}, kCaller, kProgram, u"X.DLL", u""}),
    [](const auto& info) { return ldrtest::behaviour_name(info.param.behaviour); });

struct NameCase {
    const char16_t* name;
    const char16_t* expected;
};

class DefaultExtension : public testing::TestWithParam<NameCase> {};

TEST_P(DefaultExtension, FollowsLoadLibraryNaming)
{
    EXPECT_EQ(vnx2::loader::with_default_extension(GetParam().name), GetParam().expected);
}

// The last case joins two rules: the file name after the folder ends in a dot, so the dot is
// dropped and no .DLL is added.
INSTANTIATE_TEST_SUITE_P(
    LoadLibraryNames, DefaultExtension,
    testing::Values(NameCase{u"VNX2K", u"VNX2K.DLL"},                            // no extension gets .DLL
                    NameCase{u"VNX2K.DRV", u"VNX2K.DRV"},                        // an extension is kept
                    NameCase{u"VNX2K.", u"VNX2K"},                               // a trailing dot: none
                    NameCase{u"C:\\DIR.D\\VNX2K", u"C:\\DIR.D\\VNX2K.DLL"},      // a dot in a folder is not one
                    NameCase{u"C:\\APP\\SETUP.", u"C:\\APP\\SETUP"}));

}  // namespace
