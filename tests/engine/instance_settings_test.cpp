// The engine's registry settings: one table of stored values against the
// values read, and the port mode values the engine writes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "engine_settings.h"
#include "test_machine.h"

namespace {

// The tests put values into a test machine's registry and compare them with what the engine's
// setting readers return, then check the opposite direction, the port mode values that the engine
// writes. A Stored row describes one value to write, with number used for every type except
// REG_SZ, which uses text. Each test makes its own machine first, because the registry calls work
// on that machine, and the last one runs as a limited user to see the write refused.
struct Stored {
    const char16_t* key;  // under HKLM
    const char16_t* name;
    DWORD type;
    DWORD number;             // REG_DWORD
    const char16_t* text;     // REG_SZ
};

// A string is written with its terminator, so "3" takes (1 + 1) * 2 = 4 bytes. Any other type gets
// the four bytes of number under the type given, which is how 300 is stored as REG_BINARY.
void Store(const Stored& s)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, s.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    if (s.type == REG_SZ) {
        std::u16string t(s.text);
        RegSetValueExW(h, s.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()),
                       static_cast<DWORD>((t.size() + 1) * 2));
    } else {
        RegSetValueExW(h, s.name, 0, s.type, reinterpret_cast<const BYTE*>(&s.number), sizeof(DWORD));
    }
    RegCloseKey(h);
}

enum Reader { kTimeout, kSense, kMode };

// The reader decides whether printerOrPort is taken as a printer or a port name. The stored part
// is used only when store is true.
struct SettingCase {
    const char* name;
    Reader reader;
    const char16_t* printerOrPort;
    bool store;
    Stored stored;
    DWORD expected;
};

TEST(EngineSettings, StoredValuesAgainstTheValuesRead)
{
    vnx2::test::TestMachine machine;
    // All rows share one registry and nothing is removed between them, so a row that expects a
    // default needs a name for which no row stores that setting. 70000 is 65536 + 4464, hence
    // 4464. A name that begins with two backslashes is joined unchanged after the separator, so
    // its key has three in a row.
    const SettingCase cases[] = {
        {"read time-out missing gives 10000", kTimeout, u"P1", false, {}, 10000},
        {"read time-out as stored", kTimeout, u"P2", true,
         {u"SOFTWARE\\Orvel\\VNX2\\P2", u"UsbReadTimeOut", REG_DWORD, 2500, nullptr}, 2500},
        {"read time-out 70000 keeps its low 16 bits", kTimeout, u"P3", true,
         {u"SOFTWARE\\Orvel\\VNX2\\P3", u"UsbReadTimeOut", REG_DWORD, 70000, nullptr}, 4464},
        {"read time-out of any type is read as 32 bits", kTimeout, u"P4", true,
         {u"SOFTWARE\\Orvel\\VNX2\\P4", u"UsbReadTimeOut", REG_BINARY, 300, nullptr}, 300},
        {"status sense missing gives 1", kSense, u"P1", false, {}, 1},
        {"status sense 0 as stored", kSense, u"P5", true,
         {u"SOFTWARE\\Orvel\\VNX2\\P5\\PSW", u"StatusSense", REG_DWORD, 0, nullptr}, 0},
        {"status sense of a name with a backslash, name as is", kSense, u"\\\\HOST\\Shared", true,
         {u"SOFTWARE\\Orvel\\VNX2\\\\\\HOST\\Shared\\PSW", u"StatusSense", REG_DWORD, 0, nullptr}, 0},
        {"port mode missing gives 1", kMode, u"LPT1:", false, {}, 1},
        {"port mode as stored", kMode, u"LPT2:", true,
         {u"SOFTWARE\\Orvel\\VNX2\\Monitors\\VNX2 Monitor\\LPT2:", u"Mode", REG_DWORD, 3, nullptr}, 3},
        {"port mode stored as a string gives 1", kMode, u"LPT3:", true,
         {u"SOFTWARE\\Orvel\\VNX2\\Monitors\\VNX2 Monitor\\LPT3:", u"Mode", REG_SZ, 0, u"3"}, 1},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.store) Store(c.stored);
        DWORD got = c.reader == kTimeout ? ReadUsbReadTimeOut(c.printerOrPort)
                    : c.reader == kSense ? ReadStatusSense(c.printerOrPort)
                                         : ReadPortModeSetting(c.printerOrPort);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(EngineSettings, PortModeValuesAreWrittenUnderTheMonitorKey)
{
    vnx2::test::TestMachine machine;
    PortModeBlock block{};
    block.CurrentMode = 2;
    block.Attribute = 0x15;
    ASSERT_TRUE(WritePortModeValues(&block, u"LPT1:"));
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvel\\VNX2\\Monitors\\VNX2 Monitor\\LPT1:", 0, KEY_READ,
                            &h),
              ERROR_SUCCESS);
    DWORD value = 0, size = sizeof(value), type = 0;
    EXPECT_EQ(RegQueryValueExW(h, u"CurrentMode", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 2u);
    // The call takes size as the room available and overwrites it with the bytes returned, so it
    // is set again before each query.
    size = sizeof(value);
    EXPECT_EQ(RegQueryValueExW(h, u"Attribute", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 0x15u);
    RegCloseKey(h);
    // A null block is refused as a bad parameter, even for a port whose values were written just
    // before.
    EXPECT_FALSE(WritePortModeValues(nullptr, u"LPT1:"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(EngineSettings, ALimitedUserCannotWriteTheMonitorKey)
{
    vnx2::test::TestMachine machine({.administrator = false});
    // The arguments are valid and the port is the one that works in the test above, so only the
    // account can cause the failure.
    PortModeBlock block{};
    SetLastError(0);
    EXPECT_FALSE(WritePortModeValues(&block, u"LPT1:"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "the failure is shown, not hidden";
}

}  // namespace
