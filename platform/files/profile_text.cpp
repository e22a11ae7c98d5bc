/*
 * Holds a profile as a flat list of lines, each with its original text beside the kind, name and
 * value parsed from it. Lookups and edits find their section through find_section, which gives
 * line indexes that hold only until the list changes. Edits replace, insert or erase whole lines,
 * and text() joins the stored texts again, so untouched lines come out with their own spelling and
 * blanks. When a section name occurs twice, lookups and edits use the first one.
 */
#include "files/profile_text.h"

#include "files/names.h"

namespace vnx2::files {
namespace {

bool blank(char16_t c) { return c == u' ' || c == u'\t'; }

// Removes one pair, and only when both ends carry the same mark: "'a'" loses its single quotes,
// while a value that opens with one kind and closes with the other stays whole. The length test
// keeps a lone quote from counting as both ends.
std::u16string unquoted(const std::u16string& value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

// A carriage return is dropped at the end only, beside blanks and tabs. Text of nothing but blanks
// gives an empty string.
std::u16string trim_blanks(std::u16string_view text)
{
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && (blank(text.back()) || text.back() == u'\r'))
        text.remove_suffix(1);
    return std::u16string(text);
}

// Classifies one line. The text is stored as given and only the trimmed copy is examined, so
// indentation survives a rewrite.
ProfileText::Line ProfileText::parse(std::u16string text)
{
    Line line;
    line.text = std::move(text);
    std::u16string trimmed = trim_blanks(line.text);
    // Blank lines and comments keep the kind Other, which lookups pass over.
    if (trimmed.empty() || trimmed[0] == u';')
        return line;
    if (trimmed[0] == u'[') {
        size_t close = trimmed.find(u']');
        line.kind = Line::Section;
        // For "[ab]" the bracket is found at 3, so 3 - 1 = 2 characters are taken from position 1.
        // Without a closing bracket the rest of the line is the name; text after the bracket is
        // ignored.
        line.name = trim_blanks(std::u16string_view(trimmed).substr(1, close == std::u16string::npos ? std::u16string::npos
                                                                                                       : close - 1));
        return line;
    }
    line.kind = Line::Entry;
    // The first "=" divides the line, so "a = b=c" has the name "a" and the value "b=c". A line
    // without one is an entry with an empty value.
    size_t equals = trimmed.find(u'=');
    if (equals == std::u16string::npos) {
        line.name = trimmed;
    } else {
        line.name = trim_blanks(std::u16string_view(trimmed).substr(0, equals));
        line.value = trim_blanks(std::u16string_view(trimmed).substr(equals + 1));
    }
    return line;
}

ProfileText::ProfileText(std::u16string_view text)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(u'\n', at);
        if (end == std::u16string_view::npos)
            end = text.size();
        std::u16string line(text.substr(at, end - at));
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        lines_.push_back(parse(std::move(line)));
        // Steps past the line feed. A text that ends in one therefore gives no extra empty line:
        // "a", a line feed, "b" and a line feed make two lines.
        at = end + 1;
    }
}

std::u16string ProfileText::text() const
{
    std::u16string out;
    for (const auto& line : lines_) {
        out += line.text;
        out += u"\r\n";
    }
    return out;
}

std::vector<std::u16string> ProfileText::section_names() const
{
    std::vector<std::u16string> names;
    for (const auto& line : lines_) {
        if (line.kind != Line::Section)
            continue;
        bool seen = false;
        for (const auto& name : names)
            seen = seen || names_equal(name, line.name);
        // A repeated section is listed once, with the spelling of its first header.
        if (!seen)
            names.push_back(line.name);
    }
    return names;
}

bool ProfileText::find_section(std::u16string_view section, size_t& header, size_t& end) const
{
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Line::Section || !names_equal(lines_[i].name, section))
            continue;
        header = i;
        end = i + 1;
        // The scan runs to the next header, but end moves only past entries. With the header at 0,
        // an entry at 1 and a blank line at 2, end is 2, so set adds a new key above the blank
        // line. A section without entries has end = header + 1.
        for (size_t j = i + 1; j < lines_.size() && lines_[j].kind != Line::Section; ++j)
            if (lines_[j].kind == Line::Entry)
                end = j + 1;
        return true;
    }
    return false;
}

