/*
 * Answers case-mapping and classification queries from tables expanded out of compact range lists.
 * The first query constructs the one CharTable: add() turns each case rule into map entries and
 * class bits, then mark() adds the bits of the remaining ranges. Afterwards the query functions
 * only read it, so callers need neither set-up nor a lock. base_letter() works apart from this,
 * straight from its own string.
 */
#include "kernel/nls/char_table.h"

#include <array>
#include <memory>

namespace vnx2::nls {
namespace {

// A case pair is an upper-case character U and its lower-case partner L.
// Block rules cover U in [first, last] with L = U + delta; alternating rules
// cover every other character of [first, last] with L = U + 1.
enum class Pattern : uint8_t { Block, Alternating };
// Some pairs map one way only (İ lowers to i, but i uppers to I).
enum class Direction : uint8_t { Both, LowerOnly, UpperOnly };

// delta is signed because the partner may have the smaller code: 0x1F08 with delta -8 gives
// 0x1F00. Both ends are inclusive.
struct CaseRule {
    char16_t first;
    char16_t last;
    int32_t delta;
    Pattern pattern;
    Direction direction;
};

constexpr CaseRule block(char16_t first, char16_t last, int32_t delta, Direction d = Direction::Both)
{
    return {first, last, delta, Pattern::Block, d};
}
// Makes a block of one character. The subtraction is signed, so 0x0178 and 0x00FF give 255 - 376 =
// -121.
constexpr CaseRule single(char16_t upper, char16_t lower, Direction d = Direction::Both)
{
    return {upper, upper, int32_t(lower) - int32_t(upper), Pattern::Block, d};
}
// first must be a capital and last the small letter of the final pair: 0x0139 to 0x0148 gives
// 0x0139/0x013A up to 0x0147/0x0148. Starting one character off would swap capitals and small
// letters.
constexpr CaseRule alternating(char16_t first, char16_t last)
{
    return {first, last, 1, Pattern::Alternating, Direction::Both};
}

constexpr CaseRule kCaseRules[] = {
    // Basic Latin and Latin-1
    block(0x0041, 0x005A, 32),
    block(0x00C0, 0x00D6, 32),
    block(0x00D8, 0x00DE, 32),
    single(0x0178, 0x00FF),
    // Latin Extended-A
    alternating(0x0100, 0x012F),
    single(0x0130, 0x0069, Direction::LowerOnly),
    single(0x0049, 0x0131, Direction::UpperOnly),
    alternating(0x0132, 0x0137),
    alternating(0x0139, 0x0148),
    alternating(0x014A, 0x0177),
    alternating(0x0179, 0x017E),
    single(0x0053, 0x017F, Direction::UpperOnly),
    // Latin Extended-B
    single(0x0181, 0x0253), single(0x0186, 0x0254), single(0x0189, 0x0256), single(0x018A, 0x0257),
    single(0x018E, 0x01DD), single(0x018F, 0x0259), single(0x0190, 0x025B), single(0x0193, 0x0260),
    single(0x0194, 0x0263), single(0x0196, 0x0269), single(0x0197, 0x0268), single(0x019C, 0x026F),
    single(0x019D, 0x0272), single(0x019F, 0x0275), single(0x01A6, 0x0280), single(0x01A9, 0x0283),
    single(0x01AE, 0x0288), single(0x01B1, 0x028A), single(0x01B2, 0x028B), single(0x01B7, 0x0292),
    single(0x01F6, 0x0195), single(0x01F7, 0x01BF), single(0x0220, 0x019E), single(0x023D, 0x019A),
    single(0x0243, 0x0180), single(0x0244, 0x0289), single(0x0245, 0x028C),
    alternating(0x0182, 0x0185), alternating(0x0187, 0x0188), alternating(0x018B, 0x018C),
    alternating(0x0191, 0x0192), alternating(0x0198, 0x0199), alternating(0x01A0, 0x01A5),
    alternating(0x01A7, 0x01A8), alternating(0x01AC, 0x01AD), alternating(0x01AF, 0x01B0),
    alternating(0x01B3, 0x01B6), alternating(0x01B8, 0x01B9), alternating(0x01BC, 0x01BD),
    alternating(0x01CD, 0x01DC), alternating(0x01DE, 0x01EF), alternating(0x01F4, 0x01F5),
    alternating(0x01F8, 0x021F), alternating(0x0222, 0x0233), alternating(0x023B, 0x023C),
    alternating(0x0241, 0x0242), alternating(0x0246, 0x024F),
    // The digraphs with a title-case middle form: DŽ Dž dž, LJ Lj lj, NJ Nj nj, DZ Dz dz.
    single(0x01C4, 0x01C6), single(0x01C4, 0x01C5, Direction::UpperOnly), single(0x01C5, 0x01C6, Direction::LowerOnly),
    single(0x01C7, 0x01C9), single(0x01C7, 0x01C8, Direction::UpperOnly), single(0x01C8, 0x01C9, Direction::LowerOnly),
    single(0x01CA, 0x01CC), single(0x01CA, 0x01CB, Direction::UpperOnly), single(0x01CB, 0x01CC, Direction::LowerOnly),
    single(0x01F1, 0x01F3), single(0x01F1, 0x01F2, Direction::UpperOnly), single(0x01F2, 0x01F3, Direction::LowerOnly),
    // Greek and Coptic
    alternating(0x0370, 0x0373), alternating(0x0376, 0x0377), single(0x037F, 0x03F3),
    single(0x0386, 0x03AC), block(0x0388, 0x038A, 37), single(0x038C, 0x03CC), block(0x038E, 0x038F, 63),
    block(0x0391, 0x03A1, 32), block(0x03A3, 0x03AB, 32),
    single(0x03A3, 0x03C2, Direction::UpperOnly),
    single(0x03CF, 0x03D7), alternating(0x03D8, 0x03EF), alternating(0x03F7, 0x03F8), alternating(0x03FA, 0x03FB),
    // Cyrillic, with Ё/ё, Ukrainian Є І Ї Ґ and Belarusian Ў
    block(0x0400, 0x040F, 80),
    block(0x0410, 0x042F, 32),
    alternating(0x0460, 0x0481),
    alternating(0x048A, 0x04BF),
    single(0x04C0, 0x04CF),
    alternating(0x04C1, 0x04CE),
    alternating(0x04D0, 0x052F),
    // Armenian, Georgian
    block(0x0531, 0x0556, 48),
    block(0x10A0, 0x10C5, 0x2D00 - 0x10A0),
    // Latin Extended Additional
    alternating(0x1E00, 0x1E95),
    alternating(0x1EA0, 0x1EFF),
    // Greek Extended
    block(0x1F08, 0x1F0F, -8), block(0x1F18, 0x1F1D, -8), block(0x1F28, 0x1F2F, -8), block(0x1F38, 0x1F3F, -8),
    block(0x1F48, 0x1F4D, -8), single(0x1F59, 0x1F51), single(0x1F5B, 0x1F53), single(0x1F5D, 0x1F55),
    single(0x1F5F, 0x1F57), block(0x1F68, 0x1F6F, -8), block(0x1FB8, 0x1FB9, -8), block(0x1FBA, 0x1FBB, -74),
    block(0x1FC8, 0x1FCB, -86), block(0x1FD8, 0x1FD9, -8), block(0x1FDA, 0x1FDB, -100), block(0x1FE8, 0x1FE9, -8),
    block(0x1FEA, 0x1FEB, -112), single(0x1FEC, 0x1FE5), block(0x1FF8, 0x1FF9, -128), block(0x1FFA, 0x1FFB, -126),
    // Number forms, enclosed letters, Glagolitic, Latin Extended-C, Coptic
    block(0x2160, 0x216F, 16), alternating(0x2183, 0x2184),
    block(0x24B6, 0x24CF, 26),
    block(0x2C00, 0x2C2E, 48),
    alternating(0x2C60, 0x2C61), alternating(0x2C67, 0x2C6C),
    alternating(0x2C80, 0x2CE3),
    // Cyrillic Extended-B, Latin Extended-D
    alternating(0xA640, 0xA66D), alternating(0xA680, 0xA69B),
    alternating(0xA722, 0xA72F), alternating(0xA732, 0xA76F),
    // Fullwidth Latin
    block(0xFF21, 0xFF3A, 32),
};

struct Range {
    char16_t first;
    char16_t last;
};

// Letters without case.
constexpr Range kCaselessLetters[] = {
    {0x00AA, 0x00AA}, {0x00BA, 0x00BA}, {0x01BB, 0x01BB}, {0x01C0, 0x01C3}, {0x0294, 0x0294},
    {0x02B0, 0x02C1}, {0x02C6, 0x02D1}, {0x02E0, 0x02E4}, {0x02EC, 0x02EC}, {0x02EE, 0x02EE},
    {0x05D0, 0x05EA}, {0x05F0, 0x05F2}, {0x0620, 0x064A}, {0x066E, 0x066F}, {0x0671, 0x06D3},
    {0x06D5, 0x06D5}, {0x0904, 0x0939}, {0x0E01, 0x0E30}, {0x0E32, 0x0E33}, {0x0E40, 0x0E46},
    {0x10D0, 0x10FA}, {0x1100, 0x11FF}, {0x3041, 0x3096}, {0x309D, 0x309F}, {0x30A1, 0x30FA},
    {0x30FC, 0x30FF}, {0x3105, 0x312F}, {0x3131, 0x318E}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFF66, 0xFF9F}, {0xFFA0, 0xFFDC},
};

// Lower-case letters that have no upper-case partner (ß, ĸ, ŉ, IPA ...).
constexpr Range kLowerOnlyLetters[] = {
    {0x00B5, 0x00B5}, {0x00DF, 0x00DF}, {0x0138, 0x0138}, {0x0149, 0x0149}, {0x018D, 0x018D},
    {0x01AA, 0x01AB}, {0x01BA, 0x01BA}, {0x01BE, 0x01BE}, {0x0221, 0x0221}, {0x0234, 0x0239},
    {0x023F, 0x0240}, {0x0250, 0x02AF}, {0x0390, 0x0390}, {0x03B0, 0x03B0}, {0x03FC, 0x03FC},
    {0x1D00, 0x1D2B}, {0x1E96, 0x1E9D}, {0x1E9F, 0x1E9F}, {0x1F50, 0x1F57}, {0x1FB6, 0x1FB7},
};

// Superscripts, subscripts and the digits of other scripts count too, so is_digit() does not
// promise that c - '0' is the value: for 0x00B2 that would be 130.
constexpr Range kDigits[] = {
    {0x0030, 0x0039}, {0x00B2, 0x00B3}, {0x00B9, 0x00B9}, {0x0660, 0x0669}, {0x06F0, 0x06F9},
    {0x0966, 0x096F}, {0x0E50, 0x0E59}, {0x2070, 0x2070}, {0x2074, 0x2079}, {0x2080, 0x2089},
    {0xFF10, 0xFF19},
};

constexpr Range kCombiningMarks[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F},
};

