// Writing and reading the text of .reg files; no registry involved.
#include "registry/regfile/reg_file.h"

#include "registry/store/key_names.h"

#include <winnt.h>

#include <cstdio>
#include <optional>

namespace vnx2::registry {
namespace {

// Written as the first line by write_reg_file and compared by Reader after trimming, so both
// directions depend on this exact spelling and letter case.
constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
// Hex data breaks after the comma that takes a line past this many columns.
constexpr size_t kWrapColumn = 76;

// Widens char by char, which is right for ASCII alone; the callers pass snprintf output made of
// ASCII letters, digits and punctuation.
std::u16string ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string hex_byte(uint8_t b)
{
    static const char16_t digits[] = u"0123456789abcdef";
    // The braces build a two-character string, high nibble first: 0xAF gives "af", and 0x05 keeps
    // its leading zero as "05".
    return {digits[b >> 4], digits[b & 15]};
}

// Escapes the backslash and the quote, the same two characters that parse_quoted unescapes.
std::u16string quoted(std::u16string_view text)
{
    std::u16string out = u"\"";
    for (char16_t c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

// A REG_SZ that reads back the same from "text": one terminator at the end,
// none inside, and nothing that would break the line.
bool as_plain_text(const std::vector<uint8_t>& data, std::u16string& text)
{
    // Fewer than two bytes leave no room for a terminator, and an odd count is no whole number of
    // UTF-16 units. Such data goes out as hex instead, which keeps each byte.
    if (data.size() < 2 || data.size() % 2)
        return false;
    size_t units = data.size() / 2;
    text.clear();
    for (size_t i = 0; i < units; ++i) {
        auto c = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        bool last = i + 1 == units;
        // The comparison covers two cases at once: a zero unit before the end, and a last unit
        // that is not zero. On false, text may hold part of the string, which write_value then
        // ignores.
        if ((c == 0) != last || c == u'\r' || c == u'\n')
            return false;
        if (!last)
            text += c;
    }
    return true;
}

// Uses a readable form where Reader turns it back into the same type and bytes, and falls through
// to hex otherwise. A REG_SZ with a line break inside becomes hex(1): and a REG_DWORD of three
// bytes becomes hex(4):, so unusual data keeps both its type and its length.
void write_value(const RegFileValue& value, std::u16string& out)
{
    std::u16string line = value.name.empty() ? std::u16string(u"@") : quoted(value.name);
    line += u'=';
    if (value.remove) {
        out += line + u"-\r\n";
        return;
    }
    std::u16string text;
    if (value.type == REG_SZ && as_plain_text(value.data, text)) {
        out += line + quoted(text) + u"\r\n";
        return;
    }
    if (value.type == REG_DWORD && value.data.size() == 4) {
        // The bytes are little-endian: 0a 00 00 00 gives 10, printed as 0000000a. The top byte is
        // cast before its shift because a uint8_t promotes to int, where 0x80 or more moved up 24
        // bits would reach the sign bit.
        uint32_t v = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (static_cast<uint32_t>(value.data[3]) << 24);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "dword:%08x", v);
        out += line + ascii(buffer) + u"\r\n";
        return;
    }
    if (value.type == REG_BINARY) {
        line += u"hex:";
    } else {
        char buffer[24];
        // At most 14 characters and the terminator, with eight hex digits for the type. read_hex
        // parses the type as hex too.
        std::snprintf(buffer, sizeof buffer, "hex(%x):", value.type);
        line += ascii(buffer);
    }
    for (size_t i = 0; i < value.data.size(); ++i) {
        line += hex_byte(value.data[i]);
        if (i + 1 < value.data.size()) {
            line += u',';
            // The comma is counted, the backslash is not. A continuation line starts with two
            // spaces and gains three characters a byte, so 24 bytes make 74 columns and the 25th
            // makes 77, which ends the line. The test runs only when another byte follows, because
            // read_hex refuses a backslash with no data after it.
            if (line.size() > kWrapColumn) {
                out += line + u"\\\r\n";
                line = u"  ";
            }
        }
    }
    out += line + u"\r\n";
}

// ---- reading ----

struct Line {
    // Counted from 1 in the source text, so messages name the right line although blank lines and
    // comments are skipped.
    size_t number;
    std::u16string text;
};

std::string at_line(size_t number, const std::string& message) { return "line " + std::to_string(number) + ": " + message; }

// UTF-8 to UTF-16, refusing malformed sequences; `line` tells where.
bool decode_utf8(std::span<const uint8_t> bytes, std::u16string& out, std::string& error)
{
    // Follows the line feeds decoded so far, so an error here uses the same numbering as
    // split_lines.
    size_t line = 1;
    for (size_t i = 0; i < bytes.size();) {
        uint8_t b = bytes[i];
        uint32_t c = 0;
        size_t extra = 0;
        // C0 and C1 could only start overlong two-byte forms, and F5 and above would pass
        // 0x10FFFF. The ranges leave them out, along with continuation bytes that have no lead
        // byte.
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b < 0xE0) {
            c = b & 0x1F;
            extra = 1;
        } else if (b >= 0xE0 && b < 0xF0) {
            c = b & 0x0F;
            extra = 2;
        } else if (b >= 0xF0 && b < 0xF5) {
            c = b & 0x07;
            extra = 3;
        } else {
            error = at_line(line, "the text is neither UTF-16 nor UTF-8");
            return false;
        }
        // The character needs its lead byte and extra more. Checking this before the loop keeps
        // bytes[i + k] inside the span: with 2 bytes left and extra at 2, the input is refused.
        if (bytes.size() - i <= extra && extra) {
            error = at_line(line, "the text ends inside a UTF-8 character");
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80) {
                error = at_line(line, "the text is neither UTF-16 nor UTF-8");
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
            // 0x20AC.
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong two-byte forms are already ruled out by the lead byte, so three and four bytes
        // are left to test. The condition below also refuses values above 0x10FFFF, such as F4 90
        // 80 80, and surrogates encoded as characters.
        bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
        if (overlong || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            error = at_line(line, "the text is neither UTF-16 nor UTF-8");
            return false;
        }
        if (c >= 0x10000) {
            // Makes a surrogate pair: 0x1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D
            // and whose lower ten bits 0x200 give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        if (c == u'\n')
            ++line;
        i += extra + 1;
    }
    return true;
}

// Chooses the encoding from the first bytes. FF FE means UTF-16LE, which is what write_reg_file
// produces; everything else has to pass as UTF-8, with or without its own byte order mark.
bool decode(std::span<const uint8_t> bytes, std::u16string& text, std::string& error)
{
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // The mark takes two bytes, so an odd total means half a unit at the end. Without this
        // check the division below would drop that byte silently.
        if (bytes.size() % 2) {
            error = "the UTF-16 text ends in the middle of a character";
            return false;
        }
        text.resize((bytes.size() - 2) / 2);
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
        return true;
    }
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        bytes = bytes.subspan(3);
    return decode_utf8(bytes, text, error);
}

// Cuts at line feeds and drops one carriage return before each, so CRLF and LF files read alike.
// Empty lines are kept for the numbering, and even empty text yields one line.
std::vector<Line> split_lines(const std::u16string& text)
{
    std::vector<Line> lines;
    size_t start = 0;
    size_t number = 1;
    // The bound includes the end itself, so text that ends in a line feed yields a final empty
    // line. After the last line start is one past the end, which stops the loop.
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos)
            end = text.size();
        std::u16string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        lines.push_back({number++, std::move(line)});
        start = end + 1;
    }
    return lines;
}

bool is_space(char16_t c) { return c == u' ' || c == u'\t'; }

// The result points into the caller's text and must not outlive it.
std::u16string_view trim(std::u16string_view s)
{
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (is_space(s.back()) || s.back() == u'\r'))
        s.remove_suffix(1);
    return s;
}

