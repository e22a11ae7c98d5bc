// Job requests through the function table: what each does while idle, the
// port mode request against the registry and the printer's mode block, and
// the settings reload.
#include "instance_fixture.h"

using namespace instance_test;

namespace {

// The tests send job requests to an open instance and look for the effect elsewhere: in the status
// log, in the command words the printer received, in its mode block or in the registry. This is
// needed because a request can return TRUE and still change nothing. RegistryDword reads the
// values the engine publishes and gives 0xFFFFFFFF when the key or the value is missing, so a test
// can tell a missing value from a stored mode.
DWORD RegistryDword(LPCWSTR key, LPCWSTR name)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return 0xFFFFFFFF;
    DWORD v = 0xFFFFFFFF, size = sizeof(v);
    RegQueryValueExW(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(h);
    return v;
}

// Creates the key when it is missing and opens it otherwise. A failed ASSERT leaves only this
// helper, and the calling test goes on.
void SetRegistryDword(LPCWSTR key, LPCWSTR name, DWORD value)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(h);
}

const std::u16string kPortKey = std::u16string(MONITOR_KEY) + u"\\" + kPort;

TEST_F(InstanceTest, IdleRequestsSucceedAndChangeNothingTheyShouldNot)
{
    HANDLE h = Open();
    // The first status call shows that the instance's threads are running before requests are
    // sent.
    ASSERT_TRUE(WaitFor([&] { return log_.Calls > 0; }));
    struct Row {
        const char* name;
        DWORD code;
    };
    const Row rows[] = {{"pause while idle", JOBREQ_PAUSE}, {"resume without a pause", JOBREQ_RESUME},
                        {"reload settings", JOBREQ_RELOADSETTINGS}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(table_.pfnJobRequest(h, r.code, 0));
    }
    // Leaves time for a status pass, since a wrong paused status would show only after the request
    // has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(log_.SawPrinter(PSTAT_PAUSED)) << "a pause while idle changes nothing";
    EXPECT_TRUE(table_.pfnClose(h));
}

TEST_F(InstanceTest, CleaningIsRefusedWithAJamAndRunsOtherwise)
{
    MakePrinter();
    // Set before the open, so that the jam is there from the first status the engine reads.
    printer_->set_fault(Fault::Jam, true);
    HANDLE h = Open();
    ASSERT_TRUE(WaitFor([&] { return log_.SawPrinter(PSTAT_JAM); })) << "an idle printer's status shows";
    // TRUE even with the jam; the refusal shows only in that no cleaning status follows.
    EXPECT_TRUE(table_.pfnJobRequest(h, JOBREQ_CLEANING, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(log_.SawPrinter(PSTAT_CLEANING)) << "no cleaning with a jam";
    printer_->set_fault(Fault::Jam, false);
    // The log keeps the older jam entries, so only the newest state tells that the jam is gone.
    // The lock is needed because the callback adds entries from another thread.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(log_.Mutex);
        return !log_.States.empty() && !(log_.States.back().first & PSTAT_JAM);
    }));
    EXPECT_TRUE(table_.pfnJobRequest(h, JOBREQ_CLEANING, 0));
    bool sent = WaitFor([&] {
        for (WORD w : printer_->command_words())
            if (w == ENGCMD_CLEANING) return true;
        return false;
    });
    EXPECT_TRUE(sent) << "the cleaning command reaches the printer";
    EXPECT_TRUE(table_.pfnClose(h));
}

TEST_F(InstanceTest, PortModeRequestSetsTheRegistryModeAndPublishesIt)
{
    struct Row {
        const char* name;
        bool store;
        DWORD stored;
        DWORD expected;
    };
    // The order matters: the first row needs Mode absent, and the second row stores it in the same
    // registry.
    const Row rows[] = {{"Mode absent sets mode 1", false, 0, 1}, {"Mode as stored", true, 2, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.store) SetRegistryDword(kPortKey.c_str(), u"Mode", r.stored);
        MakePrinter(1);
        StatusLog log;
        HANDLE h = nullptr;
        ASSERT_TRUE(table_.pfnOpen(const_cast<LPWSTR>(kPort), port_->handle(), port_->table(), &h, &log, nullptr,
                                   const_cast<LPWSTR>(kPrinter)));
        EXPECT_NE(RegistryDword(kPortKey.c_str(), u"CurrentMode"), 0xFFFFFFFFu)
            << "a parallel port's mode is published at open";
        EXPECT_TRUE(table_.pfnJobRequest(h, JOBREQ_SETPORTMODE, 0));
        BYTE block[40];
        printer_->read_mode(block);
        DWORD mode = 0;
        // The mode is the DWORD at bytes 16 to 19 of the block; memcpy reads it without relying on
        // the alignment of a byte array.
        std::memcpy(&mode, block + 16, 4);
        EXPECT_EQ(mode, r.expected);
        EXPECT_EQ(RegistryDword(kPortKey.c_str(), u"CurrentMode"), r.expected);
        EXPECT_TRUE(table_.pfnClose(h));
    }
}

}  // namespace
