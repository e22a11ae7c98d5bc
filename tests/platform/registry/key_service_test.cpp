// The machine server's side of the registry, without a server: key handles
// per process, the predefined keys, access rights of administrators and
// users, stale handles, and the keys of a new machine.
#include "registry/service/key_service.h"
#include "registry/service/standard_keys.h"

#include <gtest/gtest.h>
#include <winerror.h>
#include <winnt.h>

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace vnx2::registry;

namespace {

// The predefined roots have the top bit set, which keeps them apart from the small handles given
// out per process. The gap at 0x80000004 is used below as a root that is refused.
constexpr uint32_t kHKCR = 0x80000000u, kHKCU = 0x80000001u, kHKLM = 0x80000002u, kHKU = 0x80000003u,
                   kHKCC = 0x80000005u;
// The store, the machine identity and the service all receive this SID, so HKCU and HKU with the
// SID lead to the same hive.
const std::u16string kSid = u"S-1-5-21-100-200-300-1003";

// Builds REG_SZ data: each UTF-16 unit with its low byte first, then a two-byte terminator. ж,
// U+0436, becomes 36 04 00 00.
std::vector<uint8_t> sz(std::u16string_view text)
{
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.insert(out.end(), {0, 0});
    return out;
}

// A little-endian REG_DWORD for values up to 255: dword(1) is 01 00 00 00.
std::vector<uint8_t> dword(uint8_t low) { return {low, 0, 0, 0}; }

// The reverse of sz(). It drops every trailing null, so data with no terminator or with several
// reads the same; a test that cares about the terminator must check the data size as well. An odd
// last byte is ignored.
std::u16string text_of(const Value& value)
{
    std::u16string out;
    for (size_t i = 0; i + 1 < value.data.size(); i += 2)
        out += static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    while (!out.empty() && out.back() == 0)
        out.pop_back();
    return out;
}

// Every test gets its own database in a fresh temporary directory, filled with the standard keys,
// and a service on top of it. Nothing one test writes is seen by another.
class KeyServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
        // literal.
        std::string dir = fs::temp_directory_path().string() + "/vnx2-keys-XXXXXX";
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        // The member takes the name once the directory exists, because TearDown removes whatever
        // it names together with its contents.
        dir_ = dir;
        std::string error;
        store_ = RegistryStore::open(dir_ + "/registry.db", error);
        ASSERT_TRUE(store_) << error;
        // The current user is set before the standard keys are installed, as these include keys
        // under HKCU.
        store_->set_current_user(kSid);
        MachineIdentity identity;
        identity.computer_name = u"TESTPC";
        identity.user_name = u"Tester";
        identity.user_sid = kSid;
        ASSERT_EQ(install_standard_keys(*store_, identity), 0u);
        keys_ = std::make_unique<KeyService>(*store_, kSid);
    }
    void TearDown() override
    {
        // The service works on the store, so it goes first; the store then lets go of the database
        // before its directory is removed.
        keys_.reset();
        store_.reset();
        fs::remove_all(dir_);
    }
    // Opens a key and returns the status. Without a key pointer the test cares about the status
    // alone, so a handle that was opened is closed at once and does not add to the process's open
    // handles. With a pointer the caller owns the handle.
    uint32_t open(const Caller& c, uint32_t parent, std::u16string_view path, uint32_t access, uint32_t* key = nullptr)
    {
        uint32_t k = 0;
        uint32_t rc = keys_->open_key(c, parent, path, access, k);
        if (key)
            *key = k;
        else if (rc == 0)
            keys_->close_key(c, k);
        return rc;
    }
    // Works like open(), with the same rule for the handle. Whether the key was new or already
    // there is dropped, so a test that needs to know must call the service itself.
    uint32_t create(const Caller& c, uint32_t parent, std::u16string_view path, uint32_t access, uint32_t* key = nullptr)
    {
        uint32_t k = 0;
        bool created = false;
        uint32_t rc = keys_->create_key(c, parent, path, access, k, created);
        if (key)
            *key = k;
        else if (rc == 0)
            keys_->close_key(c, k);
        return rc;
    }

    std::string dir_;
    std::unique_ptr<RegistryStore> store_;
    std::unique_ptr<KeyService> keys_;
    // The two callers differ in process id as well as in rights, so each has a handle table of its
    // own.
    Caller admin_{100, true};
    Caller user_{200, false};
};