// Gives -1 for anything but a hex digit, which parse_hex_number turns into a failure.
int hex_digit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// 1 to `max_digits` hex digits, the whole of `s`.
std::optional<uint32_t> parse_hex_number(std::u16string_view s, size_t max_digits)
{
    // The callers allow 8 digits at most, so the shifts below cannot push a digit out of the 32
    // bits.
    if (s.empty() || s.size() > max_digits)
        return std::nullopt;
    uint32_t v = 0;
    for (char16_t c : s) {
        int d = hex_digit(c);
        if (d < 0)
            return std::nullopt;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}

// A quoted string at the start of `s` with \\ and \" escapes; `s` is left
// after the closing quote.
bool parse_quoted(std::u16string_view& s, std::u16string& out, std::string& problem)
{
    if (s.empty() || s.front() != u'"') {
        problem = "a quoted string is expected";
        return false;
    }
    out.clear();
    // Starts after the opening quote. The view s moves only once the closing quote is found, so on
    // failure it is unchanged, while out may hold part of the string.
    for (size_t i = 1; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c == u'"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == u'\\') {
            // A lone backslash is refused rather than kept: "C:\Temp" fails here and has to be
            // written "C:\\Temp".
            if (i + 1 >= s.size() || (s[i + 1] != u'\\' && s[i + 1] != u'"')) {
                problem = "a backslash in a string must be doubled";
                return false;
            }
            c = s[++i];
        }
        out += c;
    }
    problem = "the string has no closing quote";
    return false;
}

