// The manager's API over its database: rights, names, the registry layout,
// drivers, deletion, the buffer protocols, enumeration and the lock.
#include "service_fixture.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace svctest;

// Builds its own machine instead of using the fixture, because the user must lack administrator
// rights from the start. The rows open the manager with one access mask each; then a handle opened
// for reading is tried on calls that need more or that look for a missing service.
TEST(ServiceManagerRights, AUserWhoIsNotAnAdministratorOnlyReads)
{
    vnx2::test::TestMachine machine({.administrator = false});
    struct Row {
        const char* behaviour;
        const char16_t* machine_name;
        DWORD access;
        DWORD expected;
    } rows[] = {
        {"all access needs an administrator", nullptr, SC_MANAGER_ALL_ACCESS, ERROR_ACCESS_DENIED},
        {"creating services needs an administrator", nullptr, SC_MANAGER_CREATE_SERVICE, ERROR_ACCESS_DENIED},
        {"locking the database needs an administrator", nullptr, SC_MANAGER_LOCK, ERROR_ACCESS_DENIED},
        {"connecting always works", nullptr, SC_MANAGER_CONNECT, 0},
        {"enumerating always works", nullptr, SC_MANAGER_ENUMERATE_SERVICE, 0},
        {"generic read always works", nullptr, GENERIC_READ, 0},
        {"this computer by its name", u"\\\\TESTPC", SC_MANAGER_CONNECT, 0},
        {"another computer cannot be reached", u"\\\\OTHERPC", SC_MANAGER_CONNECT, RPC_S_SERVER_UNAVAILABLE},
    };
    for (const auto& row : rows) {
        SC_HANDLE h = OpenSCManagerW(row.machine_name, nullptr, row.access);
        // error_of must run before CloseServiceHandle, which could change the last error. A row
        // that expects 0 expects an open handle; the others expect null and the code that explains
        // it.
        EXPECT_EQ(error_of(h != nullptr), row.expected) << row.behaviour;
        if (h)
            CloseServiceHandle(h);
    }
    SC_HANDLE reader = OpenSCManagerW(nullptr, nullptr, GENERIC_READ);
    ASSERT_NE(reader, nullptr);
    // GENERIC_READ on a manager maps to enumerating and querying the lock status, not to
    // SC_MANAGER_LOCK, so the handle opens but cannot take the lock.
    EXPECT_EQ(error_of(LockServiceDatabase(reader) != nullptr), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(error_of(OpenServiceW(reader, u"nothing", SERVICE_QUERY_STATUS) != nullptr),
              static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    CloseServiceHandle(reader);
}

// Adds nothing to ServiceTest but a suite name; the machine, manager() and the handle bookkeeping
// are inherited.
class ServiceManagerTest : public ServiceTest {};

// First is created up front because two rows collide with it. Each row then breaks one rule and is
// otherwise acceptable, so the error code points to the rule that refused it.
TEST_F(ServiceManagerTest, CreateServiceRefusesWhatWindowsRefuses)
{
    ASSERT_NE(create(u"First", u"C:\\first.exe", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, u"First Service"),
              nullptr);
    // Opening with SC_MANAGER_CONNECT succeeds, but creation needs SC_MANAGER_CREATE_SERVICE on
    // the handle itself, whatever rights the user has.
    SC_HANDLE connect_only = keep(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    std::u16string long_name(257, u'a');
    struct Row {
        const char* behaviour;
        SC_HANDLE manager;
        std::u16string name;
        // Only the Second row supplies a display name. It differs from First Service in case
        // alone, so the refusal shows that display names are compared without regard to case.
        const char16_t* display;
        DWORD type;
        DWORD start;
        DWORD expected;
    } rows[] = {
        {"an existing name, in any case", manager(), u"FIRST", nullptr, SERVICE_WIN32_OWN_PROCESS,
         SERVICE_AUTO_START, ERROR_SERVICE_EXISTS},
        {"a display name in use", manager(), u"Second", u"first service", SERVICE_WIN32_OWN_PROCESS,
         SERVICE_DEMAND_START, ERROR_DUPLICATE_SERVICE_NAME},
        {"a backslash in the name", manager(), u"a\\b", nullptr, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
         ERROR_INVALID_NAME},
        {"a slash in the name", manager(), u"a/b", nullptr, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
         ERROR_INVALID_NAME},
        {"a name over 256 characters", manager(), long_name, nullptr, SERVICE_WIN32_OWN_PROCESS,
         SERVICE_DEMAND_START, ERROR_INVALID_NAME},
        {"a boot start for a program", manager(), u"Third", nullptr, SERVICE_WIN32_OWN_PROCESS, SERVICE_BOOT_START,
         ERROR_INVALID_PARAMETER},
        {"a manager handle without create rights", connect_only, u"Fourth", nullptr, SERVICE_WIN32_OWN_PROCESS,
         SERVICE_DEMAND_START, ERROR_ACCESS_DENIED},
    };
    for (const auto& row : rows) {
        SC_HANDLE h = CreateServiceW(row.manager, row.name.c_str(), row.display, SERVICE_ALL_ACCESS, row.type,
                                     row.start, SERVICE_ERROR_NORMAL, u"C:\\other.exe", nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
        EXPECT_EQ(error_of(h != nullptr), row.expected) << row.behaviour;
        if (h)
            CloseServiceHandle(h);
    }
    // The refused FIRST row asked for SERVICE_AUTO_START and C:\other.exe. Reading back the first
    // path and SERVICE_DEMAND_START shows that the refused call wrote nothing over the existing
    // key.
    std::u16string key = std::u16string(kServicesKey) + u"First";
    EXPECT_EQ(read_string(key, u"ImagePath"), u"C:\\first.exe") << "ERROR_SERVICE_EXISTS leaves the service unchanged";
    EXPECT_EQ(read_dword(key, u"Start"), SERVICE_DEMAND_START);
}

TEST_F(ServiceManagerTest, TheRegistryHoldsTheConfigurationAsWindowsLaysItOut)
{
    // The dependency list is a multi-string: each entry ends in a null and the literal's own
    // terminator ends the list. The entries Other and +Group A are stored in two separate values,
    // and the plus sign is dropped on the way.
    ASSERT_NE(create(u"Laid", u"%SystemRoot%\\system32\\laid.exe", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                     u"Laid Out", u"Print", u"Other\0+Group A\0"),
              nullptr);
    ASSERT_NE(create(u"Drv", u"C:\\WINDOWS\\system32\\drivers\\drv.sys", SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START),
              nullptr);
    std::u16string laid = std::u16string(kServicesKey) + u"Laid";
    std::u16string drv = std::u16string(kServicesKey) + u"Drv";
    DWORD type = 0;
    EXPECT_EQ(read_dword(laid, u"Type"), SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(read_dword(laid, u"Start"), SERVICE_AUTO_START);
    EXPECT_EQ(read_dword(laid, u"ErrorControl"), SERVICE_ERROR_NORMAL);
    EXPECT_EQ(read_string(laid, u"ImagePath", &type), u"%SystemRoot%\\system32\\laid.exe");
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ)) << "ImagePath is REG_EXPAND_SZ";
    EXPECT_EQ(read_string(laid, u"DisplayName"), u"Laid Out");
    EXPECT_EQ(read_string(laid, u"Group"), u"Print");
    EXPECT_EQ(read_multi(laid, u"DependOnService"), std::vector<std::u16string>{u"Other"});
    EXPECT_EQ(read_multi(laid, u"DependOnGroup"), std::vector<std::u16string>{u"Group A"}) << "'+' names a group";
    EXPECT_EQ(read_string(laid, u"ObjectName"), u"LocalSystem");
    // The program path above is stored as given; the driver path gains four characters in front,
    // because drivers are loaded by NT path and not through the Win32 path rules.
    EXPECT_EQ(read_string(drv, u"ImagePath"), u"\\??\\C:\\WINDOWS\\system32\\drivers\\drv.sys")
        << "a driver's full DOS path takes the \\??\\ form";
    EXPECT_EQ(read_dword(drv, u"Type"), SERVICE_KERNEL_DRIVER);
}

// A driver has no process to launch or wait for, so start and stop change the recorded state
// within the call. The test walks one driver from never started to running, through a refused
// second start, to stopped and a refused second stop.
TEST_F(ServiceManagerTest, ADriverIsStateOnlyAndItsStartWritesTheEnumKey)
{
    SC_HANDLE drv = create(u"Legacy", u"C:\\WINDOWS\\system32\\drivers\\legacy.sys", SERVICE_KERNEL_DRIVER);
    ASSERT_NE(drv, nullptr);
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(drv, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_NEVER_STARTED));
    ASSERT_TRUE(StartServiceW(drv, 0, nullptr));
    ASSERT_TRUE(QueryServiceStatus(drv, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING) << "a driver runs at once";
    EXPECT_EQ(status.dwServiceType, SERVICE_KERNEL_DRIVER);
    // The Enum subkey is read after the start because the start writes it. The instance id is
    // Root\LEGACY_ plus the upper-cased service name plus a four-digit instance: Legacy gives
    // Root\LEGACY_LEGACY\0000. Value 0 names the first instance, so Count and NextInstance are
    // both 1.
    std::u16string key = std::u16string(kServicesKey) + u"Legacy\\Enum";
    EXPECT_EQ(read_string(key, u"0"), u"Root\\LEGACY_LEGACY\\0000");
    EXPECT_EQ(read_dword(key, u"Count"), 1u);
    EXPECT_EQ(read_dword(key, u"NextInstance"), 1u);
    EXPECT_EQ(error_of(StartServiceW(drv, 0, nullptr)), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
    ASSERT_TRUE(ControlService(drv, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(error_of(ControlService(drv, SERVICE_CONTROL_STOP, &status)), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
}

// Puts each service in the state its rows need before the table is built. The table then holds
// results, because the calls run inside its initializers, in order from top to bottom.
TEST_F(ServiceManagerTest, StartAndControlRefuseWhatTheStateForbids)
{
    SC_HANDLE disabled = create(u"Off", u"C:\\off.exe", SERVICE_WIN32_OWN_PROCESS, SERVICE_DISABLED);
    SC_HANDLE doomed = create(u"Doomed", u"C:\\doomed.exe");
    SC_HANDLE missing = create(u"NoProgram", u"C:\\WINDOWS\\nothing.exe");
    SC_HANDLE drv = create(u"Drv2", u"C:\\drv2.sys", SERVICE_KERNEL_DRIVER);
    ASSERT_TRUE(disabled && doomed && missing && drv);
    // The handle stays open, so the service is only marked. If the last handle were closed here,
    // the service would be gone and the rows that use it would see other errors.
    ASSERT_TRUE(DeleteService(doomed));
    ASSERT_TRUE(StartServiceW(drv, 0, nullptr));
    // Opened with SERVICE_QUERY_STATUS alone. The driver it refers to is running, yet the start
    // row expects ERROR_ACCESS_DENIED, so the right is checked before the state.
    SC_HANDLE query_only = keep(OpenServiceW(manager(), u"drv2", SERVICE_QUERY_STATUS));
    ASSERT_NE(query_only, nullptr) << "service names ignore case";
    SERVICE_STATUS status{};
    struct Row {
        const char* behaviour;
        DWORD actual;
        // Two refusals on the running driver differ. 77 is neither a defined control nor in the
        // user-defined range 128 to 255, so it is a bad parameter; SERVICE_CONTROL_PAUSE is a real
        // control that this driver cannot take.
        DWORD expected;
    } rows[] = {
        {"a disabled service", error_of(StartServiceW(disabled, 0, nullptr)), ERROR_SERVICE_DISABLED},
        {"a service marked for delete", error_of(StartServiceW(doomed, 0, nullptr)), ERROR_SERVICE_MARKED_FOR_DELETE},
        {"deleting twice", error_of(DeleteService(doomed)), ERROR_SERVICE_MARKED_FOR_DELETE},
        {"a program that is not there", error_of(StartServiceW(missing, 0, nullptr)), ERROR_FILE_NOT_FOUND},
        {"a service that runs", error_of(StartServiceW(drv, 0, nullptr)), ERROR_SERVICE_ALREADY_RUNNING},
        {"starting without the right", error_of(StartServiceW(query_only, 0, nullptr)), ERROR_ACCESS_DENIED},
        {"a control of a stopped service", error_of(ControlService(disabled, SERVICE_CONTROL_STOP, &status)),
         ERROR_SERVICE_NOT_ACTIVE},
        {"pausing a driver", error_of(ControlService(drv, SERVICE_CONTROL_PAUSE, &status)),
         ERROR_INVALID_SERVICE_CONTROL},
        {"an undefined control", error_of(ControlService(drv, 77, &status)), ERROR_INVALID_PARAMETER},
        {"opening what does not exist", error_of(OpenServiceW(manager(), u"Nothing", SERVICE_ALL_ACCESS) != nullptr),
         ERROR_SERVICE_DOES_NOT_EXIST},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.behaviour;
}

// Uses CreateServiceW and OpenServiceW directly, not create and keep, so the test itself decides
// when each handle closes. Deletion takes two steps: DeleteService marks the service, and removal
// waits until no handle to it is open.
TEST_F(ServiceManagerTest, ADeletedServiceLeavesWithItsLastHandle)
{
    std::u16string key = std::u16string(kServicesKey) + u"Gone";
    SC_HANDLE first = CreateServiceW(manager(), u"Gone", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"C:\\gone.exe", nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
    SC_HANDLE second = OpenServiceW(manager(), u"Gone", SERVICE_QUERY_STATUS);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(DeleteService(first));
    EXPECT_EQ(read_dword(key, u"DeleteFlag"), 1u) << "marked in the registry";
    EXPECT_EQ(error_of(CreateServiceW(manager(), u"Gone", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                      SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"C:\\gone.exe", nullptr, nullptr,
                                      nullptr, nullptr, nullptr) != nullptr),
              static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
    ASSERT_TRUE(CloseServiceHandle(first));
    EXPECT_TRUE(key_exists(key)) << "a handle is still open";
    ASSERT_TRUE(CloseServiceHandle(second));
    EXPECT_FALSE(key_exists(key)) << "removed with the last handle";
    EXPECT_EQ(error_of(OpenServiceW(manager(), u"Gone", SERVICE_QUERY_STATUS) != nullptr),
              static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(ServiceManagerTest, AServiceMarkedForDeleteIsRemovedAtTheNextBoot)
{
    std::u16string key = std::u16string(kServicesKey) + u"Lingers";
    SC_HANDLE h = create(u"Lingers", u"C:\\lingers.exe");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(DeleteService(h));
    EXPECT_TRUE(key_exists(key)) << "this process still holds a handle";
    machine_.restart();
    // The stored handles belong to the machine as it was before the restart. Forgetting them and
    // the manager handle keeps the fixture from using stale values; a later manager() call has to
    // open a new one.
    handles_.clear();
    manager_ = nullptr;
    EXPECT_FALSE(key_exists(key));
}

TEST_F(ServiceManagerTest, CloseServiceHandleRefusesHandlesThatAreNotOpen)
{
    SC_HANDLE h = create(u"Closing", u"C:\\closing.exe");
    ASSERT_NE(h, nullptr);
    // create leaves its handle with the fixture. The list is emptied so that the close below is
    // the test's own and the fixture does not repeat it later.
    handles_.clear();
    ASSERT_TRUE(CloseServiceHandle(h));
    EXPECT_EQ(error_of(CloseServiceHandle(h)), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "closed twice";
    EXPECT_EQ(error_of(CloseServiceHandle(nullptr)), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "NULL";
    EXPECT_EQ(error_of(CloseServiceHandle(reinterpret_cast<SC_HANDLE>(0x1234))), static_cast<DWORD>(ERROR_INVALID_HANDLE))
        << "a made-up value";
    SERVICE_STATUS status{};
    EXPECT_EQ(error_of(QueryServiceStatus(h, &status)), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "a closed handle";
}

TEST_F(ServiceManagerTest, QueryServiceConfigTellsTheSizeItNeeds)
{
    SC_HANDLE h = create(u"Sized", u"C:\\sized.exe -x", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, u"Sized One",
                         u"Grp", u"Dep\0+Grp2\0");
    ASSERT_NE(h, nullptr);
    DWORD needed = 0;
    EXPECT_EQ(error_of(QueryServiceConfigW(h, nullptr, 0, &needed)), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_GT(needed, sizeof(QUERY_SERVICE_CONFIGW));
    // The vector has 16 bytes more than needed, but the calls are told needed - 1 and then needed,
    // so the exact boundary is what gets tested.
    std::vector<BYTE> buffer(needed + 16);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    DWORD again = 0;
    EXPECT_EQ(error_of(QueryServiceConfigW(h, config, needed - 1, &again)), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER))
        << "one byte short";
    EXPECT_EQ(again, needed);
    ASSERT_TRUE(QueryServiceConfigW(h, config, needed, &again));
    EXPECT_EQ(config->dwServiceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(config->dwStartType, SERVICE_DEMAND_START);
    EXPECT_EQ(std::u16string(config->lpBinaryPathName), u"C:\\sized.exe -x");
    EXPECT_EQ(std::u16string(config->lpLoadOrderGroup), u"Grp");
    EXPECT_EQ(std::u16string(config->lpDisplayName), u"Sized One");
    EXPECT_EQ(std::u16string(config->lpServiceStartName), u"LocalSystem");
    // Eleven characters: Dep and its null make 4, +Grp2 and its null make 6, and the closing null
    // makes 1. The comparison runs over raw memory because a string comparison would stop after
    // Dep.
    EXPECT_EQ(std::memcmp(config->lpDependencies, u"Dep\0+Grp2\0", 11 * sizeof(WCHAR)), 0)
        << "services, then groups with '+', double-null terminated";
    // The pointers must land after the structure and before buffer + needed. A pointer into the
    // manager's own memory would pass the text checks above but leave the caller with data it does
    // not own.
    for (LPWSTR p : {config->lpBinaryPathName, config->lpDisplayName, config->lpDependencies}) {
        auto* byte = reinterpret_cast<BYTE*>(p);
        EXPECT_TRUE(byte >= buffer.data() + sizeof(QUERY_SERVICE_CONFIGW) && byte < buffer.data() + needed)
            << "strings lie inside the caller's buffer";
    }
}

TEST_F(ServiceManagerTest, ChangeServiceConfigKeepsWhatItIsNotGiven)
{
    SC_HANDLE h = create(u"Changing", u"C:\\changing.exe", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                         u"Changing One", u"Grp");
    ASSERT_NE(create(u"Other", u"C:\\other.exe", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, u"Other One"), nullptr);
    ASSERT_NE(h, nullptr);
    std::u16string key = std::u16string(kServicesKey) + u"Changing";
    ASSERT_TRUE(ChangeServiceConfigW(h, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(read_dword(key, u"Start"), SERVICE_DEMAND_START);
    EXPECT_EQ(read_string(key, u"ImagePath"), u"C:\\changing.exe");
    EXPECT_EQ(read_string(key, u"DisplayName"), u"Changing One");
    EXPECT_EQ(read_string(key, u"Group"), u"Grp");

    // Start type and path are replaced; type and group are left out and must survive, which a
    // rewrite of the whole key from the arguments would break.
    ASSERT_TRUE(ChangeServiceConfigW(h, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, u"C:\\new.exe", nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(read_dword(key, u"Start"), SERVICE_DISABLED);
    EXPECT_EQ(read_string(key, u"ImagePath"), u"C:\\new.exe");
    EXPECT_EQ(read_dword(key, u"Type"), SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(read_string(key, u"Group"), u"Grp");

    // The requested name matches Other One without regard to case. The check has to come before
    // the write, so the service keeps Changing One.
    EXPECT_EQ(error_of(ChangeServiceConfigW(h, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, u"other one")),
              static_cast<DWORD>(ERROR_DUPLICATE_SERVICE_NAME));
    EXPECT_EQ(read_string(key, u"DisplayName"), u"Changing One");
}

TEST_F(ServiceManagerTest, EnumServicesStatusComesInBatchesInNameOrder)
{
    const std::u16string names[] = {u"zeta", u"Alpha", u"mu", u"Beta", u"delta"};
    for (const auto& n : names)
        ASSERT_NE(create(n, u"C:\\" + n + u".exe"), nullptr);
    SC_HANDLE drv = create(u"Kdrv", u"C:\\kdrv.sys", SERVICE_KERNEL_DRIVER);
    // Other parts of the system may register services of their own.
    auto ours = [&](const std::u16string& name) {
        return name == u"Kdrv" || std::find(std::begin(names), std::end(names), name) != std::end(names);
    };
    // The running driver is what tells active from inactive below; the five programs stay stopped.
    ASSERT_TRUE(StartServiceW(drv, 0, nullptr));

    // A buffer for about two entries at a time.
    std::vector<BYTE> buffer(2 * (sizeof(ENUM_SERVICE_STATUSW) + 14 * sizeof(WCHAR)));
    // Each entry is a structure whose two name strings also live in the buffer. Fourteen
    // characters per entry hold a five-letter name twice with terminators: 2 * (5 + 1) = 12.
    auto* entries = reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data());
    std::vector<std::u16string> seen;
    // resume carries the position between calls: 0 starts at the beginning, and each partial batch
    // leaves the place to go on from. The caller hands it back unchanged.
    DWORD resume = 0, needed = 0, returned = 0;
    int calls = 0, more_data = 0;
    for (;;) {
        BOOL ok = EnumServicesStatusW(manager(), SERVICE_WIN32, SERVICE_STATE_ALL, entries,
                                      static_cast<DWORD>(buffer.size()), &needed, &returned, &resume);
        // Read at once, before another call can replace it. ERROR_MORE_DATA is part of the
        // protocol: the entries returned with it are valid and have to be used.
        DWORD error = ok ? 0 : GetLastError();
        ASSERT_TRUE(ok || error == ERROR_MORE_DATA) << error;
        for (DWORD i = 0; i < returned; ++i)
            if (ours(entries[i].lpServiceName))
                seen.emplace_back(entries[i].lpServiceName);
        ++calls;
        if (ok)
            break;
        ++more_data;
        ASSERT_GT(needed, 0u);
        // Ends a loop whose resume handle does not move. Five entries at about two per call take
        // about three calls, so 20 leaves room for other services.
        ASSERT_LT(calls, 20);
    }
    EXPECT_GT(more_data, 0) << "a small buffer takes several calls";
    EXPECT_EQ(resume, 0u) << "the last batch resets the resume handle";
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"Alpha", u"Beta", u"delta", u"mu", u"zeta"}))
        << "name order ignoring case, programs only";

    struct Row {
        const char* behaviour;
        DWORD type;
        DWORD state;
        std::vector<std::u16string> expected;
    } rows[] = {
        {"drivers only", SERVICE_DRIVER, SERVICE_STATE_ALL, {u"Kdrv"}},
        {"active services only", SERVICE_TYPE_ALL, SERVICE_ACTIVE, {u"Kdrv"}},
        {"inactive drivers: none", SERVICE_DRIVER, SERVICE_INACTIVE, {}},
    };
    std::vector<BYTE> big(16384);
    auto* all = reinterpret_cast<ENUM_SERVICE_STATUSW*>(big.data());
    for (const auto& row : rows) {
        resume = 0;
        ASSERT_TRUE(EnumServicesStatusW(manager(), row.type, row.state, all, static_cast<DWORD>(big.size()), &needed,
                                        &returned, &resume))
            << row.behaviour;
        std::vector<std::u16string> got;
        for (DWORD i = 0; i < returned; ++i)
            if (ours(all[i].lpServiceName))
                got.emplace_back(all[i].lpServiceName);
        EXPECT_EQ(got, row.expected) << row.behaviour;
    }
    // With no buffer and no resume handle the call reports ERROR_MORE_DATA and the size of the
    // whole list. The strings add to it, so it exceeds five bare structures.
    EXPECT_EQ(error_of(EnumServicesStatusW(manager(), SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed, &returned,
                                           nullptr)),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_GT(needed, 5 * sizeof(ENUM_SERVICE_STATUSW)) << "the size of all five";
}

// Takes the lock, reads its status, starts a driver under it and releases it. The lock is not
// recursive: the second attempt fails even through the same manager handle.
TEST_F(ServiceManagerTest, TheDatabaseLockIsHeldOnce)
{
    SC_LOCK lock = LockServiceDatabase(manager());
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(error_of(LockServiceDatabase(manager()) != nullptr), static_cast<DWORD>(ERROR_SERVICE_DATABASE_LOCKED));
    DWORD needed = 0;
    EXPECT_EQ(error_of(QueryServiceLockStatusW(manager(), nullptr, 0, &needed)),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(needed);
    auto* status = reinterpret_cast<QUERY_SERVICE_LOCK_STATUSW*>(buffer.data());
    ASSERT_TRUE(QueryServiceLockStatusW(manager(), status, needed, &needed));
    EXPECT_EQ(status->fIsLocked, 1u);
    EXPECT_EQ(std::u16string(status->lpLockOwner), u"TESTPC\\Tester");
    SC_HANDLE drv = create(u"LockedDrv", u"C:\\ld.sys", SERVICE_KERNEL_DRIVER);
    EXPECT_TRUE(StartServiceW(drv, 0, nullptr)) << "the lock's owner may start services";
    ASSERT_TRUE(UnlockServiceDatabase(lock));
    EXPECT_EQ(error_of(UnlockServiceDatabase(lock)), static_cast<DWORD>(ERROR_INVALID_SERVICE_LOCK));
    // needed is an output of the earlier call, so the buffer's own length is passed. The buffer is
    // reused because status still points into it.
    ASSERT_TRUE(QueryServiceLockStatusW(manager(), status, static_cast<DWORD>(buffer.size()), &needed));
    EXPECT_EQ(status->fIsLocked, 0u);
}

// Translates in both directions, with lower-case lookup names in the two calls that succeed. size
// goes in as the capacity in characters and comes back as the length.
TEST_F(ServiceManagerTest, DisplayNamesAndKeyNamesTranslate)
{
    ASSERT_NE(create(u"KeyName", u"C:\\k.exe", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, u"Shown Name"), nullptr);
    WCHAR out[64];
    DWORD size = 64;
    ASSERT_TRUE(GetServiceDisplayNameW(manager(), u"keyname", out, &size));
    EXPECT_EQ(std::u16string(out), u"Shown Name");
    EXPECT_EQ(size, 10u) << "characters without the terminator";
    // The first call left 10 in size, so the capacity is set again; otherwise the next call would
    // be told that the buffer holds ten characters.
    size = 64;
    ASSERT_TRUE(GetServiceKeyNameW(manager(), u"shown name", out, &size));
    EXPECT_EQ(std::u16string(out), u"KeyName");
    // Four characters cannot hold Shown Name. The size comes back as 10 without the terminator, so
    // a caller needs room for 11 to succeed.
    size = 4;
    EXPECT_EQ(error_of(GetServiceDisplayNameW(manager(), u"KeyName", out, &size)),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 10u);
    size = 64;
    EXPECT_EQ(error_of(GetServiceKeyNameW(manager(), u"No Such Name", out, &size)),
              static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(ServiceManagerTest, TheDispatcherRefusesAProcessTheManagerDidNotStart)
{
    WCHAR name[] = u"Pretender";
    // The null pair ends the table. name is an array because the field takes a writable string.
    // The empty ServiceMain has nothing to check, since the call has to fail before a service
    // runs.
    SERVICE_TABLE_ENTRYW table[] = {{name, [](DWORD, LPWSTR*) {}}, {nullptr, nullptr}};
    EXPECT_EQ(error_of(StartServiceCtrlDispatcherW(table)), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
}

}  // namespace
