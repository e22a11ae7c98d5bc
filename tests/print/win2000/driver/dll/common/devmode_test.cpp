// The driver devmode: the default devmode byte by byte, the merge rules of
// an application's devmode, the range holder, the stored devmode, version
// conversions and the pages-per-sheet reduction.
#include "settings_test_support.h"

#include <functional>

// Checks the driver's devmode functions by building a devmode, spoiling or reshaping it, running
// one function and comparing the result with literal expected values. Most tests start from
// default_devmode and pass it through MergeDevmode or TakeStoredDevmode, which bring an
// application's or a printer's settings into a working copy. Tables of cases drive the
// parameterized tests, so a new rule is usually one more row. The expected numbers build on the
// default of 600 dpi, one copy and 220 public plus 1232 private bytes, so a change of the default
// devmode reaches many tables at once.
SETTINGS_TEST_ENVIRONMENT();

namespace {

using settings_test::DevmodeBytes;
using settings_test::SettingsTest;
using settings_test::utf8;

// Copies the bytes out instead of casting the pointer, so an offset needs no alignment and the
// read breaks no aliasing rule. The caller must keep offset plus sizeof(T) inside the object, as
// nothing is checked here.
template <typename T>
T read_at(const void* base, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const BYTE*>(base) + offset, sizeof value);
    return value;
}

// ---- The default devmode ---------------------------------------------------

struct GoldenField {
    // Counted in bytes from the start of the whole DriverDevmode, so private fields start at 220,
    // behind the public part.
    size_t offset;
    // Only 2 and 4 occur. read_field takes 2 as a SHORT and anything else as a LONG, and the test
    // marks this many bytes as covered.
    size_t width;
    // The value expected from the metric default. The inch column differs only in the paper
    // fields, such as code 9 against 1 and a custom width of 2100 against 2159.
    long metric;
    long inch;
};

// Every nonzero byte of the default devmode but the device name.
const GoldenField kDefaultDevmode[] = {
    {64, 2, 0x401, 0x401},   {66, 2, 0x500, 0x500},  {68, 2, 220, 220},     {70, 2, 1232, 1232},
    {72, 4, 0xEF03, 0xEF03}, {76, 2, 1, 1},          {78, 2, 9, 1},         {84, 2, 100, 100},
    {86, 2, 1, 1},           {88, 2, 4, 4},          {90, 2, 600, 600},     {92, 2, 1, 1},
    {94, 2, 1, 1},           {96, 2, 600, 600},      {98, 2, 3, 3},
    {220, 4, 0x564E5458, 0x564E5458},                // "VNTX"
    {228, 2, 24, 24},        {234, 2, 10000, 10000}, {236, 2, 10000, 10000}, {238, 2, 10000, 10000},
    {242, 2, 10000, 10000},  {252, 2, 1, 1},         {254, 2, 50, 50},      {256, 2, 50, 50},
    {258, 2, 2, 2},          {260, 2, 2, 2},         {262, 2, 1, 1},        {284, 4, 1, 1},
    {288, 2, 31, 31},        {290, 2, 1, 0},         {292, 2, 9, 1},
    // The three custom papers: size, unit 0.1 mm, 5 mm margins.
    {296, 2, 2100, 2159},    {298, 2, 2970, 2794},   {304, 4, 50, 50},      {308, 4, 50, 50},
    {312, 4, 2050, 2109},    {316, 4, 2920, 2744},   {576, 2, 2100, 2159},  {578, 2, 2970, 2794},
    {584, 4, 50, 50},        {588, 4, 50, 50},       {592, 4, 2050, 2109},  {596, 4, 2920, 2744},
    {856, 2, 2100, 2159},    {858, 2, 2970, 2794},   {864, 4, 50, 50},      {868, 4, 50, 50},
    {872, 4, 2050, 2109},    {876, 4, 2920, 2744},
    {1136, 4, 1, 1},         {1164, 4, 1, 1},        {1184, 2, 600, 600},   {1186, 2, 600, 600},
    {1446, 2, 100, 100},     {1448, 2, 580, 580},
};

// Both widths are read signed and widened to long. A 2-byte entry above 0x7FFF would therefore
// come back negative and not match a positive table value; 0xEF03 works because its entry is 4
// bytes wide.
long read_field(const BYTE* base, const GoldenField& f)
{
    return f.width == 2 ? read_at<SHORT>(base, f.offset) : read_at<LONG>(base, f.offset);
}

// The parameter is the metric flag handed to default_devmode: TRUE for the A4 defaults, FALSE for
// the Letter ones.
class DefaultDevmode : public SettingsTest, public testing::WithParamInterface<BOOL> {};

// Works in two passes. The first compares the table's fields and the device name and marks their
// bytes; the second requires zero in whatever is left. A new nonzero field or stray padding thus
// fails with its offset until the table gets an entry for it.
TEST_P(DefaultDevmode, EveryByteIsTheDriversDefault)
{
    BOOL metric = GetParam();
    DriverDevmode dm = default_devmode(metric);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&dm);
    std::vector<bool> covered(sizeof dm, false);
    for (const GoldenField& f : kDefaultDevmode) {
        EXPECT_EQ(read_field(bytes, f), metric ? f.metric : f.inch) << "offset " << f.offset;
        // Marks the bytes of the field. The entry at offset 72 with width 4 covers bytes 72 to 75,
        // and the final loop then skips them.
        for (size_t i = 0; i < f.width; ++i)
            covered[f.offset + i] = true;
    }
    EXPECT_EQ(utf8(dm.Public.dmDeviceName), "VNX2 Printer");
    // "VNX2 Printer" has 12 characters of 2 bytes each, so bytes 0 to 23 are taken. The rest of
    // the name array stays uncovered and must be zero, the terminator included.
    for (size_t i = 0; i < 2 * 12; ++i)
        covered[i] = true;
    for (size_t i = 0; i < sizeof dm; ++i)
        if (!covered[i]) {
            EXPECT_EQ(bytes[i], 0) << "offset " << i;
        }
}
INSTANTIATE_TEST_SUITE_P(MetricAndInch, DefaultDevmode, testing::Values(TRUE, FALSE),
                         [](const testing::TestParamInfo<BOOL>& info) { return info.param ? "Metric" : "Inch"; });

// dmDeviceName holds 32 characters with its terminator, so 31 of the 40 letters fit. Building the
// string from the array stops at the terminator, so the comparison fails too if the cut name is
// not closed.
TEST_F(SettingsTest, DefaultDeviceNameKeepsThirtyOneCharacters)
{
    std::u16string forty(40, u'N');
    DriverDevmode dm;
    ASSERT_TRUE(BuildDefaultDevmode(modules().gd, &dm, forty.c_str(), TRUE));
    EXPECT_EQ(std::u16string(dm.Public.dmDeviceName), forty.substr(0, 31));
}

// One row per unit system. The form name changes with it, while the custom paper names are the
// same in both rows.
struct InterfaceNamesCase {
    BOOL metric;
    const char* form;
    const char* custom[3];
};

