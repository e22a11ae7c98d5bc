// Conformance of the Reg* functions on a live machine: buffer and size
// rules, enumeration, deletes, case, handles, the ANSI forms, and the access
// of a user who does not administer the machine.
#include "test_machine.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using vnx2::test::MachineOptions;
using vnx2::test::TestMachine;

// Relative to HKEY_CURRENT_USER. The ANSI test spells the same path in a narrow literal, which
// must change together with this one.
constexpr const char16_t* kScratch = u"Software\\VNX2 Registry Test";

// Gives the bytes of the UTF-16 text, with a two-byte terminator unless told otherwise: "abc"
// takes 8 bytes, and "ab" without terminator takes 4.
std::vector<BYTE> sz(std::u16string_view text, bool terminator = true)
{
    std::vector<BYTE> out(reinterpret_cast<const BYTE*>(text.data()),
                          reinterpret_cast<const BYTE*>(text.data() + text.size()));
    if (terminator)
        out.insert(out.end(), {0, 0});
    return out;
}

// Lays the number out lowest byte first, as REG_DWORD stores it: 0x01020304 becomes 04 03 02 01.
std::vector<BYTE> dword(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

// A made-up handle value, not obtained from an open or create call.
HKEY bogus_key() { return reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7FF0)); }

// Gives back the status of the open and closes the key on success, so that a table row can test
// access without leaking a handle.
LONG open_and_close(HKEY root, const char16_t* path, REGSAM access)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(root, path, 0, access, &key);
    if (rc == ERROR_SUCCESS)
        RegCloseKey(key);
    return rc;
}

