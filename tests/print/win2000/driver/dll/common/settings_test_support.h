// Shared pieces of the settings tests: a machine with the four paper
// modules on it, and small builders of devmodes.
#pragma once

#include "devmode.h"
#include "papers.h"

#include "test_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace settings_test {

// The modules the tests load: the paper table as each library carries it.
struct PaperModules {
    HMODULE ui = nullptr;    // table and paper names (the interface library)
    HMODULE gd = nullptr;    // table only (the graphics driver)
    HMODULE bad = nullptr;   // a short table, default paper Letter
    HMODULE none = nullptr;  // no resources
};

// One machine for a whole test program with the modules loaded on it. A
// test environment owns it, so that it is gone before the process's own
// statics end (register it once per program with the line below).
class SettingsEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        machine_ = std::make_unique<vnx2::test::TestMachine>();
        machine_->copy_in(PAPERS_UI_DLL, u"C:\\VNX2\\PAPERSUI.DLL");
        machine_->copy_in(PAPERS_GD_DLL, u"C:\\VNX2\\PAPERSGD.DLL");
        machine_->copy_in(PAPERS_BAD_DLL, u"C:\\VNX2\\PAPERSBAD.DLL");
        machine_->copy_in(PAPERS_NONE_DLL, u"C:\\VNX2\\PAPERSNONE.DLL");
        modules_.ui = LoadLibraryW(u"C:\\VNX2\\PAPERSUI.DLL");
        modules_.gd = LoadLibraryW(u"C:\\VNX2\\PAPERSGD.DLL");
        modules_.bad = LoadLibraryW(u"C:\\VNX2\\PAPERSBAD.DLL");
        modules_.none = LoadLibraryW(u"C:\\VNX2\\PAPERSNONE.DLL");
    }
    void TearDown() override
    {
        for (HMODULE module : {modules_.ui, modules_.gd, modules_.bad, modules_.none})
            if (module)
                FreeLibrary(module);
        modules_ = {};
        machine_.reset();
    }

    static vnx2::test::TestMachine& machine() { return *machine_; }
    static const PaperModules& modules() { return modules_; }

private:
    static inline std::unique_ptr<vnx2::test::TestMachine> machine_;
    static inline PaperModules modules_;
};
#define SETTINGS_TEST_ENVIRONMENT() \
    const testing::Environment* const kSettingsEnvironment = \
        testing::AddGlobalTestEnvironment(new settings_test::SettingsEnvironment)

class SettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(modules().ui, nullptr);
        ASSERT_NE(modules().gd, nullptr);
        ASSERT_NE(modules().bad, nullptr);
        ASSERT_NE(modules().none, nullptr);
    }

    static vnx2::test::TestMachine& machine() { return SettingsEnvironment::machine(); }
    static const PaperModules& modules() { return SettingsEnvironment::modules(); }

    // The default devmode of the graphics driver.
    static DriverDevmode default_devmode(BOOL metric = TRUE, DriverKind kind = DRIVER_GRAPHICS)
    {
        DriverDevmode dm;
        BuildDefaultDevmode(kind == DRIVER_GRAPHICS ? modules().gd : modules().ui, &dm, u"VNX2 Printer", metric, kind);
        return dm;
    }
};

// A devmode of some size with its bytes in a buffer of its own.
class DevmodeBytes {
public:
    DevmodeBytes(WORD size, WORD extra, WORD specVersion = DM_SPECVERSION) : bytes_(size_t(size) + extra, 0)
    {
        DEVMODEW* dm = get();
        dm->dmSize = size;
        dm->dmDriverExtra = extra;
        dm->dmSpecVersion = specVersion;
    }
    explicit DevmodeBytes(const DriverDevmode& full) : bytes_(sizeof full)
    {
        std::memcpy(bytes_.data(), &full, sizeof full);
    }
    DEVMODEW* get() { return reinterpret_cast<DEVMODEW*>(bytes_.data()); }
    BYTE* private_part() { return bytes_.data() + get()->dmSize; }
    std::vector<BYTE>& bytes() { return bytes_; }

private:
    std::vector<BYTE> bytes_;
};

// Test names from a row's behaviour: "copies 0 become 1" -> Copies0Become1.
struct BehaviourName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const
    {
        std::string name;
        bool upper = true;
        for (const char* p = info.param.behaviour; *p; ++p) {
            char c = *p;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
                name += upper && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
                upper = false;
            } else {
                upper = true;
            }
        }
        return name + "_" + std::to_string(info.index);
    }
};

inline std::string utf8(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace settings_test