TEST_F(KeyServiceTest, HandlesAreSmallMultiplesOfFourPerProcess)
{
    uint32_t a = 0, b = 0, other = 0;
    ASSERT_EQ(open(admin_, kHKLM, u"SOFTWARE", KEY_READ, &a), 0u);
    ASSERT_EQ(open(admin_, kHKLM, u"SYSTEM", KEY_READ, &b), 0u);
    EXPECT_EQ(a % 4, 0u);
    EXPECT_EQ(b % 4, 0u);
    EXPECT_NE(a, b);
    // Staying below 0x10000 also keeps handles clear of the predefined roots.
    EXPECT_LT(b, 0x10000u);
    EXPECT_EQ(keys_->open_handles(admin_.pid), 2u);
    Value value;
    // This comes before user_ opens anything: numbers are per process, so afterwards user_ might
    // hold the same number for a key of its own and the check would prove nothing.
    EXPECT_EQ(keys_->query_value(user_, a, u"x", value), static_cast<uint32_t>(ERROR_INVALID_HANDLE))
        << "another process does not have the handle";
    ASSERT_EQ(open(user_, kHKLM, u"SOFTWARE", KEY_READ, &other), 0u);
    EXPECT_EQ(keys_->close_key(admin_, a), 0u);
    EXPECT_EQ(keys_->close_key(admin_, a), static_cast<uint32_t>(ERROR_INVALID_HANDLE)) << "closing twice";
    // Closing a predefined key succeeds without closing anything, so the count of admin_ still
    // includes b alone.
    EXPECT_EQ(keys_->close_key(admin_, kHKLM), 0u) << "closing a predefined key is harmless";
    // The handle b was never closed; the exit has to release it. The last check shows that the
    // table of the other process is left alone.
    keys_->process_exited(admin_.pid);
    EXPECT_EQ(keys_->open_handles(admin_.pid), 0u) << "a process's handles go with it";
    EXPECT_EQ(keys_->open_handles(user_.pid), 1u);
}

TEST_F(KeyServiceTest, PredefinedKeysLeadWhereWindowsPutsThem)
{
    // The values are planted through the store by their full paths and read back through the
    // service by predefined key. Each has its own text, so a root leading to the wrong place shows
    // up. The empty name is the key's default value.
    ASSERT_EQ(store_->set_value(u"HKLM\\SOFTWARE\\Classes\\.vnx", u"", REG_SZ, sz(u"classes")), 0u);
    ASSERT_EQ(store_->set_value(u"HKLM\\SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\Probe", u"", REG_SZ,
                                sz(u"config")),
              0u);
    ASSERT_EQ(store_->set_value(u"HKU\\" + kSid + u"\\Probe", u"", REG_SZ, sz(u"user")), 0u);
    struct Row {
        const char* behaviour;
        uint32_t root;
        std::u16string_view path;
        // The paths are views, so they must point at literals. That is why the HKU row spells out
        // the SID instead of joining it from kSid, whose temporary would be gone by the time the
        // loop runs. The two must be kept equal.
        std::u16string_view expected;
    } rows[] = {
        {"HKEY_CLASSES_ROOT is HKLM\\SOFTWARE\\Classes", kHKCR, u".vnx", u"classes"},
        {"HKEY_CURRENT_CONFIG is the current hardware profile", kHKCC, u"Probe", u"config"},
        {"HKEY_CURRENT_USER is the user's hive", kHKCU, u"Probe", u"user"},
        {"HKEY_USERS holds the hive by SID", kHKU, u"S-1-5-21-100-200-300-1003\\Probe", u"user"},
    };
    for (const auto& row : rows) {
        uint32_t key = 0;
        ASSERT_EQ(open(admin_, row.root, row.path, KEY_READ, &key), 0u) << row.behaviour;
        Value value;
        EXPECT_EQ(keys_->query_value(admin_, key, u"", value), 0u) << row.behaviour;
        EXPECT_EQ(text_of(value), row.expected) << row.behaviour;
        keys_->close_key(admin_, key);
    }
    // The root is refused as an invalid handle, not as a missing key, and so is a number that was
    // never given out.
    EXPECT_EQ(open(admin_, 0x80000004u, u"", KEY_READ), static_cast<uint32_t>(ERROR_INVALID_HANDLE))
        << "HKEY_PERFORMANCE_DATA is not kept";
    EXPECT_EQ(open(admin_, 0x1234u, u"", KEY_READ), static_cast<uint32_t>(ERROR_INVALID_HANDLE)) << "a made-up handle";
}

