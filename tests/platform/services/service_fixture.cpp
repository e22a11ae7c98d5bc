/*
 * Reads HKLM values as raw bytes and decodes them into strings, numbers and lists, so a missing
 * value and a stored one go through the same code. The fixture opens its manager handle on first
 * use, and the service handles that create() obtains go through keep() and stay open until
 * TearDown().
 */
#include "service_fixture.h"

namespace svctest {

std::vector<BYTE> read_value(const std::u16string& key, const std::u16string& name, DWORD* type)
{
    // Cleared before anything can fail, so a missing key or value leaves 0 here.
    if (type)
        *type = 0;
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return {};
    DWORD size = 0, t = 0;
    std::vector<BYTE> data;
    // The first query has no buffer and just yields the size; the second fills the data.
    if (RegQueryValueExW(k, name.c_str(), nullptr, &t, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        RegQueryValueExW(k, name.c_str(), nullptr, &t, data.data(), &size);
        if (type)
            *type = t;
    }
    RegCloseKey(k);
    return data;
}

std::u16string read_string(const std::u16string& key, const std::u16string& name, DWORD* type)
{
    auto data = read_value(key, name, type);
    // Two bytes make one little-endian unit: 41 00 becomes u'A'. An odd last byte is dropped.
    std::u16string text(data.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    // Stored terminators go, so the result compares equal to a plain literal.
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

DWORD read_dword(const std::u16string& key, const std::u16string& name)
{
    auto data = read_value(key, name);
    // A missing value, or one that is not four bytes long, gives 0xFFFFFFFF, which a stored
    // 0xFFFFFFFF also gives.
    return data.size() == 4 ? static_cast<DWORD>(data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24))
                            : 0xFFFFFFFFu;
}

std::vector<std::u16string> read_multi(const std::u16string& key, const std::u16string& name)
{
    auto data = read_value(key, name);
    std::vector<std::u16string> out;
    std::u16string current;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        // A null ends an entry and empty entries are skipped: "a\0b\0\0" gives a and b. Text
        // without a closing null is not added.
        if (c)
            current += c;
        else if (!current.empty())
            out.push_back(std::move(current)), current.clear();
    }
    return out;
}

bool key_exists(const std::u16string& key)
{
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

bool wait_for_state(SC_HANDLE service, DWORD state, DWORD machine_ms)
{
    // The default 60000 allows 1200 polls; 0 returns false without asking.
    for (DWORD waited = 0; waited < machine_ms; waited += 50) {
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service, &status) && status.dwCurrentState == state)
            return true;
        Sleep(50);
    }
    return false;
}

ServiceTest::ServiceTest(vnx2::test::MachineOptions options) : machine_(options) {}

void ServiceTest::TearDown()
{
    for (SC_HANDLE h : handles_)
        CloseServiceHandle(h);
    if (manager_)
        CloseServiceHandle(manager_);
}

SC_HANDLE ServiceTest::manager()
{
    if (!manager_)
        manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    return manager_;
}

SC_HANDLE ServiceTest::keep(SC_HANDLE handle)
{
    if (handle)
        handles_.push_back(handle);
    return handle;
}

SC_HANDLE ServiceTest::create(const std::u16string& name, const std::u16string& image, DWORD type, DWORD start,
                              const char16_t* display, const char16_t* group, const char16_t* dependencies)
{
    return keep(CreateServiceW(manager(), name.c_str(), display, SERVICE_ALL_ACCESS, type, start,
                               SERVICE_ERROR_NORMAL, image.c_str(), group, nullptr, dependencies, nullptr, nullptr));
}

}  // namespace svctest