// Joins the two halves into one count of 100-nanosecond units, so that times can be compared and
// shifted with plain arithmetic. The low half is unsigned and can't disturb the high one.
int64_t as_int(const FILETIME& ft) { return (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

// Gives each test a machine of its own and an open scratch key in the user's hive. The machine
// comes up in the constructor, before SetUp makes the first registry call, and it outlives
// TearDown, which closes the key.
class RegistryApiTest : public ::testing::Test {
protected:
    // Takes the options as a parameter so that a derived fixture can start the machine with
    // another kind of user.
    explicit RegistryApiTest(MachineOptions options = {}) : machine_(std::move(options)) {}

    void SetUp() override
    {
        // A failure here is fatal, so GoogleTest skips the test body but still runs TearDown; that
        // is why TearDown checks key_ first.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        if (key_)
            RegCloseKey(key_);
    }

    void set(HKEY key, const char16_t* name, DWORD type, const std::vector<BYTE>& data)
    {
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    }
    // Creates or opens a key below the scratch key. The caller owns the handle and must close it.
    // It checks with EXPECT_EQ because ASSERT_EQ can't be used in a function that returns a value;
    // after a failure the result may be null.
    HKEY subkey(const char16_t* path, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(key_, path, 0, nullptr, 0, access, nullptr, &key, nullptr), ERROR_SUCCESS);
        return key;
    }

    TestMachine machine_;
    HKEY key_ = nullptr;
};

TEST_F(RegistryApiTest, QueryValueFollowsTheBufferRules)
{
    set(key_, u"text", REG_SZ, sz(u"abc"));
    set(key_, u"open", REG_SZ, sz(u"ab", false));
    set(key_, u"", REG_SZ, sz(u"def"));
    set(key_, u"n", REG_DWORD, dword(0x01020304));
    set(key_, u"empty", REG_BINARY, {});
    // Its value doesn't matter: passing any non-null pointer as lpReserved is what must be
    // refused.
    DWORD reserved = 0;
    // One query per row. The expected size and type are compared only when the call gives
    // ERROR_SUCCESS or ERROR_MORE_DATA, so in the other rows they have no effect. The text "abc"
    // takes (3 + 1) * 2 = 8 bytes, hence the buffers of 7 and 8.
    struct Row {
        const char* behaviour;
        const char16_t* name;
        bool null_data;
        bool null_size;
        DWORD buffer;
        LONG expected;
        DWORD expected_size;
        DWORD expected_type;
        bool pass_reserved = false;
    } rows[] = {
        {"NULL data gives the size and the type", u"text", true, false, 0, ERROR_SUCCESS, 8, REG_SZ},
        {"a buffer one byte short gives ERROR_MORE_DATA and the size needed", u"text", false, false, 7, ERROR_MORE_DATA, 8,
         REG_SZ},
        {"a buffer of the exact size", u"text", false, false, 8, ERROR_SUCCESS, 8, REG_SZ},
        {"a bigger buffer tells the bytes copied", u"text", false, false, 100, ERROR_SUCCESS, 8, REG_SZ},
        {"a REG_SZ set without terminator comes back without one", u"open", false, false, 100, ERROR_SUCCESS, 4, REG_SZ},
        {"a NULL name is the default value", nullptr, false, false, 100, ERROR_SUCCESS, 8, REG_SZ},
        {"an empty name is the default value", u"", false, false, 100, ERROR_SUCCESS, 8, REG_SZ},
        {"value names ignore case", u"TEXT", false, false, 100, ERROR_SUCCESS, 8, REG_SZ},
        {"a DWORD", u"n", false, false, 4, ERROR_SUCCESS, 4, REG_DWORD},
        {"an empty value", u"empty", false, false, 10, ERROR_SUCCESS, 0, REG_BINARY},
        {"a missing value", u"missing", false, false, 100, ERROR_FILE_NOT_FOUND, 100, 0xEEEE},
        {"NULL data and NULL size only ask whether it exists", u"text", true, true, 0, ERROR_SUCCESS, 0, REG_SZ},
        {"data without a size is refused", u"text", false, true, 0, ERROR_INVALID_PARAMETER, 0, 0xEEEE},
        {"lpReserved must be NULL", u"text", false, false, 100, ERROR_INVALID_PARAMETER, 100, 0xEEEE, true},
    };
    for (const auto& row : rows) {
        BYTE buffer[128];
        // The fill pattern makes a write past the end of the data visible in the check below.
        std::memset(buffer, 0xCC, sizeof buffer);
        // Goes in as the room in the buffer and comes out as the size of the data, so each row
        // needs a fresh copy.
        DWORD size = row.buffer;
        // A marker that isn't the type of a stored value here, so a call that left the type
        // untouched would fail the comparison.
        DWORD type = 0xEEEE;
        LONG rc = RegQueryValueExW(key_, row.name, row.pass_reserved ? &reserved : nullptr, &type,
                                   row.null_data ? nullptr : buffer, row.null_size ? nullptr : &size);
        EXPECT_EQ(rc, row.expected) << row.behaviour;
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA)
            continue;
        if (!row.null_size) {
            EXPECT_EQ(size, row.expected_size) << row.behaviour;
        }
        EXPECT_EQ(type, row.expected_type) << row.behaviour;
        if (rc == ERROR_SUCCESS && !row.null_data) {
            // Looks at the first byte after the data. For the empty value that is buffer[0], which
            // shows that nothing was written.
            EXPECT_EQ(buffer[size], 0xCC) << row.behaviour << ": nothing is written past the data";
        }
    }
    // The table compares sizes and types; this last query compares the bytes themselves.
    BYTE buffer[16];
    DWORD size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(key_, u"text", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), sz(u"abc"));
}