TEST_F(KeyServiceTest, AccessFollowsTheAdministratorSetting)
{
    // A hive that does not belong to the test user. The key is created first, so that opening it
    // for write as a user fails for lack of rights and not because it is missing.
    const std::u16string other_hive = u".DEFAULT\\Software";
    ASSERT_EQ(create(admin_, kHKU, other_hive, KEY_ALL_ACCESS), 0u);
    // Opened before the table because the last row uses it: the caller has a valid handle to HKLM,
    // and the refusal must come from the rights of that handle.
    uint32_t machine_read = 0;
    ASSERT_EQ(open(user_, kHKLM, u"SOFTWARE", KEY_READ, &machine_read), 0u);
    // Rights are settled when a key is opened. A request that includes any write right to HKLM is
    // refused whole, not reduced to reading; MAXIMUM_ALLOWED is how a caller asks for whatever it
    // may have. Creating a key that exists amounts to opening it, so a user may do that for
    // reading. The hives themselves are fixed even for administrators.
    struct Row {
        const char* behaviour;
        Caller caller;
        // The call is stored and runs in the loop below. The lambdas hold references to the locals
        // of this test, which outlive the loop.
        std::function<uint32_t(const Caller&)> call;
        uint32_t expected;
    } rows[] = {
        {"a user reads HKLM", user_, [&](const Caller& c) { return open(c, kHKLM, u"SOFTWARE\\Microsoft", KEY_READ); }, 0},
        {"a user may not open HKLM for write",
         user_, [&](const Caller& c) { return open(c, kHKLM, u"SOFTWARE", KEY_SET_VALUE); }, ERROR_ACCESS_DENIED},
        {"a user may not open HKLM with KEY_ALL_ACCESS",
         user_, [&](const Caller& c) { return open(c, kHKLM, u"SOFTWARE", KEY_ALL_ACCESS); }, ERROR_ACCESS_DENIED},
        {"a user may not open HKLM with GENERIC_WRITE",
         user_, [&](const Caller& c) { return open(c, kHKLM, u"SOFTWARE", GENERIC_WRITE); }, ERROR_ACCESS_DENIED},
        {"MAXIMUM_ALLOWED gives a user a read handle to HKLM",
         user_, [&](const Caller& c) { return open(c, kHKLM, u"SOFTWARE", MAXIMUM_ALLOWED); }, 0},
        {"a user may not create keys in HKLM",
         user_, [&](const Caller& c) { return create(c, kHKLM, u"SOFTWARE\\New", KEY_READ); }, ERROR_ACCESS_DENIED},
        {"a user may open an existing HKLM key through create for reading",
         user_, [&](const Caller& c) { return create(c, kHKLM, u"SOFTWARE\\Microsoft", KEY_READ); }, 0},
        {"a user may not set values through the predefined HKLM",
         user_, [&](const Caller& c) { return keys_->set_value(c, kHKLM, u"x", REG_SZ, sz(u"x")); }, ERROR_ACCESS_DENIED},
        {"a user may not delete HKLM keys",
         user_, [&](const Caller& c) { return keys_->delete_key(c, kHKLM, u"SOFTWARE\\Classes"); }, ERROR_ACCESS_DENIED},
        {"a user may not write another user's hive",
         user_, [&](const Caller& c) { return create(c, kHKU, other_hive + u"\\Mine", KEY_ALL_ACCESS); }, ERROR_ACCESS_DENIED},
        {"a user may not open another user's hive for write",
         user_, [&](const Caller& c) { return open(c, kHKU, other_hive, KEY_WRITE); }, ERROR_ACCESS_DENIED},
        {"a user writes the own hive through HKCU",
         user_, [&](const Caller& c) { return create(c, kHKCU, u"Software\\Mine", KEY_ALL_ACCESS); }, 0},
        {"a user writes the own hive through HKU and the SID",
         user_, [&](const Caller& c) { return create(c, kHKU, kSid + u"\\Software\\Mine2", KEY_ALL_ACCESS); }, 0},
        {"a user sets values in the own hive",
         user_, [&](const Caller& c) { return keys_->set_value(c, kHKCU, u"v", REG_DWORD, dword(1)); }, 0},
        {"an administrator writes HKLM",
         admin_, [&](const Caller& c) { return create(c, kHKLM, u"SOFTWARE\\AdminKey", KEY_ALL_ACCESS); }, 0},
        {"an administrator writes another user's hive",
         admin_, [&](const Caller& c) { return create(c, kHKU, other_hive + u"\\Admin", KEY_ALL_ACCESS); }, 0},
        {"nobody creates keys directly under HKLM",
         admin_, [&](const Caller& c) { return create(c, kHKLM, u"NewHive", KEY_ALL_ACCESS); }, ERROR_ACCESS_DENIED},
        {"nobody deletes a hive", admin_, [&](const Caller& c) { return keys_->delete_key(c, kHKLM, u"SOFTWARE"); },
         ERROR_ACCESS_DENIED},
        {"a user may not delete the own hive", user_, [&](const Caller& c) { return keys_->delete_key(c, kHKCU, u""); },
         ERROR_ACCESS_DENIED},
        {"a KEY_READ handle cannot set values",
         user_, [&](const Caller& c) { return keys_->set_value(c, machine_read, u"x", REG_SZ, sz(u"x")); }, ERROR_ACCESS_DENIED},
    };
    // The caller comes from the row, so the same kind of call can be tried as a user and as an
    // administrator.
    for (const auto& row : rows)
        EXPECT_EQ(row.call(row.caller), row.expected) << row.behaviour;
}

