/*
 * Builds two-way tables between Windows code pages and UTF-16 on first request and keeps them
 * until the process ends. find_code_page_table() looks the number up in kCodePages and has
 * CodePageTableBuilder::build() fill the table, for all but 20127 by probing the host's iconv
 * through Converter with one byte or byte pair at a time. The decoding side comes first, and the
 * encoding side is derived from it. A null result means an unlisted code page or one the host
 * cannot convert.
 */
#include "kernel/nls/code_page_table.h"

#include <iconv.h>

#include <mutex>
#include <optional>
#include <span>

namespace vnx2::nls {
namespace {

enum class Origin : uint8_t {
    Iconv,  // the host converter of that name
    Ascii,  // 20127: seven bits, the eighth is dropped as Windows does
};

struct LeadRange {
    uint8_t first;
    uint8_t last;
};

// iconv_name may be null only for Origin::Ascii, which build() finishes before opening a
// converter. Empty leads make a single-byte page.
struct CodePageSource {
    UINT id;
    const char* iconv_name;
    Origin origin = Origin::Iconv;
    bool glyph_chars = false;
    std::span<const LeadRange> leads = {};
    char16_t unicode_default = u'?';
};

// Ranges of one page must not overlap, since each lead byte owns one row. The bytes between them,
// 0xA0 to 0xDF, are decoded as single bytes.
constexpr LeadRange kJapaneseLeads[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
constexpr LeadRange kFullLeads[] = {{0x81, 0xFE}};

constexpr CodePageSource kCodePages[] = {
    {437, "CP437", Origin::Iconv, true},
    {737, "CP737", Origin::Iconv, true},
    {775, "CP775", Origin::Iconv, true},
    {850, "CP850", Origin::Iconv, true},
    {852, "CP852", Origin::Iconv, true},
    {855, "CP855", Origin::Iconv, true},
    {857, "CP857", Origin::Iconv, true},
    {860, "CP860", Origin::Iconv, true},
    {861, "CP861", Origin::Iconv, true},
    {862, "CP862", Origin::Iconv, true},
    {863, "CP863", Origin::Iconv, true},
    {864, "CP864"},
    {865, "CP865", Origin::Iconv, true},
    {866, "CP866", Origin::Iconv, true},
    {869, "CP869", Origin::Iconv, true},
    {874, "CP874"},
    {932, "CP932", Origin::Iconv, false, kJapaneseLeads, u'\x30FB'},
    {936, "CP936", Origin::Iconv, false, kFullLeads},
    {949, "CP949", Origin::Iconv, false, kFullLeads},
    {950, "CP950", Origin::Iconv, false, kFullLeads},
    {1250, "CP1250"},
    {1251, "CP1251"},
    {1252, "CP1252"},
    {1253, "CP1253"},
    {1254, "CP1254"},
    {1255, "CP1255"},
    {1256, "CP1256"},
    {1257, "CP1257"},
    {1258, "CP1258"},
    {10000, "MACINTOSH"},
    {10007, "MACCYRILLIC"},
    {20127, nullptr, Origin::Ascii},
    {20866, "KOI8-R"},
    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28605, "ISO-8859-15"},
};

// The single bytes Windows' 932 table assigns where the host's has holes.
constexpr std::pair<uint8_t, char16_t> kJapaneseSingles[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3},
};

// One iconv descriptor, closed with its owner.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (ok())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open() reports failure as -1, not null. convert() does not test for it, so its callers
    // must.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts a whole short input; the output bytes, or nothing when the
    // input is invalid, incomplete or does not fit.
    std::optional<size_t> convert(const void* in, size_t in_size, void* out, size_t out_size)
    {
        // Returns the descriptor to its initial state, since an earlier probe may have failed
        // midway.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in_ptr = static_cast<char*>(const_cast<void*>(in));
        char* out_ptr = static_cast<char*>(out);
        size_t in_left = in_size;
        size_t out_left = out_size;
        if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) || in_left != 0)
            return std::nullopt;
        // Flush any shift state so a stateful converter finishes its output.
        if (iconv(cd_, nullptr, nullptr, &out_ptr, &out_left) == static_cast<size_t>(-1))
            return std::nullopt;
        return out_size - out_left;
    }

private:
    iconv_t cd_;
};

}  // namespace