// Builds the same defaults once for the interface library and once for the graphics driver. The
// names must appear only in the first, where the third custom name fills all 30 characters that
// the cut allows.
TEST_F(SettingsTest, InterfaceDefaultsCarryTheFormAndCustomPaperNames)
{
    const InterfaceNamesCase cases[] = {
        {TRUE, "A4", {"Форма 1", "Форма 2", "Форма 3 с очень длинным именем"}},
        {FALSE, "Letter", {"Форма 1", "Форма 2", "Форма 3 с очень длинным именем"}},
    };
    for (const auto& row : cases) {
        DriverDevmode ui = default_devmode(row.metric, DRIVER_INTERFACE);
        DriverDevmode gd = default_devmode(row.metric, DRIVER_GRAPHICS);
        EXPECT_EQ(utf8(ui.Public.dmFormName), row.form);
        // Checking the first character is enough, since a zero there makes the string empty.
        EXPECT_EQ(gd.Public.dmFormName[0], 0) << "the graphics driver has no names";
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(utf8(ui.Private.CustomPapers[i].Name), row.custom[i]) << "cut to 30 characters";
            EXPECT_EQ(gd.Private.CustomPapers[i].Name[0], 0);
        }
    }
}

// ---- Merge rules -------------------------------------------------------------

enum class Field { Copies, Quality, YResolution, Scale, Orientation, Source, Collate, Paper, Color, TTOption };

// Returns a reference, so the same mapping writes the input's field and reads the target's.
// TTOption leaves the switch by break and uses the return at the end, which also gives the
// function a result on every path. A new enumerator without its own case would silently address
// dmTTOption.
SHORT& field(DEVMODEW& dm, Field f)
{
    switch (f) {
    case Field::Copies:
        return dm.dmCopies;
    case Field::Quality:
        return dm.dmPrintQuality;
    case Field::YResolution:
        return dm.dmYResolution;
    case Field::Scale:
        return dm.dmScale;
    case Field::Orientation:
        return dm.dmOrientation;
    case Field::Source:
        return dm.dmDefaultSource;
    case Field::Collate:
        return dm.dmCollate;
    case Field::Paper:
        return dm.dmPaperSize;
    case Field::Color:
        return dm.dmColor;
    case Field::TTOption:
        break;
    }
    return dm.dmTTOption;
}

// One field of an input devmode and what the target must hold after the merge. The input starts as
// a default devmode, so fields that a row does not name keep their default values there.
struct MergeCase {
    const char* behaviour;
    DriverKind kind;
    Field f;
    // Becomes the whole dmFields of the input, so just this field is offered to the merge. It need
    // not belong to the field under test: the last row flags the colour but sets copies to 7, and
    // the target keeps its 1.
    DWORD inputBit;
    SHORT inputValue;
    DWORD flags;  // the input's compatibility flags
    SHORT expected;
    // Looked up in the target's dmFields after the merge. It differs from inputBit where a rule
    // sets the flag of another field or where the input's own field is not flagged.
    DWORD checkBit;
    bool bitSet;
};

// Flag 0x40 swaps resolutions for negative quality codes: 600 gives -4 and 300 gives -3. An
// application's 1200 gives -3, although without the flag it would be held to 600. In the y
// resolution row the 300 goes into dmYResolution while the input's print quality stays at the
// default 600, so the result is -4 and shows which of the two fields decides.
const MergeCase kMergeCases[] = {
    {"copies 0 become 1", DRIVER_GRAPHICS, Field::Copies, DM_COPIES, 0, 0, 1, DM_COPIES, true},
    {"copies 5000 become 999", DRIVER_GRAPHICS, Field::Copies, DM_COPIES, 5000, 0, 999, DM_COPIES, true},
    {"copies 17 stay", DRIVER_GRAPHICS, Field::Copies, DM_COPIES, 17, 0, 17, DM_COPIES, true},
    {"flag 0x400000 gives one copy and clears DM_COPIES", DRIVER_GRAPHICS, Field::Copies, DM_COPIES, 5, 0x400000, 1,
     DM_COPIES, false},
    {"quality 1200 becomes 600", DRIVER_GRAPHICS, Field::Quality, DM_PRINTQUALITY, 1200, 0, 600, DM_PRINTQUALITY, true},
    {"quality 300 stays", DRIVER_GRAPHICS, Field::Quality, DM_PRINTQUALITY, 300, 0, 300, DM_PRINTQUALITY, true},
    {"quality -4 becomes 600 without flag 0x40", DRIVER_GRAPHICS, Field::Quality, DM_PRINTQUALITY, -4, 0, 600,
     DM_PRINTQUALITY, true},
    {"quality -4 stays -4 with flag 0x40", DRIVER_GRAPHICS, Field::Quality, DM_PRINTQUALITY, -4, 0x40, -4,
     DM_PRINTQUALITY, true},
    {"quality 600 becomes -4 with flag 0x40", DRIVER_GRAPHICS, Field::Quality, DM_PRINTQUALITY, 600, 0x40, -4,
     DM_PRINTQUALITY, true},
    {"quality 300 becomes -3 with flag 0x40", DRIVER_GRAPHICS, Field::Quality, DM_PRINTQUALITY, 300, 0x40, -3,
     DM_PRINTQUALITY, true},
    {"flag 0x40 decides on the application's 1200, not the 600 it became", DRIVER_GRAPHICS, Field::Quality,
     DM_PRINTQUALITY, 1200, 0x40, -3, DM_PRINTQUALITY, true},
    {"flag 0x40 sets the y resolution from the print quality", DRIVER_GRAPHICS, Field::YResolution, DM_PRINTQUALITY,
     300, 0x40, -4, DM_YRESOLUTION, true},
    {"y resolution 1200 becomes 600", DRIVER_GRAPHICS, Field::YResolution, DM_YRESOLUTION, 1200, 0, 600,
     DM_YRESOLUTION, true},
    {"scale 250 without flag 0x8 gives 100 and clears DM_SCALE", DRIVER_GRAPHICS, Field::Scale, DM_SCALE, 250, 0, 100,
     DM_SCALE, false},
    {"scale 250 with flag 0x8 gives 100", DRIVER_GRAPHICS, Field::Scale, DM_SCALE, 250, 0x8, 100, DM_SCALE, true},
    {"scale 250 with flags 0x8 and 0x20000000 stays", DRIVER_GRAPHICS, Field::Scale, DM_SCALE, 250, 0x20000008, 250,
     DM_SCALE, true},
    {"scale 150 with flag 0x8 stays", DRIVER_GRAPHICS, Field::Scale, DM_SCALE, 150, 0x8, 150, DM_SCALE, true},
    {"scale 9 with flag 0x8 gives 100", DRIVER_GRAPHICS, Field::Scale, DM_SCALE, 9, 0x8, 100, DM_SCALE, true},
    {"orientation 3 becomes portrait", DRIVER_GRAPHICS, Field::Orientation, DM_ORIENTATION, 3, 0, 1, DM_ORIENTATION,
     true},
    {"landscape stays", DRIVER_GRAPHICS, Field::Orientation, DM_ORIENTATION, 2, 0, 2, DM_ORIENTATION, true},
    {"the paper source is always the manual feed", DRIVER_GRAPHICS, Field::Source, DM_DEFAULTSOURCE, 7, 0, 4,
     DM_DEFAULTSOURCE, true},
    {"collate 2 becomes 0", DRIVER_GRAPHICS, Field::Collate, DM_COLLATE, 2, 0, 0, DM_COLLATE, true},
    {"collate 1 stays", DRIVER_GRAPHICS, Field::Collate, DM_COLLATE, 1, 0, 1, DM_COLLATE, true},
    {"flag 0x80 clears DM_COLLATE", DRIVER_GRAPHICS, Field::Collate, DM_COLLATE, 1, 0x80, 1, DM_COLLATE, false},
    {"paper A5 becomes B5", DRIVER_GRAPHICS, Field::Paper, DM_PAPERSIZE, 11, 0, 13, DM_PAPERSIZE, true},
    {"paper Letter stays", DRIVER_GRAPHICS, Field::Paper, DM_PAPERSIZE, 1, 0, 1, DM_PAPERSIZE, true},
    {"custom paper 582 stays", DRIVER_GRAPHICS, Field::Paper, DM_PAPERSIZE, 582, 0, 582, DM_PAPERSIZE, true},
    {"paper 256 without flag 0x200000 becomes B5", DRIVER_GRAPHICS, Field::Paper, DM_PAPERSIZE, 256, 0, 13,
     DM_PAPERSIZE, true},
    {"paper 256 with flag 0x200000 becomes UserPaperSize in the graphics driver", DRIVER_GRAPHICS, Field::Paper,
     DM_PAPERSIZE, 256, 0x200000, 581, DM_PAPERSIZE, true},
    {"paper 256 with flag 0x200000 stays 256 in the interface library", DRIVER_INTERFACE, Field::Paper, DM_PAPERSIZE,
     256, 0x200000, 256, DM_PAPERSIZE, true},
    {"colour is always monochrome", DRIVER_GRAPHICS, Field::Color, DM_COLOR, 2, 0, 1, DM_COLOR, true},
    {"TrueType fonts are always substituted", DRIVER_GRAPHICS, Field::TTOption, DM_TTOPTION, 1, 0, 3, DM_TTOPTION,
     true},
    {"a field the input does not flag is not taken", DRIVER_GRAPHICS, Field::Copies, DM_COLOR, 7, 0, 1, DM_COPIES,
     true},
};

