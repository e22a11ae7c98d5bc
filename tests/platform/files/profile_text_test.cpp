// How initialisation file text reads and changes, without a machine.
#include "files/profile_text.h"

#include <gtest/gtest.h>
#include "row_names.h"

namespace vnx2::files {
namespace {

// Parses profile text held in memory, looks up values and lists, and edits it. This sample serves
// the reading tests: it mixes both kinds of line end, quoted and empty values, and a second
// section that differs from the first only in case. ProfileValues asks for one key in each row,
// and ProfileLists takes whole sections. The editing test starts from a shorter text and checks
// all of it after its changes, so that lines nobody asked to change are covered too.
const std::u16string kText =
    u"; settings\r\n"
    u"[Paper]\r\n"
    u"  Size = A4  \r\n"
    u"Quoted=\"  padded  \"\r\n"
    u"Single='x'\r\n"
    u"Half=\"open\r\n"
    u"Empty=\r\n"
    u"\r\n"
    u"[Печать]\n"
    u"Лоток=Верхний\n"
    u"[paper]\r\n"
    u"Size=Letter\r\n";

struct ValueRow {
    const char* behaviour;
    std::u16string section, key;
    bool found;
    std::u16string value;
};

class ProfileValues : public ::testing::TestWithParam<ValueRow> {};

TEST_P(ProfileValues, ReadAsWindowsReadsThem)
{
    const auto& row = GetParam();
    auto value = ProfileText(kText).value(row.section, row.key);
    // Stops the row on a mismatch, because reading a value that is absent below would be
    // undefined.
    ASSERT_EQ(value.has_value(), row.found) << row.behaviour;
    if (row.found) {
        EXPECT_EQ(*value, row.value) << row.behaviour;
    }
}

// An empty value and a missing key differ in `found`, not in `value`: Empty is found with no text,
// Colour is not found.
const ValueRow kValues[] = {
    {"blanks around names and values are dropped", u"Paper", u"Size", true, u"A4"},
    {"section and key names ignore case", u"PAPER", u"size", true, u"A4"},
    {"a pair of double quotes is removed", u"Paper", u"Quoted", true, u"  padded  "},
    {"a pair of single quotes is removed", u"Paper", u"Single", true, u"x"},
    {"a lone quote stays", u"Paper", u"Half", true, u"\"open"},
    {"an empty value is found", u"Paper", u"Empty", true, u""},
    {"Cyrillic names ignore case", u"ПЕЧАТЬ", u"лоток", true, u"Верхний"},
    {"the first of two sections of a name wins", u"paper", u"Size", true, u"A4"},
    {"a missing key is not found", u"Paper", u"Colour", false, u""},
    {"a missing section is not found", u"Fax", u"Size", false, u""},
    {"comments are not keys", u"Paper", u"; settings", false, u""},
};

INSTANTIATE_TEST_SUITE_P(GetPrivateProfileStringW, ProfileValues, ::testing::ValuesIn(kValues), testing::RowName{});

TEST(ProfileLists, SectionsAndKeysInFileOrderWithoutRepeats)
{
    ProfileText text(kText);
    // [paper] is a repeat of [Paper] and is not listed again. The spelling of the first one is
    // reported.
    EXPECT_EQ(text.section_names(), (std::vector<std::u16string>{u"Paper", u"Печать"}));
    EXPECT_EQ(*text.key_names(u"paper"),
              (std::vector<std::u16string>{u"Size", u"Quoted", u"Single", u"Half", u"Empty"}));
    EXPECT_EQ(*text.section_lines(u"Печать"), (std::vector<std::u16string>{u"Лоток=Верхний"}));
    // A missing section gives no list at all, which a caller can tell from a section without keys.
    EXPECT_FALSE(text.key_names(u"Fax"));
}

TEST(ProfileEdits, KeepOtherLinesAndTheKeysSpellingAndAddAtTheEndOfTheSection)
{
    ProfileText text(u"; top\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    // The new key goes after x=1 and before the blank line, so the gap between the sections stays.
    text.set(u"a", u"z", u"3");
    text.set(u"A", u"X", u"one");
    // A section that does not exist is added at the end of the text.
    text.set(u"C", u"w", u"4");
    EXPECT_EQ(text.text(), u"; top\r\n[A]\r\nx=one\r\nz=3\r\n\r\n[B]\r\ny=2\r\n[C]\r\nw=4\r\n");
    text.remove_key(u"A", u"x");
    // Removal runs from [B] up to [C]. The blank line above [B] belongs to A and survives.
    text.remove_section(u"b");
    EXPECT_EQ(text.text(), u"; top\r\n[A]\r\nz=3\r\n\r\n[C]\r\nw=4\r\n");
    // The blank line goes this time, as it is part of the lines being replaced.
    text.replace_section(u"A", {u"p=1", u"q=2"});
    EXPECT_EQ(text.text(), u"; top\r\n[A]\r\np=1\r\nq=2\r\n[C]\r\nw=4\r\n");
}

}  // namespace
}  // namespace vnx2::files