// Base letters of Latin-1 (from U+00C0) and Latin Extended-A (to U+017F);
// '.' marks a letter of its own.
constexpr char kLatinBases[] =
    "AAAAAA.CEEEEIIII"  // C0
    ".NOOOOO.OUUUUY.."  // D0
    "aaaaaa.ceeeeiiii"  // E0
    ".nooooo.ouuuuy.y"  // F0
    "AAAAAACCCCCCCCDD"  // 100
    "DDEEEEEEEEEEGGGG"  // 110
    "GGGGHHHHIIIIIIII"  // 120
    "II..JJKK.LLLLLLL"  // 130
    "LLLNNNNNN...OOOO"  // 140
    "OO..RRRRRRSSSSSS"  // 150
    "SSTTTTTTUUUUUUUU"  // 160
    "UUUUWWYYYZZZZZZ.";  // 170
// Twelve rows of 16 make 192 = 0x180 - 0xC0 letters, plus the terminating zero. A letter dropped
// or added would shift the ones after it, and this stops the build.
static_assert(sizeof(kLatinBases) == 0x180 - 0xC0 + 1);

// Separate bits, because one character can hold several classes: 0x01C5 ends up with kAlpha,
// kUpper and kLower, being the small partner in one rule and the capital in another.
enum ClassBit : uint8_t {
    kAlpha = 1,
    kUpper = 2,
    kLower = 4,
    kDigit = 8,
    kCombining = 16,
};

