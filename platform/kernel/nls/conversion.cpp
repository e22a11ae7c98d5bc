/*
 * Converts text between UTF-16 and a code page, with separate loops for UTF-8 and for table-driven
 * code pages. The two public converters check arguments and flags, choose a loop and pass it an
 * Output, which either writes to the caller's buffer or only counts. Each loop reports a Status,
 * and finish turns that into the returned count or into 0 with a last error. The string helpers at
 * the end run a converter twice, first to measure and then to fill. Aliases such as CP_ACP must be
 * resolved before a converter is called, which the helpers do themselves.
 */
#include "kernel/nls/conversion.h"

#include "kernel/nls/char_table.h"
#include "kernel/nls/code_page_table.h"
#include "kernel/nls/locale_data.h"
#include "kernel/nls/machine_locale.h"

#include <cstring>

namespace vnx2::nls {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// What MB_USEGLYPHCHARS shows for the control bytes 0x00-0x1F of OEM code pages.
constexpr char16_t kControlGlyphs[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t kDeleteGlyph = 0x2302;

// Overflow means the caller's buffer is full; Invalid is returned only when the caller asked for
// strict checking.
enum class Status { Ok, Overflow, Invalid };

// Output into the caller's buffer; a capacity of 0 only counts.
template <class Unit>
class Output {
public:
    Output(Unit* dst, int capacity) : dst_(dst), capacity_(capacity) {}

    // Asked before a character of several units is written, so a full buffer never ends in half a
    // surrogate pair or half a byte sequence.
    bool fits(int units) const { return capacity_ == 0 || count_ + units <= capacity_; }

    // The count advances even when nothing is stored, so a measuring call and a writing call go
    // through the same code and agree on the size.
    bool put(Unit u)
    {
        if (!fits(1))
            return false;
        if (capacity_ != 0)
            dst_[count_] = u;
        ++count_;
        return true;
    }

    int count() const { return count_; }

private:
    // Borrowed from the caller; may be null when the capacity is 0, as put does not touch it then.
    Unit* dst_;
    int capacity_;
    int count_ = 0;
};

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// UTF-8 to UTF-16; each maximal invalid subsequence becomes one U+FFFD.
Status decode_utf8(const uint8_t* s, size_t n, bool strict, Output<char16_t>& out)
{
    size_t i = 0;
    while (i < n) {
        uint8_t b = s[i];
        if (b < 0x80) {
            if (!out.put(b))
                return Status::Overflow;
            ++i;
            continue;
        }
        // A length still 0 after the tests below marks a byte that cannot start a sequence, such
        // as a stray trail byte.
        size_t length = 0;
        // Only the second byte ever has a narrower range than 0x80-0xBF. The limits reject
        // overlong forms after E0 and F0, surrogates after ED and values above U+10FFFF after F4.
        uint8_t second_low = 0x80, second_high = 0xBF;
        uint32_t code = 0;
        // C0 and C1 are left out because they could only encode ASCII in an overlong form.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, code = b & 0x0F;
            if (b == 0xE0)
                second_low = 0xA0;
            else if (b == 0xED)
                second_high = 0x9F;  // no encoded surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, code = b & 0x07;
            if (b == 0xF0)
                second_low = 0x90;
            else if (b == 0xF4)
                second_high = 0x8F;
        }
        // Counts the bytes accepted so far. A byte that breaks the sequence is not included and is
        // read again as a new start: E2 82 41 gives one U+FFFD for E2 82 and then "A".
        size_t used = 1;
        bool valid = length != 0;
        for (; valid && used < length; ++used) {
            if (i + used >= n) {
                valid = false;
                break;
            }
            uint8_t c = s[i + used];
            uint8_t low = used == 1 ? second_low : 0x80;
            uint8_t high = used == 1 ? second_high : 0xBF;
            if (c < low || c > high) {
                valid = false;
                break;
            }
            code = code << 6 | (c & 0x3F);
        }
        if (!valid) {
            if (strict)
                return Status::Invalid;
            if (!out.put(kReplacement))
                return Status::Overflow;
            i += used;
            continue;
        }
        // Splits a character outside the BMP into a surrogate pair. U+1F600 leaves 0xF600 after
        // the subtraction, whose upper ten bits give D83D and lower ten DE00.
        if (code >= 0x10000) {
            if (!out.fits(2))
                return Status::Overflow;
            code -= 0x10000;
            out.put(char16_t(0xD800 | (code >> 10)));
            out.put(char16_t(0xDC00 | (code & 0x3FF)));
        } else if (!out.put(char16_t(code))) {
            return Status::Overflow;
        }
        i += length;
    }
    return Status::Ok;
}

// Decodes by table lookup, taking one byte or a lead and trail byte at a time. Each bad character
// yields one default character, or ends the conversion when MB_ERR_INVALID_CHARS is set.
Status decode_table(const CodePageTable& table, DWORD flags, const uint8_t* s, size_t n, Output<char16_t>& out)
{
    const bool strict = flags & MB_ERR_INVALID_CHARS;
    const bool glyphs = (flags & MB_USEGLYPHCHARS) && table.has_glyph_chars();
    size_t i = 0;
    while (i < n) {
        uint8_t b = s[i];
        char16_t c;
        size_t used = 1;
        if (table.is_lead_byte(b)) {
            // A lead byte at the very end of the input has no partner and counts as one bad byte.
            c = i + 1 < n ? table.pair(b, s[i + 1]) : CodePageTable::kNoChar;
            // An unassigned pair is one bad character; a lead byte before a
            // byte that cannot trail is bad on its own.
            if (c != CodePageTable::kNoChar || (i + 1 < n && s[i + 1] >= 0x40))
                used = 2;
        } else {
            c = table.single(b);
            // Glyphs replace only bytes that have a character, and byte 0 is excluded so that
            // terminators stay zero.
            if (glyphs && c != CodePageTable::kNoChar) {
                if (b > 0 && b < 0x20)
                    c = kControlGlyphs[b];
                else if (b == 0x7F)
                    c = kDeleteGlyph;
            }
        }
        if (c == CodePageTable::kNoChar) {
            if (strict)
                return Status::Invalid;
            c = table.unicode_default();
        }
        if (!out.put(c))
            return Status::Overflow;
        i += used;
    }
    return Status::Ok;
}

// Joins surrogate pairs into one code point and writes it as one to four bytes. A surrogate
// without its partner becomes U+FFFD, or ends the conversion in strict mode.
Status encode_utf8(const char16_t* s, size_t n, bool strict, Output<char>& out)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t code = s[i];
        if (is_high_surrogate(s[i]) && i + 1 < n && is_low_surrogate(s[i + 1])) {
            // Undoes the split into surrogates: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
            ++i;
        } else if (is_high_surrogate(s[i]) || is_low_surrogate(s[i])) {
            if (strict)
                return Status::Invalid;
            code = kReplacement;
        }
        // The lead byte carries the length mark and the top bits, and each further byte carries
        // six bits. U+20AC takes three bytes: E2 82 AC.
        char bytes[4];
        int length;
        if (code < 0x80) {
            bytes[0] = char(code), length = 1;
        } else if (code < 0x800) {
            bytes[0] = char(0xC0 | code >> 6), bytes[1] = char(0x80 | (code & 0x3F)), length = 2;
        } else if (code < 0x10000) {
            bytes[0] = char(0xE0 | code >> 12), bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
            bytes[2] = char(0x80 | (code & 0x3F)), length = 3;
        } else {
            bytes[0] = char(0xF0 | code >> 18), bytes[1] = char(0x80 | ((code >> 12) & 0x3F));
            bytes[2] = char(0x80 | ((code >> 6) & 0x3F)), bytes[3] = char(0x80 | (code & 0x3F)), length = 4;
        }
        if (!out.fits(length))
            return Status::Overflow;
        for (int k = 0; k < length; ++k)
            out.put(bytes[k]);
    }
    return Status::Ok;
}