class CodePageTableBuilder {
public:
    static std::unique_ptr<CodePageTable> build(const CodePageSource& source)
    {
        auto table = std::make_unique<CodePageTable>();
        table->id_ = source.id;
        table->glyph_chars_ = source.glyph_chars;
        table->unicode_default_ = source.unicode_default;
        // These markers must be in place first: the reverse passes read kNoChar as nothing to map
        // and kNoBytes as still free.
        table->single_.fill(CodePageTable::kNoChar);
        table->row_of_lead_.fill(-1);
        table->from_unicode_.assign(0x10000, CodePageTable::kNoBytes);

        if (source.origin == Origin::Ascii) {
            for (unsigned b = 0; b < 256; ++b)
                table->single_[b] = char16_t(b & 0x7F);
            derive_reverse_singles(*table);
            return table;
        }

        // The explicit byte order matters: plain UTF-16 may bring a byte order mark, and the
        // two-byte size checks below would then fail.
        Converter to_unicode("UTF-16LE", source.iconv_name);
        if (!to_unicode.ok())
            return nullptr;

        size_t n = 0;
        for (const LeadRange& r : source.leads) {
            // Row numbers run on across ranges, so rows_ grows only after they are assigned. For
            // 932, 0x81 to 0x9F get rows 0 to 30 and 0xE0 to 0xFC rows 31 to 59.
            for (unsigned b = r.first; b <= r.last; ++b)
                table->row_of_lead_[b] = int16_t(table->rows_.size() + (b - r.first));
            table->rows_.resize(table->rows_.size() + (r.last - r.first + 1u));
            if (n + 1 < MAX_LEADBYTES) {
                table->lead_ranges_[n++] = r.first;
                table->lead_ranges_[n++] = r.last;
            }
        }
        table->double_byte_ = !source.leads.empty();

        for (unsigned b = 0; b < 256; ++b) {
            if (table->is_lead_byte(uint8_t(b)))
                continue;
            uint8_t in = uint8_t(b);
            char16_t out[2];
            auto size = to_unicode.convert(&in, 1, out, sizeof out);
            // A four-byte result, two characters or a surrogate pair, does not fit one entry and
            // is not taken. A byte that fails outside 0x80 to 0x9F stays kNoChar.
            if (size == sizeof(char16_t))
                table->single_[b] = out[0];
            else if (b >= 0x80 && b <= 0x9F)
                table->single_[b] = char16_t(b);  // Windows keeps the C1 controls in the holes
        }
        // Placed after the loop to override its results, and before derive_reverse_singles() so
        // that these characters also encode back.
        if (source.id == 932) {
            for (auto [b, c] : kJapaneseSingles)
                table->single_[b] = c;
        }

        for (unsigned lead = 0; lead < 256; ++lead) {
            int row = table->row_of_lead_[lead];
            if (row < 0)
                continue;
            auto& chars = table->rows_[size_t(row)];
            // Trails below 0x40 and 0xFF are not probed, yet derive_reverse_pairs() scans all 256
            // entries, so they must read as kNoChar.
            chars.fill(CodePageTable::kNoChar);
            for (unsigned trail = 0x40; trail < 0xFF; ++trail) {
                uint8_t in[2] = {uint8_t(lead), uint8_t(trail)};
                char16_t out[2];
                if (to_unicode.convert(in, 2, out, sizeof out) == sizeof(char16_t))
                    chars[trail] = out[0];
            }
        }

        // Singles go first: derive_reverse_pairs() skips characters that already have bytes, so
        // one reachable both ways encodes as a single byte.
        derive_reverse_singles(*table);
        if (table->double_byte_)
            derive_reverse_pairs(*table, source.iconv_name);
        return table;
    }

private:
    static void derive_reverse_singles(CodePageTable& table)
    {
        // The lowest byte wins, so that 20127's high half maps back to ASCII.
        for (unsigned b = 0; b < 256; ++b) {
            char16_t c = table.single_[b];
            if (c != CodePageTable::kNoChar && table.from_unicode_[c] == CodePageTable::kNoBytes)
                table.from_unicode_[c] = uint16_t(b);
        }
    }

    // The first pair met for a character settles its entry, and later pairs for it are skipped. If
    // the encoder cannot be opened, or its answer does not decode back to the character, that
    // first pair is used.
    static void derive_reverse_pairs(CodePageTable& table, const char* iconv_name)
    {
        // Double-byte tables map some characters from two places; the host's
        // encoder knows which one is canonical. Only round trips are kept.
        Converter from_unicode(iconv_name, "UTF-16LE");
        for (unsigned lead = 0; lead < 256; ++lead) {
            int row = table.row_of_lead_[lead];
            if (row < 0)
                continue;
            for (unsigned trail = 0; trail < 256; ++trail) {
                char16_t c = table.rows_[size_t(row)][trail];
                if (c == CodePageTable::kNoChar || table.from_unicode_[c] != CodePageTable::kNoBytes)
                    continue;
                // The lead goes in the high byte: 0x81 and 0x40 give 0x8140. Single bytes stay
                // below 0x100, so the two kinds cannot collide.
                uint16_t bytes = uint16_t(lead << 8 | trail);
                uint8_t out[4];
                if (from_unicode.ok()) {
                    auto size = from_unicode.convert(&c, sizeof c, out, sizeof out);
                    if (size == 2 && table.pair(out[0], out[1]) == c)
                        bytes = uint16_t(out[0] << 8 | out[1]);
                }
                table.from_unicode_[c] = bytes;
            }
        }
    }
};

const CodePageTable* find_code_page_table(UINT code_page)
{
    // One flag per code page, so building one does not hold up callers that want another.
    struct Entry {
        std::once_flag once;
        std::unique_ptr<CodePageTable> table;
    };
    static std::array<Entry, std::size(kCodePages)> entries;

    for (size_t i = 0; i < std::size(kCodePages); ++i) {
        if (kCodePages[i].id != code_page)
            continue;
        Entry& entry = entries[i];
        // A null from build() also counts as done, so a page the host lacks is not tried again. An
        // exception leaves the flag unset, and the next call retries.
        std::call_once(entry.once, [&] { entry.table = CodePageTableBuilder::build(kCodePages[i]); });
        return entry.table.get();
    }
    return nullptr;
}

}  // namespace vnx2::nls
