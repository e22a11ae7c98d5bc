// The text of an initialisation file as Windows reads and edits it: lines
// of "[section]" and "key=value", names ignoring case, blanks around names
// and values dropped, a pair of quotes around a value removed. Edits keep
// every other line (comments, blank lines, order) as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vnx2::files {

class ProfileText {
public:
    ProfileText() = default;
    explicit ProfileText(std::u16string_view text);

    // The file's text, lines ended by CR LF.
    std::u16string text() const;

    std::vector<std::u16string> section_names() const;
    // The keys of a section in file order; nothing when it is missing.
    std::optional<std::vector<std::u16string>> key_names(std::u16string_view section) const;
    // A key's value; nothing when the section or the key is missing.
    std::optional<std::u16string> value(std::u16string_view section, std::u16string_view key) const;
    // A section's "key=value" lines, as GetPrivateProfileSectionW gives them.
    std::optional<std::vector<std::u16string>> section_lines(std::u16string_view section) const;

    // Sets a key, adding the section at the end and the key at the end of
    // its section when missing.
    void set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    void remove_key(std::u16string_view section, std::u16string_view key);
    void remove_section(std::u16string_view section);
    // Replaces a section's lines (adding the section when missing).
    void replace_section(std::u16string_view section, const std::vector<std::u16string>& lines);

private:
    struct Line {
        std::u16string text;
        enum Kind { Other, Section, Entry } kind = Other;
        std::u16string name;   // section name or key name
        std::u16string value;  // of an entry, trimmed, quotes kept
    };
    static Line parse(std::u16string text);
    // The first line of a section's header and the end of its body
    // (after its last entry); false when missing.
    bool find_section(std::u16string_view section, size_t& header, size_t& end) const;

    std::vector<Line> lines_;
};

std::u16string trim_blanks(std::u16string_view text);

}  // namespace vnx2::files
