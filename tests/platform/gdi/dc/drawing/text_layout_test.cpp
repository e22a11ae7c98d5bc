// DrawTextW's line rules on a font of fixed widths: every character 10
// units, a space 5, a full stop 3, tab stops every 8 average widths (80).
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>
#include "gdi/dc/text_layout.h"

namespace {

namespace layout = vnx2::gdi::text_layout;

// Runs the line layout without a device context, so every expected width can be worked out by
// hand. fixed_font supplies the widths, layout::layout turns text, format and maximum width into
// lines, and the tests compare those lines with tables of expected ones. The wrapping and ellipsis
// tables go through check, which also holds each result to its width rules. The prefix and tab
// tables call the layout directly because they look at the underline index and the single
// advances.
layout::FontWidths fixed_font() {
    layout::FontWidths f;
    f.width = [](char16_t c) { return c == u' ' ? 5 : c == u'.' ? 3 : 10; };
    f.average_width = 10;
    return f;
}

// Compares as plain char strings, so that a failed expectation prints readable text. Each unit is
// cut down to a char, which keeps its value because the tables hold ASCII only.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The expected lines are the text as shown, after dropped spaces and added dots. keep_long_words
// comes last with a default, so a row names it only when it wants the DT_CALCRECT behaviour.
struct Case {
    const char* name;
    std::u16string text;
    UINT format;
    int max_width;
    std::vector<std::u16string> lines;
    bool keep_long_words = false;
};

void check(const Case& c) {
    SCOPED_TRACE(c.name);
    const layout::Layout l = layout::layout(c.text, c.format, c.max_width, fixed_font(), c.keep_long_words);
    std::vector<std::string> got, want;
    for (const layout::Line& line : l.lines) got.push_back(narrow(line.text));
    for (const std::u16string& s : c.lines) want.push_back(narrow(s));
    EXPECT_EQ(got, want);
    int widest = 0;
    for (const layout::Line& line : l.lines) {
        // One advance per UTF-16 unit of the shown line, dots included, so a caller can pair text
        // and dx by index.
        EXPECT_EQ(line.dx.size(), line.text.size());
        EXPECT_EQ(line.width, std::accumulate(line.dx.begin(), line.dx.end(), 0));
        widest = std::max(widest, line.width);
    }
    // The layout is as wide as its widest line, not as wide as the limit it was given. An empty
    // line counts as 0.
    EXPECT_EQ(l.width, widest);
}

TEST(TextLayout, LinesAndWordWrapping) {
    // With a limit of 50, "aa bb" takes 20 + 5 + 20 = 45 and " cc" would bring it to 70, so cc
    // moves down. At exactly 45 the same two words still fit, because the limit is inclusive. A
    // word of 80 in 35 units is cut after three characters, 30 units, and goes on in the next
    // line.
    const std::vector<Case> cases = {
        {"a single line keeps everything", u"ab cd", DT_SINGLELINE, 20, {u"ab cd"}},
        {"without DT_WORDBREAK a line runs past the edge", u"aa bb cc", 0, 20, {u"aa bb cc"}},
        {"words go to the next line", u"aa bb cc", DT_WORDBREAK, 50, {u"aa bb", u"cc"}},
        {"a word that ends on the edge stays", u"aa bb", DT_WORDBREAK, 45, {u"aa bb"}},
        {"spaces at a break are dropped", u"aa   bb", DT_WORDBREAK, 30, {u"aa", u"bb"}},
        {"a word longer than the line breaks where it must", u"abcdefgh", DT_WORDBREAK, 35, {u"abc", u"def", u"gh"}},
        {"after a short word too", u"ab abcdefgh", DT_WORDBREAK, 35, {u"ab", u"abc", u"def", u"gh"}},
        {"DT_CALCRECT keeps long words whole", u"ab abcdefgh", DT_WORDBREAK, 35, {u"ab", u"abcdefgh"}, true},
        {"CR LF, LF and CR end lines", u"a\r\nb\nc\rd", 0, 100, {u"a", u"b", u"c", u"d"}},
        {"an empty line between two breaks", u"a\n\nb", 0, 100, {u"a", u"", u"b"}},
        {"a single line ignores line breaks", u"a\r\nb", DT_SINGLELINE, 100, {u"ab"}},
        {"DT_SINGLELINE wins over DT_WORDBREAK", u"aa bb cc", DT_SINGLELINE | DT_WORDBREAK, 20, {u"aa bb cc"}},
    };
    for (const Case& c : cases) check(c);
}

TEST(TextLayout, Ellipses) {
    // The three dots take 9 units, which come off the limit first: 45 - 9 = 36 leaves room for
    // "abc" at 30, 39 in all. The path case keeps "c:\" (30), the dots (9) and "\file.txt" (83),
    // 122 of 130. At 50 even the file name has to be cut: 9 + 40 = 49.
    const std::vector<Case> cases = {
        {"text that fits is left alone", u"abc", DT_SINGLELINE | DT_END_ELLIPSIS, 30, {u"abc"}},
        {"end ellipsis cuts characters", u"abcdefgh", DT_SINGLELINE | DT_END_ELLIPSIS, 45, {u"abc..."}},
        {"end ellipsis in the middle of a word", u"aa bbbb", DT_SINGLELINE | DT_END_ELLIPSIS, 50, {u"aa b..."}},
        {"word ellipsis cuts at the end of a word", u"aa bbbb", DT_SINGLELINE | DT_WORD_ELLIPSIS, 50, {u"aa..."}},
        {"word ellipsis drops the space", u"aa bb cc", DT_SINGLELINE | DT_WORD_ELLIPSIS, 60, {u"aa bb..."}},
        {"path ellipsis keeps the file name", u"c:\\dir\\sub\\file.txt", DT_SINGLELINE | DT_PATH_ELLIPSIS, 130,
         {u"c:\\...\\file.txt"}},
        {"path ellipsis with a long file name", u"c:\\dir\\file.txt", DT_SINGLELINE | DT_PATH_ELLIPSIS, 50,
         {u"...\\fil"}},
        {"path ellipsis without a separator cuts the end", u"abcdefgh", DT_SINGLELINE | DT_PATH_ELLIPSIS, 45,
         {u"abc..."}},
        {"each line that does not fit", u"abcdef\nab", DT_END_ELLIPSIS, 45, {u"abc...", u"ab"}},
    };
    for (const Case& c : cases) check(c);
    const layout::Layout cut = layout::layout(u"abcdefgh", DT_SINGLELINE | DT_END_ELLIPSIS, 45, fixed_font(), false);
    EXPECT_TRUE(cut.shortened);
    EXPECT_LE(cut.width, 45);
    // A text of exactly 30 units in 30 fits, so no dots are added and shortened stays false.
    const layout::Layout whole = layout::layout(u"abc", DT_SINGLELINE | DT_END_ELLIPSIS, 30, fixed_font(), false);
    EXPECT_FALSE(whole.shortened);
}

// underline is an index into the shown text, not into the source, and -1 means no underline. In
// "Save &As" the ampersand is gone, so the A sits at 5.
struct PrefixCase {
    const char* name;
    std::u16string text;
    UINT format;
    std::u16string shown;
    int underline;
};

TEST(TextLayout, Prefixes) {
    const std::vector<PrefixCase> cases = {
        {"&x underlines x", u"&File", 0, u"File", 0},
        {"in the middle of the text", u"Save &As", 0, u"Save As", 5},
        {"&& is an ampersand", u"A&&B", 0, u"A&B", -1},
        {"a trailing & shows nothing", u"ab&", 0, u"ab", -1},
        {"the first prefix underlines", u"&a&b", 0, u"ab", 0},
        {"DT_NOPREFIX shows the ampersands", u"&File", DT_NOPREFIX, u"&File", -1},
        {"DT_HIDEPREFIX hides them without underline", u"&File", DT_HIDEPREFIX, u"File", -1},
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.name);
        const layout::Layout l = layout::layout(c.text, c.format | DT_SINGLELINE, 1000, fixed_font(), false);
        // Fatal on a mismatch, since the next lines index lines[0].
        ASSERT_EQ(l.lines.size(), 1u);
        EXPECT_EQ(narrow(l.lines[0].text), narrow(c.shown));
        EXPECT_EQ(l.lines[0].underline, c.underline);
    }
}

