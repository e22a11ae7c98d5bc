// Export and import of .reg files on a live machine, through the Reg*
// functions as `vnx2 reg export` and `vnx2 reg import` use them.
#include "registry/regfile/reg_file.h"
#include "test_machine.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

using vnx2::registry::export_registry;
using vnx2::registry::import_registry;
using vnx2::test::TestMachine;

// Names the test key relative to HKEY_CURRENT_USER, as the Reg* calls take it. kBasePath is the
// same key with the root spelled out, as export_registry takes it. The .reg texts inside the tests
// spell the path again, so a change here must be made there too.
constexpr const char16_t* kBase = u"Software\\VNX2 Registry Test\\Transfer";
constexpr const char16_t* kBasePath = u"HKEY_CURRENT_USER\\Software\\VNX2 Registry Test\\Transfer";

// One registry value as raw bytes. The key field is appended directly to kBase, so it is either
// empty or starts with a backslash; an empty name means the default value of the key.
struct StoredValue {
    const char16_t* key;
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
};

// Copies the UTF-16 code units as bytes and adds one two-byte terminator, so "a" becomes 61 00 00
// 00. A REG_MULTI_SZ passes a view with an explicit length, because its inner zeros would
// otherwise end the text: a\0b\0 plus the added zero gives the double zero that closes the list.
std::vector<BYTE> sz(std::u16string_view text)
{
    std::vector<BYTE> out(reinterpret_cast<const BYTE*>(text.data()), reinterpret_cast<const BYTE*>(text.data() + text.size()));
    out.insert(out.end(), {0, 0});
    return out;
}

// Joins little-endian byte pairs into UTF-16, so 3D 04 becomes U+043D. The first two bytes, where
// a UTF-16 file has its byte order mark, are skipped without being checked.
std::u16string text_of(const std::vector<uint8_t>& file)
{
    std::u16string out;
    // Testing i + 1 against the size keeps the loop from running on an empty file and ignores an
    // odd last byte.
    for (size_t i = 2; i + 1 < file.size(); i += 2)
        out += static_cast<char16_t>(file[i] | (file[i + 1] << 8));
    return out;
}

std::vector<uint8_t> utf8(std::string_view text) { return {text.begin(), text.end()}; }

// Counts any failure to open as absence, so a key that exists but refuses KEY_READ also gives
// false.
bool key_exists(HKEY root, const std::u16string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

class RegTransferTest : public ::testing::Test {
protected:
    void write_all()
    {
        for (const auto& v : values_) {
            HKEY key = nullptr;
            // RegCreateKeyExW makes missing parents and opens a key that is already there, so
            // several rows may share a key and the order of the table doesn't matter.
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::u16string(kBase) + v.key).c_str(), 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            ASSERT_EQ(RegSetValueExW(key, v.name, 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size())), ERROR_SUCCESS);
            RegCloseKey(key);
        }
    }
    void expect_all()
    {
        for (const auto& v : values_) {
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (std::u16string(kBase) + v.key).c_str(), 0, KEY_READ, &key),
                      ERROR_SUCCESS);
            // The eight spare bytes let a value that came back slightly too long be read and shown
            // by the comparison. They also keep the data pointer non-null for the empty REG_NONE
            // value.
            std::vector<BYTE> data(v.data.size() + 8);
            DWORD size = static_cast<DWORD>(data.size());
            DWORD type = 0;
            EXPECT_EQ(RegQueryValueExW(key, v.name, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
            // Cutting the buffer to the reported size makes the comparison below cover the length
            // as well as the bytes.
            data.resize(size);
            EXPECT_EQ(type, v.type);
            EXPECT_EQ(data, v.data);
            RegCloseKey(key);
        }
    }

    // GoogleTest builds a new fixture for each test, so this machine lasts for one test body.
    TestMachine machine_;
    // The rows pick what is hard to write as text: a default value, quotes and backslashes,
    // Cyrillic key names, a list with inner zeros, a long blob, a string without terminator and a
    // value with no data.
    std::vector<StoredValue> values_ = {
        {u"", u"", REG_SZ, sz(u"по умолчанию")},
        {u"", u"path", REG_SZ, sz(u"C:\\Program Files\\\"VNX2\"")},
        {u"", u"count", REG_DWORD, {10, 0, 0, 0}},
        {u"", u"expand", REG_EXPAND_SZ, sz(u"%SystemRoot%\\system32")},
        {u"\\Sub", u"multi", REG_MULTI_SZ, sz(std::u16string_view(u"a\0b\0", 4))},
        {u"\\Sub", u"blob", REG_BINARY, std::vector<BYTE>(200, 0xA5)},
        {u"\\Sub\\Ещё глубже", u"open", REG_SZ, {'n', 0, 'o', 0}},
        {u"\\Sub\\Ещё глубже", u"none", REG_NONE, {}},
    };
};