// The replacement for characters the code page lacks: one byte, or a lead and trail byte when
// length is 2.
struct DefaultChar {
    char bytes[2];
    int length;
};

// Encodes by looking up each UTF-16 unit in the table. A missing character never fails the call:
// the fallback is written and the caller's flag is set.
Status encode_table(const CodePageTable& table, DWORD flags, const char16_t* s, size_t n, const DefaultChar& fallback,
                    BOOL* used_default, Output<char>& out)
{
    // Marks are dropped only when both flags are given, and a dropped mark neither produces output
    // nor counts as a use of the default character.
    const bool discard_marks = (flags & WC_COMPOSITECHECK) && (flags & WC_DISCARDNS);
    for (size_t i = 0; i < n; ++i) {
        char16_t c = s[i];
        if (discard_marks && is_combining(c))
            continue;
        uint16_t bytes = table.bytes_of(c);
        // Surrogates are treated as missing whatever the table holds for them, since a table entry
        // covers only one 16-bit unit.
        if (is_high_surrogate(c) || is_low_surrogate(c)) {
            bytes = CodePageTable::kNoBytes;
            if (is_high_surrogate(c) && i + 1 < n && is_low_surrogate(s[i + 1]))
                ++i;  // one character outside the BMP, one default character
        }
        if (bytes == CodePageTable::kNoBytes) {
            // Also set on a measuring call, so the caller can learn about losses before providing
            // a buffer.
            if (used_default)
                *used_default = TRUE;
            if (!out.fits(fallback.length))
                return Status::Overflow;
            for (int k = 0; k < fallback.length; ++k)
                out.put(fallback.bytes[k]);
        } else if (bytes > 0xFF) {
            // Values above 0xFF hold a lead and a trail byte: 0x82A0 is written as 82 and then A0.
            if (!out.fits(2))
                return Status::Overflow;
            out.put(char(bytes >> 8));
            out.put(char(bytes & 0xFF));
        } else if (!out.put(char(bytes))) {
            return Status::Overflow;
        }
    }
    return Status::Ok;
}