// Splits at commas and allows blanks around each byte. The text is one joined line by now, since
// read_hex has taken out the continuation backslashes. No text at all is valid and gives zero
// bytes, which is how write_value writes a value without data.
bool parse_bytes(std::u16string_view s, std::vector<uint8_t>& out, std::string& problem)
{
    out.clear();
    s = trim(s);
    if (s.empty())
        return true;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(u',', start);
        if (end == std::u16string_view::npos)
            end = s.size();
        auto token = trim(s.substr(start, end - start));
        bool last = end == s.size();
        // 01,02, leaves an empty token at the end and is accepted, while 01,,02 has its empty
        // token in the middle and fails in parse_hex_number.
        if (token.empty() && last && start > 0)
            break;  // a trailing comma
        auto value = parse_hex_number(token, 2);
        if (!value) {
            problem = "bad hex byte";
            // Just a short token is quoted, with ? for whatever is not printable ASCII, so the
            // message stays short and on one line.
            if (token.size() <= 8) {
                std::string shown;
                for (char16_t c : token)
                    shown += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
                problem += " '" + shown + "'";
            }
            return false;
        }
        out.push_back(static_cast<uint8_t>(*value));
        start = end + 1;
    }
    return true;
}

// Runs split_root and split_key_path for their verdict alone; read_key keeps the path as text. A
// bad path is thus refused before an import touches the registry.
bool valid_key_path(std::u16string_view path, bool remove, std::string& problem)
{
    std::u16string_view rest;
    if (!split_root(path, rest)) {
        problem = "the key does not start with a root key (HKEY_LOCAL_MACHINE ...)";
        return false;
    }
    std::vector<std::u16string_view> names;
    if (split_key_path(rest, names) != 0) {
        problem = "bad key path";
        return false;
    }
    // No names means that the path is the root alone, as in [-HKEY_USERS].
    if (remove && names.empty()) {
        problem = "a root key cannot be deleted";
        return false;
    }
    return true;
}

// Walks the numbered lines once and fills a RegFile. A value belongs to the key added last, so the
// order of lines matters. The first bad line ends the read and may leave the RegFile half filled,
// which is why read_reg_file passes a temporary.
class Reader {
public:
    explicit Reader(std::vector<Line> lines) : lines_(std::move(lines)) {}

    bool read(RegFile& file, std::string& error)
    {
        size_t i = 0;
        while (i < lines_.size() && trim(lines_[i].text).empty())
            ++i;
        if (i == lines_.size() || trim(lines_[i].text) != kHeader) {
            // With nothing but blank lines i is past the end here, so the number falls back to 1.
            error = at_line(i < lines_.size() ? lines_[i].number : 1,
                            "not a registry file: the first line must be \"Windows Registry Editor Version 5.00\"");
            return false;
        }
        for (++i; i < lines_.size(); ++i) {
            auto text = trim(lines_[i].text);
            // Taken before read_value moves i over continuation lines, so an error in wrapped data
            // names the line where the value starts.
            size_t number = lines_[i].number;
            if (text.empty() || text.front() == u';')
                continue;
            std::string problem;
            bool ok = false;
            if (text.front() == u'[') {
                ok = read_key(text, file, problem);
            } else if (text.front() == u'"' || text.front() == u'@') {
                // Testing for an empty list first keeps back() valid in the branches that follow.
                if (file.keys.empty())
                    problem = "a value before the first key";
                else if (file.keys.back().remove)
                    problem = "a value under a key that is deleted";
                else
                    ok = read_value(i, file.keys.back(), problem);
            } else {
                problem = "neither a key nor a value";
            }
            if (!ok) {
                error = at_line(number, problem);
                return false;
            }
        }
        return true;
    }

private:
    bool read_key(std::u16string_view text, RegFile& file, std::string& problem)
    {
        // The last ] has to be the last character, so a ] inside the path is no obstacle here. For
        // [-HKEY_USERS\A] the path is cut to -HKEY_USERS\A, and the dash is then taken off as the
        // mark of a deletion.
        size_t close = text.rfind(u']');
        if (close == std::u16string_view::npos || close != text.size() - 1) {
            problem = "a key line must end with ]";
            return false;
        }
        auto path = text.substr(1, close - 1);
        RegFileKey key;
        if (!path.empty() && path.front() == u'-') {
            key.remove = true;
            path.remove_prefix(1);
        }
        if (!valid_key_path(path, key.remove, problem))
            return false;
        key.path = std::u16string(path);
        file.keys.push_back(std::move(key));
        return true;
    }

