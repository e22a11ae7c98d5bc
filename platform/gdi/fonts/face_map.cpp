// Windows face names to installed families, and the font files behind
// them (fontconfig, behind one lock and a cache).
#include <fontconfig/fontconfig.h>
#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include "face_files.h"

#include "common/utf.h"
#include "font.h"

namespace vnx2::gdi::fonts {
namespace {

// mapped_family() returns these without asking whether they are installed; where one is missing,
// match() has fontconfig supply the nearest face instead.
constexpr const char* kSans = "Liberation Sans";
constexpr const char* kSerif = "Liberation Serif";
constexpr const char* kMono = "Liberation Mono";

enum class Kind { Sans, Serif, Mono, Symbol, Dingbats };

// known_face() lowers only the name it is given, so a capital in the table would never match.
struct WindowsFace {
    std::string_view name;   // lower case
    Kind kind;
};

// The faces documents name most, with the metric-compatible family that
// stands in for them.
constexpr WindowsFace kWindowsFaces[] = {
    {"arial", Kind::Sans},
    {"helvetica", Kind::Sans},
    {"ms sans serif", Kind::Sans},
    {"microsoft sans serif", Kind::Sans},
    {"ms shell dlg", Kind::Sans},
    {"ms shell dlg 2", Kind::Sans},
    {"tahoma", Kind::Sans},
    {"verdana", Kind::Sans},
    {"system", Kind::Sans},
    {"small fonts", Kind::Sans},
    {"segoe ui", Kind::Sans},
    {"trebuchet ms", Kind::Sans},
    {"lucida sans unicode", Kind::Sans},
    {"times new roman", Kind::Serif},
    {"times", Kind::Serif},
    {"ms serif", Kind::Serif},
    {"georgia", Kind::Serif},
    {"book antiqua", Kind::Serif},
    {"palatino linotype", Kind::Serif},
    {"courier new", Kind::Mono},
    {"courier", Kind::Mono},
    {"lucida console", Kind::Mono},
    {"consolas", Kind::Mono},
    {"fixedsys", Kind::Mono},
    {"terminal", Kind::Mono},
    {"symbol", Kind::Symbol},
    {"wingdings", Kind::Dingbats},
    {"wingdings 2", Kind::Dingbats},
    {"wingdings 3", Kind::Dingbats},
    {"webdings", Kind::Dingbats},
};

// Symbol faces in order of preference; plain sans when none is installed.
constexpr const char* kSymbolFaces[] = {"Standard Symbols PS", "OpenSymbol"};
constexpr const char* kDingbatFaces[] = {"D050000L", "OpenSymbol", "DejaVu Sans"};

// Changes only A to Z and leaves the bytes of non-ASCII UTF-8 characters alone, so names differing
// in the case of an accented letter get separate cache keys.
std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Fontconfig is thread-safe in the versions we use, but its answers are
// cached here and one lock keeps the cache and the library calls simple.
class FaceLocator {
public:
    static FaceLocator& instance() {
        // Never deleted, so text drawn from destructors of static objects still finds the mutex
        // and caches intact.
        static FaceLocator* locator = new FaceLocator();   // lives to the end of the process
        return *locator;
    }

    // Answers from the cache or asks fontconfig under the lock. A miss is stored too, as an empty
    // optional, so a missing family costs one listing, and one installed later is not noticed
    // while the process runs.
    std::optional<std::string> installed(const std::string& family) {
        std::lock_guard lock(mutex_);
        std::string key = ascii_lower(family);
        auto it = installed_.find(key);
        if (it != installed_.end()) return it->second;
        std::optional<std::string> found = list_family(family);
        installed_.emplace(key, found);
        return found;
    }

    // Keyed by lowered family, weight and slant, so "Arial" and "ARIAL" share one entry while bold
    // and regular have their own. A failed match, with its empty path, is cached as well.
    FaceFile find(const std::string& family, bool bold, bool italic) {
        std::lock_guard lock(mutex_);
        auto key = std::make_tuple(ascii_lower(family), bold, italic);
        auto it = files_.find(key);
        if (it != files_.end()) return it->second;
        FaceFile file = match(family, bold, italic);
        files_.emplace(key, file);
        return file;
    }

private:
    FaceLocator() { FcInit(); }

    // Lists instead of matching, because FcFontMatch would offer a substitute for a missing family
    // and so could not tell whether it is installed.
    std::optional<std::string> list_family(const std::string& family) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* set = FcFontList(nullptr, pattern, objects);
        std::optional<std::string> result;
        std::string wanted = ascii_lower(family);
        for (int i = 0; set && i < set->nfont && !result; ++i) {
            FcChar8* name = nullptr;
            // A face may list several family names; the one asked for counts.
            for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
                if (ascii_lower(reinterpret_cast<const char*>(name)) == wanted) {
                    // Copied into a string now, since `name` points into `set`, which is destroyed
                    // below. The installed spelling is kept, not the caller's.
                    result = reinterpret_cast<const char*>(name);
                    break;
                }
        }
        if (set) FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        return result;
    }