// Turns the outcome into the API's result. On overflow the units that did fit remain in the
// buffer, though the function returns 0.
int finish(Status status, int count)
{
    switch (status) {
    case Status::Ok:
        return count;
    case Status::Overflow:
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    case Status::Invalid:
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return 0;
}

int fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

const LocaleData* system_locale() { return find_locale(machine_locale().locale); }

}  // namespace

// Reads the machine or thread settings on each call, so the result of resolving an alias is not
// fixed for the life of the process.
UINT resolve_code_page(UINT code_page)
{
    switch (code_page) {
    case CP_ACP:
        return machine_locale().ansi_code_page;
    case CP_OEMCP:
        return machine_locale().oem_code_page;
    case CP_MACCP: {
        const LocaleData* data = system_locale();
        // 10007 is used when the machine's locale has no data.
        return data ? data->mac_code_page : 10007;
    }
    case CP_THREAD_ACP: {
        // Zero means the thread has no locale of its own. That case and an unknown locale both
        // fall back to the machine's ANSI code page.
        LCID locale = thread_locale_override();
        const LocaleData* data = locale ? find_locale(locale) : nullptr;
        return data ? data->ansi_code_page : machine_locale().ansi_code_page;
    }
    default:
        return code_page;
    }
}

bool is_supported_code_page(UINT code_page)
{
    return code_page == CP_UTF8 || find_code_page_table(code_page) != nullptr;
}

// Checks pointers and sizes first, then the code page, then the flags; the first failure decides
// the last error. A dst_size of 0 asks for the needed size and allows a null dst.
int multibyte_to_wide(UINT code_page, DWORD flags, const char* src, int src_size, char16_t* dst, int dst_size)
{
    if (!src || src_size == 0 || dst_size < 0 || (dst_size > 0 && !dst) ||
        (dst_size > 0 && static_cast<const void*>(src) == static_cast<const void*>(dst)))
        return fail(ERROR_INVALID_PARAMETER);

    const CodePageTable* table = nullptr;
    if (code_page == CP_UTF8) {
        // UTF-8 accepts no flag but the strict one, while table code pages take the four listed
        // below.
        if (flags & ~MB_ERR_INVALID_CHARS)
            return fail(ERROR_INVALID_FLAGS);
    } else {
        table = find_code_page_table(code_page);
        if (!table)
            return fail(ERROR_INVALID_PARAMETER);
        constexpr DWORD kKnown = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
        // Precomposed and composite contradict each other, so giving both is an error. Apart from
        // this check neither changes the output.
        if ((flags & ~kKnown) || ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE)))
            return fail(ERROR_INVALID_FLAGS);
    }

    // A negative size means up to and with the terminator.
    size_t n = src_size < 0 ? std::strlen(src) + 1 : size_t(src_size);
    // Read as unsigned, because bytes from 0x80 up could be negative as char and would break the
    // range tests and table lookups.
    auto bytes = reinterpret_cast<const uint8_t*>(src);
    Output<char16_t> out(dst, dst_size);
    Status status = table ? decode_table(*table, flags, bytes, n, out)
                          : decode_utf8(bytes, n, flags & MB_ERR_INVALID_CHARS, out);
    return finish(status, out.count());
}

