// wsprintf and wvsprintf: the user module's small printf.
//
//   %[-][#][0][width][.precision]type
//
// with c C d i u x X p s S and the size prefixes h (narrow, short), l and w
// (wide, long = 32 bits), I before x/X (64 bits on a 64-bit system). There
// is no %o, no floating point, no %I64d and no '*': an unknown type letter
// is copied as it stands, so "%%" gives "%". At most 1024 characters are
// stored, the terminator included.
#include <windows.h>

#include "kernel/nls/conversion.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <type_traits>

using namespace vnx2::nls;

namespace {

constexpr size_t kBufferLimit = 1024;

// Appends to the caller's buffer and silently drops what exceeds the limit. It does not know the
// buffer's real size, so the caller must provide room for the output up to that limit.
template <class Char>
class BoundedWriter {
public:
    explicit BoundedWriter(Char* out) : out_(out) {}

    void put(Char c)
    {
        // Stops at 1023 characters, which keeps index 1023 free for the terminator in finish.
        if (count_ + 1 < kBufferLimit)
            out_[count_++] = c;
    }

    void put(const Char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put(s[i]);
    }

    void pad(Char c, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put(c);
    }

    // Must be called once at the end, since put writes no terminator. The count leaves the
    // terminator out and covers what was stored, so cut output reports 1023.
    int finish()
    {
        out_[count_] = 0;
        return int(count_);
    }

private:
    Char* out_;
    size_t count_ = 0;
};

// One parsed specification, built anew for each '%'. has_precision is separate from the number
// because "%.s" (precision 0, no characters) differs from "%s" (the whole string).
struct Field {
    bool left = false;
    bool prefix = false;
    bool zero = false;
    size_t width = 0;
    bool has_precision = false;
    size_t precision = 0;
    char size = 0;  // 'h', 'l' (also w) or 'I'
};

template <class Char>
size_t bounded_length(const Char* s, const Field& field)
{
    size_t n = 0;
    // The precision is tested before s[n] is read, so "%.3s" works on three characters without a
    // terminator. The length counts source characters, before conversion.
    while ((!field.has_precision || n < field.precision) && s[n])
        ++n;
    return n;
}

// The text of a string or character argument in the output's width.
template <class Out>
std::basic_string<Out> in_width(const char* s, size_t n)
{
    if constexpr (std::is_same_v<Out, char>)
        return std::string(s, n);
    else
        return to_utf16(CP_ACP, std::string_view(s, n));
}

template <class Out>
std::basic_string<Out> in_width(const char16_t* s, size_t n)
{
    if constexpr (std::is_same_v<Out, char16_t>)
        return std::u16string(s, n);
    else
        return from_utf16(CP_ACP, std::u16string_view(s, n));
}

// The width is a minimum and never cuts the text. It is measured after conversion, in output
// characters. "%05s" with "ab" gives "000ab"; with '-' the fill is spaces on the right, whatever
// the zero flag says.
template <class Char>
void emit_padded(BoundedWriter<Char>& out, const Field& field, const std::basic_string<Char>& text)
{
    size_t fill = field.width > text.size() ? field.width - text.size() : 0;
    if (!field.left)
        out.pad(field.zero ? Char('0') : Char(' '), fill);
    out.put(text.data(), text.size());
    if (field.left)
        out.pad(Char(' '), fill);
}

// Takes sign and magnitude apart, so one routine serves signed, unsigned and pointer values.
template <class Char>
void emit_number(BoundedWriter<Char>& out, const Field& field, uint64_t magnitude, bool negative, unsigned base,
                 bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::basic_string<Char> body;
    // Digits come out lowest first, hence the insertion at the front. The do loop runs at least
    // once, so 0 gives "0".
    do {
        body.insert(body.begin(), Char(digits[magnitude % base]));
        magnitude /= base;
    } while (magnitude != 0);
    // Precision is the least number of digits: "%.3d" of 5 gives "005". A precision of 0 counts as
    // 1, so zero still prints a digit.
    size_t precision = field.has_precision && field.precision > 0 ? field.precision : 1;
    if (body.size() < precision)
        body.insert(body.begin(), precision - body.size(), Char('0'));

    // Sign and "0x" are kept apart from the digits because zero fill goes between them: "%05d" of
    // -42 gives "-0042".
    std::basic_string<Char> lead;
    if (negative)
        lead += Char('-');
    // Plain zero gets no prefix: "%#x" of 0 prints "0".
    if (field.prefix && base == 16 && body != std::basic_string<Char>(1, Char('0'))) {
        lead += Char('0');
        lead += Char(upper ? 'X' : 'x');
    }
    size_t length = lead.size() + body.size();
    size_t fill = field.width > length ? field.width - length : 0;
    if (field.left) {
        out.put(lead.data(), lead.size());
        out.put(body.data(), body.size());
        out.pad(Char(' '), fill);
    } else if (field.zero && !field.has_precision) {
        // Reached when no precision was given; with one, the zero flag is ignored, and "%08.3d" of
        // 5 is "005" after five spaces.
        out.put(lead.data(), lead.size());
        out.pad(Char('0'), fill);
        out.put(body.data(), body.size());
    } else {
        out.pad(Char(' '), fill);
        out.put(lead.data(), lead.size());
        out.put(body.data(), body.size());
    }
}

// Walks the format once, copying plain text and reading each specification in a fixed order:
// flags, width, precision, size, type. Arguments are taken in that same pass, so each type must
// consume exactly what the caller passed, or the later ones go out of step.
template <class Char>
int format(Char* buffer, const Char* fmt, va_list arguments)
{
    BoundedWriter<Char> out(buffer);
    va_list args;
    // Works on a copy, so the caller's list is not advanced.
    va_copy(args, arguments);
    constexpr bool wide = std::is_same_v<Char, char16_t>;

    for (const Char* p = fmt; *p;) {
        if (*p != Char('%')) {
            out.put(*p++);
            continue;
        }
        ++p;
        Field field;
        // Flags may come in any order and repeat. A leading 0 is taken here and not as part of the
        // width: "%05d" is the zero flag with width 5, while "%10d" is width 10.
        for (;; ++p) {
            if (*p == Char('-'))
                field.left = true;
            else if (*p == Char('#'))
                field.prefix = true;
            else if (*p == Char('0'))
                field.zero = true;
            else
                break;
        }
        while (*p >= Char('0') && *p <= Char('9'))
            field.width = field.width * 10 + size_t(*p++ - Char('0'));
        if (*p == Char('.')) {
            field.has_precision = true;
            ++p;
            while (*p >= Char('0') && *p <= Char('9'))
                field.precision = field.precision * 10 + size_t(*p++ - Char('0'));
        }
        // One size prefix at most is read. In "%lld" the second l becomes the type letter, is
        // copied as unknown, and the output is "ld" with no argument taken.
        if (*p == Char('h')) {
            field.size = 'h', ++p;
        } else if (*p == Char('l') || *p == Char('w')) {
            field.size = 'l', ++p;
        } else if (*p == Char('I') && (p[1] == Char('x') || p[1] == Char('X'))) {
            field.size = 'I', ++p;
        }
        // The format ended inside a specification. Reading a type here would step over the
        // terminator and go on past the string.
        if (!*p)
            break;

        Char type = *p++;
        // Whether a c or s argument is wide: %s and %c follow the function,
        // %S and %C the other width, and h or l override both.
        bool same_width = type == Char('s') || type == Char('c');
        // In wsprintfA, "%s" is narrow, "%S" and "%ls" are wide, and "%hS" is narrow again.
        bool wide_argument = field.size == 'h' ? false : field.size == 'l' ? true : (same_width ? wide : !wide);

        switch (type) {
        case Char('c'):
        case Char('C'): {
            int value = va_arg(args, int);
            if (wide_argument) {
                char16_t c = char16_t(value);
                // A zero character emits nothing, not even its padding; stored, it would end the
                // output string early.
                if (c)
                    emit_padded(out, field, in_width<Char>(&c, 1));
            } else {
                char c = char(value);
                if (c)
                    emit_padded(out, field, in_width<Char>(&c, 1));
            }
            break;
        }
        case Char('s'):
        case Char('S'): {
            const void* value = va_arg(args, const void*);
            // The replacement text obeys width and precision like a real string: "%.3s" gives
            // "(nu".
            if (!value) {
                const char* null_text = "(null)";
                emit_padded(out, field, in_width<Char>(null_text, bounded_length(null_text, field)));
            } else if (wide_argument) {
                auto s = static_cast<const char16_t*>(value);
                emit_padded(out, field, in_width<Char>(s, bounded_length(s, field)));
            } else {
                auto s = static_cast<const char*>(value);
                emit_padded(out, field, in_width<Char>(s, bounded_length(s, field)));
            }
            break;
        }
        case Char('d'):
        case Char('i'): {
            // Read as int even with l, since long has 32 bits on Windows. Widening to 64 bits
            // first lets the smallest int be negated: -2147483648 has the magnitude 2147483648.
            int64_t value = va_arg(args, int);
            // Keeps the low 16 bits with their sign: "%hd" of 65535 prints -1.
            if (field.size == 'h')
                value = int16_t(value);
            emit_number(out, field, value < 0 ? uint64_t(-value) : uint64_t(value), value < 0, 10, false);
            break;
        }
        case Char('u'): {
            uint32_t value = va_arg(args, unsigned);
            if (field.size == 'h')
                value = uint16_t(value);
            emit_number(out, field, value, false, 10, false);
            break;
        }
        case Char('x'):
        case Char('X'): {
            uint64_t value = field.size == 'I' ? va_arg(args, uint64_t) : va_arg(args, unsigned);
            if (field.size == 'h')
                value = uint16_t(value);
            emit_number(out, field, value, false, 16, type == Char('X'));
            break;
        }
        case Char('p'): {
            auto value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            Field pointer = field;
            // Forces all digits of the pointer, 16 for a 64-bit one, in upper case and without
            // "0x". This replaces a precision given in the format.
            pointer.has_precision = true;
            pointer.precision = sizeof(void*) * 2;
            pointer.prefix = false;
            emit_number(out, pointer, value, false, 16, true);
            break;
        }
        default:
            // No argument is consumed, so the following specifications stay in step.
            out.put(type);
            break;
        }
    }
    va_end(args);
    return out.finish();
}

// Guards shared by the four exported functions; the character type follows from the buffer.
template <class Char>
int checked_format(Char* buffer, const Char* fmt, va_list arguments)
{
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Tested after the buffer because it stores an empty string there, leaving the caller a
    // terminated result.
    if (!fmt) {
        buffer[0] = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return format(buffer, fmt, arguments);
}

}  // namespace

extern "C" int WINAPI wvsprintfW(LPWSTR lpOutput, LPCWSTR lpFmt, va_list arglist)
{
    return checked_format(lpOutput, lpFmt, arglist);
}

extern "C" int WINAPI wvsprintfA(LPSTR lpOutput, LPCSTR lpFmt, va_list arglist)
{
    return checked_format(lpOutput, lpFmt, arglist);
}

extern "C" int WINAPIV wsprintfW(LPWSTR lpOutput, LPCWSTR lpFmt, ...)
{
    va_list args;
    va_start(args, lpFmt);
    int written = checked_format(lpOutput, lpFmt, args);
    va_end(args);
    return written;
}

extern "C" int WINAPIV wsprintfA(LPSTR lpOutput, LPCSTR lpFmt, ...)
{
    va_list args;
    va_start(args, lpFmt);
    int written = checked_format(lpOutput, lpFmt, args);
    va_end(args);
    return written;
}
