// The process's cache of realised fonts: every TextOut asks for the
// selected font, and realising one opens a face and measures it.
#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>
#include "font.h"
#include "freetype_font.h"

namespace vnx2::gdi::fonts {
namespace {

// Enough for the fonts of a few documents at once; fonts in use are held
// by their device contexts and outlive their place here.
constexpr size_t kCachedFonts = 64;

// A logfont's bytes with the face name cleared after its end (callers
// leave garbage there) and the resolution.
std::string cache_key(const LOGFONTW& lf, int32_t dpi) {
    LOGFONTW copy = lf;
    bool ended = false;
    for (WCHAR& c : copy.lfFaceName) {
        if (ended) c = 0;
        else if (c == 0) ended = true;
    }
    std::string key(sizeof copy + sizeof dpi, '\0');
    std::memcpy(key.data(), &copy, sizeof copy);
    std::memcpy(key.data() + sizeof copy, &dpi, sizeof dpi);
    return key;
}

class FontCache {
public:
    static FontCache& instance() {
        static FontCache cache;
        return cache;
    }

    std::shared_ptr<RealizedFont> get(const LOGFONTW& lf, int32_t dpi) {
        std::string key = cache_key(lf, dpi);
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it != index_.end()) {
            order_.splice(order_.begin(), order_, it->second);
            return it->second->second;
        }
        std::shared_ptr<RealizedFont> font = realize_with_freetype(lf, dpi);
        if (!font) return nullptr;
        order_.emplace_front(key, font);
        index_.emplace(std::move(key), order_.begin());
        if (order_.size() > kCachedFonts) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        return font;
    }

    void flush() {
        std::lock_guard lock(mutex_);
        index_.clear();
        order_.clear();
    }

private:
    using Entry = std::pair<std::string, std::shared_ptr<RealizedFont>>;
    std::mutex mutex_;
    std::list<Entry> order_;     // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace

std::shared_ptr<RealizedFont> RealizedFont::realize(const LOGFONTW& logfont) {
    return realize(logfont, 96);
}

std::shared_ptr<RealizedFont> RealizedFont::realize(const LOGFONTW& logfont, int32_t dpi) {
    return FontCache::instance().get(logfont, dpi > 0 ? dpi : 96);
}

void flush_font_cache() { FontCache::instance().flush(); }

TextLine RealizedFont::underline() const {
    const TEXTMETRICW& tm = metrics();
    int32_t thickness = std::max<int32_t>(1, tm.tmHeight / 16);
    return {std::max<int32_t>(1, tm.tmDescent / 2), thickness};
}

TextLine RealizedFont::strikeout() const {
    const TEXTMETRICW& tm = metrics();
    return {-tm.tmAscent / 3, std::max<int32_t>(1, tm.tmHeight / 16)};
}

int32_t RealizedFont::escapement() const {
    int32_t e = logfont().lfEscapement % 3600;
    return e < 0 ? e + 3600 : e;
}

}  // namespace vnx2::gdi::fonts