// All rows write to the same value name, so each step also replaces data of another type and
// length. The types are labels here: an odd-length REG_SZ and an unknown type number must come
// back unchanged.
TEST_F(RegistryApiTest, SetValueKeepsEveryTypeExactly)
{
    struct Row {
        const char* behaviour;
        DWORD type;
        std::vector<BYTE> data;
    } rows[] = {
        {"REG_NONE", REG_NONE, {1, 2}},
        {"REG_SZ with an odd length", REG_SZ, {'a', 0, 'b'}},
        {"REG_EXPAND_SZ", REG_EXPAND_SZ, sz(u"%TEMP%")},
        {"REG_MULTI_SZ", REG_MULTI_SZ, sz(std::u16string_view(u"a\0b\0", 4))},
        {"REG_BINARY with zero bytes", REG_BINARY, {0, 0, 0}},
        {"REG_QWORD", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"a type number of its own", 0xABCD, {5}},
        {"64 KB of data", REG_BINARY, std::vector<BYTE>(65536, 0x5A)},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(RegSetValueExW(key_, u"value", 0, row.type, row.data.data(), static_cast<DWORD>(row.data.size())),
                  ERROR_SUCCESS)
            << row.behaviour;
        // One byte more than was written, so that a result one byte too long would show up in the
        // comparison instead of failing as ERROR_MORE_DATA.
        std::vector<BYTE> back(row.data.size() + 1);
        DWORD size = static_cast<DWORD>(back.size());
        DWORD type = 0;
        ASSERT_EQ(RegQueryValueExW(key_, u"value", nullptr, &type, back.data(), &size), ERROR_SUCCESS) << row.behaviour;
        back.resize(size);
        EXPECT_EQ(type, row.type) << row.behaviour;
        EXPECT_EQ(back, row.data) << row.behaviour;
    }
    // Null data is an error only together with a size. With size 0 it creates an empty value,
    // which the next two lines delete under another case and then find gone.
    EXPECT_EQ(RegSetValueExW(key_, u"x", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER) << "NULL data with a size";
    EXPECT_EQ(RegSetValueExW(key_, u"x", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS) << "NULL data of no size";
    EXPECT_EQ(RegDeleteValueW(key_, u"X"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key_, u"x"), ERROR_FILE_NOT_FOUND);
}

// The keys are created as b, A, Ключ, c but must be listed as A, b, c, Ключ, so creation order
// can't pass for sorted order.
TEST_F(RegistryApiTest, EnumKeyFollowsIndexOrderAndBufferRules)
{
    FILETIME before{};
    // Taken just before and after the keys are created, to bracket their last write times.
    GetSystemTimeAsFileTime(&before);
    for (auto name : {u"b", u"A", u"Ключ", u"c"})
        RegCloseKey(subkey(name));
    FILETIME after{};
    GetSystemTimeAsFileTime(&after);
    struct Row {
        const char* behaviour;
        DWORD index;
        DWORD room;
        LONG expected;
        std::u16string name;
    } rows[] = {
        {"index 0 is the first name ignoring case", 0, 64, ERROR_SUCCESS, u"A"},
        {"index 1", 1, 64, ERROR_SUCCESS, u"b"},
        {"Cyrillic after Latin", 3, 64, ERROR_SUCCESS, u"Ключ"},
        {"past the end", 4, 64, ERROR_NO_MORE_ITEMS, u""},
        {"a buffer without room for the terminator", 3, 4, ERROR_MORE_DATA, u""},
        {"a buffer with just room for the terminator", 3, 5, ERROR_SUCCESS, u"Ключ"},
    };
    for (const auto& row : rows) {
        WCHAR name[64] = {};
        // Counts characters, not bytes. On input it includes the terminator and on output it
        // doesn't: the four letters of "Ключ" fail with room for 4, succeed with 5 and then report
        // 4.
        DWORD room = row.room;
        FILETIME written{};
        LONG rc = RegEnumKeyExW(key_, row.index, name, &room, nullptr, nullptr, nullptr, &written);
        EXPECT_EQ(rc, row.expected) << row.behaviour;
        if (rc != ERROR_SUCCESS)
            continue;
        EXPECT_EQ(std::u16string(name), row.name) << row.behaviour;
        EXPECT_EQ(room, row.name.size()) << row.behaviour << ": characters without terminator";
        // Allows one second on either side, as 10000000 units of 100 nanoseconds.
        EXPECT_GE(as_int(written), as_int(before) - 10000000) << row.behaviour << ": last write is machine time";
        EXPECT_LE(as_int(written), as_int(after) + 10000000) << row.behaviour;

        WCHAR old_name[64] = {};
        // The older call takes the room by value and reports no length, so only the name can be
        // compared.
        EXPECT_EQ(RegEnumKeyW(key_, row.index, old_name, row.room), ERROR_SUCCESS) << row.behaviour << " (RegEnumKeyW)";
        EXPECT_EQ(std::u16string(old_name), row.name) << row.behaviour << " (RegEnumKeyW)";
    }
    WCHAR name[8];
    // The array holds eight characters, but the call is told of four, which leaves no place for
    // the terminator of "Ключ".
    EXPECT_EQ(RegEnumKeyW(key_, 3, name, 4), ERROR_MORE_DATA) << "RegEnumKeyW with a short buffer";
    EXPECT_EQ(RegEnumKeyExW(key_, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

// Values are listed in the order they were set, unlike subkeys, which are sorted by name. The
// order of the three calls below therefore fixes the indexes in the table.
TEST_F(RegistryApiTest, EnumValueGivesNameTypeAndData)
{
    set(key_, u"first", REG_SZ, sz(u"one"));
    set(key_, u"Второй", REG_DWORD, dword(2));
    set(key_, u"", REG_BINARY, {9, 9});
    // Name room counts characters and data room counts bytes. "Второй" has six letters, so a name
    // room of 6 is one short, while "one" with its terminator fills 8 bytes and a data room of 7
    // is one short.
    struct Row {
        const char* behaviour;
        DWORD index;
        DWORD name_room;
        bool null_data;
        DWORD data_room;
        LONG expected;
        std::u16string name;
        DWORD type;
        DWORD size;
    } rows[] = {
        {"values come in the order they were set", 0, 32, false, 32, ERROR_SUCCESS, u"first", REG_SZ, 8},
        {"a Cyrillic name", 1, 32, false, 32, ERROR_SUCCESS, u"Второй", REG_DWORD, 4},
        {"the default value has an empty name", 2, 32, false, 32, ERROR_SUCCESS, u"", REG_BINARY, 2},
        {"NULL data gives the size", 0, 32, true, 0, ERROR_SUCCESS, u"first", REG_SZ, 8},
        {"a short data buffer gives ERROR_MORE_DATA and the size", 0, 32, false, 7, ERROR_MORE_DATA, u"first", REG_SZ, 8},
        {"a short name buffer gives ERROR_MORE_DATA", 1, 6, false, 32, ERROR_MORE_DATA, u"", 0, 32},
        {"past the end", 3, 32, false, 32, ERROR_NO_MORE_ITEMS, u"", 0, 32},
    };
    for (const auto& row : rows) {
        WCHAR name[32] = {};
        DWORD name_room = row.name_room;
        BYTE data[32];
        DWORD size = row.data_room;
        DWORD type = 0;
        LONG rc = RegEnumValueW(key_, row.index, name, &name_room, nullptr, &type, row.null_data ? nullptr : data, &size);
        EXPECT_EQ(rc, row.expected) << row.behaviour;
        // A row with ERROR_MORE_DATA and type 0 is the one with the short name buffer, and its
        // size isn't checked. With a short data buffer the size needed must still be reported.
        if (rc == ERROR_SUCCESS || (rc == ERROR_MORE_DATA && row.type)) {
            EXPECT_EQ(size, row.size) << row.behaviour;
        }
        if (rc == ERROR_SUCCESS) {
            EXPECT_EQ(std::u16string(name), row.name) << row.behaviour;
            EXPECT_EQ(name_room, row.name.size()) << row.behaviour;
            EXPECT_EQ(type, row.type) << row.behaviour;
        }
    }
}

// The maxima come from different entries: "Подраздел" gives 9 characters, "long value name" gives
// 15, and its data gives 300 bytes. Names are measured without terminator.
TEST_F(RegistryApiTest, QueryInfoKeyCountsAndMeasures)
{
    RegCloseKey(subkey(u"Подраздел"));
    RegCloseKey(subkey(u"ab"));
    set(key_, u"long value name", REG_BINARY, std::vector<BYTE>(300));
    set(key_, u"v", REG_SZ, sz(u"x"));
    DWORD subkeys = 0, max_subkey = 0, max_class = 7, values = 0, max_value_name = 0, max_data = 0;
    // Starts with a letter so that the check for an empty class shows that the call wrote the
    // terminator.
    WCHAR cls[8] = {u'x'};
    DWORD class_room = 8;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyW(key_, cls, &class_room, nullptr, &subkeys, &max_subkey, &max_class, &values,
                               &max_value_name, &max_data, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 2u);
    EXPECT_EQ(max_subkey, 9u) << "characters without terminator";
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(max_value_name, 15u);
    EXPECT_EQ(max_data, 300u) << "bytes";
    EXPECT_EQ(class_room, 0u) << "keys have no class";
    EXPECT_EQ(cls[0], 0);
    EXPECT_NE(as_int(written), 0);
    EXPECT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS)
        << "every output is optional";
}

// Walks one key path through its life. Later steps depend on what earlier ones left behind, so
// they can't be reordered freely.
TEST_F(RegistryApiTest, KeysAreCreatedOpenedAndDeletedAsOnNT)
{
    HKEY a = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(key_, u"Родитель\\Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY) << "the path is created with its missing parents";
    RegCloseKey(a);
    // Opens the key just created under an upper-case spelling; the disposition tells an existing
    // key from a second new one.
    ASSERT_EQ(RegCreateKeyExW(key_, u"РОДИТЕЛЬ\\CHILD", 0, nullptr, 0, KEY_READ, nullptr, &a, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY) << "names ignore case, Cyrillic too";
    RegCloseKey(a);
    // The calls are stored as functions and run in the loop below, in table order. That order
    // matters: the parent can't be deleted while the child exists, then the child goes, then the
    // parent, and the next delete of the parent finds nothing.
    struct Row {
        const char* behaviour;
        std::function<LONG()> call;
        LONG expected;
    } rows[] = {
        {"opening in another case", [&] { return open_and_close(key_, u"родитель\\child", KEY_READ); }, ERROR_SUCCESS},
        {"opening a missing key", [&] { HKEY k; return RegOpenKeyExW(key_, u"Nothing", 0, KEY_READ, &k); }, ERROR_FILE_NOT_FOUND},
        {"RegDeleteKeyW refuses a key with subkeys", [&] { return RegDeleteKeyW(key_, u"Родитель"); }, ERROR_ACCESS_DENIED},
        {"RegDeleteKeyW deletes a key without subkeys", [&] { return RegDeleteKeyW(key_, u"родитель\\CHILD"); }, ERROR_SUCCESS},
        {"then the parent", [&] { return RegDeleteKeyW(key_, u"Родитель"); }, ERROR_SUCCESS},
        {"deleting a missing key", [&] { return RegDeleteKeyW(key_, u"Родитель"); }, ERROR_FILE_NOT_FOUND},
        {"RegDeleteKeyW with a NULL name", [&] { return RegDeleteKeyW(key_, nullptr); }, ERROR_INVALID_PARAMETER},
        {"RegCreateKeyExW with a NULL name", [&] { HKEY k; return RegCreateKeyExW(key_, nullptr, 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"RegOpenKeyExW without a result pointer", [&] { return RegOpenKeyExW(key_, u"", 0, KEY_READ, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"a path starting with a backslash", [&] { HKEY k; return RegCreateKeyExW(key_, u"\\x", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr); },
         ERROR_BAD_PATHNAME},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.behaviour;

    // The result is the predefined handle itself and not a new one, so there is nothing to close.
    HKEY same = nullptr;
    EXPECT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, nullptr, &same), ERROR_SUCCESS);
    EXPECT_EQ(same, HKEY_LOCAL_MACHINE) << "RegOpenKeyW without a subkey gives the handle back";
    HKEY user = nullptr;
    // The scratch key was created through HKEY_CURRENT_USER, so finding it below this handle shows
    // that both lead to the same hive.
    ASSERT_EQ(RegOpenCurrentUser(KEY_READ, &user), ERROR_SUCCESS);
    HKEY through_user = nullptr;
    EXPECT_EQ(RegOpenKeyExW(user, kScratch, 0, KEY_READ, &through_user), ERROR_SUCCESS)
        << "RegOpenCurrentUser opens HKEY_CURRENT_USER's hive";
    RegCloseKey(through_user);
    RegCloseKey(user);
    EXPECT_EQ(RegFlushKey(key_), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, InvalidHandlesAreRefused)
{
    // Gives a handle value that was valid once. No other key is opened before the loop, as a new
    // one might take over the same value.
    HKEY closed = subkey(u"Closed");
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    // The cast gives the list one element type; a bare nullptr would have a type of its own and
    // the list would not compile.
    for (HKEY bad : {static_cast<HKEY>(nullptr), bogus_key(), closed, HKEY_PERFORMANCE_DATA}) {
        HKEY out = nullptr;
        DWORD size = 4;
        BYTE data[4];
        WCHAR name[8];
        DWORD room = 8;
        // Unlike the tables of stored functions, this one makes its calls while it is being
        // filled, in order from top to bottom. The loop afterwards only compares the results.
        struct Row {
            const char* behaviour;
            LONG status;
        } rows[] = {
            {"RegOpenKeyExW", RegOpenKeyExW(bad, u"x", 0, KEY_READ, &out)},
            {"RegCreateKeyExW", RegCreateKeyExW(bad, u"x", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr)},
            {"RegQueryValueExW", RegQueryValueExW(bad, u"x", nullptr, nullptr, data, &size)},
            {"RegSetValueExW", RegSetValueExW(bad, u"x", 0, REG_BINARY, data, 1)},
            {"RegDeleteValueW", RegDeleteValueW(bad, u"x")},
            {"RegDeleteKeyW", RegDeleteKeyW(bad, u"x")},
            {"RegEnumKeyExW", RegEnumKeyExW(bad, 0, name, &room, nullptr, nullptr, nullptr, nullptr)},
            {"RegEnumValueW", RegEnumValueW(bad, 0, name, &room, nullptr, nullptr, nullptr, nullptr)},
            {"RegQueryInfoKeyW", RegQueryInfoKeyW(bad, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr)},
            {"RegFlushKey", RegFlushKey(bad)},
        };
        for (const auto& row : rows)
            EXPECT_EQ(row.status, ERROR_INVALID_HANDLE) << row.behaviour << " of " << bad;
        // Neither the refused open nor the refused create may leave something in the result
        // pointer.
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE) << "closing twice";
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS) << "closing a predefined key";
}

// Deleting succeeds although a handle is still open. Calls through that handle must then fail with
// ERROR_KEY_DELETED, which differs from the ERROR_INVALID_HANDLE of a closed one.
TEST_F(RegistryApiTest, AKeyDeletedWhileOpenGivesErrorKeyDeleted)
{
    HKEY doomed = subkey(u"Doomed");
    set(doomed, u"v", REG_DWORD, dword(1));
    ASSERT_EQ(RegDeleteKeyW(key_, u"Doomed"), ERROR_SUCCESS);
    DWORD size = 4;
    BYTE data[4];
    WCHAR name[8];
    DWORD room = 8;
    HKEY out = nullptr;
    struct Row {
        const char* behaviour;
        LONG status;
    } rows[] = {
        {"RegQueryValueExW", RegQueryValueExW(doomed, u"v", nullptr, nullptr, data, &size)},
        {"RegSetValueExW", RegSetValueExW(doomed, u"v", 0, REG_BINARY, data, 1)},
        {"RegEnumKeyExW", RegEnumKeyExW(doomed, 0, name, &room, nullptr, nullptr, nullptr, nullptr)},
        {"RegEnumValueW", RegEnumValueW(doomed, 0, name, &room, nullptr, nullptr, nullptr, nullptr)},
        {"RegCreateKeyExW below it", RegCreateKeyExW(doomed, u"x", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.status, ERROR_KEY_DELETED) << row.behaviour;
    // The handle outlives its key and still has to be closed, which must succeed.
    EXPECT_EQ(RegCloseKey(doomed), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, OldStyleCallsUseTheDefaultValueOfASubkey)
{
    const char16_t* text = u"Значение по умолчанию";
    // RegSetValueW creates the missing keys on the path and finds the length from the terminator,
    // so a size of 0 still stores the whole text.
    ASSERT_EQ(RegSetValueW(key_, u"Old\\Style", REG_SZ, text, 0), ERROR_SUCCESS) << "cbData is ignored";
    WCHAR buffer[64];
    LONG size = sizeof buffer;
    ASSERT_EQ(RegQueryValueW(key_, u"Old\\Style", buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), text);
    // Here the size counts bytes with the terminator: 21 characters give (21 + 1) * 2 = 44.
    EXPECT_EQ(size, static_cast<LONG>((std::u16string(text).size() + 1) * 2));
    // Too small on purpose. The call must fail and replace the 4 with the 44 bytes needed.
    size = 4;
    EXPECT_EQ(RegQueryValueW(key_, u"Old\\Style", buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, static_cast<LONG>((std::u16string(text).size() + 1) * 2));
    // Creates a key whose default value was never set. Reading it this way must succeed with an
    // empty string, so the size is the 2 bytes of the terminator.
    RegCloseKey(subkey(u"No Default"));
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueW(key_, u"No Default", buffer, &size), ERROR_SUCCESS) << "no default value reads as empty";
    EXPECT_EQ(size, 2);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(RegQueryValueW(key_, u"Missing", buffer, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegSetValueW(key_, u"Old", REG_DWORD, text, 0), ERROR_INVALID_PARAMETER) << "only REG_SZ";
}

// Writes through the ANSI functions and reads through the wide ones, then reads back through the
// ANSI ones. It relies on the machine's ANSI code page being 1251, which
// TheMachineStartsWithItsStandardKeys checks.
TEST_F(RegistryApiTest, AnsiFormsConvertWithTheAnsiCodePage)
{
    // "Принтер" in code page 1251.
    const char ansi[] = "\xCF\xF0\xE8\xED\xF2\xE5\xF0";
    HKEY key = nullptr;
    DWORD disposition = 0;
    std::string path = "Software\\VNX2 Registry Test\\" + std::string(ansi);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // Passes the terminator too: sizeof gives 7 letters + 1 = 8 bytes, stored as 16 bytes of
    // UTF-16. The same bytes serve as the name of the value, so both conversions are tested.
    ASSERT_EQ(RegSetValueExA(key, ansi, 0, REG_SZ, reinterpret_cast<const BYTE*>(ansi), sizeof ansi), ERROR_SUCCESS);
    // The same letters as REG_BINARY; if these were converted as well, three bytes would not come
    // back as three.
    ASSERT_EQ(RegSetValueExA(key, "bin", 0, REG_BINARY, reinterpret_cast<const BYTE*>(ansi), 3), ERROR_SUCCESS);

    BYTE wide[64];
    DWORD size = sizeof wide;
    ASSERT_EQ(RegQueryValueExW(key, u"Принтер", nullptr, nullptr, wide, &size), ERROR_SUCCESS) << "the name was converted";
    EXPECT_EQ(std::vector<BYTE>(wide, wide + size), sz(u"Принтер")) << "REG_SZ data is stored as UTF-16";
    char back[64];
    size = 0;
    DWORD type = 0;
    // With null data the call gives only the size, and that must be the 8 bytes of the ANSI form,
    // not the 16 that are stored.
    EXPECT_EQ(RegQueryValueExA(key, ansi, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof ansi) << "the ANSI size, terminator included";
    // Less than the 8 bytes needed, to get ERROR_MORE_DATA from the converted size.
    size = 3;
    EXPECT_EQ(RegQueryValueExA(key, ansi, nullptr, &type, reinterpret_cast<BYTE*>(back), &size), ERROR_MORE_DATA);
    size = sizeof back;
    ASSERT_EQ(RegQueryValueExA(key, ansi, nullptr, &type, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
    EXPECT_STREQ(back, ansi);
    size = sizeof back;
    ASSERT_EQ(RegQueryValueExA(key, "bin", nullptr, &type, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u) << "binary data is not converted";
    RegCloseKey(key);

    char name[16];
    DWORD room = sizeof name;
    // Index 0 works because the key created above is the only one below the scratch key.
    ASSERT_EQ(RegEnumKeyExA(key_, 0, name, &room, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, ansi);
    EXPECT_EQ(room, 7u);
    // Exactly the seven letters with no room for the terminator, so the same call must now fail.
    room = 7;
    EXPECT_EQ(RegEnumKeyExA(key_, 0, name, &room, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Checks keys that the test itself doesn't write. The expected texts, such as the computer and
// owner names, are tied to how TestMachine sets up a machine by default and must follow changes
// there.
TEST_F(RegistryApiTest, TheMachineStartsWithItsStandardKeys)
{
    struct Row {
        HKEY root;
        const char16_t* key;
        const char16_t* name;
        std::u16string expected;
    } rows[] = {
        {HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", u"ComputerName", u"TESTPC"},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"RegisteredOwner", u"Tester"},
        {HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", u"ACP", u"1251"},
        {HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", u"Desktop",
         u"C:\\Documents and Settings\\Tester\\Desktop"},
        {HKEY_CURRENT_USER, u"Control Panel\\International", u"sShortDate", u"dd.MM.yyyy"},
    };
    for (const auto& row : rows) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(row.root, row.key, 0, KEY_READ, &key), ERROR_SUCCESS);
        // Zeroed so that the text ends properly even if the stored string has no terminator.
        WCHAR buffer[128] = {};
        DWORD size = sizeof buffer;
        EXPECT_EQ(RegQueryValueExW(key, row.name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(buffer), row.expected);
        RegCloseKey(key);
    }
}

TEST_F(RegistryApiTest, KeyHandlesBelongToTheProcessNotTheThread)
{
    constexpr int kThreads = 8;
    constexpr DWORD kValues = 40;
    std::vector<std::thread> threads;
    // One slot per thread, so the threads need no lock. The checks run on the main thread after
    // the joins.
    std::vector<LONG> failures(kThreads, ERROR_SUCCESS);
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop goes on changing it. What is captured by
        // reference lives until the threads are joined.
        threads.emplace_back([&, t] {
            // Every thread has its own connection to the server, and uses the
            // handle the main thread opened.
            for (DWORD i = 0; i < kValues && failures[t] == ERROR_SUCCESS; ++i) {
                // The digit separates the threads and the number of x letters separates the values
                // of one thread: thread 3 with i = 1 writes "t3-xx". No two writes share a name.
                std::u16string name = u"t" + std::u16string(1, static_cast<char16_t>(u'0' + t)) + u"-" +
                                      std::u16string(i + 1, u'x');
                // Differs for each write as well, since i stays below 1000: thread 3 with i = 1
                // stores 3001.
                DWORD value = static_cast<DWORD>(t * 1000) + i;
                failures[t] = RegSetValueExW(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                             sizeof value);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], ERROR_SUCCESS) << "thread " << t;
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // Eight threads with 40 names each must leave 320 values; a lost write or a clash of names
    // would lower the count.
    EXPECT_EQ(values, kThreads * kValues);
}

// A machine whose user does not administer it.
class UserRegistryTest : public RegistryApiTest {
protected:
    // The option has to reach the base constructor, because the machine starts there. The
    // inherited SetUp then creates its scratch key as this user, so it already needs write access
    // to the user's hive.
    UserRegistryTest() : RegistryApiTest({.administrator = false}) {}
};

// Each refusal has a counterpart that succeeds: HKLM can be read but not opened for write, and the
// user's own hive can be written. Creating a key in HKLM is refused even when only KEY_READ is
// asked for, as the creation itself is a write.
TEST_F(UserRegistryTest, AUserWritesOnlyTheOwnHive)
{
    struct Row {
        const char* behaviour;
        std::function<LONG()> call;
        LONG expected;
    } rows[] = {
        {"reading HKLM", [] { return open_and_close(HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_READ); }, ERROR_SUCCESS},
        {"opening HKLM for write", [] { HKEY k; return RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_WRITE, &k); },
         ERROR_ACCESS_DENIED},
        {"creating a key in HKLM",
         [] { HKEY k; return RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Mine", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr); },
         ERROR_ACCESS_DENIED},
        {"setting a value in HKCR", [] { return RegSetValueExW(HKEY_CLASSES_ROOT, u"x", 0, REG_BINARY, nullptr, 0); },
         ERROR_ACCESS_DENIED},
        {"deleting an HKLM key", [] { return RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services"); },
         ERROR_ACCESS_DENIED},
        {"writing HKU\\.DEFAULT",
         [] { HKEY k; return RegCreateKeyExW(HKEY_USERS, u".DEFAULT\\Mine", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr); },
         ERROR_ACCESS_DENIED},
        {"RegCreateKeyW of an existing HKLM key opens it for reading",
         [] {
             // RegCreateKeyW has no parameter for the access wanted. On an existing key it must
             // succeed for this user, although an explicit KEY_WRITE on the same key is refused
             // above.
             HKEY k = nullptr;
             LONG rc = RegCreateKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE", &k);
             if (rc == ERROR_SUCCESS)
                 RegCloseKey(k);
             return rc;
         },
         ERROR_SUCCESS},
        {"writing the own hive", [this] { return RegSetValueExW(key_, u"mine", 0, REG_DWORD, dword(1).data(), 4); },
         ERROR_SUCCESS},
    };
    // The calls run here and not while the table is built, so each result is checked before the
    // next call is made.
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.behaviour;
}

}  // namespace
