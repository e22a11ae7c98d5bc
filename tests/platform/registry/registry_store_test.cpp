// The registry store without a machine: keys and values in registry.db,
// names that ignore case (Cyrillic included), exact data, deletes, stale
// ids, persistence, and files that are not a registry.
#include "registry/store/registry_store.h"

#include <gtest/gtest.h>
#include <winerror.h>
#include <winnt.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace fs = std::filesystem;
using namespace vnx2::registry;

namespace {

// Exercises RegistryStore directly, on a registry.db in a temporary directory that each test gets
// for itself. Tests build keys through the fixture, act on the returned ids or on full path names,
// and compare status codes, where 0 is success. Where persistence matters they close the store and
// open it again, so that the answer has to come from the file. The last tests go below the
// interface: they hand the store foreign or damaged files, kill a forked writer, and inspect the
// database with SQLite itself.
std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int b : list)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Holds one open store per test. Tests that touch the file by other means, or fork, must reset
// store_ first; reopen() brings it back with the same contents.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place with a unique suffix, so it needs a writable string,
        // and dir holds the real name only after the call.
        std::string dir = fs::temp_directory_path().string() + "/vnx2-store-XXXXXX";
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        dir_ = dir;
        path_ = dir_ + "/registry.db";
        reopen();
    }
    // The store is closed before its directory is removed, so that no open database loses its
    // files.
    void TearDown() override
    {
        store_.reset();
        fs::remove_all(dir_);
    }
    void reopen()
    {
        // The old store has to go first: assigning the new one directly would open the file a
        // second time while the first store still had it open.
        store_.reset();
        std::string error;
        store_ = RegistryStore::open(path_, error);
        ASSERT_TRUE(store_) << error;
    }
    // Creates the path below base, including missing keys in between, and returns the id of the
    // last one. A failure is recorded but does not stop the test; key starts as 0 for that case.
    KeyId create(KeyId base, std::u16string_view path)
    {
        KeyId key = 0;
        bool created = false;
        EXPECT_EQ(store_->create_key(base, path, key, created), 0u) << std::string(path.begin(), path.end());
        return key;
    }
    // Asks for index 0, 1, 2 ... until the status is not success. Any error ends the list like the
    // regular end does, so it shows up as missing names.
    std::vector<std::u16string> subkeys(KeyId key)
    {
        std::vector<std::u16string> names;
        Subkey sub;
        for (uint32_t i = 0; store_->enum_key(key, i, sub) == ERROR_SUCCESS; ++i)
            names.push_back(sub.name);
        return names;
    }

    std::string dir_;
    std::string path_;
    std::unique_ptr<RegistryStore> store_;
};