// A 64K table stored as 256 pages, with pages only where a block has entries.
template <class T>
class PagedTable {
public:
    explicit PagedTable(bool identity) : identity_(identity) {}

    // The high byte picks the page and the low byte the entry: 0x0416 is entry 0x16 of page 4.
    // Without a page the default is computed.
    T get(char16_t c) const
    {
        const auto& page = pages_[c >> 8];
        if (page)
            return (*page)[c & 0xFF];
        return identity_ ? T(c) : T{};
    }

    void set(char16_t c, T value)
    {
        auto& page = pages_[c >> 8];
        // Once a page exists, get() no longer computes the default, so a new page must hold it in
        // all 256 entries. In an identity table, setting 0x0410 first fills page 4 with 0x0400 to
        // 0x04FF.
        if (!page) {
            page = std::make_unique<std::array<T, 256>>();
            for (unsigned i = 0; i < 256; ++i)
                (*page)[i] = identity_ ? T((c & 0xFF00) | i) : T{};
        }
        (*page)[c & 0xFF] = value;
    }

private:
    bool identity_;
    std::array<std::unique_ptr<std::array<T, 256>>, 256> pages_;
};

class CharTable {
public:
    // The maps start as identity, so a character without a rule maps to itself; the classes start
    // at zero. add() and mark() both OR their bits in, so neither drops what the other set.
    CharTable() : upper_(true), lower_(true), classes_(false)
    {
        for (const CaseRule& rule : kCaseRules)
            add(rule);
        for (const Range& r : kCaselessLetters)
            mark(r, kAlpha);
        for (const Range& r : kLowerOnlyLetters)
            mark(r, kAlpha | kLower);
        for (const Range& r : kDigits)
            mark(r, kDigit);
        for (const Range& r : kCombiningMarks)
            mark(r, kCombining);
    }

