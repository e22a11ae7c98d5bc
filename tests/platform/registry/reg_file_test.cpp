// .reg files without a machine: the exact text the registry editor writes,
// the round trip of every type, and the errors of malformed files.
#include "registry/regfile/reg_file.h"

#include <gtest/gtest.h>
#include <winnt.h>

#include <random>

using namespace vnx2::registry;

namespace {

// Makes the UTF-16LE data of a string value. The terminator can be left out to get a REG_SZ that
// is not well formed. The text is a view with a length, so nulls inside it are kept, as
// REG_MULTI_SZ needs.
std::vector<uint8_t> le16(std::u16string_view text, bool terminator = true)
{
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (terminator)
        out.insert(out.end(), {0, 0});
    return out;
}

// The text of a written file, without its BOM.
std::u16string text_of(const std::vector<uint8_t>& file)
{
    std::u16string out;
    // Starts at 2 to step over the two BOM bytes, then joins each pair with the low byte first.
    // The bound also leaves out an odd last byte.
    for (size_t i = 2; i + 1 < file.size(); i += 2)
        out += static_cast<char16_t>(file[i] | (file[i + 1] << 8));
    return out;
}

// Copies the bytes as they are, with no conversion, so a test can pass text that is not valid
// UTF-8.
std::vector<uint8_t> utf8(std::string_view text) { return {text.begin(), text.end()}; }

std::string narrow(std::u16string_view s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Wraps a value in a file with a single key that is not marked for removal, so that the text
// around the value is the same for each row.
RegFile one_value(RegFileValue value)
{
    RegFile file;
    file.keys.push_back({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", false, {std::move(value)}});
    return file;
}

TEST(RegFileTest, WritesWhatTheRegistryEditorWrites)
{
    const std::vector<uint8_t> ten_bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The short forms are used only when they lose nothing. Quotes need a REG_SZ with a terminator
    // and no line break, and dword: needs exactly four bytes; otherwise the data is written byte
    // by byte with the type number in hexadecimal, so REG_QWORD, which is 11, becomes hex(b).
    // REG_BINARY alone has no number.
    struct Row {
        const char* behaviour;
        RegFileValue value;
        std::u16string_view line;
    } rows[] = {
        {"a string", {u"Name", false, REG_SZ, le16(u"Text")}, u"\"Name\"=\"Text\""},
        {"backslashes and quotes are escaped", {u"a\\\"b", false, REG_SZ, le16(u"C:\\Program Files\\\"x\"")},
         u"\"a\\\\\\\"b\"=\"C:\\\\Program Files\\\\\\\"x\\\"\""},
        {"the default value is @", {u"", false, REG_SZ, le16(u"default")}, u"@=\"default\""},
        {"Cyrillic stays text", {u"Имя", false, REG_SZ, le16(u"Принтер")}, u"\"Имя\"=\"Принтер\""},
        {"a DWORD in eight lower-case digits", {u"n", false, REG_DWORD, {10, 0, 0, 0}}, u"\"n\"=dword:0000000a"},
        {"a DWORD of another size is hex(4)", {u"n", false, REG_DWORD, {1, 2}}, u"\"n\"=hex(4):01,02"},
        {"binary is hex:", {u"b", false, REG_BINARY, ten_bytes}, u"\"b\"=hex:00,01,02,03,04,05,06,07,08,09"},
        {"an empty binary", {u"b", false, REG_BINARY, {}}, u"\"b\"=hex:"},
        {"REG_EXPAND_SZ as UTF-16LE bytes", {u"e", false, REG_EXPAND_SZ, le16(u"%A%")},
         u"\"e\"=hex(2):25,00,41,00,25,00,00,00"},
        {"REG_MULTI_SZ as UTF-16LE bytes", {u"m", false, REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0}}, u"\"m\"=hex(7):61,00,00,00,00,00"},
        {"REG_NONE is hex(0)", {u"z", false, REG_NONE, {0xff}}, u"\"z\"=hex(0):ff"},
        {"REG_QWORD is hex(b)", {u"q", false, REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}}, u"\"q\"=hex(b):01,00,00,00,00,00,00,00"},
        {"a type Windows does not name", {u"t", false, 0x1234u, {7}}, u"\"t\"=hex(1234):07"},
        {"a REG_SZ without terminator is hex(1)", {u"s", false, REG_SZ, le16(u"ab", false)}, u"\"s\"=hex(1):61,00,62,00"},
        {"a REG_SZ with a line break is hex(1)", {u"s", false, REG_SZ, le16(u"a\r\n")},
         u"\"s\"=hex(1):61,00,0d,00,0a,00,00,00"},
        {"deleting a value", {u"old", true, 0, {}}, u"\"old\"=-"},
    };
    for (const auto& row : rows) {
        auto file = write_reg_file(one_value(row.value));
        // Stops here on a file too short for a BOM, since the next lines index its first two
        // bytes.
        ASSERT_GE(file.size(), 2u);
        EXPECT_EQ(file[0], 0xFF) << "UTF-16LE BOM";
        EXPECT_EQ(file[1], 0xFE) << "UTF-16LE BOM";
        // The whole file is compared, not just the value's line, so the blank lines and the CRLF
        // line ends are checked as well.
        std::u16string expected = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n";
        expected += row.line;
        expected += u"\r\n\r\n";
        EXPECT_EQ(text_of(file), expected) << row.behaviour;
    }
}

TEST(RegFileTest, LongHexDataWrapsNearEightyColumns)
{
    // Each byte holds its own index, so the text shows where a line was broken. 22 bytes fit on
    // the first line, 25 on each of the next three, and 3 remain: 22 + 75 + 3 = 100.
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    auto text = text_of(write_reg_file(one_value({u"Blob", false, REG_BINARY, data})));
    auto start = text.find(u"\"Blob\"");
    ASSERT_NE(start, std::u16string::npos);
    std::vector<std::u16string> lines;
    // Collects the lines that belong to the value: a backslash at the end means that the data goes
    // on, and the first line without one is the last. The step of 2 skips the CRLF.
    for (size_t at = start; at < text.size();) {
        size_t end = text.find(u"\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
        if (lines.back().back() != u'\\')
            break;
    }
    ASSERT_EQ(lines.size(), 5u);
    // The name and hex: take 11 columns and 22 bytes with their commas take 66, which makes 77.
    // The backslash then ends the line at 78.
    EXPECT_EQ(lines[0], u"\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\")
        << "the first line breaks after the comma past column 76";
    // Two columns of indent and 25 bytes of three columns also make 77, so these lines break at
    // the same place.
    EXPECT_EQ(lines[1], u"  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\")
        << "continuation lines are indented by two and hold 25 bytes";
    EXPECT_EQ(lines[4], u"  61,62,63") << "the last line has no comma";
    for (const auto& line : lines)
        EXPECT_LE(line.size(), 80u) << narrow(line);
}

TEST(RegFileTest, EveryTypeSurvivesTheRoundTrip)
{
    RegFile file;
    RegFileKey key{u"HKEY_CURRENT_USER\\Software\\Round Trip\\Ключ", false, {}};
    std::vector<uint8_t> big(1000);
    // The fixed seed yields the same thousand bytes in each run, so a failure can be repeated.
    std::mt19937 random(3);
    for (auto& b : big)
        b = static_cast<uint8_t>(random());
    // The values are chosen to reach each written form. "odd" has three bytes and "open" no
    // terminator, so neither can be written in quotes and both must still come back as REG_SZ.
    // "multi" passes its length of 8 to keep the inner nulls, and le16 adds the one that closes
    // the list.
    key.values = {
        {u"", false, REG_SZ, le16(u"default")},
        {u"quote\" back\\slash", false, REG_SZ, le16(u"\"\\\\server\\share\"")},
        {u"open", false, REG_SZ, le16(u"no terminator", false)},
        {u"odd", false, REG_SZ, {'a', 0, 'b'}},
        {u"expand", false, REG_EXPAND_SZ, le16(u"%SystemRoot%\\system32")},
        {u"multi", false, REG_MULTI_SZ, le16(std::u16string_view(u"one\0two\0", 8))},
        {u"dword", false, REG_DWORD, {0xEF, 0xBE, 0xAD, 0xDE}},
        {u"big-endian", false, REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}},
        {u"qword", false, REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"none", false, REG_NONE, {}},
        {u"binary", false, REG_BINARY, big},
        {u"Значение", false, REG_SZ, le16(u"Текст")},
        {u"gone", true, 0, {}},
    };
    file.keys.push_back(key);
    // A key marked for removal and a key without values have nothing below their key line, so the
    // line alone has to carry them through.
    file.keys.push_back({u"HKEY_CURRENT_USER\\Software\\Round Trip\\Old", true, {}});
    file.keys.push_back({u"HKEY_CURRENT_USER\\Software\\Round Trip\\Empty", false, {}});

    RegFile back;
    std::string error;
    ASSERT_TRUE(read_reg_file(write_reg_file(file), back, error)) << error;
    // The counts are asserted before the loops, which index both files with the same positions.
    ASSERT_EQ(back.keys.size(), file.keys.size());
    for (size_t k = 0; k < file.keys.size(); ++k) {
        EXPECT_EQ(back.keys[k].path, file.keys[k].path);
        EXPECT_EQ(back.keys[k].remove, file.keys[k].remove);
        ASSERT_EQ(back.keys[k].values.size(), file.keys[k].values.size());
        for (size_t v = 0; v < file.keys[k].values.size(); ++v) {
            const auto& want = file.keys[k].values[v];
            const auto& got = back.keys[k].values[v];
            EXPECT_EQ(got.name, want.name) << narrow(want.name);
            EXPECT_EQ(got.remove, want.remove) << narrow(want.name);
            EXPECT_EQ(got.type, want.type) << narrow(want.name);
            // The raw bytes are compared, so a terminator added or lost on the way would be
            // noticed.
            EXPECT_EQ(got.data, want.data) << narrow(want.name);
        }
    }
}

TEST(RegFileTest, ReadsUtf8AndHandWrittenFiles)
{
    // Everything here differs from what the writer produces: UTF-8 with its own BOM, bare LF line
    // ends, a comment, spaces before the name and around the equals sign, upper-case digits,
    // continuation lines with uneven indents and a shortened root name.
    std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
        "\n"
        "; a comment\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Вендор]\n"
        "  \"Путь\" = \"C:\\\\Программы\"\n"
        "\"n\"=dword:FF\n"
        "\"wrapped\"=hex:01,02,\\\n"
        "     03,\\\n"
        "  04\n"
        "[-HKLM\\SOFTWARE\\Old]\n";
    RegFile file;
    std::string error;
    ASSERT_TRUE(read_reg_file(utf8(text), file, error)) << error;
    ASSERT_EQ(file.keys.size(), 2u);
    EXPECT_EQ(file.keys[0].path, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Вендор");
    // Three values, although the last one is spread over three lines; its continuation lines must
    // not count as values.
    ASSERT_EQ(file.keys[0].values.size(), 3u);
    EXPECT_EQ(file.keys[0].values[0].name, u"Путь");
    EXPECT_EQ(file.keys[0].values[0].data, le16(u"C:\\Программы"));
    // The digits are read as a number and not as bytes from the left, so FF is 255 and its low
    // byte comes first.
    EXPECT_EQ(file.keys[0].values[1].data, (std::vector<uint8_t>{0xFF, 0, 0, 0})) << "fewer than eight digits";
    EXPECT_EQ(file.keys[0].values[2].data, (std::vector<uint8_t>{1, 2, 3, 4})) << "continuation lines";
    EXPECT_TRUE(file.keys[1].remove);
}

TEST(RegFileTest, MalformedLinesAreNamedAndNothingIsRead)
{
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n";
    struct Row {
        const char* behaviour;
        std::string text;
        // A part of the message that must occur in it: the line number and enough words to tell
        // this error from the others.
        const char* error;
    } rows[] = {
        {"no header", "REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n", "line 1: not a registry file"},
        {"an empty file", "", "line 1: not a registry file"},
        {"an unknown root key", "Windows Registry Editor Version 5.00\r\n[HKEY_NOWHERE\\X]\r\n", "line 2: the key"},
        {"a key line without its bracket", header + "[HKEY_CURRENT_USER\\X\r\n", "line 4: a key line must end"},
        {"deleting a root key", header + "[-HKEY_LOCAL_MACHINE]\r\n", "line 4: a root key cannot be deleted"},
        {"a value before any key", "Windows Registry Editor Version 5.00\r\n\"a\"=\"b\"\r\n", "line 2: a value before"},
        {"an unterminated name", header + "\"a=\"b\"\r\n", "line 4: = is expected"},
        {"an unterminated string", header + "\"a\"=\"b\r\n", "line 4: the string has no closing quote"},
        {"a single backslash", header + "\"a\"=\"C:\\Windows\"\r\n", "line 4: a backslash"},
        {"text after a string", header + "\"a\"=\"b\" c\r\n", "line 4: text after the closing quote"},
        {"a dword of nine digits", header + "\"a\"=dword:123456789\r\n", "line 4: dword:"},
        {"a dword with a letter that is no digit", header + "\"a\"=dword:12g4\r\n", "line 4: dword:"},
        {"a bad hex byte", header + "\"a\"=hex:01,2x,03\r\n", "line 4: bad hex byte '2x'"},
        {"a hex byte of three digits", header + "\"a\"=hex:100\r\n", "line 4: bad hex byte"},
        {"a bad hex type", header + "\"a\"=hex(zz):01\r\n", "line 4: hex(type)"},
        {"an unknown kind of data", header + "\"a\"=qword:1\r\n", "line 4: unknown kind"},
        {"a value under a deleted key", "Windows Registry Editor Version 5.00\r\n[-HKCU\\X]\r\n\"a\"=\"b\"\r\n",
         "line 3: a value under a key that is deleted"},
        {"a continuation at the end of the file", header + "\"a\"=hex:01,\\\r\n", "line 4: the data ends with \\ but does not go on"},
        {"an error on a continuation line names the value's line", header + "\"a\"=hex:01,\\\r\n  zz\r\n",
         "line 4: bad hex byte"},
        {"garbage that is no line", header + "hello\r\n", "line 4: neither a key nor a value"},
        {"invalid UTF-8", "Windows Registry Editor Version 5.00\r\n\xC3\x28\r\n", "line 2: the text is neither"},
    };
    for (const auto& row : rows) {
        RegFile file;
        // The output starts with a key in it. A failed read must leave it empty, so that neither
        // old keys nor those read before the bad line are taken for a result.
        file.keys.push_back({u"HKEY_LOCAL_MACHINE\\stale", false, {}});
        std::string error;
        EXPECT_FALSE(read_reg_file(utf8(row.text), file, error)) << row.behaviour;
        EXPECT_NE(error.find(row.error), std::string::npos) << row.behaviour << ": " << error;
        EXPECT_TRUE(file.keys.empty()) << row.behaviour;
    }
    // A UTF-16LE BOM, one whole unit and half of another: five bytes cannot be divided into units.
    std::vector<uint8_t> odd = {0xFF, 0xFE, 'W', 0, 'i'};
    RegFile file;
    std::string error;
    EXPECT_FALSE(read_reg_file(odd, file, error)) << "UTF-16 of an odd length";
}

TEST(RegFileTest, AnyBytesAreReadWithoutHarm)
{
    RegFile sample;
    // The 90 bytes are enough to wrap, so the edits can also hit backslashes and continuation
    // lines, besides a quoted string.
    sample.keys.push_back({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\A", false,
                           {{u"x", false, REG_BINARY, std::vector<uint8_t>(90, 0x41)}, {u"s", false, REG_SZ, le16(u"t")}}});
    const auto good = write_reg_file(sample);
    // A fixed seed makes all 3000 rounds repeatable.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = good;
        int edits = 1 + static_cast<int>(random() % 8);
        // One to eight edits per round. The check for an empty buffer is needed because the
        // position is taken modulo its size.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0: bytes[at] = static_cast<uint8_t>(random()); break;
            // Removing or inserting a single byte shifts all that follows, so the UTF-16 units
            // after it are paired wrongly; overwriting damages one unit only.
            case 1: bytes.erase(bytes.begin() + static_cast<long>(at)); break;
            default: bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<uint8_t>(random())); break;
            }
        }
        RegFile file;
        std::string error;
        // An edited file may still be valid, so both outcomes are accepted. What is required is
        // that the call returns and that a refusal comes with a message.
        if (!read_reg_file(bytes, file, error)) {
            EXPECT_FALSE(error.empty());
        }
    }
}

}  // namespace