// Mirrors multibyte_to_wide, with the same order of checks and the same measuring call when
// dst_size is 0.
int wide_to_multibyte(UINT code_page, DWORD flags, const char16_t* src, int src_size, char* dst, int dst_size,
                      const char* default_char, BOOL* used_default_char)
{
    if (!src || src_size == 0 || dst_size < 0 || (dst_size > 0 && !dst) ||
        (dst_size > 0 && static_cast<const void*>(src) == static_cast<const void*>(dst)))
        return fail(ERROR_INVALID_PARAMETER);

    const CodePageTable* table = nullptr;
    if (code_page == CP_UTF8) {
        if (flags & ~WC_ERR_INVALID_CHARS)
            return fail(ERROR_INVALID_FLAGS);
        // UTF-8 can encode every character, so asking for a default character or for the used flag
        // is refused.
        if (default_char || used_default_char)
            return fail(ERROR_INVALID_PARAMETER);
    } else {
        table = find_code_page_table(code_page);
        if (!table)
            return fail(ERROR_INVALID_PARAMETER);
        // Only WC_COMPOSITECHECK and WC_DISCARDNS affect the encoding; the other flags are
        // accepted without effect.
        constexpr DWORD kKnown = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
        if (flags & ~kKnown)
            return fail(ERROR_INVALID_FLAGS);
    }

    size_t n = 0;
    // A negative size includes the terminator: "ab" gives 3, and the returned count covers the
    // final zero too.
    if (src_size < 0) {
        while (src[n])
            ++n;
        ++n;
    } else {
        n = size_t(src_size);
    }

    Output<char> out(dst, dst_size);
    Status status;
    if (table) {
        DefaultChar fallback{{'?', 0}, 1};
        if (default_char) {
            fallback.bytes[0] = default_char[0];
            // A second byte is used only if the first is a lead byte and the second is not zero;
            // otherwise the default is the first byte alone.
            if (table->is_double_byte() && table->is_lead_byte(uint8_t(default_char[0])) && default_char[1]) {
                fallback.bytes[1] = default_char[1];
                fallback.length = 2;
            }
        }
        // Cleared here because encode_table only ever sets it. A call that fails an earlier check
        // leaves the caller's variable unchanged.
        if (used_default_char)
            *used_default_char = FALSE;
        status = encode_table(*table, flags, src, n, fallback, used_default_char, out);
    } else {
        status = encode_utf8(src, n, flags & WC_ERR_INVALID_CHARS, out);
    }
    return finish(status, out.count());
}

std::u16string to_utf16(UINT code_page, std::string_view text)
{
    std::u16string result;
    // Returns early because the converter rejects a size of 0 as an invalid parameter.
    if (text.empty())
        return result;
    UINT resolved = resolve_code_page(code_page);
    // An unknown code page is read as 1252, so callers get text instead of an error.
    if (!is_supported_code_page(resolved))
        resolved = 1252;
    // The first pass measures and the second fills, so both must use the same flags. The text goes
    // by length, so zeros inside it are converted and no terminator is added.
    int size = multibyte_to_wide(resolved, 0, text.data(), int(text.size()), nullptr, 0);
    result.resize(size_t(size));
    if (size > 0)
        multibyte_to_wide(resolved, 0, text.data(), int(text.size()), result.data(), size);
    return result;
}

// The same two passes in the other direction. With flags 0, characters the code page lacks are
// replaced and unpaired surrogates do not stop the conversion.
std::string from_utf16(UINT code_page, std::u16string_view text)
{
    std::string result;
    if (text.empty())
        return result;
    UINT resolved = resolve_code_page(code_page);
    if (!is_supported_code_page(resolved))
        resolved = 1252;
    int size = wide_to_multibyte(resolved, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    result.resize(size_t(size));
    if (size > 0)
        wide_to_multibyte(resolved, 0, text.data(), int(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

}  // namespace vnx2::nls