    // Reads the value of line `i`, and its continuation lines.
    bool read_value(size_t& i, RegFileKey& key, std::string& problem)
    {
        std::u16string_view text = trim(lines_[i].text);
        RegFileValue value;
        if (text.front() == u'@') {
            text.remove_prefix(1);
        } else if (!parse_quoted(text, value.name, problem)) {
            return false;
        }
        text = trim(text);
        if (text.empty() || text.front() != u'=') {
            problem = "= is expected after the value name";
            return false;
        }
        text = trim(text.substr(1));
        // A bare dash is a deletion; the quoted text "-" is an ordinary string and goes to the
        // next branch.
        if (text == u"-") {
            value.remove = true;
        } else if (!text.empty() && text.front() == u'"') {
            std::u16string s;
            if (!parse_quoted(text, s, problem))
                return false;
            if (!trim(text).empty()) {
                problem = "text after the closing quote";
                return false;
            }
            value.type = REG_SZ;
            // Rebuilds the bytes that as_plain_text accepts: low byte first, then the zero unit
            // that the quoted form leaves out. The text A becomes 41 00 00 00.
            for (char16_t c : s) {
                value.data.push_back(static_cast<uint8_t>(c & 0xFF));
                value.data.push_back(static_cast<uint8_t>(c >> 8));
            }
            value.data.push_back(0);
            value.data.push_back(0);
        } else if (text.substr(0, 6) == u"dword:") {
            // The digits must follow the colon directly, and fewer than eight will do: dword:a
            // gives 10, stored as 0a 00 00 00.
            auto v = parse_hex_number(text.substr(6), 8);
            if (!v) {
                problem = "dword: needs 1 to 8 hex digits";
                return false;
            }
            value.type = REG_DWORD;
            value.data = {static_cast<uint8_t>(*v), static_cast<uint8_t>(*v >> 8), static_cast<uint8_t>(*v >> 16),
                          static_cast<uint8_t>(*v >> 24)};
        } else if (text.substr(0, 3) == u"hex") {
            if (!read_hex(i, text.substr(3), value, problem))
                return false;
        } else {
            problem = "unknown kind of value data";
            return false;
        }
        key.values.push_back(std::move(value));
        return true;
    }

    // Takes what follows the word hex: an optional type in brackets, a colon, then the bytes.
    // Being a reference, i carries the move over continuation lines back to the loop in read().
    bool read_hex(size_t& i, std::u16string_view rest, RegFileValue& value, std::string& problem)
    {
        if (!rest.empty() && rest.front() == u':') {
            value.type = REG_BINARY;
            rest.remove_prefix(1);
        } else if (!rest.empty() && rest.front() == u'(') {
            size_t close = rest.find(u')');
            auto type = close == std::u16string_view::npos ? std::nullopt : parse_hex_number(rest.substr(1, close - 1), 8);
            // The type is tested first, since a missing bracket leaves close at npos, where adding
            // 1 would wrap to 0. For (2):25,00 close is 2, the colon sits at 3, and four
            // characters are removed below.
            if (!type || close + 1 >= rest.size() || rest[close + 1] != u':') {
                problem = "hex(type): needs a hex type number";
                return false;
            }
            value.type = *type;
            rest.remove_prefix(close + 2);
        } else {
            problem = "hex: or hex(type): is expected";
            return false;
        }
        std::u16string bytes(trim(rest));
        while (!bytes.empty() && bytes.back() == u'\\') {
            bytes.pop_back();
            // A backslash promises more data, so the end of the file or a blank line is an error
            // and not a shorter value.
            if (i + 1 >= lines_.size() || trim(lines_[i + 1].text).empty()) {
                problem = "the data ends with \\ but does not go on on the next line";
                return false;
            }
            bytes += trim(lines_[++i].text);
        }
        return parse_bytes(bytes, value.data, problem);
    }

    // Owns the text that the views in the methods above point into, so it must not change during a
    // read.
    std::vector<Line> lines_;
};

}  // namespace

// Builds the whole text in UTF-16 first, then splits each unit into bytes, low byte first, behind
// the FF FE mark. Keys and values keep the order they have in the vectors.
std::vector<uint8_t> write_reg_file(const RegFile& file)
{
    std::u16string text(kHeader);
    text += u"\r\n\r\n";
    for (const auto& key : file.keys) {
        text += key.remove ? u"[-" : u"[";
        text += key.path;
        text += u"]\r\n";
        for (const auto& value : key.values)
            write_value(value, text);
        text += u"\r\n";
    }
    std::vector<uint8_t> out{0xFF, 0xFE};
    out.reserve(2 + text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

bool read_reg_file(std::span<const uint8_t> bytes, RegFile& file, std::string& error)
{
    // Cleared first and filled last: parsing goes into a separate object, so no half-read content
    // reaches the caller.
    file = RegFile{};
    std::u16string text;
    if (!decode(bytes, text, error))
        return false;
    RegFile parsed;
    if (!Reader(split_lines(text)).read(parsed, error))
        return false;
    file = std::move(parsed);
    return true;
}

}  // namespace vnx2::registry
