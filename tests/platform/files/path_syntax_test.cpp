// Full path names as GetFullPathNameW makes them, without a machine.
#include "files/path_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include "row_names.h"

namespace vnx2::files {
namespace {

// Turns written names into full ones by text alone: make_full_path gets a name and a current
// folder and gives back an error code and the full name. The rows of kFullPaths run one by one
// through the single FullPath test, so a new rule needs only a new row. The folders they name need
// not exist. file_part_offset is tested apart from the table, since it takes names that are
// already full.
struct FullPathRow {
    const char* behaviour;
    std::u16string input;
    std::u16string expected;  // empty when `error` is expected
    DWORD error = ERROR_SUCCESS;
};

class FullPath : public ::testing::TestWithParam<FullPathRow> {};

TEST_P(FullPath, FollowsTheWindowsRules)
{
    const auto& row = GetParam();
    std::u16string full;
    // The current folder is fixed here, so the rows for relative, root-relative and drive-relative
    // names all rest on this one value. With it "..\Other\b.txt" loses App and becomes C:\Program
    // Files\Other\b.txt.
    DWORD error = make_full_path(row.input, u"C:\\Program Files\\App", full);
    EXPECT_EQ(error, row.error) << row.behaviour;
    // On an error only the code is checked. What `full` then holds is left open.
    if (row.error == ERROR_SUCCESS) {
        EXPECT_EQ(full, row.expected) << row.behaviour;
    }
}

// Order of steps shows in some rows: "C:\temp\nul.txt" loses its folder and extension because the
// device name wins, while "\\.\C:\a\..\b" first becomes a drive path and is then folded to C:\b.
const FullPathRow kFullPaths[] = {
    {"a drive path stays as written", u"C:\\WINDOWS\\win.ini", u"C:\\WINDOWS\\win.ini"},
    {"forward slashes are separators", u"C:/WINDOWS/system32", u"C:\\WINDOWS\\system32"},
    {"repeated separators fold", u"C:\\\\WINDOWS\\\\\\Temp", u"C:\\WINDOWS\\Temp"},
    {"a relative name joins the current folder", u"data\\a.txt", u"C:\\Program Files\\App\\data\\a.txt"},
    {"dot names the current folder", u".\\a.txt", u"C:\\Program Files\\App\\a.txt"},
    {"dot dot climbs one folder", u"..\\Other\\b.txt", u"C:\\Program Files\\Other\\b.txt"},
    {"dot dot never climbs above the root", u"C:\\..\\..\\WINDOWS", u"C:\\WINDOWS"},
    {"a root-relative path takes the current drive", u"\\WINDOWS", u"C:\\WINDOWS"},
    {"the drive alone is its current folder", u"C:", u"C:\\Program Files\\App"},
    {"a drive-relative name joins that drive's folder", u"C:x.txt", u"C:\\Program Files\\App\\x.txt"},
    {"another drive's relative name starts at its root", u"D:x.txt", u"D:\\x.txt"},
    {"trailing dots and spaces of a name drop", u"C:\\dir\\name. . ", u"C:\\dir\\name"},
    {"trailing dots of a folder name drop", u"C:\\dir.\\name", u"C:\\dir\\name"},
    {"a final separator stays", u"C:\\WINDOWS\\", u"C:\\WINDOWS\\"},
    {"the root keeps its separator", u"C:\\", u"C:\\"},
    {"case is kept", u"c:\\windows\\System32", u"c:\\windows\\System32"},
    {"Cyrillic names pass through", u"C:\\Отчёты\\файл.txt", u"C:\\Отчёты\\файл.txt"},
    {"a DOS device name in a folder is the device", u"C:\\temp\\nul.txt", u"\\\\.\\NUL"},
    {"a port name is the device", u"lpt1", u"\\\\.\\LPT1"},
    {"a name that only starts like a device is a file", u"C:\\lpt10", u"C:\\lpt10"},
    {"device names keep their form", u"\\\\.\\mailslot\\a\\b", u"\\\\.\\mailslot\\a\\b"},
    {"a device path to a drive is a drive path", u"\\\\.\\C:\\a\\..\\b", u"C:\\b"},
    {"the long-path prefix is dropped", u"\\\\?\\C:\\WINDOWS", u"C:\\WINDOWS"},
    {"a network path folds below its share", u"\\\\server\\share\\a\\..\\..\\b", u"\\\\server\\share\\b"},
    {"a host path is refused", u"/etc/passwd", u"", ERROR_ACCESS_DENIED},
    {"an empty name is no path", u"", u"", ERROR_PATH_NOT_FOUND},
};

INSTANTIATE_TEST_SUITE_P(GetFullPathNameW, FullPath, ::testing::ValuesIn(kFullPaths), testing::RowName{});

TEST(FilePart, IsTheFinalName)
{
    // "C:\WINDOWS\" takes up indexes 0 to 10, so the final name begins at 11.
    EXPECT_EQ(file_part_offset(u"C:\\WINDOWS\\win.ini"), 11u);
    // A path that ends in a separator has no final name, and npos tells this apart from any real
    // offset.
    EXPECT_EQ(file_part_offset(u"C:\\WINDOWS\\"), std::u16string::npos);
    EXPECT_EQ(file_part_offset(u"C:\\"), std::u16string::npos);
}

}  // namespace
}  // namespace vnx2::files