std::optional<std::vector<std::u16string>> ProfileText::key_names(std::u16string_view section) const
{
    size_t header = 0, end = 0;
    if (!find_section(section, header, end))
        return std::nullopt;
    std::vector<std::u16string> keys;
    for (size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::Entry)
            keys.push_back(lines_[i].name);
    return keys;
}

std::optional<std::u16string> ProfileText::value(std::u16string_view section, std::u16string_view key) const
{
    size_t header = 0, end = 0;
    if (!find_section(section, header, end))
        return std::nullopt;
    // The first of several equal keys wins. Quotes come off only here; the stored line and
    // section_lines keep them.
    for (size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::Entry && names_equal(lines_[i].name, key))
            return unquoted(lines_[i].value);
    return std::nullopt;
}

std::optional<std::vector<std::u16string>> ProfileText::section_lines(std::u16string_view section) const
{
    size_t header = 0, end = 0;
    if (!find_section(section, header, end))
        return std::nullopt;
    std::vector<std::u16string> out;
    // Comments inside the section are left out, and each entry loses just its outer blanks, so
    // blanks around "=" stay.
    for (size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::Entry)
            out.push_back(trim_blanks(lines_[i].text));
    return out;
}

void ProfileText::set(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    std::u16string text = std::u16string(key) + u"=" + std::u16string(value);
    size_t header = 0, end = 0;
    if (!find_section(section, header, end)) {
        lines_.push_back(parse(u"[" + std::u16string(section) + u"]"));
        lines_.push_back(parse(std::move(text)));
        return;
    }
    for (size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind == Line::Entry && names_equal(lines_[i].name, key)) {
            // The key keeps the spelling the file has.
            lines_[i] = parse(lines_[i].name + u"=" + std::u16string(value));
            return;
        }
    }
    lines_.insert(lines_.begin() + static_cast<long>(end), parse(std::move(text)));
}

void ProfileText::remove_key(std::u16string_view section, std::u16string_view key)
{
    size_t header = 0, end = 0;
    if (!find_section(section, header, end))
        return;
    for (size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind == Line::Entry && names_equal(lines_[i].name, key)) {
            // Erasing moves the later lines down and makes end out of date, so the method returns
            // at once.
            lines_.erase(lines_.begin() + static_cast<long>(i));
            return;
        }
    }
}

void ProfileText::remove_section(std::u16string_view section)
{
    size_t header = 0, end = 0;
    if (!find_section(section, header, end))
        return;
    // The section goes with everything up to the next one.
    size_t next = header + 1;
    while (next < lines_.size() && lines_[next].kind != Line::Section)
        ++next;
    lines_.erase(lines_.begin() + static_cast<long>(header), lines_.begin() + static_cast<long>(next));
}

void ProfileText::replace_section(std::u16string_view section, const std::vector<std::u16string>& lines)
{
    size_t header = 0, end = 0;
    std::vector<Line> body;
    // The new lines are parsed first, so comments among them are kept as such and both paths below
    // can use the result.
    for (const auto& text : lines)
        body.push_back(parse(text));
    if (!find_section(section, header, end)) {
        lines_.push_back(parse(u"[" + std::u16string(section) + u"]"));
        lines_.insert(lines_.end(), body.begin(), body.end());
        return;
    }
    // Clears up to the next header, not just to end, so old comments and blank lines go with the
    // entries.
    size_t next = header + 1;
    while (next < lines_.size() && lines_[next].kind != Line::Section)
        ++next;
    lines_.erase(lines_.begin() + static_cast<long>(header) + 1, lines_.begin() + static_cast<long>(next));
    // The header's index is still right because the erased lines all came after it, so the new
    // body goes directly below the header.
    lines_.insert(lines_.begin() + static_cast<long>(header) + 1, body.begin(), body.end());
}

}  // namespace vnx2::files
