// DrawTextW's line rules: '&' prefixes, paragraphs at CR/LF, greedy word
// wrapping at spaces and tabs, tab stops and the three ellipsis styles.
#include "text_layout.h"

#include <algorithm>
#include <numeric>

namespace vnx2::gdi::text_layout {

namespace {

// Turns a string into measured lines using character widths alone. Text first becomes cells with
// the prefixes resolved, then paragraphs, and each paragraph becomes either one line or several
// wrapped ones. A Builder appends cells and keeps a line's text, its advances and its total width
// in step, which the later cutting and joining helpers rely on. Ellipses come last, line by line,
// so they see final line widths, and the overall width is taken after them.
struct Cell {
    char16_t ch;
    bool underline;
};

bool is_space(char16_t c) { return c == u' ' || c == u'\t'; }

// Prefix characters resolved: "&x" underlines x, "&&" is '&'.
std::vector<Cell> resolve_prefixes(std::u16string_view text, UINT format) {
    // Only the first marked character in the whole text is underlined: "&File &Edit" gives "File
    // Edit" with just the F marked. DT_HIDEPREFIX still removes the '&' but marks nothing.
    std::vector<Cell> cells;
    cells.reserve(text.size());
    const bool prefixes = !(format & DT_NOPREFIX);
    const bool show = !(format & DT_HIDEPREFIX);
    bool marked = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (prefixes && c == u'&') {
            if (i + 1 >= text.size()) break;   // a lone trailing prefix shows nothing
            const char16_t next = text[++i];
            const bool mark = next != u'&' && show && !marked;
            if (mark) marked = true;
            cells.push_back({next, mark});
            continue;
        }
        cells.push_back({c, false});
    }
    return cells;
}

// Paragraphs end at CR, LF or CR LF.
std::vector<std::vector<Cell>> paragraphs(const std::vector<Cell>& cells, bool single_line) {
    std::vector<std::vector<Cell>> out;
    std::vector<Cell> cur;
    for (size_t i = 0; i < cells.size(); ++i) {
        const char16_t c = cells[i].ch;
        if (c == u'\r' || c == u'\n') {
            // On a single line the break characters vanish without leaving a space, so "a\r\nb"
            // becomes "ab".
            if (single_line) continue;
            if (c == u'\r' && i + 1 < cells.size() && cells[i + 1].ch == u'\n') ++i;
            out.push_back(std::move(cur));
            cur.clear();
            continue;
        }
        cur.push_back(cells[i]);
    }
    // Text that ends in a break gets no extra empty line, and empty text gives no paragraph at
    // all; a break in the middle still yields an empty paragraph.
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// Keeps a reference to the widths, so they must outlive the builder. The tab size is held at 1 or
// more because advance divides by it.
class Builder {
public:
    Builder(UINT format, const FontWidths& font) : font_(font) {
        expand_tabs_ = format & DT_EXPANDTABS;
        const int chars = (format & DT_TABSTOP) ? int((format >> 8) & 0xFF) : 8;
        tab_ = std::max(font.average_width * (chars > 0 ? chars : 8), 1);
    }

    // The advance of a cell at pen position x of its line.
    int advance(const Cell& c, int x) const {
        // A tab reaches the next stop strictly after x. With stops every 48 units, x = 50 gives (1
        // + 1) * 48 - 50 = 46, and x = 48 gives a full 48.
        if (c.ch == u'\t' && expand_tabs_) return (x / tab_ + 1) * tab_ - x;
        return font_.width(c.ch);
    }

    // The advance is taken before the width grows, because a tab's size depends on where the line
    // ends so far. Text and dx must get one entry each.
    void add(Line& line, const Cell& c) const {
        const int w = advance(c, line.width);
        if (c.underline) line.underline = static_cast<int>(line.text.size());
        line.text.push_back(c.ch == u'\t' && expand_tabs_ ? u' ' : c.ch);
        line.dx.push_back(w);
        line.width += w;
    }

private:
    const FontWidths& font_;
    bool expand_tabs_ = false;
    int tab_ = 8;
};

// Drops the underline too when its character was among those removed, so the index never points
// past the text.
void trim_trailing_spaces(Line& line) {
    while (!line.text.empty() && is_space(line.text.back())) {
        line.width -= line.dx.back();
        line.text.pop_back();
        line.dx.pop_back();
    }
    if (line.underline >= static_cast<int>(line.text.size())) line.underline = -1;
}

// Greedy wrapping: a word goes to the next line when it would pass the
// right edge; the spaces at a break are dropped.
void wrap(const std::vector<Cell>& para, int max_width, bool keep_long_words, const Builder& b,
          std::vector<Line>& out) {
    Line line;
    size_t i = 0;
    while (i < para.size()) {
        if (is_space(para[i].ch)) {
            b.add(line, para[i++]);
            continue;
        }
        // A word has no tabs in it, so its summed width stays valid even if it moves to a new
        // line.
        size_t j = i;
        while (j < para.size() && !is_space(para[j].ch)) ++j;
        int word = 0;
        for (size_t k = i; k < j; ++k) word += b.advance(para[k], line.width + word);
        const bool has_text = std::any_of(line.text.begin(), line.text.end(), [](char16_t c) { return !is_space(c); });
        // With 10 units a character and a limit of 60, "ab cd " fills 60 and "ef" would make 80,
        // so "ab cd" goes out 50 wide and "ef" starts the next line.
        if (line.width + word > max_width && has_text) {
            trim_trailing_spaces(line);
            out.push_back(std::move(line));
            line = Line();
        } else if (line.width + word > max_width && !line.text.empty()) {
            line = Line();   // spaces alone before a word that does not fit
        }
        for (size_t k = i; k < j; ++k) {
            const int w = b.advance(para[k], line.width);
            // The line must hold something before it can be broken, so each line takes at least
            // one character and the loop advances even at a width of 0. At 10 units each and a
            // limit of 25, "abcdef" becomes "ab", "cd", "ef".
            if (!keep_long_words && !line.text.empty() && line.width + w > max_width &&
                std::none_of(line.text.begin(), line.text.end(), is_space)) {
                // A word longer than the line breaks where it must.
                out.push_back(std::move(line));
                // The new Line also clears width and underline, which a move leaves at their old
                // values.
                line = Line();
            }
            b.add(line, para[k]);
        }
        i = j;
    }
    // Runs for an empty paragraph as well, which is how a blank line keeps its height.
    out.push_back(std::move(line));
}

int sum(const std::vector<int>& dx, size_t n) { return std::accumulate(dx.begin(), dx.begin() + long(n), 0); }

// The range must lie inside the line, since the iterators into dx are not checked. The underline
// is rebased to the slice, or lost if it falls outside.
Line slice(const Line& from, size_t first, size_t count) {
    Line out;
    out.text = from.text.substr(first, count);
    out.dx.assign(from.dx.begin() + long(first), from.dx.begin() + long(first + count));
    out.width = sum(out.dx, out.dx.size());
    if (from.underline >= int(first) && from.underline < int(first + count)) out.underline = from.underline - int(first);
    return out;
}

// An underline already in `to` wins; otherwise the one from `from` is shifted by the length in
// front of it.
void append(Line& to, const Line& from) {
    if (from.underline >= 0 && to.underline < 0) to.underline = int(to.text.size()) + from.underline;
    to.text += from.text;
    to.dx.insert(to.dx.end(), from.dx.begin(), from.dx.end());
    to.width += from.width;
}

Line dots(const FontWidths& font) {
    Line d;
    for (int i = 0; i < 3; ++i) {
        d.text.push_back(u'.');
        d.dx.push_back(font.width(u'.'));
        d.width += d.dx.back();
    }
    return d;
}

// The longest head of `line` that fits in `room`.
size_t fitting(const Line& line, int room) {
    size_t k = 0;
    int w = 0;
    while (k < line.dx.size() && w + line.dx[k] <= room) w += line.dx[k++];
    return k;
}

// At 10 units a character, "hello world" in 100 leaves 70 beside the dots, so 7 characters fit. At
// word ends that backs up over "w" and the space to "hello...". If not even one word fits, the cut
// stays at the character.
Line end_ellipsis(const Line& line, int max_width, const Line& ell, bool at_words) {
    size_t k = fitting(line, max_width - ell.width);
    if (at_words) {
        // Back to the end of the last whole word that fits, if any.
        size_t w = k;
        if (w < line.text.size() && !is_space(line.text[w])) {
            while (w > 0 && !is_space(line.text[w - 1])) --w;
        }
        while (w > 0 && is_space(line.text[w - 1])) --w;
        if (w > 0) k = w;
    }
    Line out = slice(line, 0, k);
    append(out, ell);
    return out;
}

// Keeps the last separator and what follows. At 10 units a character, "C:\dir\file.txt" in 130 has
// a tail of 90 and dots of 30, so one leading character fits: "C...\file.txt". When the tail alone
// is too wide, the head goes and the tail is cut at its end.
Line path_ellipsis(const Line& line, int max_width, const Line& ell) {
    const size_t sep = line.text.find_last_of(u"\\/");
    if (sep == std::u16string::npos) return end_ellipsis(line, max_width, ell, false);
    Line tail = slice(line, sep, line.text.size() - sep);
    const int room = max_width - ell.width - tail.width;
    size_t k = room > 0 ? std::min(fitting(line, room), sep) : 0;
    Line out = slice(line, 0, k);
    append(out, ell);
    if (room < 0) tail = slice(tail, 0, fitting(tail, max_width - ell.width));
    append(out, tail);
    return out;
}

}  // namespace

Layout layout(std::u16string_view text, UINT format, int max_width, const FontWidths& font, bool keep_long_words) {
    Layout result;
    const bool single = format & DT_SINGLELINE;
    const bool wordbreak = (format & DT_WORDBREAK) && !single;
    const Builder b(format, font);
    for (const std::vector<Cell>& para : paragraphs(resolve_prefixes(text, format), single)) {
        if (wordbreak) {
            wrap(para, max_width, keep_long_words, b, result.lines);
        } else {
            Line line;
            for (const Cell& c : para) b.add(line, c);
            result.lines.push_back(std::move(line));
        }
    }
    // The path style takes precedence when several are set, and lines that already fit are left as
    // they are.
    const UINT ellipsis = format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS);
    if (ellipsis) {
        const Line ell = dots(font);
        for (Line& line : result.lines) {
            if (line.width <= max_width) continue;
            if (ellipsis & DT_PATH_ELLIPSIS) line = path_ellipsis(line, max_width, ell);
            else line = end_ellipsis(line, max_width, ell, (ellipsis & DT_WORD_ELLIPSIS) != 0);
            result.shortened = true;
        }
    }
    for (const Line& line : result.lines) result.width = std::max(result.width, line.width);
    return result;
}

}  // namespace vnx2::gdi::text_layout
