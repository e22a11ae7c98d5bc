// The rules the files module applies everywhere: names compared ignoring
// case, FindFirstFileW wildcards, the share-mode table, the record of
// delayed renames and the journal of file attributes.
#include "common/utf.h"
#include "files/attribute_store.h"
#include "files/names.h"
#include "files/pending_renames.h"
#include "files/share_modes.h"
#include "files/wildcard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include "row_names.h"

namespace vnx2::files {
namespace {

// Checks rules that are plain functions of their arguments: comparing names, matching wildcards,
// weighing share modes and packing delayed renames into registry data. Most of them run from
// tables, one test for each row. The attribute journal is the exception, since it keeps its state
// in a file; its tests write through one store and often read back through a second one opened on
// the same file.
struct NameRow {
    const char* behaviour;
    std::u16string a, b;
    bool same;
};

class NameComparison : public ::testing::TestWithParam<NameRow> {};

TEST_P(NameComparison, IgnoresCaseOnly)
{
    const auto& row = GetParam();
    EXPECT_EQ(names_equal(row.a, row.b), row.same) << row.behaviour;
}

// Only case is folded, so Е and Ё differ although they look alike. Sigma has two small forms, and
// both must equal the capital Σ, as a final sigma in a file name would otherwise not be found.
const NameRow kNames[] = {
    {"Latin letters ignore case", u"Win.INI", u"win.ini", true},
    {"Latin-1 letters ignore case", u"ÉTÉ.TXT", u"été.txt", true},
    {"Cyrillic letters ignore case", u"ОТЧЁТ.DOC", u"отчёт.doc", true},
    {"Ukrainian and Belarusian letters ignore case", u"ЇЖАЧОК ЎІ", u"їжачок ўі", true},
    {"Greek letters ignore case, final sigma too", u"ΛΟΓΟΣ", u"λογος", true},
    {"Greek final sigma folds as sigma", u"ΛΟΓΟΣ", u"λογοσ", true},
    {"Е and Ё stay different letters", u"ЕЖ", u"ЁЖ", false},
    {"different names differ", u"a.txt", u"b.txt", false},
    {"lengths differ", u"a.txt", u"a.txt.", false},
};

INSTANTIATE_TEST_SUITE_P(Names, NameComparison, ::testing::ValuesIn(kNames), testing::RowName{});

struct WildcardRow {
    std::u16string pattern, name;
    bool match;
};

// These rows have no `behaviour`, so the shared PrintTo does not accept them. The texts are turned
// into UTF-8 to make Cyrillic patterns readable in a report.
void PrintTo(const WildcardRow& row, std::ostream* os)
{
    *os << '"' << to_utf8(row.pattern) << "\" against \"" << to_utf8(row.name) << '"';
}

class Wildcards : public ::testing::TestWithParam<WildcardRow> {};

TEST_P(Wildcards, MatchLongNamesIgnoringCase)
{
    const auto& row = GetParam();
    EXPECT_EQ(wildcard_match(row.pattern, row.name), row.match)
        << std::string(row.pattern.begin(), row.pattern.end());
}

const WildcardRow kWildcards[] = {
    {u"*", u"anything.at.all", true},
    {u"*.*", u"README", true},
    {u"*.*", u"a.b", true},
    {u"*.txt", u"Notes.TXT", true},
    {u"*.txt", u"notes.txt.bak", false},
    {u"*.TXT", u"отчёт.txt", true},
    {u"ОТЧ*", u"отчёт за май.doc", true},
    {u"?.ini", u"a.ini", true},
    {u"?.ini", u"ab.ini", false},
    {u"???", u"ab", false},
    {u"vnx2*.dll", u"VNX2K.DLL", true},
    {u"*k.dll", u"VNX2UIK.DLL", true},
    {u"a*b*c", u"axxbyyc", true},
    {u"a*b*c", u"axxbyy", false},
    {u"*.", u"Makefile", true},
    {u"*.", u"a.txt", false},
    {u"data*.*", u"data", true},
};

// Without a `behaviour` the tests are named by position, as row_0, row_1 and so on, so a row
// inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(FindFirstFileW, Wildcards, ::testing::ValuesIn(kWildcards), testing::RowName{});

struct ShareRow {
    const char* behaviour;
    DWORD held_access, held_share, wanted_access, wanted_share;
    bool allowed;
};

class ShareModes : public ::testing::TestWithParam<ShareRow> {};

TEST_P(ShareModes, FollowTheWindowsTable)
{
    const auto& row = GetParam();
    // Generic rights are first mapped to the file rights they stand for, because the table is
    // written with GENERIC_READ and GENERIC_WRITE while sharing is decided on reading, writing and
    // deleting.
    EXPECT_EQ(shares_compatible(map_generic_file_access(row.held_access), row.held_share,
                                map_generic_file_access(row.wanted_access), row.wanted_share),
              row.allowed)
        << row.behaviour;
}

// Short forms that keep each row of the table on one line.
constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE,
                SD = FILE_SHARE_DELETE;

// The test goes both ways: the held open must share what is wanted, and the new open must share
// what is already held. With a writer sharing SR | SW, a reader passes the first half, but if it
// shares only SR it fails the second. An open with access 0 takes part in neither half, so its
// empty share blocks nobody.
const ShareRow kShares[] = {
    {"two readers sharing reads", R, SR, R, SR, true},
    {"a reader that shares nothing blocks readers", R, 0, R, SR, false},
    {"a reader must share the writes of a writer", W, SR | SW, R, SR, false},
    {"a reader sharing writes joins a writer", W, SR | SW, R, SR | SW, true},
    {"a writer needs the readers to share writes", R, SR, W, SR | SW, false},
    {"a writer joins readers that share writes", R, SR | SW, W, SR | SW, true},
    {"two writers sharing writes", W, SW, W, SW, true},
    {"a writer sharing only reads blocks writers", W, SR, W, SR | SW, false},
    {"a deleter needs share-delete", R, SR, DELETE, SR | SW | SD, false},
    {"a deleter joins opens that share delete", R, SR | SD, DELETE, SR | SW | SD, true},
    {"attribute queries take no part", R, 0, 0, 0, true},
    {"attribute queries are never blocked", 0, 0, W, 0, true},
    {"read and write together need both shares", R | W, SR | SW, R, SR, false},
};

INSTANTIATE_TEST_SUITE_P(CreateFileW, ShareModes, ::testing::ValuesIn(kShares), testing::RowName{});

TEST(PendingRenames, RoundTripPairsWithEmptyTargets)
{
    std::vector<PendingRename> entries = {
        {u"\\??\\C:\\a.tmp", u""},
        {u"\\??\\C:\\new.dll", u"!\\??\\C:\\WINDOWS\\system32\\old.dll"},
        {u"\\??\\C:\\x", u"\\??\\C:\\y"},
    };
    std::u16string data = format_pending_renames(entries);
    std::u16string expected;
    // Written out by hand, not with the formatter's own logic. The empty string in second place is
    // the deletion's target, and the one at the end closes the list.
    for (const char16_t* part : {u"\\??\\C:\\a.tmp", u"", u"\\??\\C:\\new.dll",
                                 u"!\\??\\C:\\WINDOWS\\system32\\old.dll", u"\\??\\C:\\x", u"\\??\\C:\\y", u""}) {
        expected += part;
        expected += u'\0';
    }
    EXPECT_EQ(data, expected);
    // An empty target in the middle must not be taken for the end of the list. Were it so, parsing
    // would stop after the first pair.
    auto parsed = parse_pending_renames(data);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0].target, u"");
    EXPECT_EQ(parsed[1].target, u"!\\??\\C:\\WINDOWS\\system32\\old.dll");
    EXPECT_TRUE(replaces_target(parsed[1].target));
    EXPECT_EQ(windows_path_of_entry(parsed[1].target), u"C:\\WINDOWS\\system32\\old.dll");
    EXPECT_EQ(windows_path_of_entry(parsed[2].source), u"C:\\x");
}