TEST(TextLayout, UnderlineFollowsTheWrappedLine) {
    // "aa bb" needs 45 units and wraps at 30. The index then counts from the start of its own
    // line: 0 for the first b, where the unwrapped text would give 3.
    const layout::Layout l = layout::layout(u"aa &bb", DT_WORDBREAK, 30, fixed_font(), false);
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_EQ(l.lines[0].underline, -1);
    EXPECT_EQ(l.lines[1].underline, 0);
}

struct TabCase {
    const char* name;
    UINT format;
    std::u16string shown;
    std::vector<int> dx;
};

TEST(TextLayout, TabsExpandToStops) {
    // A tab becomes one space whose advance reaches the next stop: after an a of 10 the stop at 80
    // leaves 70. With DT_TABSTOP the second byte of the format holds the size in average widths,
    // so 4 puts the stop at 40 and leaves 30.
    const std::vector<TabCase> cases = {
        {"eight average widths", DT_EXPANDTABS, u"a b", {10, 70, 10}},
        {"DT_TABSTOP sets the size", DT_EXPANDTABS | DT_TABSTOP | (4u << 8), u"a b", {10, 30, 10}},
        {"without DT_EXPANDTABS a tab is a character", 0, u"a\tb", {10, 10, 10}},
    };
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.name);
        const layout::Layout l = layout::layout(u"a\tb", c.format | DT_SINGLELINE, 1000, fixed_font(), false);
        ASSERT_EQ(l.lines.size(), 1u);
        EXPECT_EQ(narrow(l.lines[0].text), narrow(c.shown));
        EXPECT_EQ(l.lines[0].dx, c.dx);
    }
}

}  // namespace