class MergeRule : public SettingsTest, public testing::WithParamInterface<MergeCase> {};

// Merges a default devmode with one changed field into an untouched default of the same kind.
// Module and kind must match, because the paper 256 rows expect different answers from the
// graphics driver and the interface library.
TEST_P(MergeRule, TakesTheInputFieldInItsRange)
{
    const MergeCase& row = GetParam();
    HMODULE module = row.kind == DRIVER_GRAPHICS ? modules().gd : modules().ui;
    DriverDevmode target = default_devmode(TRUE, row.kind);
    DriverDevmode input = default_devmode(TRUE, row.kind);
    // Replaces the default's flags instead of adding to them. With the old bits left in, the
    // input's other fields would be merged too and the last row could not show that an unflagged
    // field is ignored.
    input.Public.dmFields = row.inputBit;
    field(input.Public, row.f) = row.inputValue;
    input.Private.AppCompatFlags = row.flags;
    // A valid value that differs from 580, the one an out-of-range UserPaperSize falls back to.
    // The row that turns paper 256 into 581 thereby shows that the input's own setting was used.
    input.Private.UserPaperSize = 581;
    // FALSE makes the input's compatibility flags govern the merge; TRUE would use the target's,
    // as TheTargetsFlagsRuleWhenAskedFor shows.
    ASSERT_TRUE(MergeDevmode(module, &target, &input.Public, FALSE, row.kind));
    EXPECT_EQ(field(target.Public, row.f), row.expected);
    EXPECT_EQ((target.Public.dmFields & row.checkBit) != 0, row.bitSet);
    EXPECT_EQ(target.Private.AppCompatFlags, row.flags) << "the input's flags come with its private part";
}
INSTANTIATE_TEST_SUITE_P(Fields, MergeRule, testing::ValuesIn(kMergeCases),
                         settings_test::BehaviourName());

// A paper width and length given by the application, with the flags that decide whether they are
// taken as they stand, exchanged or dropped from dmFields.
struct PaperFieldsCase {
    const char* behaviour;
    DriverKind kind;
    DWORD flags;
    SHORT paper;
    SHORT orientation;
    SHORT width, length;
    SHORT expectedWidth, expectedLength;
    // True when both the width and the length bit must be set in the target.
    bool bitsSet;
};

// An exchange turns 2970 by 2100 into 2100 by 2970. It needs landscape together with flag
// 0x100000, or with flag 0x1 and a custom paper. In the interface library row 0x200001 joins two
// flags: 0x200000 keeps paper 256 from becoming B5, and 0x1 then treats it as custom. Where flag
// 0x1 meets a fixed paper the sizes are still copied, but their bits go.
const PaperFieldsCase kPaperFieldsCases[] = {
    {"flag 0x100000 exchanges a landscape width above the length", DRIVER_GRAPHICS, 0x100000, 9, 2, 2970, 2100, 2100,
     2970, true},
    {"flag 0x100000 sets the bits without exchange in portrait", DRIVER_GRAPHICS, 0x100000, 9, 1, 2970, 2100, 2970,
     2100, true},
    {"flag 0x1 exchanges for a custom paper in landscape", DRIVER_GRAPHICS, 0x1, 580, 2, 2970, 2100, 2100, 2970, true},
    {"flag 0x1 clears both bits for a fixed paper", DRIVER_GRAPHICS, 0x1, 9, 2, 2970, 2100, 2970, 2100, false},
    {"flag 0x1 treats paper 256 as custom in the interface library", DRIVER_INTERFACE, 0x200001, 256, 2, 2970, 2100,
     2100, 2970, true},
    {"without flags the fields are taken as they are", DRIVER_GRAPHICS, 0, 9, 2, 2970, 2100, 2970, 2100, true},
};

class MergePaperFields : public SettingsTest, public testing::WithParamInterface<PaperFieldsCase> {};