// Goes full circle: write the values, export them, delete the tree by importing a removal file,
// then import the export and compare type and bytes.
TEST_F(RegTransferTest, AnExportedKeyImportsBackExactly)
{
    write_all();
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(export_registry(kBasePath, file, error)) << error;
    auto text = text_of(file);
    // With start position 0, rfind can match only at the very beginning, so the result 0 means
    // that the file starts with this text.
    EXPECT_EQ(text.rfind(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\VNX2 Registry Test\\Transfer]\r\n", 0), 0u);
    EXPECT_NE(text.find(u"[HKEY_CURRENT_USER\\Software\\VNX2 Registry Test\\Transfer\\Sub\\Ещё глубже]\r\n"), std::u16string::npos);
    // In the file itself each backslash of the data is doubled and each quote gets a backslash
    // before it; the C++ literal escapes that once more.
    EXPECT_NE(text.find(u"\"path\"=\"C:\\\\Program Files\\\\\\\"VNX2\\\"\"\r\n"), std::u16string::npos);
    // The stored bytes 0A 00 00 00 are the number 10, written as eight hex digits with the highest
    // first.
    EXPECT_NE(text.find(u"\"count\"=dword:0000000a\r\n"), std::u16string::npos);

    // The tree has to go before the second import; otherwise expect_all would find the values of
    // write_all and prove nothing about the import.
    auto remove = utf8("Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_CURRENT_USER\\Software\\VNX2 Registry Test\\Transfer]\r\n");
    ASSERT_TRUE(import_registry(remove, error)) << error;
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kBase)) << "[-KEY] deletes the key and its subkeys";
    ASSERT_TRUE(import_registry(file, error)) << error;
    expect_all();
}

// The input is UTF-8 with bare line feeds, unlike the exported file, which is UTF-16 with CR LF.
// Deleting a value that doesn't exist must not make the import fail.
TEST_F(RegTransferTest, ImportDeletesValuesAndAcceptsUtf8)
{
    write_all();
    std::string error;
    ASSERT_TRUE(import_registry(utf8("Windows Registry Editor Version 5.00\n\n"
                                     "[HKEY_CURRENT_USER\\Software\\VNX2 Registry Test\\Transfer]\n"
                                     "\"count\"=-\n"
                                     "\"новое\"=\"значение\"\n"
                                     "\"never there\"=-\n"),
                                error))
        << error;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kBase, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"count", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND) << "\"name\"=- deletes";
    WCHAR buffer[32] = {};
    // The query above also used size as its output, so it has to be set again to the buffer's
    // bytes.
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(key, u"новое", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), u"значение");
    RegCloseKey(key);
}

// The fourth line is valid and the fifth is not. An importer that wrote as it read would have
// created the New key before it met the error.
TEST_F(RegTransferTest, AMalformedFileChangesNothing)
{
    std::string error;
    EXPECT_FALSE(import_registry(utf8("Windows Registry Editor Version 5.00\r\n\r\n"
                                      "[HKEY_CURRENT_USER\\Software\\VNX2 Registry Test\\Transfer\\New]\r\n"
                                      "\"good\"=dword:00000001\r\n"
                                      "\"bad\"=dword:xyz\r\n"),
                                 error));
    // Lines count from 1 and the blank one counts too: header 1, blank 2, key 3, "good" 4, "bad"
    // 5.
    EXPECT_NE(error.find("line 5"), std::string::npos) << error;
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, std::u16string(kBase) + u"\\New")) << "the whole file is read first";
}

// An empty path stands for the whole registry. The CR LF before each bracket in the searches makes
// sure that the section header begins a line.
TEST_F(RegTransferTest, TheWholeRegistryExportsBothHives)
{
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(export_registry(u"", file, error)) << error;
    auto text = text_of(file);
    EXPECT_NE(text.find(u"\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"), std::u16string::npos);
    EXPECT_NE(text.find(u"\r\n[HKEY_USERS\\.DEFAULT]\r\n"), std::u16string::npos);
    EXPECT_FALSE(export_registry(u"HKEY_CURRENT_USER\\No Such Key", file, error));
    EXPECT_NE(error.find("No Such Key: no such key"), std::string::npos) << error;
    EXPECT_FALSE(export_registry(u"HKEY_NOWHERE", file, error));
}

// Uses no fixture, because RegTransferTest builds its machine with the default options. The second
// import, into the user's own hive, shows that the refusal depends on the target key and not on
// importing as such.
TEST(RegTransferUserTest, AUserCannotImportIntoTheMachineHive)
{
    TestMachine machine({.administrator = false});
    std::string error;
    EXPECT_FALSE(import_registry(utf8("Windows Registry Editor Version 5.00\r\n\r\n"
                                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Intruder]\r\n"
                                      "\"x\"=\"y\"\r\n"),
                                 error));
    EXPECT_EQ(error, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Intruder: access denied");
    EXPECT_TRUE(import_registry(utf8("Windows Registry Editor Version 5.00\r\n\r\n"
                                     "[HKEY_CURRENT_USER\\Software\\Mine]\r\n"
                                     "\"x\"=\"y\"\r\n"),
                                error))
        << error;
}

}  // namespace