    // Takes the closest face, which may belong to another family or lack the weight or slant asked
    // for; the result therefore reports what was found, not what was requested.
    FaceFile match(const std::string& family, bool bold, bool italic) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Both substitutions have to precede FcFontMatch: the configured rules add aliases and
        // fallbacks, then the defaults fill what is still unset.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(nullptr, pattern, &result);
        FaceFile file;
        if (found) {
            FcChar8* path = nullptr;
            FcChar8* name = nullptr;
            // These values stand when the pattern lacks a property: face 0, regular and upright.
            int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            if (FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch)
                file.path = reinterpret_cast<const char*>(path);
            if (FcPatternGetString(found, FC_FAMILY, 0, &name) == FcResultMatch)
                file.family = reinterpret_cast<const char*>(name);
            FcPatternGetInteger(found, FC_INDEX, 0, &index);
            FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(found, FC_SLANT, 0, &slant);
            file.index = index;
            // Bold starts at demibold (180): a medium face (100) found for a bold request reports
            // false. Any slant but roman counts as italic, oblique included.
            file.bold = weight >= FC_WEIGHT_DEMIBOLD;
            file.italic = slant != FC_SLANT_ROMAN;
            FcPatternDestroy(found);
        }
        FcPatternDestroy(pattern);
        return file;
    }

    // Guards both maps and the fontconfig calls. It is not recursive, so list_family() and
    // match(), which run under it, must not call installed() or find().
    std::mutex mutex_;
    std::map<std::string, std::optional<std::string>> installed_;
    std::map<std::tuple<std::string, bool, bool>, FaceFile> files_;
};

std::string first_installed(const auto& candidates) {
    for (const char* name : candidates)
        if (auto found = installed_family(name)) return *found;
    return kSans;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) { return vnx2::to_utf8(text); }

std::u16string utf8_to_utf16(std::string_view text) { return vnx2::from_utf8(text); }

std::optional<std::string> installed_family(const std::string& family) {
    // An empty name is no family; mapped_family() then goes on to the pitch and family bits.
    if (family.empty()) return std::nullopt;
    return FaceLocator::instance().installed(family);
}

FaceFile find_face_file(const std::string& family, bool bold, bool italic) {
    return FaceLocator::instance().find(family, bold, italic);
}

namespace {

std::string face_utf8(const std::u16string& windows_face) {
    std::u16string_view face(windows_face);
    // Cuts at the first NUL; find() gives npos when there is none, and min() turns that into the
    // full length.
    face = face.substr(0, std::min(face.find(u'\0'), face.size()));
    std::string name = utf16_to_utf8(face);
    // Trailing blanks are common in names typed into old documents.
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

const WindowsFace* known_face(const std::string& name) {
    std::string lower = ascii_lower(name);
    for (const WindowsFace& known : kWindowsFaces)
        if (known.name == lower) return &known;
    return nullptr;
}

}  // namespace

// Judges by the requested name alone: "wingdings" stays a symbol face even where mapped_family()
// had to fall back to plain sans.
bool is_symbol_face(const std::u16string& windows_face) {
    const WindowsFace* known = known_face(face_utf8(windows_face));
    return known && (known->kind == Kind::Symbol || known->kind == Kind::Dingbats);
}

std::string mapped_family(const std::u16string& windows_face, BYTE pitch_and_family) {
    std::string name = face_utf8(windows_face);
    // The table comes before the installed families, so "Arial" becomes Liberation Sans even on a
    // system that has Arial.
    if (const WindowsFace* known = known_face(name)) {
        switch (known->kind) {
        case Kind::Sans: return kSans;
        case Kind::Serif: return kSerif;
        case Kind::Mono: return kMono;
        case Kind::Symbol: return first_installed(kSymbolFaces);
        case Kind::Dingbats: return first_installed(kDingbatFaces);
        }
    }
    if (auto installed = installed_family(name)) return *installed;
    // The high four bits hold the family, the low two the pitch. 0x31 (modern, fixed) gives mono
    // and 0x22 (swiss, variable) sans; 0x11 (roman, fixed) gives serif, as the roman test comes
    // first.
    BYTE family = pitch_and_family & 0xF0;
    if (family == FF_ROMAN) return kSerif;
    if (family == FF_MODERN || (pitch_and_family & 0x03) == FIXED_PITCH) return kMono;
    return kSans;
}

}  // namespace vnx2::gdi::fonts

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig's configuration parser loses a few bytes once per process;
// leak checks of the programs that draw text should not report them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