    char16_t upper(char16_t c) const { return upper_.get(c); }
    char16_t lower(char16_t c) const { return lower_.get(c); }
    uint8_t classes(char16_t c) const { return classes_.get(c); }

    static const CharTable& instance()
    {
        // Built at the first call; the language makes concurrent first callers wait for the
        // constructor to finish. Being const, the table can then be read by all threads.
        static const CharTable table;
        return table;
    }

private:
    // Walks the capitals of a rule and writes the entries its direction allows. The first step of
    // block(0x0410, 0x042F, 32) sets lower[0x0410] = 0x0430 and upper[0x0430] = 0x0410. Class bits
    // follow the entries: LowerOnly marks just the capital, UpperOnly just the small letter.
    void add(const CaseRule& rule)
    {
        unsigned step = rule.pattern == Pattern::Alternating ? 2 : 1;
        for (unsigned u = rule.first; u <= rule.last; u += step) {
            auto l = char16_t(int32_t(u) + rule.delta);
            auto uc = char16_t(u);
            if (rule.direction != Direction::UpperOnly) {
                lower_.set(uc, l);
                classes_.set(uc, classes_.get(uc) | kAlpha | kUpper);
            }
            if (rule.direction != Direction::LowerOnly) {
                upper_.set(l, uc);
                classes_.set(l, classes_.get(l) | kAlpha | kLower);
            }
        }
    }

    void mark(const Range& r, uint8_t bits)
    {
        for (unsigned c = r.first; c <= r.last; ++c)
            classes_.set(char16_t(c), classes_.get(char16_t(c)) | bits);
    }

    PagedTable<char16_t> upper_;
    PagedTable<char16_t> lower_;
    PagedTable<uint8_t> classes_;
};

bool has(char16_t c, uint8_t bit) { return (CharTable::instance().classes(c) & bit) != 0; }

}  // namespace

char16_t to_upper(char16_t c) { return CharTable::instance().upper(c); }
char16_t to_lower(char16_t c) { return CharTable::instance().lower(c); }
// Going up first merges small letters that share a capital: 0x03C2 and 0x03C3 both rise to 0x03A3
// and come down as 0x03C3, while to_lower() alone would keep them apart. 0x0049, 0x0130 and 0x0131
// all fold to 0x0069.
char16_t fold_case(char16_t c) { return to_lower(to_upper(c)); }
// Whatever a case rule covers counts as a letter, including the Roman numerals from 0x2160 and the
// circled letters from 0x24B6.
bool is_alpha(char16_t c) { return has(c, kAlpha); }
bool is_upper(char16_t c) { return has(c, kUpper); }
bool is_lower(char16_t c) { return has(c, kLower); }
bool is_digit(char16_t c) { return has(c, kDigit); }
bool is_combining(char16_t c) { return has(c, kCombining); }

char16_t base_letter(char16_t c)
{
    // These bounds are the span of kLatinBases and keep the index inside it. 0x00E9 gives index
    // 41, the tenth letter of the third row, 'e'; 0x00C6 finds '.' and comes back unchanged.
    if (c < 0xC0 || c > 0x17F)
        return c;
    char base = kLatinBases[c - 0xC0];
    return base == '.' ? c : char16_t(base);
}

}  // namespace vnx2::nls