TEST_P(MergePaperFields, FollowTheCompatibilityFlags)
{
    const PaperFieldsCase& row = GetParam();
    HMODULE module = row.kind == DRIVER_GRAPHICS ? modules().gd : modules().ui;
    DriverDevmode target = default_devmode(TRUE, row.kind);
    DriverDevmode input = default_devmode(TRUE, row.kind);
    // All four bits are needed, since the rules look at paper, orientation, width and length
    // together.
    input.Public.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_PAPERLENGTH | DM_PAPERWIDTH;
    input.Public.dmPaperSize = row.paper;
    input.Public.dmOrientation = row.orientation;
    input.Public.dmPaperWidth = row.width;
    input.Public.dmPaperLength = row.length;
    input.Private.AppCompatFlags = row.flags;
    // The default devmode does not carry these two bits. Setting them first lets the row that
    // expects them cleared prove that the merge removes them and does not merely fail to add them.
    target.Public.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    ASSERT_TRUE(MergeDevmode(module, &target, &input.Public, FALSE, row.kind));
    EXPECT_EQ(target.Public.dmPaperWidth, row.expectedWidth);
    EXPECT_EQ(target.Public.dmPaperLength, row.expectedLength);
    EXPECT_EQ((target.Public.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) == (DM_PAPERLENGTH | DM_PAPERWIDTH),
              row.bitsSet);
}
INSTANTIATE_TEST_SUITE_P(Flags, MergePaperFields, testing::ValuesIn(kPaperFieldsCases),
                         settings_test::BehaviourName());

// Input devmodes of other shapes.
TEST_F(SettingsTest, AShortPublicOnlyDevmodeChangesOnlyWhatItFlags)
{
    // Uses the short form of 156 public bytes without a private part. Only the two flagged fields
    // may change, and the private part must come through untouched.
    DriverDevmode target = default_devmode();
    // A value other than the default 100, so that the later comparison tells a kept private part
    // from one that was reset.
    target.Private.ScalePercent = 150;
    DevmodeBytes input(156, 0, 0x400);
    input.get()->dmFields = DM_COPIES | DM_ORIENTATION;
    input.get()->dmCopies = 3;
    input.get()->dmOrientation = 2;
    input.get()->dmPrintQuality = 300;  // not flagged
    // Taken after the change above and before the merge, so it holds exactly the private bytes
    // that must survive.
    DriverDevmode before = target;
    ASSERT_TRUE(MergeDevmode(modules().gd, &target, input.get(), FALSE));
    EXPECT_EQ(target.Public.dmCopies, 3);
    EXPECT_EQ(target.Public.dmOrientation, 2);
    EXPECT_EQ(target.Public.dmPrintQuality, 600);
    EXPECT_EQ(target.Public.dmSize, 220) << "the target keeps its header";
    EXPECT_EQ(target.Public.dmDriverExtra, 1232);
    EXPECT_EQ(0, std::memcmp(&target.Private, &before.Private, sizeof target.Private)) << "private part kept";
}

TEST_F(SettingsTest, AForeignPrivatePartIsIgnoredAndSuppliesNoFlags)
{
    DriverDevmode target = default_devmode();
    DriverDevmode input = default_devmode();
    // Any value but DRIVER_SIGNATURE marks the private part as another driver's. Size and layout
    // still match here, so the signature alone decides.
    input.Private.Signature = 0x12345678;
    // If this flag were honoured, the 4 copies below would become 1. The public fields must still
    // be merged, only without these flags.
    input.Private.AppCompatFlags = APPCOMPAT_SINGLE_COPY;
    input.Private.NupMode = 2;
    input.Public.dmFields = DM_COPIES;
    input.Public.dmCopies = 4;
    ASSERT_TRUE(MergeDevmode(modules().gd, &target, &input.Public, FALSE));
    EXPECT_EQ(target.Public.dmCopies, 4) << "flags from foreign bytes would force one copy";
    EXPECT_EQ(target.Private.NupMode, 0);
    EXPECT_EQ(target.Private.Signature, DRIVER_SIGNATURE);
    EXPECT_EQ(target.Private.AppCompatFlags, 0u);
}

// The input's private part is cut to 300 bytes but still signed. HalftoneMode lies inside that
// length and is replaced, while NupMode lies behind it and keeps the target's value.
TEST_F(SettingsTest, AShortSignedPrivatePartReplacesOnlyWhatItHas)
{
    DriverDevmode target = default_devmode();
    // Three different modes are in play: 3 in the target, 1 in the full source and 0 in the
    // default. The final 3 therefore rules out both a read past the 300 bytes and a reset to the
    // default.
    target.Private.NupMode = 3;
    DriverDevmode full = default_devmode();
    full.Private.HalftoneMode = 2;
    full.Private.NupMode = 1;
    DevmodeBytes input(220, 300);
    std::memcpy(input.get(), &full, 220 + 300);
    // The copied header still announces 1232 private bytes. It must be set to what the buffer
    // holds, or the merge would be told of bytes that are not there.
    input.get()->dmDriverExtra = 300;
    input.get()->dmFields = 0;
    ASSERT_TRUE(MergeDevmode(modules().gd, &target, input.get(), FALSE));
    EXPECT_EQ(target.Private.HalftoneMode, 2) << "inside the 300 bytes";
    EXPECT_EQ(target.Private.NupMode, 3) << "beyond them";
}

// The input asks for a single copy through its flags, but the TRUE argument makes the target's
// zero flags count, so 6 copies stay. The target must also end with zero flags, even though the
// rest of the input's private part is merged.
TEST_F(SettingsTest, TheTargetsFlagsRuleWhenAskedFor)
{
    DriverDevmode target = default_devmode();
    DriverDevmode input = default_devmode();
    input.Private.AppCompatFlags = APPCOMPAT_SINGLE_COPY;
    input.Public.dmFields = DM_COPIES;
    input.Public.dmCopies = 6;
    ASSERT_TRUE(MergeDevmode(modules().gd, &target, &input.Public, TRUE));
    EXPECT_EQ(target.Public.dmCopies, 6);
    EXPECT_EQ(target.Private.AppCompatFlags, 0u) << "the private part carries the flags used";
}