// Gives each test an empty folder and a journal path within it. The journal does not exist until a
// store writes it, so each test starts without any recorded state.
class AttributeJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        folder_ = std::filesystem::temp_directory_path() / ("vnx2-attr-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        journal_ = (folder_ / "files.state").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
    std::string journal_;
};

TEST_F(AttributeJournal, StatesSurviveReopeningWithMovesAndDeletes)
{
    {
        // The inner block ends this store's life before the next one opens the journal, so what is
        // found later can only come from the file.
        AttributeStore store(journal_);
        store.set("/WINDOWS/a.ini", {FILE_ATTRIBUTE_READONLY, 100});
        store.set("/Dir/Sub/b.txt", {FILE_ATTRIBUTE_HIDDEN, 200});
        store.set("/Dir/c.txt", {FILE_ATTRIBUTE_SYSTEM, 300});
        store.set("/Gone/d.txt", {FILE_ATTRIBUTE_ARCHIVE, 400});
        // Moves the states of everything below the folder, at any depth: /Dir/Sub/b.txt becomes
        // /Moved/Sub/b.txt.
        store.move_tree("/Dir", "/Moved");
        store.remove_tree("/Gone");
    }
    AttributeStore store(journal_);
    EXPECT_EQ(store.find("/WINDOWS/a.ini")->attributes, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(store.find("/Moved/Sub/b.txt")->creation_time, 200);
    EXPECT_EQ(store.find("/Moved/c.txt")->attributes, FILE_ATTRIBUTE_SYSTEM);
    // The old name must be gone as well, or a new file made there would inherit the moved one's
    // attributes.
    EXPECT_FALSE(store.find("/Dir/c.txt"));
    EXPECT_FALSE(store.find("/Gone/d.txt"));
    // Four states were set and one was removed. Moves change names, not the number.
    EXPECT_EQ(store.size(), 3u);
}

TEST_F(AttributeJournal, MovingOntoAPathReplacesItsState)
{
    AttributeStore store(journal_);
    store.set("/a", {FILE_ATTRIBUTE_HIDDEN, 1});
    store.set("/b", {FILE_ATTRIBUTE_READONLY, 2});
    // /b already has a state of its own. The moved one takes its place, just as the moved file
    // does.
    store.move_tree("/a", "/b");
    EXPECT_EQ(store.find("/b")->attributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(store.find("/a"));
}

TEST_F(AttributeJournal, ATornLastRecordIsDropped)
{
    {
        AttributeStore store(journal_);
        store.set("/kept.txt", {FILE_ATTRIBUTE_READONLY, 5});
    }
    // Adds a record that breaks off within its path and has no line end, as if writing had been
    // interrupted. The stream is a temporary, so it is flushed and closed before the store below
    // reads the file.
    std::ofstream(journal_, std::ios::app) << "S\t1\t7\t/torn.t";
    AttributeStore store(journal_);
    // The complete record before the torn one must still load, so one bad ending does not cost the
    // whole journal.
    EXPECT_TRUE(store.find("/kept.txt"));
    EXPECT_FALSE(store.find("/torn.t"));
}

TEST_F(AttributeJournal, ANameBelowAFolderIsNotTheFolder)
{
    AttributeStore store(journal_);
    store.set("/Dir", {FILE_ATTRIBUTE_HIDDEN, 1});
    store.set("/Dir2/x", {FILE_ATTRIBUTE_READONLY, 2});
    // "/Dir2/x" starts with the same letters as "/Dir", so a bare prefix test would remove it too.
    // Only the folder itself and paths that go on with a slash belong to the tree.
    store.remove_tree("/Dir");
    EXPECT_TRUE(store.find("/Dir2/x"));
}

}  // namespace
}  // namespace vnx2::files