TEST_F(StoreTest, KeyNamesIgnoreCaseAndKeepIt)
{
    KeyId software = create(store_->local_machine(), u"SOFTWARE");
    // One call makes two levels, and written is the id of the lower one. The rows below must lead
    // to this same id, not merely to some key.
    KeyId written = create(software, u"Принтер\\Настройки Émile");
    struct Row {
        const char* behaviour;
        std::u16string_view path;
    } rows[] = {
        {"the name as written", u"Принтер\\Настройки Émile"},
        {"Cyrillic in upper case", u"ПРИНТЕР\\НАСТРОЙКИ ÉMILE"},
        {"Cyrillic and Latin-1 in lower case", u"принтер\\настройки émile"},
        {"mixed case", u"пРиНтЕр\\нАсТрОйКи éMiLe"},
    };
    for (const auto& row : rows) {
        KeyId found = 0;
        EXPECT_EQ(store_->open_key(software, row.path, found), 0u) << row.behaviour;
        EXPECT_EQ(found, written) << row.behaviour;
    }
    KeyId again = 0;
    // Starts as true so that the false expected below must have been set by the call.
    bool created = true;
    EXPECT_EQ(store_->create_key(software, u"ПРИНТЕР", again, created), 0u);
    EXPECT_FALSE(created) << "creating a key under another case opens the existing one";
    EXPECT_EQ(subkeys(software), std::vector<std::u16string>{u"Принтер"}) << "the first spelling is kept";
    KeyId missing = 0;
    // The parent exists here and only the last part is missing, which still gives the plain
    // not-found status.
    EXPECT_EQ(store_->open_key(software, u"Принтер\\Другое", missing), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST_F(StoreTest, SubkeysEnumerateInOrderOfUpperCaseNames)
{
    KeyId base = create(store_->local_machine(), u"SOFTWARE\\Order");
    // The names are created out of order, so that neither creation order nor a comparison of the
    // names as written gives the expected list. As written, "beta" (b is 62) would come after
    // "_under" (5F); in upper case B is 42 and comes before it.
    for (auto name : {u"beta", u"Alpha", u"яблоко", u"Ёлка", u"Зима", u"_under", u"gamma", u"БАНАН", u"Ärger"})
        create(base, name);
    // Upper-case code units: '_' (5F) after the Latin capitals, Latin-1
    // (Ä C4) before Cyrillic, Ё (0401) before А-Я (0410-042F).
    std::vector<std::u16string> expected = {u"Alpha", u"beta", u"gamma", u"_under", u"Ärger",
                                            u"Ёлка", u"БАНАН", u"Зима", u"яблоко"};
    EXPECT_EQ(subkeys(base), expected);
    reopen();
    EXPECT_EQ(subkeys(base), expected) << "the order is the same after reopening";
    Subkey sub;
    // Indexes start at 0, so the number of subkeys, 9, is the first index past the end.
    EXPECT_EQ(store_->enum_key(base, static_cast<uint32_t>(expected.size()), sub), static_cast<uint32_t>(ERROR_NO_MORE_ITEMS));
}

TEST_F(StoreTest, ValuesKeepTypeAndExactBytes)
{
    KeyId key = create(store_->local_machine(), u"SOFTWARE\\Values");
    // The data need not fit the type: strings without a terminator, a two-byte REG_DWORD and an
    // unknown type number must all come back byte for byte.
    struct Row {
        const char* behaviour;
        std::u16string_view name;
        uint32_t type;
        std::vector<uint8_t> data;
    } rows[] = {
        {"REG_SZ with its terminator", u"sz", REG_SZ, bytes({'a', 0, 'b', 0, 0, 0})},
        {"REG_SZ without terminator stays so", u"sz-open", REG_SZ, bytes({'a', 0, 'b', 0})},
        {"REG_SZ of an odd length", u"sz-odd", REG_SZ, bytes({'a', 0, 'b'})},
        {"REG_EXPAND_SZ", u"expand", REG_EXPAND_SZ, bytes({'%', 0, 'X', 0, '%', 0, 0, 0})},
        {"REG_MULTI_SZ with both terminators", u"multi", REG_MULTI_SZ, bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})},
        {"REG_DWORD", u"dword", REG_DWORD, bytes({0x78, 0x56, 0x34, 0x12})},
        {"REG_DWORD of two bytes is kept as given", u"short-dword", REG_DWORD, bytes({1, 2})},
        {"REG_QWORD", u"qword", REG_QWORD, bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {"REG_BINARY with zero bytes inside", u"binary", REG_BINARY, bytes({0, 0xFF, 0, 0x80})},
        {"REG_NONE", u"none", REG_NONE, bytes({9})},
        {"an empty REG_BINARY", u"empty", REG_BINARY, {}},
        {"a type number Windows does not define", u"custom", 0x12345678u, bytes({1, 2, 3})},
        {"the default value", u"", REG_SZ, bytes({'d', 0, 0, 0})},
        {"a value named in Cyrillic", u"Значение", REG_DWORD, bytes({1, 0, 0, 0})},
    };
    for (const auto& row : rows)
        ASSERT_EQ(store_->set_value(key, row.name, row.type, row.data), 0u) << row.behaviour;
    // All rows are written before the store is closed, so the loop below reads them from the file
    // and also shows that no row has overwritten another.
    reopen();
    for (const auto& row : rows) {
        Value value;
        ASSERT_EQ(store_->get_value(key, row.name, value), 0u) << row.behaviour;
        EXPECT_EQ(value.type, row.type) << row.behaviour;
        EXPECT_EQ(value.data, row.data) << row.behaviour;
    }
    Value value;
    EXPECT_EQ(store_->get_value(key, u"ЗНАЧЕНИЕ", value), 0u) << "value names ignore case too";
    // The lookup was in upper case, but the name returned is the stored spelling.
    EXPECT_EQ(value.name, u"Значение");
    EXPECT_EQ(store_->get_value(key, u"missing", value), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST_F(StoreTest, ValuesEnumerateInTheOrderTheyWereFirstSet)
{
    KeyId key = create(store_->local_machine(), u"SOFTWARE\\Enum");
    for (auto name : {u"zeta", u"Alpha", u"mu"})
        store_->set_value(key, name, REG_DWORD, bytes({1, 0, 0, 0}));
    // This hits the existing "Alpha" under another case and changes both its type and its data.
    store_->set_value(key, u"ALPHA", REG_SZ, bytes({'x', 0, 0, 0}));
    std::vector<std::u16string> names;
    Value value;
    for (uint32_t i = 0; store_->enum_value(key, i, value) == ERROR_SUCCESS; ++i)
        names.push_back(value.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"zeta", u"Alpha", u"mu"}))
        << "setting a value again keeps its place and its name";
    // Index 1 is still "Alpha", now with the new type: the second call replaced the contents in
    // place and did not add a fourth value.
    ASSERT_EQ(store_->enum_value(key, 1, value), 0u);
    EXPECT_EQ(value.type, static_cast<uint32_t>(REG_SZ));
}

TEST_F(StoreTest, QueryInfoCountsAndMeasures)
{
    KeyId key = create(store_->local_machine(), u"SOFTWARE\\Info");
    create(key, u"short");
    create(key, u"Подраздел");
    // The largest data, 300 bytes, and the longest name, 11 characters, belong to different
    // values, so each maximum must be found by itself.
    store_->set_value(key, u"a", REG_BINARY, std::vector<uint8_t>(300));
    store_->set_value(key, u"longer name", REG_DWORD, bytes({1, 0, 0, 0}));
    KeyInfo info;
    ASSERT_EQ(store_->query_info(key, info), 0u);
    EXPECT_EQ(info.subkeys, 2u);
    // "Подраздел" has 9 letters; in UTF-8 it would take 18 bytes.
    EXPECT_EQ(info.max_subkey_name, 9u) << "characters, not bytes";
    EXPECT_EQ(info.values, 2u);
    EXPECT_EQ(info.max_value_name, 11u);
    EXPECT_EQ(info.max_value_data, 300u);
}

TEST_F(StoreTest, DeletesFollowWindows)
{
    KeyId parent = create(store_->local_machine(), u"SOFTWARE\\Deletes");
    KeyId child = create(parent, u"Child");
    create(child, u"Grandchild");
    store_->set_value(child, u"v", REG_DWORD, bytes({1, 0, 0, 0}));

    // The child still has Grandchild below it. delete_key refuses such a key, while delete_tree
    // further down removes it with everything beneath.
    EXPECT_EQ(store_->delete_key(child), static_cast<uint32_t>(ERROR_ACCESS_DENIED)) << "a key with subkeys stays";
    EXPECT_EQ(store_->delete_key(store_->local_machine()), static_cast<uint32_t>(ERROR_ACCESS_DENIED))
        << "a root stays";
    // The value was set as "v" and is deleted as "V". The next line then finds nothing under the
    // original spelling.
    EXPECT_EQ(store_->delete_value(child, u"V"), 0u);
    EXPECT_EQ(store_->delete_value(child, u"v"), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(store_->delete_tree(child), 0u);
    EXPECT_FALSE(store_->key_exists(child));

    // The calls run while the array is being built, in the order written; the loop afterwards only
    // compares the collected statuses. The lambdas are there to give the output parameters a local
    // variable.
    struct Row {
        const char* behaviour;
        uint32_t status;
    } stale[] = {
        {"reading a value of a deleted key", [&] { Value v; return store_->get_value(child, u"v", v); }()},
        {"setting a value of a deleted key", store_->set_value(child, u"v", REG_DWORD, bytes({1, 0, 0, 0}))},
        {"enumerating a deleted key", [&] { Subkey s; return store_->enum_key(child, 0, s); }()},
        {"opening below a deleted key", [&] { KeyId k; return store_->open_key(child, u"Grandchild", k); }()},
        {"deleting a deleted key", store_->delete_key(child)},
    };
    for (const auto& row : stale)
        EXPECT_EQ(row.status, static_cast<uint32_t>(ERROR_KEY_DELETED)) << row.behaviour;

    KeyId recreated = create(parent, u"Child");
    // Were the id used again, a handle kept from before the delete would suddenly refer to the new
    // key and no longer report ERROR_KEY_DELETED.
    EXPECT_NE(recreated, child) << "a key made again under the old name is another key";
    EXPECT_EQ(subkeys(parent), std::vector<std::u16string>{u"Child"});
}

TEST_F(StoreTest, LastWriteTimesFollowChanges)
{
    int64_t clock = 1000;
    // The store calls back into the local variable, so assigning to clock sets the time of the
    // next change without waiting.
    store_->set_clock([&] { return clock; });
    KeyId parent = create(store_->local_machine(), u"SOFTWARE\\Times");
    clock = 2000;
    KeyId child = create(parent, u"Child");
    KeyInfo info;
    store_->query_info(parent, info);
    // The parent was made at 1000; adding the child at 2000 moves its time forward.
    EXPECT_EQ(info.last_write, 2000) << "a new subkey changes its parent";
    clock = 3000;
    store_->set_value(child, u"v", REG_DWORD, bytes({1, 0, 0, 0}));
    Subkey sub;
    ASSERT_EQ(store_->enum_key(parent, 0, sub), 0u);
    EXPECT_EQ(sub.last_write, 3000) << "setting a value changes the key";
    store_->query_info(parent, info);
    // The value was set at 3000 on the child, so a parent time of 3000 would mean that the change
    // had spread upwards.
    EXPECT_EQ(info.last_write, 2000) << "but not its parent";
}

TEST_F(StoreTest, PathsByFullName)
{
    // Must come before the HKEY_CURRENT_USER path below: this SID decides which key under
    // HKEY_USERS that root stands for.
    store_->set_current_user(u"S-1-5-21-1-2-3-1003");
    const std::u16string_view session = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    // One string "a" with its terminator, then the empty string that ends a REG_MULTI_SZ: three
    // UTF-16 units, six bytes.
    auto pending = bytes({'a', 0, 0, 0, 0, 0});
    ASSERT_EQ(store_->set_value(session, u"PendingFileRenameOperations", REG_MULTI_SZ, pending), 0u)
        << "set_value makes the missing keys";
    Value value;
    struct Row {
        const char* behaviour;
        std::u16string_view path;
    } rows[] = {
        {"the full root name", session},
        {"the abbreviation, another case", u"hklm\\system\\currentcontrolset\\control\\session manager"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(store_->get_value(row.path, u"PendingFileRenameOperations", value), 0u) << row.behaviour;
        EXPECT_EQ(value.data, pending) << row.behaviour;
    }
    // Written through one root name and read back through the other, which works only if both lead
    // to the same key. The user's hive below is checked the same way.
    ASSERT_EQ(store_->set_value(u"HKEY_CLASSES_ROOT\\.txt", u"", REG_SZ, bytes({'t', 0, 0, 0})), 0u);
    EXPECT_EQ(store_->get_value(u"HKLM\\SOFTWARE\\Classes\\.txt", u"", value), 0u) << "HKCR is HKLM\\SOFTWARE\\Classes";
    ASSERT_EQ(store_->set_value(u"HKEY_CURRENT_USER\\Environment", u"X", REG_SZ, bytes({'x', 0, 0, 0})), 0u);
    EXPECT_EQ(store_->get_value(u"HKEY_USERS\\S-1-5-21-1-2-3-1003\\Environment", u"x", value), 0u)
        << "HKCU is the user's hive";
    EXPECT_EQ(store_->delete_value(session, u"PendingFileRenameOperations"), 0u);
    EXPECT_EQ(store_->get_value(session, u"PendingFileRenameOperations", value), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    // An unknown root name is an error of the path itself, distinct from a key or value that is
    // not found.
    EXPECT_EQ(store_->get_value(u"HKEY_NOWHERE\\X", u"", value), static_cast<uint32_t>(ERROR_BAD_PATHNAME));
}

TEST_F(StoreTest, TransactionsKeepAllOrNothing)
{
    KeyId key = create(store_->local_machine(), u"SOFTWARE\\Batch");
    // A nonzero status from the callable undoes what it has written, and in_transaction hands that
    // status on to the caller.
    uint32_t rc = store_->in_transaction([&]() -> uint32_t {
        store_->set_value(key, u"first", REG_DWORD, bytes({1, 0, 0, 0}));
        return ERROR_INVALID_DATA;
    });
    EXPECT_EQ(rc, static_cast<uint32_t>(ERROR_INVALID_DATA));
    Value value;
    EXPECT_EQ(store_->get_value(key, u"first", value), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND))
        << "a failed batch leaves nothing behind";
    // A callable that returns 0 has its writes kept; the reopen below shows that they reached the
    // file.
    EXPECT_EQ(store_->in_transaction([&] { return store_->set_value(key, u"second", REG_DWORD, bytes({2, 0, 0, 0})); }), 0u);
    reopen();
    EXPECT_EQ(store_->get_value(key, u"second", value), 0u);
}

TEST_F(StoreTest, NamesOutsideWindowsLimitsAreRefused)
{
    KeyId key = 0;
    bool created = false;
    // One character over the limit; the last call below uses exactly 255 and must succeed.
    std::u16string long_name(256, u'k');
    EXPECT_EQ(store_->create_key(store_->local_machine(), long_name, key, created), static_cast<uint32_t>(ERROR_INVALID_PARAMETER))
        << "a key name of 256 characters";
    EXPECT_EQ(store_->create_key(store_->local_machine(), u"\\SOFTWARE", key, created), static_cast<uint32_t>(ERROR_BAD_PATHNAME))
        << "a path that starts with a backslash";
    EXPECT_EQ(store_->create_key(store_->local_machine(), std::u16string(255, u'k'), key, created), 0u)
        << "255 characters are allowed";
}

TEST_F(StoreTest, FilesThatAreNotARegistryGiveClearErrors)
{
    // The cases below copy registry.db as a single file. Closing the store first lets SQLite bring
    // the contents together there, as data still in a separate log file would not be copied.
    store_.reset();
    // Each make writes a bad file at the path it is given, and message is the part of the error
    // text that tells this case from the others.
    struct Row {
        const char* behaviour;
        std::function<void(const std::string&)> make;
        const char* message;
    } rows[] = {
        {"a file of garbage bytes",
         [](const std::string& p) {
             // The fixed seed gives the same garbage in each run, so a failure can be repeated.
             std::mt19937 random(7);
             std::ofstream out(p, std::ios::binary);
             for (int i = 0; i < 8192; ++i)
                 out.put(static_cast<char>(random()));
         },
         "not a registry database"},
        {"an SQLite file with other tables",
         [](const std::string& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             // The tables are created as invoices, customers, but the expected message names
             // customers first, so the list does not follow the order of creation.
             sqlite3_exec(db, "CREATE TABLE invoices(id INTEGER); CREATE TABLE customers(name TEXT);", nullptr, nullptr,
                          nullptr);
             sqlite3_close(db);
         },
         "other tables (customers, invoices)"},
        {"a registry of an unknown format version",
         [this](const std::string& p) {
             fs::copy_file(path_, p);
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             // Only the format entry changes. The tables remain those of a real registry, so the
             // refusal must come from the version check.
             sqlite3_exec(db, "UPDATE registry_meta SET value = '99' WHERE name = 'format'", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         "format version '99' is not supported"},
        {"a registry cut in half",
         [this](const std::string& p) {
             std::unique_ptr<RegistryStore> full;
             std::string e;
             full = RegistryStore::open(path_, e);
             KeyId k = 0;
             bool c = false;
             // 400 values of 200 bytes make 80,000 bytes of data, enough that half of the file
             // cuts off pages in use.
             for (int i = 0; i < 400; ++i) {
                 // The letter repeats after 26 keys and the run of x grows by one, which keeps the
                 // names distinct: 0 gives "keyAx", 26 gives "keyAxx", 27 gives "keyBxx".
                 std::u16string name = u"key" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                       std::u16string(i / 26 + 1, u'x');
                 full->create_key(full->local_machine(), name, k, c);
                 full->set_value(k, u"v", REG_BINARY, std::vector<uint8_t>(200, 0x5A));
             }
             // Closed before the copy for the same reason as store_ above.
             full.reset();
             fs::copy_file(path_, p);
             fs::resize_file(p, fs::file_size(p) / 2);
         },
         "damaged"},
    };
    int n = 0;
    for (const auto& row : rows) {
        std::string file = dir_ + "/case" + std::to_string(n++) + ".db";
        row.make(file);
        std::string error;
        EXPECT_FALSE(RegistryStore::open(file, error)) << row.behaviour;
        // The message must name the file as well as the reason, so that a user with several
        // databases knows which one was refused.
        EXPECT_NE(error.find(file), std::string::npos) << row.behaviour << ": names the file: " << error;
        EXPECT_NE(error.find(row.message), std::string::npos) << row.behaviour << ": " << error;
    }
}

// The process that owns the store (the machine server) dies at random
// moments of its writes: every write it had finished is there.
TEST_F(StoreTest, AStoreKilledWhileWritingKeepsEveryFinishedWrite)
{
    // An SQLite connection must not be carried across fork, so the parent closes its store and the
    // child opens its own.
    store_.reset();
    std::mt19937 random(std::random_device{}());
    std::vector<uint32_t> finished;
    uint32_t next = 0;
    for (int round = 0; round < 5; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child never returns from this block. It leaves through _exit, which skips the test
        // framework's and the fixture's cleanup that belong to the parent; the codes 3 to 6 tell
        // which step failed.
        if (pid == 0) {
            ::close(fds[0]);
            std::string error;
            auto store = RegistryStore::open(path_, error);
            if (!store)
                ::_exit(3);
            KeyId key = 0;
            bool created = false;
            if (store->create_key(store->local_machine(), u"SOFTWARE\\Killed", key, created))
                ::_exit(4);
            for (uint32_t n = next;; ++n) {
                std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'A' + n % 26)) +
                                      std::u16string(n / 26 + 1, u'x');
                // The low 16 bits of the number, low byte first: 300 is stored as 2C 01 00 00.
                uint8_t data[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0};
                if (store->set_value(key, name, REG_DWORD, data))
                    ::_exit(5);
                // The number is sent only after set_value has returned success, so a number in the
                // pipe stands for a finished write. Four bytes are far below PIPE_BUF and go in
                // whole, so the reader never gets part of a number.
                if (::write(fds[1], &n, sizeof n) != sizeof n)
                    ::_exit(6);
            }
        }
        ::close(fds[1]);
        uint32_t n = 0;
        // Blocks until the first write has finished, so the kill cannot come before the child has
        // begun. If the child exits early the read returns 0, as the parent has closed its own
        // write end.
        ASSERT_EQ(::read(fds[0], &n, sizeof n), static_cast<ssize_t>(sizeof n)) << "round " << round;
        finished.push_back(n);
        ::usleep(static_cast<useconds_t>(1000 + random() % 30000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "round " << round;
        // What was written before the kill is still in the pipe. With the child dead no write end
        // is open, so the loop ends at end of file and does not block.
        while (::read(fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n))
            finished.push_back(n);
        ::close(fds[0]);
        // The write after the last number read may have been stored too; the next round simply
        // sets it again with the same data.
        next = finished.back() + 1;
    }
    reopen();
    KeyId key = 0;
    ASSERT_EQ(store_->open_path(u"HKLM\\SOFTWARE\\Killed", key), 0u);
    size_t missing = 0;
    for (uint32_t n : finished) {
        // Has to build the name exactly as the child does, or finished writes would be counted as
        // missing.
        std::u16string name =
            u"v" + std::u16string(1, static_cast<char16_t>(u'A' + n % 26)) + std::u16string(n / 26 + 1, u'x');
        Value value;
        if (store_->get_value(key, name, value) || value.data != std::vector<uint8_t>{uint8_t(n), uint8_t(n >> 8), 0, 0})
            ++missing;
    }
    EXPECT_EQ(missing, 0u) << "of " << finished.size() << " finished writes";
    // The store lets go of the file before SQLite checks it directly.
    store_.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
}

TEST_F(StoreTest, AForeignFileIsLeftUntouched)
{
    std::string file = dir_ + "/other.db";
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE notes(text TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Taken after the foreign database is closed, so that its size is final before the store tries
    // to open it.
    auto before = fs::file_size(file);
    std::string error;
    EXPECT_FALSE(RegistryStore::open(file, error));
    EXPECT_EQ(fs::file_size(file), before);
    // Switching a database to WAL creates a file with this suffix beside it, so its absence is
    // checked as well as the size.
    EXPECT_FALSE(fs::exists(file + "-wal")) << "not switched to WAL either";
}

}  // namespace