TEST_F(SettingsTest, AnInputWithoutVersionFailsAndLeavesTheTarget)
{
    DriverDevmode target = default_devmode();
    DriverDevmode before = target;
    // A size of 156 gives no version of its own, so GetDevmodeSpecVersion falls back on the field,
    // which is 0 here. The failure must come before the first write, as the comparison with the
    // earlier copy checks the whole target.
    DevmodeBytes input(156, 0, 0);
    input.get()->dmFields = DM_COPIES;
    input.get()->dmCopies = 9;
    EXPECT_FALSE(MergeDevmode(modules().gd, &target, input.get(), FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(0, std::memcmp(&target, &before, sizeof target));
    EXPECT_TRUE(MergeDevmode(modules().gd, &target, nullptr, FALSE)) << "no input: nothing to do";
    EXPECT_EQ(0, std::memcmp(&target, &before, sizeof target));
}

// ---- Ranges of everything the driver reads ----------------------------------

struct HoldCase {
    // One private field put out of its range, or to a valid limit, and the value that must be
    // found afterwards. The functions take a whole devmode, so a row can also change several
    // fields at once.
    const char* behaviour;
    std::function<void(DriverDevmode&)> spoil;
    std::function<long(const DriverDevmode&)> read;
    long expected;
};

// Shortens the readers below. The custom paper rows spoil only the first of the three entries.
const CustomPaper& custom(const DriverDevmode& dm) { return dm.Private.CustomPapers[0]; }

// Out-of-range values mostly fall back to a default, as NupMode 7 does to 0, while paper sizes are
// held to the nearest limit, as a width of -5 is to 762. New margins are 50 units: the default
// 2100 wide paper gets a rectangle from 50 to 2050, hence 2000, and the 2970 long one ends at
// 2920. NupOrder is indexed by mode minus one, so entry 0 is two-up and entry 3 is nine-up.
const HoldCase kHoldCases[] = {
    {"an output paper index of 40 counts as the document's paper",
     [](DriverDevmode& d) { d.Private.OutputPaperIndex = 40; }, [](const DriverDevmode& d) {
         return long(d.Private.OutputPaperIndex);
     },
     1},
    {"an output paper index of -1 counts as the document's paper",
     [](DriverDevmode& d) { d.Private.OutputPaperIndex = -1; },
     [](const DriverDevmode& d) { return long(d.Private.OutputPaperIndex); }, 1},
    {"an output paper index of 11 stays", [](DriverDevmode& d) { d.Private.OutputPaperIndex = 11; },
     [](const DriverDevmode& d) { return long(d.Private.OutputPaperIndex); }, 11},
    {"pages per sheet mode 7 is one page", [](DriverDevmode& d) { d.Private.NupMode = 7; },
     [](const DriverDevmode& d) { return long(d.Private.NupMode); }, 0},
    {"two-up order 5 is order 0", [](DriverDevmode& d) { d.Private.NupOrder[0] = 5; },
     [](const DriverDevmode& d) { return long(d.Private.NupOrder[0]); }, 0},
    {"nine-up order 3 stays", [](DriverDevmode& d) { d.Private.NupOrder[3] = 3; },
     [](const DriverDevmode& d) { return long(d.Private.NupOrder[3]); }, 3},
    {"a scale percent of 0 is 100", [](DriverDevmode& d) { d.Private.ScalePercent = 0; },
     [](const DriverDevmode& d) { return long(d.Private.ScalePercent); }, 100},
    {"a scale percent of 300 is 100 without flag 0x20000000", [](DriverDevmode& d) { d.Private.ScalePercent = 300; },
     [](const DriverDevmode& d) { return long(d.Private.ScalePercent); }, 100},
    {"a scale percent of 300 stays with flag 0x20000000",
     [](DriverDevmode& d) {
         // The wider scale range depends on a flag in the same private part, so both must be set.
         // With 300 alone the result is 100, as the row above shows.
         d.Private.ScalePercent = 300;
         d.Private.AppCompatFlags = APPCOMPAT_SCALE_400;
     },
     [](const DriverDevmode& d) { return long(d.Private.ScalePercent); }, 300},
    {"a toner density of 32 is the default 31", [](DriverDevmode& d) { d.Private.TonerDensity = 32; },
     [](const DriverDevmode& d) { return long(d.Private.TonerDensity); }, 31},
    {"a toner density of 63 stays", [](DriverDevmode& d) { d.Private.TonerDensity = 63; },
     [](const DriverDevmode& d) { return long(d.Private.TonerDensity); }, 63},
    {"halftone mode -1 is pattern set 1", [](DriverDevmode& d) { d.Private.HalftoneMode = -1; },
     [](const DriverDevmode& d) { return long(d.Private.HalftoneMode); }, 1},
    {"media type 9 is plain paper", [](DriverDevmode& d) { d.Private.MediaType = 9; },
     [](const DriverDevmode& d) { return long(d.Private.MediaType); }, 0},
    {"user paper size 600 is custom paper 1", [](DriverDevmode& d) { d.Private.UserPaperSize = 600; },
     [](const DriverDevmode& d) { return long(d.Private.UserPaperSize); }, 580},
    {"brightness 200 is 50", [](DriverDevmode& d) { d.Private.Brightness = 200; },
     [](const DriverDevmode& d) { return long(d.Private.Brightness); }, 50},
    {"a zero custom rectangle gets 5 mm margins",
     [](DriverDevmode& d) { d.Private.CustomPapers[0].Left = d.Private.CustomPapers[0].Right = 0; },
     [](const DriverDevmode& d) { return long(custom(d).Right - custom(d).Left); }, 2000},
    {"a rectangle past the paper gets 5 mm margins",
     [](DriverDevmode& d) { d.Private.CustomPapers[0].Bottom = 5000; },
     [](const DriverDevmode& d) { return long(custom(d).Bottom); }, 2920},
    {"a custom paper 300 mm wide is held to 215.9 mm",
     [](DriverDevmode& d) {
         d.Private.CustomPapers[0].Width = 3000;
         d.Private.CustomPapers[0].Length = 3500;
     },
     [](const DriverDevmode& d) { return long(custom(d).Width); }, 2159},
    {"a custom paper wider than long gets its length up to its width",
     [](DriverDevmode& d) {
         // The width of 2000 is within its range, so only the relation between the two sides is
         // broken. The length is raised to 2000 and the width is left alone.
         d.Private.CustomPapers[0].Width = 2000;
         d.Private.CustomPapers[0].Length = 1500;
     },
     [](const DriverDevmode& d) { return long(custom(d).Length); }, 2000},
    {"an inch custom paper inside the range stays",
     [](DriverDevmode& d) {
         // Unit 1 is inches, where a width of 4000 is allowed; as 0.1 mm it would be cut to 2159.
         // The reader packs two values into one number, right edge times 100000 plus width, which
         // gives 390004000 and still fits a 32-bit long.
         d.Private.CustomPapers[0] = CustomPaper{4000, 6000, 1, 0, 100, 100, 3900, 5900, {}};
     },
     [](const DriverDevmode& d) { return long(custom(d).Right) * 100000 + custom(d).Width; }, 3900L * 100000 + 4000},
    {"a negative custom size is held to the smallest form",
     [](DriverDevmode& d) { d.Private.CustomPapers[0].Width = -5; },
     [](const DriverDevmode& d) { return long(custom(d).Width); }, 762},
};

// Two tests share this fixture, so each row of the table runs once through the merge and once
// through the stored devmode. Both paths must hold values to the same ranges.
class HoldsToRange : public SettingsTest, public testing::WithParamInterface<HoldCase> {};

TEST_P(HoldsToRange, AfterTheMergeOfAnApplicationsDevmode)
{
    DriverDevmode target = default_devmode();
    DriverDevmode input = default_devmode();
    // Without flagged public fields just the private part is merged, so the value read back can
    // only come from there.
    input.Public.dmFields = 0;
    GetParam().spoil(input);
    ASSERT_TRUE(MergeDevmode(modules().gd, &target, &input.Public, FALSE));
    EXPECT_EQ(GetParam().read(target), GetParam().expected);
}

// The stored path starts from an unfilled working devmode, which TakeStoredDevmode must complete
// from the default before it applies the spoiled one.
TEST_P(HoldsToRange, InThePrintersStoredDevmode)
{
    DriverDevmode stored = default_devmode();
    GetParam().spoil(stored);
    DriverDevmode working;
    ASSERT_TRUE(TakeStoredDevmode(modules().gd, &working, &stored.Public, sizeof stored, u"P", TRUE));
    EXPECT_EQ(GetParam().read(working), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(PrivateFields, HoldsToRange, testing::ValuesIn(kHoldCases),
                         settings_test::BehaviourName());

// Whatever a devmode says, every paper row stays inside the band limits:
// at most 608 bytes a row and 80 bands of 104 rows at 600 dpi.
TEST_F(SettingsTest, HeldCustomPapersKeepTheRasterLimits)
{
    // Covers the largest sizes a SHORT can hold, legal paper of 8.5 by 14 inches in both units, an
    // unknown unit 7 with an inverted rectangle, and edges so far apart that their difference of
    // 4000000000 does not fit a 32-bit LONG.
    const CustomPaper extremes[] = {
        {32767, 32767, 0, 0, -100, -100, 32767, 32767, {}},
        {8500, 14000, 1, 0, 0, 0, 8500, 14000, {}},
        {2159, 3556, 0, 0, 0, 0, 2159, 3556, {}},
        {-1, -1, 7, 0, 1, 1, 0, 0, {}},
        {2159, 3556, 0, 0, -2000000000, -2000000000, 2000000000, 2000000000, {}},
    };
    for (const CustomPaper& paper : extremes) {
        DriverDevmode stored = default_devmode();
        stored.Private.CustomPapers[0] = paper;
        DriverDevmode working;
        TakeStoredDevmode(modules().gd, &working, &stored.Public, sizeof stored, u"P", TRUE);
        PaperRow row;
        // The row is made from the held paper in the working devmode, not from the raw entry, so
        // the limits below test the holding and the row calculation together.
        MakeCustomPaperRow(&working.Private.CustomPapers[0], &row);
        // Doubles the printable size for 600 dpi and takes off one. A printable width of 2432
        // gives 4863 and a printable length of 4160 gives 8319, the largest values that pass
        // below.
        int widthDots = row.PrintableWidth * 2 - 1, lengthDots = row.PrintableLength * 2 - 1;
        EXPECT_GT(row.PrintableWidth, 0);
        EXPECT_GT(row.PrintableLength, 0);
        // Rounds the row up to whole groups of 4 bytes. For 4863 the sum is 4895, shifted 611 and
        // masked 608, which just fits; a printable width one larger gives 612.
        EXPECT_LE(((widthDots + 32) >> 3) & 0xFFFC, 608) << paper.Width;
        // Rounds up to whole bands, since a partly filled band counts as well. 8319 plus 103
        // divided by 104 is 80, while 8321 already gives 81.
        EXPECT_LE((lengthDots + 103) / 104, 80) << paper.Length;
    }
}

// The shape in which a devmode was stored, three settings in it, and what the working devmode must
// then show. An expected result of 600, 1 and 0 means that the default was left alone.
struct StoredCase {
    const char* behaviour;
    WORD size, extra;
    // Passed as the size argument only; the test's buffer always has size plus extra bytes. The
    // row with 1000 can thus claim too little room without a real read past the end.
    size_t bytes;  // the room the devmode came in
    SHORT quality;
    SHORT copies;
    SHORT expectedQuality, expectedCopies;
    SHORT expectedNupMode;
};

// 1452 is 220 plus 1232, and 300 is 188 plus 112. In the 3.51 row the 112 private bytes end before
// NupMode, so the mode stays 0. In the last row the header needs 1452 bytes but only 1000 are
// reported, so not even the public fields are used.
const StoredCase kStoredCases[] = {
    {"a full stored devmode is taken", 220, 1232, 1452, 300, 5, 300, 5, 2},
    {"a stored quality of 1200 is held to 600", 220, 1232, 1452, 1200, 5, 600, 5, 2},
    {"a stored quality of 0 is held to 600", 220, 1232, 1452, 0, 5, 600, 5, 2},
    {"a public part alone keeps the default private part", 220, 0, 220, 300, 5, 300, 5, 0},
    {"a 3.51 devmode gives its public fields", 188, 112, 300, 300, 5, 300, 5, 0},
    {"a devmode larger than its bytes is not read", 220, 1232, 1000, 300, 5, 600, 1, 0},
};

class StoredDevmode : public SettingsTest, public testing::WithParamInterface<StoredCase> {};

TEST_P(StoredDevmode, IsMergedIntoTheDefault)
{
    const StoredCase& row = GetParam();
    DriverDevmode full = default_devmode();
    full.Public.dmPrintQuality = row.quality;
    // Set together with the print quality so that the two resolutions in the stored devmode agree.
    full.Public.dmYResolution = row.quality;
    full.Public.dmCopies = row.copies;
    full.Private.NupMode = 2;
    DevmodeBytes stored(row.size, row.extra);
    // Copies no more than the row's public size, since the buffer for 188 bytes has no room for
    // all 220 before its private part.
    std::memcpy(stored.get(), &full, std::min<size_t>(row.size, 220));
    // The copy above brought the full header with 220 and 1232, so the row's own sizes have to be
    // put back after it.
    stored.get()->dmSize = row.size;
    stored.get()->dmDriverExtra = row.extra;
    std::memcpy(stored.private_part(), &full.Private, std::min<size_t>(row.extra, 1232));
    DriverDevmode working;
    ASSERT_TRUE(TakeStoredDevmode(modules().gd, &working, stored.get(), row.bytes, u"Printer", TRUE));
    EXPECT_EQ(working.Public.dmPrintQuality, row.expectedQuality);
    EXPECT_EQ(working.Public.dmCopies, row.expectedCopies);
    EXPECT_EQ(working.Private.NupMode, row.expectedNupMode);
    // Even a 188-byte stored devmode must leave the working one in the driver's full layout.
    EXPECT_EQ(working.Public.dmSize, 220);
    EXPECT_EQ(working.Private.Signature, DRIVER_SIGNATURE);
}
INSTANTIATE_TEST_SUITE_P(Shapes, StoredDevmode, testing::ValuesIn(kStoredCases),
                         settings_test::BehaviourName());

// A null pointer with size 0 counts as success and yields the plain default. The printer name must
// equal the one in default_devmode, as the comparison covers all bytes, and the last argument
// selects the inch defaults like the FALSE given there.
TEST_F(SettingsTest, NoStoredDevmodeGivesTheDefault)
{
    DriverDevmode working, expected = default_devmode(FALSE);
    ASSERT_TRUE(TakeStoredDevmode(modules().gd, &working, nullptr, 0, u"VNX2 Printer", FALSE));
    EXPECT_EQ(0, std::memcmp(&working, &expected, sizeof working));
}

// ---- FixPrintQuality -----------------------------------------------------

TEST(FixPrintQuality, ResolvesTheDmresCodes)
{
    // The reverse of flag 0x40 in the merge: -4 goes back to 600 and -3 to 300. The codes -2 and
    // -1 also give 300, -5 gives 600, and real resolutions pass unchanged.
    const struct {
        SHORT in, out;
    } cases[] = {{-4, 600}, {-5, 600}, {-3, 300}, {-2, 300}, {-1, 300}, {600, 600}, {300, 300}};
    for (const auto& row : cases) {
        DEVMODEW dm{};
        dm.dmPrintQuality = dm.dmYResolution = row.in;
        FixPrintQuality(&dm);
        EXPECT_EQ(dm.dmPrintQuality, row.out) << row.in;
        EXPECT_EQ(dm.dmYResolution, row.out) << row.in;
    }
    // Has no expectation of its own; the test passes if the call returns, so a null devmode must
    // be accepted.
    FixPrintQuality(nullptr);
}

// ---- Versions and conversion -----------------------------------------------

TEST(GetDevmodeSpecVersion, FollowsTheSizeOfTheKnownLayouts)
{
    // The sizes 188, 212 and 220 decide the version even against the field: 220 with 0x300 gives
    // 0x401. Any other size, such as 156, falls back on dmSpecVersion, where 0 means no version. A
    // null pointer also gives 0.
    const struct {
        WORD size, specVersion, expected;
    } cases[] = {{188, 0x401, 0x320}, {212, 0x401, 0x400}, {220, 0x300, 0x401}, {156, 0x300, 0x300}, {156, 0, 0}};
    for (const auto& row : cases) {
        DevmodeBytes dm(row.size, 0, row.specVersion);
        EXPECT_EQ(GetDevmodeSpecVersion(dm.get()), row.expected) << row.size;
    }
    EXPECT_EQ(GetDevmodeSpecVersion(nullptr), 0);
}

struct AcrossCase {
    WORD sourceSize, sourceExtra, sourceSpec;
    WORD targetSize, targetExtra;
    // The number of bytes copied, public and private together, or -1 if either side has no
    // version.
    LONG expected;
};

// The public and the private parts are cut separately, each to the smaller of the two sizes. From
// 212 plus 40 into 220 plus 1232 that makes 212 plus 40, so 252 bytes, and the private bytes land
// at the target's own private offset.
TEST(CopyDevmodeAcrossVersions, CopiesTheSmallerPartsAndKeepsTheTargetsHeader)
{
    const AcrossCase cases[] = {
        {220, 1232, 0x401, 220, 1232, 1452},
        {156, 0, 0x400, 220, 1232, 156},
        {220, 1232, 0x401, 188, 112, 300},
        {212, 40, 0x1234, 220, 1232, 252},
        {156, 0, 0, 220, 1232, -1},
        {220, 1232, 0x401, 156, 0, -1},
    };
    for (const auto& row : cases) {
        DevmodeBytes source(row.sourceSize, row.sourceExtra, row.sourceSpec);
        // Byte 76 is the first one after dmFields, so the header with versions and sizes stays
        // valid while everything behind it carries a mark that shows how far the copy reached.
        std::fill(source.bytes().begin() + 76, source.bytes().end(), 0x5A);
        source.get()->dmDriverVersion = 0x0123;
        // The 156-byte target gets version 0 and so must fail. The others get 0x777, a wrong value
        // that the copy has to replace by the version belonging to their size.
        DevmodeBytes target(row.targetSize, row.targetExtra, row.targetSize == 156 ? 0 : 0x0777);
        // Differs from the source's 0x0123, so the check below can tell whose driver version
        // survived.
        target.get()->dmDriverVersion = 0x500;
        EXPECT_EQ(CopyDevmodeAcrossVersions(source.get(), target.get()), row.expected) << row.sourceSize;
        if (row.expected < 0)
            continue;
        EXPECT_EQ(target.get()->dmSpecVersion, GetDevmodeSpecVersion(target.get()));
        EXPECT_EQ(target.get()->dmSize, row.targetSize);
        EXPECT_EQ(target.get()->dmDriverExtra, row.targetExtra);
        EXPECT_EQ(target.get()->dmDriverVersion, 0x500);
        size_t publicBytes = std::min(row.sourceSize, row.targetSize);
        // Tests the border from both sides. Going from 156 to 220 bytes, byte 155 must carry the
        // mark and byte 156 must be zero.
        EXPECT_EQ(target.bytes()[publicBytes - 1], 0x5A);
        if (row.targetSize > publicBytes) {
            EXPECT_EQ(target.bytes()[publicBytes], 0);
        }
        size_t privateBytes = std::min(row.sourceExtra, row.targetExtra);
        // Without private bytes the index below would wrap around, as the count is unsigned.
        if (privateBytes) {
            EXPECT_EQ(target.private_part()[privateBytes - 1], 0x5A);
        }
        if (row.targetExtra > privateBytes) {
            EXPECT_EQ(target.private_part()[privateBytes], 0);
        }
    }
}

// One call of ConvertDevmode: the mode, whether an output buffer is given and its size, then the
// result, the last error and the size reported back.
struct ConvertCase {
    const char* behaviour;
    DWORD mode;
    bool output;
    LONG size;
    INT expected;
    // Zero in the rows that succeed, for which the test does not look at the last error.
    DWORD error;
    LONG sizeOut;
};

// CDM_CONVERT leaves the size as it was on failure, while the other two modes report what they
// need: 300, which is 188 plus 112, or 1452. That lets a caller ask for the size without an
// output. Success is 1 for a conversion and 2 for the driver's default.
const ConvertCase kConvertCases[] = {
    {"CDM_CONVERT into a full output", CDM_CONVERT, true, 1452, 1, 0, 1452},
    {"CDM_CONVERT with a byte too few", CDM_CONVERT, true, 1451, 0, ERROR_INVALID_PARAMETER, 1451},
    {"CDM_CONVERT without output", CDM_CONVERT, false, 1452, 0, ERROR_INVALID_PARAMETER, 1452},
    {"CDM_CONVERT351 with 299 bytes", CDM_CONVERT351, true, 299, 0, ERROR_INSUFFICIENT_BUFFER, 300},
    {"CDM_CONVERT351 with 300 bytes", CDM_CONVERT351, true, 300, 1, 0, 300},
    {"CDM_CONVERT351 without output", CDM_CONVERT351, false, 300, 0, ERROR_INSUFFICIENT_BUFFER, 300},
    {"CDM_DRIVER_DEFAULT with 1451 bytes", CDM_DRIVER_DEFAULT, true, 1451, 0, ERROR_INSUFFICIENT_BUFFER, 1452},
    {"CDM_DRIVER_DEFAULT with 1452 bytes", CDM_DRIVER_DEFAULT, true, 1452, 2, 0, 1452},
    {"CDM_DRIVER_DEFAULT without output", CDM_DRIVER_DEFAULT, false, 5000, 0, ERROR_INSUFFICIENT_BUFFER, 1452},
    {"an unknown mode converts nothing and fails", 3, true, 1452, 0, ERROR_INVALID_PARAMETER, 1452},
};

class ConvertDevmodeMode : public SettingsTest, public testing::WithParamInterface<ConvertCase> {};

TEST_P(ConvertDevmodeMode, AnswersWithResultErrorAndSize)
{
    const ConvertCase& row = GetParam();
    DriverDevmode input = default_devmode();
    // Differs from the default single copy, so a 7 in the output proves that the settings came
    // from the input.
    input.Public.dmCopies = 7;
    DriverDevmode output{};
    // CDM_CONVERT takes the wanted layout from the output's own header, so it must be filled in
    // before the call. It matches the input's header, which is why the two can be compared byte
    // for byte at the end.
    output.Public.dmSize = 220;
    output.Public.dmDriverExtra = 1232;
    output.Public.dmSpecVersion = 0x401;
    output.Public.dmDriverVersion = 0x500;
    LONG size = row.size;
    // Clears what an earlier call may have left, so the code checked below comes from this call.
    SetLastError(0);
    INT result = ConvertDevmode(u"P", &input.Public, row.output ? &output.Public : nullptr, &size, row.mode);
    EXPECT_EQ(result, row.expected);
    EXPECT_EQ(size, row.sizeOut);
    if (row.error) {
        EXPECT_EQ(GetLastError(), row.error);
    }
    // The output was set up as a 220-byte devmode, so these values show that the 3.51 conversion
    // writes its own header and does not follow the one it finds.
    if (row.mode == CDM_CONVERT351 && result == 1) {
        EXPECT_EQ(output.Public.dmSpecVersion, 0x320);
        EXPECT_EQ(output.Public.dmSize, 188);
        EXPECT_EQ(output.Public.dmDriverVersion, 0x350);
        EXPECT_EQ(output.Public.dmDriverExtra, 112);
        EXPECT_EQ(output.Public.dmCopies, 7);
    }
    if (row.mode == CDM_CONVERT && result == 1) {
        EXPECT_EQ(0, std::memcmp(&output, &input, sizeof output));
    }
}
INSTANTIATE_TEST_SUITE_P(Modes, ConvertDevmodeMode, testing::ValuesIn(kConvertCases),
                         settings_test::BehaviourName());

// Needs no driver module, since the missing pointer must be refused before anything is converted.
TEST(ConvertDevmode, ASizePointerIsRequired)
{
    DriverDevmode dm{};
    SetLastError(0);
    EXPECT_EQ(ConvertDevmode(u"P", &dm.Public, &dm.Public, nullptr, CDM_CONVERT), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(SettingsTest, CopyDevmodeToCallerUsesTheCallersLayout)
{
    DriverDevmode working = default_devmode();
    working.Public.dmCopies = 9;
    DriverDevmode whole{};
    // Without a caller's devmode the working one is copied whole, private part included.
    ASSERT_TRUE(CopyDevmodeToCaller(&working.Public, nullptr, &whole.Public));
    EXPECT_EQ(0, std::memcmp(&whole, &working, sizeof whole));

    // With a caller's devmode its header sets the layout: 156 bytes, no private part and the
    // caller's two versions. The contents, such as the 9 copies, still come from the working
    // devmode.
    DevmodeBytes caller(156, 0, 0x400);
    caller.get()->dmDriverVersion = 0x123;
    DriverDevmode out{};
    ASSERT_TRUE(CopyDevmodeToCaller(&working.Public, caller.get(), &out.Public));
    EXPECT_EQ(out.Public.dmSize, 156);
    EXPECT_EQ(out.Public.dmDriverExtra, 0);
    EXPECT_EQ(out.Public.dmSpecVersion, 0x400);
    EXPECT_EQ(out.Public.dmDriverVersion, 0x123);
    EXPECT_EQ(out.Public.dmCopies, 9);
    EXPECT_EQ(out.Public.dmCollate, 0) << "beyond 156 bytes nothing is copied";
    EXPECT_EQ(out.Private.Signature, 0u);
}

// ---- Pages per sheet -------------------------------------------------------

struct NupCase {
    // Paper, orientation, resolution and pages-per-sheet mode, with the reduction in percent that
    // must result.
    const char* behaviour;
    SHORT paper;
    SHORT orientation;
    SHORT quality;
    SHORT nupMode;
    INT expected;
};

// Modes 1 to 4 stand for two, four, eight and nine pages; 0 and anything outside give 100. Neither
// orientation nor 300 dpi changes the percentage in the pairs given here. Custom paper 580 starts
// with the A4 size in the metric default and gives the same 47 as A4.
const NupCase kNupCases[] = {
    {"one page per sheet", 9, 1, 600, 0, 100},
    {"two-up A4 portrait at 600 dpi", 9, 1, 600, 1, 68},
    {"two-up A4 landscape at 600 dpi", 9, 2, 600, 1, 68},
    {"four-up A4 at 600 dpi", 9, 1, 600, 2, 47},
    {"eight-up A4 portrait", 9, 1, 600, 3, 31},
    {"eight-up A4 landscape", 9, 2, 600, 3, 31},
    {"nine-up A4", 9, 1, 600, 4, 30},
    {"two-up A4 at 300 dpi", 9, 1, 300, 1, 68},
    {"four-up of custom paper 1 from its entry", 580, 1, 600, 2, 47},
    {"a mode outside 1 to 4 is one page", 9, 1, 600, 5, 100},
};

class NupReduction : public SettingsTest, public testing::WithParamInterface<NupCase> {};

TEST_P(NupReduction, FollowsThePaperTable)
{
    const NupCase& row = GetParam();
    DriverDevmode dm = default_devmode();
    dm.Public.dmPaperSize = row.paper;
    dm.Public.dmOrientation = row.orientation;
    dm.Public.dmPrintQuality = row.quality;
    dm.Private.NupMode = row.nupMode;
    // Passes the interface library's module, which supplies the paper table; the next test shows
    // the result without one.
    EXPECT_EQ(NupReductionPercent(modules().ui, &dm), row.expected);
}
INSTANTIATE_TEST_SUITE_P(Modes, NupReduction, testing::ValuesIn(kNupCases),
                         settings_test::BehaviourName());

TEST_F(SettingsTest, NupReductionWithoutThePaperTableIs100)
{
    DriverDevmode dm = default_devmode();
    // With the table this mode would give 47 for the default A4, so the 100 below comes from the
    // missing table and not from the mode.
    dm.Private.NupMode = 2;
    EXPECT_EQ(NupReductionPercent(modules().none, &dm), 100);
    EXPECT_EQ(PagesPerSheetFactor(2, FALSE, 0, 100, 1, 1), 100) << "a degenerate page divides by nothing";
}

}  // namespace
