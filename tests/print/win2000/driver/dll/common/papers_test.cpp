// The paper table resource, custom paper rows, paper checks, the metric
// defaults, the custom form rules and the binding of custom papers to forms.
#include "settings_test_support.h"

namespace {

using settings_test::SettingsTest;
using settings_test::utf8;

// Expected rows, in the order the library must keep them. The fourth column is the number of units
// per inch for the sizes beside it: 1000 for sizes in 0.001 inch, 254 for sizes in 0.1 mm. Rows 9
// to 11 are the custom papers 580 to 582, which LoadPaperRows replaces when it is given a devmode.
const PaperRow kPaperTable[PAPER_ROW_COUNT] = {
    {1, 1, 78, 1000, 8500, 11000, 2432, 3180, 59, 60},   {9, 3, 80, 254, 2100, 2970, 2368, 3388, 56, 60},
    {13, 4, 81, 254, 1820, 2570, 2016, 2915, 67, 60},    {7, 9, 86, 1000, 7250, 10500, 2048, 3030, 63, 60},
    {27, 5, 82, 254, 1100, 2200, 1184, 2478, 58, 60},    {20, 6, 83, 1000, 4130, 9500, 1120, 2730, 60, 60},
    {28, 7, 84, 254, 1620, 2290, 1792, 2585, 60, 60},    {37, 8, 85, 1000, 3880, 7500, 1056, 2130, 54, 60},
    {570, 21, 94, 1000, 3000, 5000, 768, 1380, 66, 60},  {580, 27, 95, 1000, 8500, 14000, 2432, 4080, 59, 60},
    {581, 28, 96, 1000, 8500, 14000, 2432, 4080, 59, 60}, {582, 29, 97, 1000, 8500, 14000, 2432, 4080, 59, 60},
};

// Compares the bytes of the whole row, so a difference in any column fails, and a failed check
// does not say which column it was.
bool same_row(const PaperRow& a, const PaperRow& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(SettingsTest, BothLibrariesCarryTheTwelveRowPaperTable)
{
    // The two libraries hold their own copies of the resource, so a row changed in only one of
    // them fails here.
    for (HMODULE module : {modules().gd, modules().ui}) {
        PaperSizeTable table;
        ASSERT_TRUE(LoadPaperRowsRaw(module, &table));
        // Row 2 is paper 13, the B5 that the paper check below hands out in place of an unknown
        // paper.
        EXPECT_EQ(table.DefaultRow, 2);
        for (int i = 0; i < PAPER_ROW_COUNT; ++i)
            EXPECT_TRUE(same_row(table.Rows[i], kPaperTable[i])) << "row " << i;
    }
}

// The loader must report failure both when the module has no table and when the table it has is
// damaged. LoadPaperRows passes on the failure of the missing table, here without a devmode.
TEST_F(SettingsTest, AMissingOrShortPaperTableIsNotLoaded)
{
    PaperSizeTable table;
    EXPECT_FALSE(LoadPaperRowsRaw(modules().none, &table));
    EXPECT_FALSE(LoadPaperRowsRaw(modules().bad, &table));
    EXPECT_FALSE(LoadPaperRows(modules().none, &table, nullptr));
}

// One devmode entry and the table row it must turn into. The entry lists width, length and unit
// flag first, and later left, top, right and bottom, which are edge positions and not margin
// widths.
struct CustomRowCase {
    const char* behaviour;
    CustomPaper entry;
    PaperRow expected;  // id, code and name stay those of the table
};

// Printable sizes are in dots at 300 per inch, and each step drops its fraction. In the first case
// the width is 3900 - 100 = 3800, which is 965 in 0.1 mm, and 965 * 300 / 254 gives 1139. Going
// straight from inches would give 1140. The left offset runs 100, 25, 29 in the same way, where
// the direct route would give 30.
const CustomRowCase kCustomRowCases[] = {
    {"0.001 inch sizes: differences converted to 0.1 mm first",
     {4000, 6000, 1, 0, 100, 100, 3900, 5900, {}},
     {580, 27, 95, 1000, 4000, 6000, 1139, 1739, 29, 29}},
    {"0.1 mm sizes", {1000, 1500, 0, 0, 50, 50, 950, 1450, {}}, {580, 27, 95, 254, 1000, 1500, 1062, 1653, 59, 59}},
    {"any nonzero unit flag is inches", {4000, 6000, 7, 0, 100, 100, 3900, 5900, {}},
     {580, 27, 95, 1000, 4000, 6000, 1139, 1739, 29, 29}},
};

class CustomPaperRow : public SettingsTest, public testing::WithParamInterface<CustomRowCase> {};

// Changes only the first custom entry, then checks that row 9 follows it, that the nine fixed rows
// stay as they were and that the other two custom rows come from their own entries.
TEST_P(CustomPaperRow, IsMadeFromTheDevmodesEntry)
{
    DriverDevmode dm = default_devmode();
    dm.Private.CustomPapers[0] = GetParam().entry;
    PaperSizeTable table;
    ASSERT_TRUE(LoadPaperRows(modules().gd, &table, &dm));
    EXPECT_TRUE(same_row(table.Rows[9], GetParam().expected))
        << table.Rows[9].Unit << " " << table.Rows[9].PrintableWidth << " " << table.Rows[9].PrintableLength << " "
        << table.Rows[9].LeftOffset;
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(same_row(table.Rows[i], kPaperTable[i])) << "fixed row " << i;
    // Custom papers 2 and 3 come from their own (default A4) entries.
    EXPECT_EQ(table.Rows[10].Width, 2100);
    // The default entry runs from 50 to 2050 in 0.1 mm, so 2000 units are printable, which makes
    // 2362 dots at 300 per inch.
    EXPECT_EQ(table.Rows[11].PrintableWidth, 2000 * 300 / 254);
}
INSTANTIATE_TEST_SUITE_P(Units, CustomPaperRow, testing::ValuesIn(kCustomRowCases),
                         settings_test::BehaviourName());

// The target starts as paper 1. targetPaper is therefore 1 where the check leaves the target alone
// and 13 where it puts in the default paper.
struct CheckPaperCase {
    const char* behaviour;
    int module;  // 0 graphics, 1 none, 2 bad
    SHORT paper;
    BOOL expected;
    SHORT targetPaper;
};

// An unknown paper returns FALSE and changes the target to 13, while a known one returns TRUE and
// is not copied into the target. The top bit does not count: 0x8009 is looked up as 9, which is
// A4. If no table can be loaded the check accepts everything, so a module without the resource
// does not block a paper choice.
const CheckPaperCase kCheckPaperCases[] = {
    {"A5 is given B5", 0, 11, FALSE, 13},
    {"Legal is given B5", 0, 5, FALSE, 13},
    {"A4 with the top bit set is known", 0, SHORT(0x8009), TRUE, 1},
    {"custom paper 581 is known", 0, 581, TRUE, 1},
    {"paper 256 is not in the table", 0, 256, FALSE, 13},
    {"without a table any paper is accepted", 1, 11, TRUE, 1},
    {"a damaged table accepts any paper", 2, 11, TRUE, 1},
};

class CheckPaper : public SettingsTest, public testing::WithParamInterface<CheckPaperCase> {};

TEST_P(CheckPaper, AcceptsTheTablesPapers)
{
    const CheckPaperCase& row = GetParam();
    // Must stay in the order given for CheckPaperCase::module, because the case's number is used
    // as the index.
    HMODULE module[] = {modules().gd, modules().none, modules().bad};
    DEVMODEW target{}, input{};
    target.dmPaperSize = 1;
    input.dmPaperSize = row.paper;
    EXPECT_EQ(CheckPaperSize(module[row.module], &target, &input), row.expected);
    EXPECT_EQ(target.dmPaperSize, row.targetPaper);
}
INSTANTIATE_TEST_SUITE_P(Papers, CheckPaper, testing::ValuesIn(kCheckPaperCases),
                         settings_test::BehaviourName());

// Each module stands for one state of the resource: a metric paper, an inch paper and none. A
// missing resource counts as not metric.
TEST_F(SettingsTest, TheDefaultPaperResourceDecidesMetric)
{
    EXPECT_TRUE(IsMetricDefaultPaper(modules().gd)) << "A4";
    EXPECT_FALSE(IsMetricDefaultPaper(modules().bad)) << "Letter";
    EXPECT_FALSE(IsMetricDefaultPaper(modules().none)) << "missing";
}

struct PaperFieldsCase {
    SHORT paper;
    SHORT orientation;
    SHORT width, length;
};

// Sizes kept in 0.001 inch are converted and cut to whole units: paper 37 is 3880 wide, and 3880 *
// 254 / 1000 is 985.52, stored as 985. Orientation 2 swaps width and length. Paper 580 takes its
// size from the custom entry in the devmode, which is A4 by default, and not from the 8500 x 14000
// of the table row.
TEST_F(SettingsTest, SetPaperSizeFieldsGivesTenthsOfAMillimetre)
{
    const PaperFieldsCase cases[] = {
        {9, 1, 2100, 2970}, {9, 2, 2970, 2100}, {1, 1, 2159, 2794}, {37, 1, 985, 1905}, {580, 1, 2100, 2970},
    };
    for (const auto& row : cases) {
        DriverDevmode dm = default_devmode();
        dm.Public.dmPaperSize = row.paper;
        dm.Public.dmOrientation = row.orientation;
        SetPaperSizeFields(modules().ui, &dm);
        EXPECT_EQ(dm.Public.dmPaperWidth, row.width) << row.paper;
        EXPECT_EQ(dm.Public.dmPaperLength, row.length) << row.paper;
    }
}

// Only the texts "1" and "2" among these mean inches. Text without a number, even an empty one,
// counts as metric, whereas a null pointer, standing for a setting that could not be read, does
// not.
TEST(IsMetricLocale, TheMeasureSystemTextDecides)
{
    const struct {
        const char16_t* text;
        BOOL metric;
    } cases[] = {{u"0", TRUE}, {u"1", FALSE}, {u"2", FALSE}, {u"3", TRUE}, {u"abc", TRUE}, {u"", TRUE}, {nullptr, FALSE}};
    for (const auto& row : cases)
        EXPECT_EQ(IsMetricMeasureText(row.text), row.metric) << (row.text ? utf8(row.text) : "unreadable");
}

// Nothing in this test sets the locale, so the result depends on the user locale the tests run
// under.
TEST_F(SettingsTest, ARussianUserLocaleIsMetric) { EXPECT_TRUE(IsMetricLocale()); }

// ---- Custom forms --------------------------------------------------------

// 100 x 150 mm with 5 mm margins, in 0.001 mm.
FORM_INFO_1W base_form(LPWSTR name)
{
    FORM_INFO_1W form{};
    form.Flags = FORM_USER;
    form.pName = name;
    form.Size = {100000, 150000};
    form.ImageableArea = {5000, 5000, 95000, 145000};
    return form;
}

// validGd is the result without default paper names to compare with, validUi the result with those
// of the interface library. The two differ only for forms that carry a default name.
struct FormCase {
    const char* behaviour;
    LONG cx, cy;
    RECTL area;
    DWORD flags;
    const char16_t* name;
    BOOL validGd, validUi;
};

// Allowed lengths are 127000 to 355600 and widths 76200 to 215900, limits included, and the width
// may not exceed the length. Every margin needs at least 5000 and the imageable area at least
// 50000 x 100000. Each failing size case breaks one rule only: for length 126999 the bottom edge
// moves to 121999, which keeps the margin at 5000. When a limit changes, move the edges along with
// the size.
const FormCase kFormCases[] = {
    {"100 x 150 mm with 5 mm margins", 100000, 150000, {5000, 5000, 95000, 145000}, FORM_USER, u"Бланк", TRUE, TRUE},
    {"length 126999", 100000, 126999, {5000, 5000, 95000, 121999}, FORM_USER, u"Бланк", FALSE, FALSE},
    {"length 127000", 100000, 127000, {5000, 5000, 95000, 122000}, FORM_USER, u"Бланк", TRUE, TRUE},
    {"length 355600", 100000, 355600, {5000, 5000, 95000, 350600}, FORM_USER, u"Бланк", TRUE, TRUE},
    {"length 355601", 100000, 355601, {5000, 5000, 95000, 350601}, FORM_USER, u"Бланк", FALSE, FALSE},
    {"width 76199", 76199, 150000, {5000, 5000, 71199, 145000}, FORM_USER, u"Бланк", FALSE, FALSE},
    {"width 76200", 76200, 150000, {5000, 5000, 71200, 145000}, FORM_USER, u"Бланк", TRUE, TRUE},
    {"width 215900", 215900, 300000, {5000, 5000, 210900, 295000}, FORM_USER, u"Бланк", TRUE, TRUE},
    {"width 215901", 215901, 300000, {5000, 5000, 210901, 295000}, FORM_USER, u"Бланк", FALSE, FALSE},
    {"wider than long", 200000, 150000, {5000, 5000, 195000, 145000}, FORM_USER, u"Бланк", FALSE, FALSE},
    {"square", 150000, 150000, {5000, 5000, 145000, 145000}, FORM_USER, u"Бланк", TRUE, TRUE},
    {"left margin 4999", 100000, 150000, {4999, 5000, 95000, 145000}, FORM_USER, u"Бланк", FALSE, FALSE},
    {"top margin 4999", 100000, 150000, {5000, 4999, 95000, 145000}, FORM_USER, u"Бланк", FALSE, FALSE},
    {"right margin 4999", 100000, 150000, {5000, 5000, 95001, 145000}, FORM_USER, u"Бланк", FALSE, FALSE},
    {"bottom margin 4999", 100000, 150000, {5000, 5000, 95000, 145001}, FORM_USER, u"Бланк", FALSE, FALSE},
    {"imageable height 99999", 100000, 150000, {5000, 5000, 95000, 104999}, FORM_USER, u"Бланк", FALSE, FALSE},
    {"imageable height 100000", 100000, 150000, {5000, 5000, 95000, 105000}, FORM_USER, u"Бланк", TRUE, TRUE},
    {"imageable width 49999", 100000, 150000, {5000, 5000, 54999, 145000}, FORM_USER, u"Бланк", FALSE, FALSE},
    {"imageable width 50000", 100000, 150000, {5000, 5000, 55000, 145000}, FORM_USER, u"Бланк", TRUE, TRUE},
    {"a built-in form", 100000, 150000, {5000, 5000, 95000, 145000}, FORM_BUILTIN, u"Бланк", FALSE, FALSE},
    {"a printer form", 100000, 150000, {5000, 5000, 95000, 145000}, FORM_PRINTER, u"Бланк", FALSE, FALSE},
    {"a default custom paper name in other case", 100000, 150000, {5000, 5000, 95000, 145000}, FORM_USER,
     u"форма 1", TRUE, FALSE},
    {"another default name in capitals", 100000, 150000, {5000, 5000, 95000, 145000}, FORM_USER, u"ФОРМА 2", TRUE,
     FALSE},
    {"no name", 100000, 150000, {5000, 5000, 95000, 145000}, FORM_USER, nullptr, TRUE, TRUE},
};

class CustomForm : public SettingsTest, public testing::WithParamInterface<FormCase> {};

TEST_P(CustomForm, IsValidOnlyInsideTheLimits)
{
    const FormCase& row = GetParam();
    // A writable copy is needed because pName is not const. A null name in the table must reach
    // the form as a null pointer and not as an empty string, hence the second test of row.name.
    std::u16string name = row.name ? row.name : u"";
    FORM_INFO_1W form = base_form(row.name ? name.data() : nullptr);
    form.Size = {row.cx, row.cy};
    form.ImageableArea = row.area;
    form.Flags = row.flags;
    // The null module and the graphics driver must agree, as neither offers default names that a
    // form could clash with.
    EXPECT_EQ(IsValidCustomForm(&form, nullptr), row.validGd);
    EXPECT_EQ(IsValidCustomForm(&form, modules().gd), row.validGd) << "no strings in the graphics driver";
    EXPECT_EQ(IsValidCustomForm(&form, modules().ui), row.validUi);
}
INSTANTIATE_TEST_SUITE_P(Limits, CustomForm, testing::ValuesIn(kFormCases),
                         settings_test::BehaviourName());

// ---- Binding custom papers to forms -----------------------------------------

struct FormList {
    std::vector<std::u16string> names;
    std::vector<FORM_INFO_1W> forms;
    void add(const std::u16string& name, LONG cx, LONG cy, DWORD flags = FORM_USER)
    {
        names.push_back(name);
        FORM_INFO_1W form{};
        form.Flags = flags;
        form.Size = {cx, cy};
        // Gives every form margins of exactly 5000, the smallest allowed, so only its size or
        // flags can make it invalid.
        form.ImageableArea = {5000, 5000, cx - 5000, cy - 5000};
        forms.push_back(form);
    }
    // The name pointers are set here and not in add, because a growing vector may move its strings
    // and leave earlier pointers dangling. Call it after the last add; another add makes the
    // returned array unusable.
    const FORM_INFO_1W* get()
    {
        for (size_t i = 0; i < forms.size(); ++i)
            forms[i].pName = names[i].data();
        return forms.data();
    }
};

// Null has a special meaning in two fields: in bound it selects the first 63 characters of
// kLongName, and in name it expects the full kLongName back.
struct BindCase {
    const char* behaviour;
    const char16_t* bound;
    BOOL metric;
    DriverKind kind;
    CustomPaper expected;  // name compared separately
    const char* name;
};

const std::u16string kLongName = std::u16string(u"Очень длинный бланк ") + std::u16string(50, u'ж');  // 70

// Form sizes are divided by 100, so 100000 x 150000 becomes 1000 x 1500. The name that comes back
// is the form's own spelling and not that of the binding. The inch defaults are Letter, 2159 x
// 2794, still expressed in 0.1 mm with unit flag 0.
const BindCase kBindCases[] = {
    {"a bound valid form gives its size in 0.1 mm", u"Бланк", TRUE, DRIVER_GRAPHICS,
     {1000, 1500, 0, 0, 50, 50, 950, 1450, {}}, "Бланк"},
    {"the name matches ignoring case", u"бЛАНК", TRUE, DRIVER_GRAPHICS, {1000, 1500, 0, 0, 50, 50, 950, 1450, {}},
     "Бланк"},
    {"of two forms differing in case the first wins", u"Копия", TRUE, DRIVER_GRAPHICS,
     {1200, 1800, 0, 0, 50, 50, 1150, 1750, {}}, "КОПИЯ"},
    {"an invalid form of the name is passed over", u"Узкий", TRUE, DRIVER_GRAPHICS,
     {800, 1300, 0, 0, 50, 50, 750, 1250, {}}, "узкий"},
    {"a name no form has gives the metric defaults, unnamed in the graphics driver", u"Нет такой", TRUE,
     DRIVER_GRAPHICS, {2100, 2970, 0, 0, 50, 50, 2050, 2920, {}}, ""},
    {"the same in the interface library gives the default name", u"Нет такой", TRUE, DRIVER_INTERFACE,
     {2100, 2970, 0, 0, 50, 50, 2050, 2920, {}}, "Форма 2"},
    {"the inch defaults", u"Нет такой", FALSE, DRIVER_GRAPHICS, {2159, 2794, 0, 0, 50, 50, 2109, 2744, {}}, ""},
    {"an empty binding gives the defaults", u"", TRUE, DRIVER_GRAPHICS, {2100, 2970, 0, 0, 50, 50, 2050, 2920, {}},
     ""},
    {"a 70-character form name binds again from its 63 stored characters", nullptr, TRUE, DRIVER_GRAPHICS,
     {1000, 1500, 0, 0, 50, 50, 950, 1450, {}}, nullptr},
};

class BindCustomPaper : public SettingsTest, public testing::WithParamInterface<BindCase> {};

TEST_P(BindCustomPaper, TakesTheFirstValidFormOfItsName)
{
    const BindCase& row = GetParam();
    FormList list;
    // The order matters, since the first valid match wins. "КОПИЯ" must come before "копия", and
    // the too narrow "Узкий" before the valid "узкий", or the cases would pass without testing the
    // choice.
    list.add(u"Letter", 215900, 279400, FORM_BUILTIN);
    list.add(u"Бланк", 100000, 150000);
    list.add(u"КОПИЯ", 120000, 180000);
    list.add(u"копия", 130000, 190000);
    list.add(u"Узкий", 70000, 130000);  // narrower than 76.2 mm
    list.add(u"узкий", 80000, 130000);
    list.add(kLongName, 100000, 150000);
    std::u16string stored = row.bound ? row.bound : kLongName.substr(0, CUSTOM_PAPER_NAME_CHARS);
    const WCHAR* bound[3] = {u"", stored.c_str(), u""};
    CustomPaper entries[3] = {};
    // A width of 1 is no valid result, so an entry that the binder skips would show up in the
    // checks below.
    for (auto& e : entries)
        e.Width = 1;
    HMODULE strings = row.kind == DRIVER_INTERFACE ? modules().ui : nullptr;
    BindCustomPapers(list.get(), DWORD(list.forms.size()), bound, entries, 3, row.metric, strings);
    const CustomPaper& e = entries[1];
    EXPECT_EQ(e.Width, row.expected.Width);
    EXPECT_EQ(e.Length, row.expected.Length);
    EXPECT_EQ(e.Unit, 0);
    EXPECT_EQ(e.Left, row.expected.Left);
    EXPECT_EQ(e.Top, row.expected.Top);
    EXPECT_EQ(e.Right, row.expected.Right);
    EXPECT_EQ(e.Bottom, row.expected.Bottom);
    EXPECT_EQ(utf8(e.Name), row.name ? row.name : utf8(kLongName));
    EXPECT_EQ(entries[0].Width, row.metric ? 2100 : 2159) << "unbound neighbours get defaults";
}
INSTANTIATE_TEST_SUITE_P(Forms, BindCustomPaper, testing::ValuesIn(kBindCases),
                         settings_test::BehaviourName());

// The name with index 2 comes back as exactly 30 characters. With room for 5 characters only 4 are
// copied, as the terminator takes the last place. An index past the third name fails and leaves an
// empty string, so a caller may still print the buffer.
TEST_F(SettingsTest, CustomPaperDefaultNamesAreCutToThirtyCharacters)
{
    WCHAR name[128];
    ASSERT_TRUE(LoadCustomPaperDefaultName(modules().ui, name, 128, 2));
    EXPECT_EQ(utf8(name), "Форма 3 с очень длинным именем");
    ASSERT_TRUE(LoadCustomPaperDefaultName(modules().ui, name, 5, 0));
    EXPECT_EQ(utf8(name), "Форм") << "and to the buffer";
    EXPECT_FALSE(LoadCustomPaperDefaultName(modules().ui, name, 128, 3));
    EXPECT_EQ(name[0], 0);
    EXPECT_FALSE(LoadCustomPaperDefaultName(modules().gd, name, 128, 0));
    EXPECT_FALSE(LoadCustomPaperDefaultName(nullptr, name, 128, 0));
}

TEST(CustomPaperValueName, NamesTheThreeValues)
{
    WCHAR name[32];
    const char* expected[] = {"CustomPaperName1", "CustomPaperName2", "CustomPaperName3"};
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(GetCustomPaperValueName(n, name, 32));
        EXPECT_EQ(utf8(name), expected[n]);
    }
    EXPECT_FALSE(GetCustomPaperValueName(3, name, 32));
    EXPECT_FALSE(GetCustomPaperValueName(-1, name, 32));
    // The name has 16 characters and needs 17 with its terminator, so a buffer of 16 is refused
    // and the name is not cut short.
    EXPECT_FALSE(GetCustomPaperValueName(0, name, 16)) << "no room for the name";
}

}  // namespace