TEST_F(KeyServiceTest, HandleRightsAreChecked)
{
    uint32_t read = 0, write = 0, query_only = 0;
    // The requested access limits the handle and not the creation: the key is made although the
    // handle can only read. The three handles to this one key differ in their rights alone.
    ASSERT_EQ(create(admin_, kHKCU, u"Software\\Rights", KEY_READ, &read), 0u);
    ASSERT_EQ(open(admin_, kHKCU, u"Software\\Rights", KEY_SET_VALUE, &write), 0u);
    ASSERT_EQ(open(admin_, kHKCU, u"Software\\Rights", KEY_QUERY_VALUE, &query_only), 0u);
    Value value;
    Subkey subkey;
    KeyInfo info;
    // The statuses are computed while the table is built, from top to bottom, so the order of rows
    // matters: KEY_SET_VALUE must store v before KEY_READ can read it. Creating a subkey needs a
    // right on the parent handle. Opening does not: the empty path reopens the same key, and its
    // new handle may have more rights than the one it was opened from.
    struct Row {
        const char* behaviour;
        uint32_t status;
        uint32_t expected;
    } rows[] = {
        {"KEY_READ cannot set a value", keys_->set_value(admin_, read, u"v", REG_SZ, sz(u"a")), ERROR_ACCESS_DENIED},
        {"KEY_READ cannot delete a value", keys_->delete_value(admin_, read, u"v"), ERROR_ACCESS_DENIED},
        {"KEY_SET_VALUE sets a value", keys_->set_value(admin_, write, u"v", REG_SZ, sz(u"a")), 0},
        {"KEY_SET_VALUE cannot read it", keys_->query_value(admin_, write, u"v", value), ERROR_ACCESS_DENIED},
        {"KEY_READ reads it", keys_->query_value(admin_, read, u"v", value), 0},
        {"KEY_QUERY_VALUE cannot list subkeys", keys_->enum_key(admin_, query_only, 0, subkey), ERROR_ACCESS_DENIED},
        {"KEY_QUERY_VALUE queries the key", keys_->query_info(admin_, query_only, info), 0},
        {"KEY_READ cannot create a subkey below", create(admin_, read, u"Sub", KEY_READ), ERROR_ACCESS_DENIED},
        {"opening below a KEY_READ handle for write is the key's own check",
         open(admin_, read, u"", KEY_SET_VALUE), 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.status, row.expected) << row.behaviour;
}

TEST_F(KeyServiceTest, AKeyDeletedWhileOpenLeavesItsHandleStale)
{
    uint32_t key = 0, parent = 0;
    // Creating the child also creates Stale above it, which the next line opens as the parent.
    ASSERT_EQ(create(admin_, kHKLM, u"SOFTWARE\\Stale\\Child", KEY_ALL_ACCESS, &key), 0u);
    ASSERT_EQ(open(admin_, kHKLM, u"SOFTWARE\\Stale", KEY_ALL_ACCESS, &parent), 0u);
    ASSERT_EQ(keys_->set_value(admin_, key, u"v", REG_DWORD, dword(1)), 0u);
    // The key is deleted by name through its parent while its own handle is still open; the
    // deletion succeeds and does not wait for that handle.
    ASSERT_EQ(keys_->delete_key(admin_, parent, u"Child"), 0u);
    // The path is valid again but leads to a different key. A handle that merely remembered its
    // path would now reach the new one, and the rows below would succeed.
    ASSERT_EQ(create(admin_, parent, u"Child", KEY_ALL_ACCESS), 0u) << "a new key of the same name";
    Value value;
    Subkey subkey;
    KeyInfo info;
    // There is no expected column because every operation has to give the same error. Even opening
    // a missing subkey reports the deleted key and not a file that was not found.
    struct Row {
        const char* behaviour;
        uint32_t status;
    } rows[] = {
        {"querying a value", keys_->query_value(admin_, key, u"v", value)},
        {"setting a value", keys_->set_value(admin_, key, u"v", REG_DWORD, dword(2))},
        {"enumerating subkeys", keys_->enum_key(admin_, key, 0, subkey)},
        {"querying the key", keys_->query_info(admin_, key, info)},
        {"opening below it", open(admin_, key, u"x", KEY_READ)},
        {"flushing it", keys_->flush_key(admin_, key)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.status, static_cast<uint32_t>(ERROR_KEY_DELETED)) << row.behaviour;
    // Closing must work without the key, otherwise the handle would stay in the table until the
    // process ends.
    EXPECT_EQ(keys_->close_key(admin_, key), 0u) << "a stale handle still closes";
}

TEST_F(KeyServiceTest, DeletingAKeyWithSubkeysIsRefused)
{
    // One call creates both levels, so Tree has a subkey from the start.
    ASSERT_EQ(create(admin_, kHKLM, u"SOFTWARE\\Tree\\Leaf", KEY_READ), 0u);
    // Not even an administrator removes a whole tree with one call. The leaf has to go first,
    // after which the same call succeeds.
    EXPECT_EQ(keys_->delete_key(admin_, kHKLM, u"SOFTWARE\\Tree"), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(keys_->delete_key(admin_, kHKLM, u"SOFTWARE\\Tree\\Leaf"), 0u);
    EXPECT_EQ(keys_->delete_key(admin_, kHKLM, u"SOFTWARE\\Tree"), 0u);
    // The changed error shows that the key is gone: a missing key is reported as not found, no
    // longer as access denied.
    EXPECT_EQ(keys_->delete_key(admin_, kHKLM, u"SOFTWARE\\Tree"), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST_F(KeyServiceTest, ANewMachineHasTheStandardKeys)
{
    struct Row {
        std::u16string_view key;
        std::u16string_view name;
        uint32_t type;
        // The text without its terminator. Names from the identity given in SetUp appear here too,
        // on their own and inside a path such as the one for Personal.
        std::u16string expected;
    } rows[] = {
        {u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", u"ProgramFilesDir", REG_SZ, u"C:\\Program Files"},
        {u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentVersion", REG_SZ, u"5.1"},
        {u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentBuildNumber", REG_SZ, u"2600"},
        {u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CSDVersion", REG_SZ, u"Service Pack 2"},
        {u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"ProductName", REG_SZ, u"Microsoft Windows XP"},
        {u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"SystemRoot", REG_SZ, u"C:\\WINDOWS"},
        {u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"RegisteredOwner", REG_SZ, u"Tester"},
        {u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", u"ComputerName", REG_SZ, u"TESTPC"},
        {u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", u"ACP", REG_SZ, u"1251"},
        {u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", u"OEMCP", REG_SZ, u"866"},
        {u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", u"windir", REG_EXPAND_SZ,
         u"%SystemRoot%"},
        {u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", u"Common Programs", REG_SZ,
         u"C:\\Documents and Settings\\All Users\\Start Menu\\Programs"},
        {u"HKCU\\Control Panel\\International", u"Locale", REG_SZ, u"00000419"},
        {u"HKCU\\Control Panel\\International", u"sShortDate", REG_SZ, u"dd.MM.yyyy"},
        {u"HKCU\\Control Panel\\International", u"sDecimal", REG_SZ, u","},
        {u"HKCU\\Environment", u"TEMP", REG_EXPAND_SZ, u"%USERPROFILE%\\Local Settings\\Temp"},
        {u"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", u"Personal", REG_SZ,
         u"C:\\Documents and Settings\\Tester\\My Documents"},
        {u"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", u"Desktop", REG_EXPAND_SZ,
         u"%USERPROFILE%\\Desktop"},
    };
    for (const auto& row : rows) {
        Value value;
        // Copies unit by unit into chars, which suits these names because they are plain ASCII.
        std::string where(row.name.begin(), row.name.end());
        // Reads from the store directly, so neither handles nor access rights play a part.
        ASSERT_EQ(store_->get_value(row.key, row.name, value), 0u) << where;
        EXPECT_EQ(value.type, row.type) << where;
        EXPECT_EQ(text_of(value), row.expected) << where;
        // text_of() has already stripped the terminators, so the size must show that there is
        // exactly one: "5.1" takes (3 + 1) * 2 = 8 bytes.
        EXPECT_EQ(value.data.size(), (row.expected.size() + 1) * 2) << where << " ends with one terminator";
    }
    // For these keys it is their presence that counts, so it is enough that the path opens. The
    // store takes short and long root names alike.
    for (std::u16string_view key :
         {u"HKLM\\SOFTWARE\\Classes", u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors",
          u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-3",
          u"HKLM\\SYSTEM\\CurrentControlSet\\Services", u"HKEY_CURRENT_CONFIG", u"HKU\\.DEFAULT",
          u"HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion\\PrinterPorts"}) {
        KeyId id = 0;
        EXPECT_EQ(store_->open_path(key, id), 0u) << std::string(key.begin(), key.end());
    }
    // Both the type and the text differ from what was installed, so a second installation that
    // wrote the value again would be noticed.
    ASSERT_EQ(store_->set_value(u"HKCU\\Environment", u"TEMP", REG_SZ, sz(u"changed")), 0u);
    MachineIdentity identity;
    // The SID has to match the first installation, or the second one would concern another user's
    // hive and say nothing about this value.
    identity.user_sid = kSid;
    // Installing over an existing registry counts as success, not as an error.
    ASSERT_EQ(install_standard_keys(*store_, identity), 0u);
    Value value;
    store_->get_value(u"HKCU\\Environment", u"TEMP", value);
    EXPECT_EQ(text_of(value), u"changed") << "installing again leaves a machine's registry as it is";
}

}  // namespace
