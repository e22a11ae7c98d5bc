// Windows face names land on the installed metric-compatible families.
#include <gtest/gtest.h>
#include "font_test_support.h"

namespace vnx2::gdi::fonts {
namespace {

using testing::FontAsk;

// Checks which installed family a Windows face name and its pitch and family bits lead to, and
// which font file a weight and slant then select. The first table asks mapped_family alone, while
// the second realises a font and searches the path of its file. Both expect the Liberation and
// DejaVu fonts on the machine, so they fail where those are not installed. The sentence that opens
// each row serves as the failure message and, through case_name, as the test's name.
struct MappingCase {
    const char* behaviour;
    std::u16string face;
    BYTE pitch_and_family;
    const char* family;
};

class FaceMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(FaceMapping, MapsToInstalledFamily) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(mapped_family(c.face, c.pitch_and_family), c.family) << c.behaviour;
}

// The rows pin an order of precedence: a known or installed name decides first, and the family
// bits count only for an unknown or empty name. So Arial with FF_ROMAN | FIXED_PITCH stays sans,
// while "No Such Face" with FF_ROMAN turns serif. Without a usable hint the result is Liberation
// Sans. Sentences must still differ once reduced to letters and digits, because GoogleTest rejects
// duplicate names within a suite.
INSTANTIATE_TEST_SUITE_P(
    WindowsFaces, FaceMapping,
    ::testing::Values(
        MappingCase{"Arial is Liberation Sans", u"Arial", 0, "Liberation Sans"},
        MappingCase{"Helvetica is Liberation Sans", u"Helvetica", 0, "Liberation Sans"},
        MappingCase{"MS Sans Serif is Liberation Sans", u"MS Sans Serif", 0, "Liberation Sans"},
        MappingCase{"Microsoft Sans Serif is Liberation Sans", u"Microsoft Sans Serif", 0, "Liberation Sans"},
        MappingCase{"Tahoma is Liberation Sans", u"Tahoma", 0, "Liberation Sans"},
        MappingCase{"Verdana is Liberation Sans", u"Verdana", 0, "Liberation Sans"},
        MappingCase{"MS Shell Dlg is Liberation Sans", u"MS Shell Dlg", 0, "Liberation Sans"},
        MappingCase{"MS Shell Dlg 2 is Liberation Sans", u"MS Shell Dlg 2", 0, "Liberation Sans"},
        MappingCase{"Times New Roman is Liberation Serif", u"Times New Roman", 0, "Liberation Serif"},
        MappingCase{"Times is Liberation Serif", u"Times", 0, "Liberation Serif"},
        MappingCase{"MS Serif is Liberation Serif", u"MS Serif", 0, "Liberation Serif"},
        MappingCase{"Georgia is Liberation Serif", u"Georgia", 0, "Liberation Serif"},
        MappingCase{"Courier New is Liberation Mono", u"Courier New", 0, "Liberation Mono"},
        MappingCase{"Courier is Liberation Mono", u"Courier", 0, "Liberation Mono"},
        MappingCase{"Lucida Console is Liberation Mono", u"Lucida Console", 0, "Liberation Mono"},
        MappingCase{"Consolas is Liberation Mono", u"Consolas", 0, "Liberation Mono"},
        MappingCase{"Fixedsys is Liberation Mono", u"Fixedsys", 0, "Liberation Mono"},
        MappingCase{"Terminal is Liberation Mono", u"Terminal", 0, "Liberation Mono"},
        MappingCase{"Face names ignore case", u"tIMES nEW rOMAN", 0, "Liberation Serif"},
        MappingCase{"A known name wins over the family bits", u"Arial", FF_ROMAN | FIXED_PITCH, "Liberation Sans"},
        MappingCase{"Trailing blanks of a name do not count", u"Courier New  ", 0, "Liberation Mono"},
        MappingCase{"An installed family is used as is", u"DejaVu Sans", 0, "DejaVu Sans"},
        MappingCase{"An installed family is found in any case", u"dejavu serif", FF_SWISS, "DejaVu Serif"},
        MappingCase{"Unknown FF_ROMAN is serif", u"No Such Face", FF_ROMAN | VARIABLE_PITCH, "Liberation Serif"},
        MappingCase{"Unknown FF_MODERN is mono", u"No Such Face", FF_MODERN, "Liberation Mono"},
        MappingCase{"Unknown FIXED_PITCH is mono", u"No Such Face", FF_DONTCARE | FIXED_PITCH, "Liberation Mono"},
        MappingCase{"Unknown FF_SWISS is sans", u"No Such Face", FF_SWISS, "Liberation Sans"},
        MappingCase{"Unknown FF_SCRIPT falls back to sans", u"No Such Face", FF_SCRIPT, "Liberation Sans"},
        MappingCase{"An empty name with FF_ROMAN is serif", u"", FF_ROMAN, "Liberation Serif"},
        MappingCase{"An empty name with FIXED_PITCH is mono", u"", FIXED_PITCH, "Liberation Mono"},
        MappingCase{"An empty name without hints is sans", u"", 0, "Liberation Sans"}),
    [](const auto& info) { return testing::case_name(info.param.behaviour); });

// A plain TEST that shares only the name with the fixture above; the table's cases run under
// WindowsFaces/FaceMapping.
TEST(FaceMapping, SymbolFacesMapToAFaceWithSymbols) {
    // Whatever stands in for Symbol must draw 'a' in the symbol encoding
    // as a glyph of its own (alpha), not the Latin letter.
    auto symbol = testing::realize(FontAsk{.face = u"Symbol", .charset = SYMBOL_CHARSET});
    // Arial serves as the Latin face that Symbol must not fall back to.
    auto sans = testing::realize(FontAsk{.face = u"Arial"});
    ASSERT_TRUE(symbol && sans);
    // Glyph 0 stands for a missing character. Without this check the next comparison could pass
    // with both lookups failing.
    EXPECT_NE(symbol->glyph_index(U'a'), 0u);
    EXPECT_EQ(symbol->glyph_index(U'a'), symbol->glyph_index(0xF061)) << "U+F061 is the same symbol";
    EXPECT_NE(symbol->file(), sans->file());
    EXPECT_EQ(symbol->metrics().tmCharSet, SYMBOL_CHARSET);
    // Wingdings only has to map to some family; which one is left open.
    EXPECT_NE(mapped_family(u"Wingdings", 0), "");
}

struct FileCase {
    const char* behaviour;
    FontAsk ask;
    // A piece of the file's path. The dot in "LiberationSans-Bold." ends the style name, so the
    // BoldItalic file does not match by accident.
    const char* file_part;
};

class FaceFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(FaceFiles, RealisesTheFaceOfWeightAndSlant) {
    const FileCase& c = GetParam();
    auto font = testing::realize(c.ask);
    // Stops here on a null font, since the next line calls through the pointer.
    ASSERT_TRUE(font) << c.behaviour;
    EXPECT_NE(font->file().find(c.file_part), std::string::npos) << c.behaviour << ": " << font->file();
}

// FW_MEDIUM (500) and FW_SEMIBOLD (600) mark the two sides of the switch from the regular to the
// bold file. A default FontAsk is regular Arial, so the rows state only what differs from it.
INSTANTIATE_TEST_SUITE_P(
    WeightAndSlant, FaceFiles,
    ::testing::Values(
        FileCase{"Arial regular", FontAsk{}, "LiberationSans-Regular"},
        FileCase{"Arial FW_SEMIBOLD is the bold face", FontAsk{.weight = FW_SEMIBOLD}, "LiberationSans-Bold."},
        FileCase{"Arial FW_MEDIUM stays regular", FontAsk{.weight = FW_MEDIUM}, "LiberationSans-Regular"},
        FileCase{"Arial italic", FontAsk{.italic = true}, "LiberationSans-Italic"},
        FileCase{"Arial bold italic", FontAsk{.weight = FW_BOLD, .italic = true}, "LiberationSans-BoldItalic"},
        FileCase{"Times New Roman bold", FontAsk{.face = u"Times New Roman", .weight = FW_BOLD}, "LiberationSerif-Bold."},
        FileCase{"Courier New", FontAsk{.face = u"Courier New"}, "LiberationMono-Regular"},
        FileCase{"DejaVu Sans by its own name", FontAsk{.face = u"DejaVu Sans"}, "DejaVuSans.ttf"}),
    [](const auto& info) { return testing::case_name(info.param.behaviour); });

// Arial is drawn from a Liberation file but still reports the name asked for. Only an empty name,
// which has nothing to report, shows the family chosen from the FF_ROMAN hint.
TEST(FaceMapping, FaceNameIsTheNameAskedForOrTheMappedFamily) {
    EXPECT_EQ(testing::realize(FontAsk{.face = u"Arial"})->face_name(), u"Arial");
    EXPECT_EQ(testing::realize(FontAsk{.face = u"", .pitch_and_family = FF_ROMAN})->face_name(), u"Liberation Serif");
}

}  // namespace
}  // namespace vnx2::gdi::fonts
