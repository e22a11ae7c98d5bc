// Icons and cursors as objects of their own (a colour and a mask bitmap),
// made from module resources or bitmaps and drawn with the bit-block
// transfers of GDI; and bitmaps of module resources.
#include "loader/resources.h"

#include <windows.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vnx2::user {
namespace {

// Builds icons and cursors from resources, files or bitmaps and keeps them in one locked,
// process-wide table that maps handles to objects. A load picks the best directory entry for the
// wanted size, turns its DIB into a colour bitmap and a mask in icon_from_dib, and adds the object
// to the table. Shared images are also remembered by key, so a second request returns the same
// handle. The exported functions look handles up there, and drawing combines mask and colour with
// raster operations. Plain bitmaps take a separate path and come back as ordinary GDI bitmaps.
struct IconObject {
    bool is_icon = true;
    // The hot spot is in pixels of the stored image and must be scaled whenever the bitmaps are.
    DWORD hotspot_x = 0;
    DWORD hotspot_y = 0;
    int width = 0;
    int height = 0;
    HBITMAP mask = nullptr;   // monochrome; twice the height when there is no colour bitmap
    HBITMAP colour = nullptr;
    // A shared object stays in the table for good: remove() reports success for it but does not
    // delete it.
    bool shared = false;

    // Frees whichever bitmaps exist, so a function that gives up halfway can simply drop its
    // unique_ptr.
    ~IconObject()
    {
        if (mask)
            DeleteObject(mask);
        if (colour)
            DeleteObject(colour);
    }
};

// Handles are odd 32-bit values (GDI's end in binary 10, kernel handles in
// 00), never reused while the process lives.
class IconTable {
public:
    static IconTable& instance()
    {
        // Allocated once and never deleted, so code that runs during process exit can still use
        // the handles.
        static IconTable* table = new IconTable();
        return *table;
    }

    // Takes over the object; from here on only remove() can free it.
    HICON add(std::unique_ptr<IconObject> icon)
    {
        std::lock_guard lock(mutex_);
        // The counter is shifted past two set low bits: 1 gives 7, 2 gives 11. As the counter only
        // grows, a stale handle does not come to mean a newer icon.
        uintptr_t value = (next_++ << 2) | 3;
        icons_[value] = std::move(icon);
        return reinterpret_cast<HICON>(value);
    }
    // The object stays valid while it is not destroyed; shared ones never are.
    IconObject* find(HICON handle)
    {
        std::lock_guard lock(mutex_);
        auto it = icons_.find(reinterpret_cast<uintptr_t>(handle));
        return it == icons_.end() ? nullptr : it->second.get();
    }
    bool remove(HICON handle)
    {
        // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex
        // is released first and the bitmaps are deleted outside it.
        std::unique_ptr<IconObject> gone;
        std::lock_guard lock(mutex_);
        auto it = icons_.find(reinterpret_cast<uintptr_t>(handle));
        if (it == icons_.end())
            return false;
        if (!it->second->shared) {
            gone = std::move(it->second);
            icons_.erase(it);
        }
        return true;
    }

    // LR_SHARED images by module, type, name and size.
    using SharedKey = std::tuple<HMODULE, UINT, std::u16string, int, int>;
    HANDLE shared(const SharedKey& key)
    {
        std::lock_guard lock(mutex_);
        auto it = shared_.find(key);
        return it == shared_.end() ? nullptr : it->second;
    }
    // The first image stored under a key wins. Two threads may load the same one at once, so a
    // caller has to return the handle it gets back here, not its own.
    HANDLE remember(const SharedKey& key, HANDLE image)
    {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = shared_.emplace(key, image);
        return it->second;
    }

private:
    std::mutex mutex_;
    uintptr_t next_ = 1;
    std::map<uintptr_t, std::unique_ptr<IconObject>> icons_;
    std::map<SharedKey, HANDLE> shared_;
};

std::u16string name_key(LPCWSTR name)
{
    // An integer id becomes '#' followed by one character with that value, so it can stand in the
    // same key as a string name. String names are put in upper case because resource names ignore
    // case.
    if (IS_INTRESOURCE(name))
        return u"#" + std::u16string(1, static_cast<char16_t>(reinterpret_cast<uintptr_t>(name)));
    std::u16string key(name);
    CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

// Reads byte by byte, low byte first, so the data need not be aligned: the bytes 34 12 (hex) give
// 0x1234.
uint16_t read16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t read32(const BYTE* p) { return read16(p) | (static_cast<uint32_t>(read16(p + 2)) << 16); }

// Returns a new bitmap of the same size and depth that the caller owns, or null when there is no
// source or the copy cannot be created.
HBITMAP copy_bitmap(HBITMAP source)
{
    BITMAP info{};
    if (!source || !GetObjectW(source, sizeof(info), &info))
        return nullptr;
    HBITMAP copy = CreateBitmap(info.bmWidth, info.bmHeight, 1, info.bmBitsPixel, nullptr);
    if (!copy)
        return nullptr;
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ old_from = SelectObject(from, source), old_to = SelectObject(to, copy);
    BitBlt(to, 0, 0, info.bmWidth, info.bmHeight, from, 0, 0, SRCCOPY);
    // The old bitmaps go back before the DCs are deleted; a bitmap still selected into a DC could
    // not be used or deleted properly by the caller.
    SelectObject(from, old_from);
    SelectObject(to, old_to);
    DeleteDC(from);
    DeleteDC(to);
    return copy;
}

// A bitmap of another size, stretched.
HBITMAP stretch_bitmap(HBITMAP source, int width, int height)
{
    BITMAP info{};
    // A null source fails this query too, so callers may pass a bitmap that was never made.
    if (!GetObjectW(source, sizeof(info), &info))
        return nullptr;
    HBITMAP copy = CreateBitmap(width, height, 1, info.bmBitsPixel, nullptr);
    if (!copy)
        return nullptr;
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ old_from = SelectObject(from, source), old_to = SelectObject(to, copy);
    StretchBlt(to, 0, 0, width, height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(from, old_from);
    SelectObject(to, old_to);
    DeleteDC(from);
    DeleteDC(to);
    return copy;
}

// The bytes of one RT_ICON / RT_CURSOR image: a DIB header of double
// height, its colour table, the XOR bits and the AND mask.
std::unique_ptr<IconObject> icon_from_dib(const BYTE* bits, size_t size, bool is_icon, int want_cx, int want_cy)
{
    auto icon = std::make_unique<IconObject>();
    icon->is_icon = is_icon;
    if (!is_icon) {
        if (size < 4)
            return nullptr;
        // A cursor image starts with its hot spot as two words. They are skipped so that both
        // kinds continue with the DIB header.
        icon->hotspot_x = read16(bits);
        icon->hotspot_y = read16(bits + 2);
        bits += 4;
        size -= 4;
    }
    if (size < sizeof(BITMAPINFOHEADER) || read32(bits) < sizeof(BITMAPINFOHEADER))
        return nullptr;
    BITMAPINFOHEADER header;
    std::memcpy(&header, bits, sizeof(header));
    // The stored height counts the colour rows and the mask rows together, so a 32-pixel icon says
    // 64. A negative, top-down height ends up at or below zero and is refused next.
    const int width = header.biWidth, height = header.biHeight / 2;
    const int bpp = header.biBitCount;
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || header.biCompression != BI_RGB ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return nullptr;
    const size_t colours = header.biClrUsed ? header.biClrUsed : (bpp <= 8 ? (1u << bpp) : 0);
    const size_t table = header.biSize + colours * sizeof(RGBQUAD);
    // Rows are padded to 32 bits. For 32 x 32 at 4 bits there are 16 colours, the table ends at 40
    // + 64 = 104, and the rows take 16 and 4 bytes, so the image needs 104 + 32 * 20 = 744 bytes.
    const size_t xor_stride = (static_cast<size_t>(width) * bpp + 31) / 32 * 4;
    const size_t and_stride = (static_cast<size_t>(width) + 31) / 32 * 4;
    // Dividing the remaining bytes by the height, instead of multiplying the strides, avoids
    // overflow. The test for table > size must come first, or the subtraction would wrap.
    if (colours > 256 || table > size || (size - table) / height < xor_stride + and_stride)
        return nullptr;

    // The colour image: the header with the true height, then the XOR bits.
    std::vector<BYTE> info(table);
    std::memcpy(info.data(), bits, table);
    auto* colour_info = reinterpret_cast<BITMAPINFO*>(info.data());
    colour_info->bmiHeader.biHeight = height;
    // Zero is allowed for uncompressed images; the stored value could still include the mask rows.
    colour_info->bmiHeader.biSizeImage = 0;
    icon->colour = CreateDIBitmap(nullptr, &colour_info->bmiHeader, CBM_INIT, bits + table, colour_info, DIB_RGB_COLORS);

    // The mask: a 1-bpp DIB of the AND bits, black for 0 and white for 1.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[2];
    } mask_info{};
    mask_info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    // Entry 0 stays black from the zero initialisation. When drawn with AND, black clears the
    // target for the image and white keeps it.
    mask_info.colours[1] = RGBQUAD{255, 255, 255, 0};
    icon->mask = CreateBitmap(width, height, 1, 1, nullptr);
    // The mask rows follow directly after all colour rows. On failure the destructor of icon frees
    // the bitmap that was made.
    if (!icon->colour || !icon->mask ||
        !SetDIBits(nullptr, icon->mask, 0, height, bits + table + xor_stride * height,
                   reinterpret_cast<BITMAPINFO*>(&mask_info), DIB_RGB_COLORS))
        return nullptr;
    icon->width = width;
    icon->height = height;
    if (is_icon) {
        // Icons have no stored hot spot and use their centre. It is set before the resize below,
        // which scales it like a cursor's.
        icon->hotspot_x = width / 2;
        icon->hotspot_y = height / 2;
    }
    // A wanted size of 0 keeps that dimension. From 48 to 32 pixels a hot spot of 24 becomes 24 *
    // 32 / 48 = 16.
    if ((want_cx && want_cx != width) || (want_cy && want_cy != height)) {
        int cx = want_cx ? want_cx : width, cy = want_cy ? want_cy : height;
        HBITMAP colour = stretch_bitmap(icon->colour, cx, cy), mask = stretch_bitmap(icon->mask, cx, cy);
        // Both bitmaps must be stretched, as mask and colour have to keep the same size. If either
        // fails, the other new one is freed and the icon stays at its original size.
        if (colour && mask) {
            DeleteObject(icon->colour);
            DeleteObject(icon->mask);
            icon->colour = colour;
            icon->mask = mask;
            icon->hotspot_x = icon->hotspot_x * cx / width;
            icon->hotspot_y = icon->hotspot_y * cy / height;
            icon->width = cx;
            icon->height = cy;
        } else {
            if (colour)
                DeleteObject(colour);
            if (mask)
                DeleteObject(mask);
        }
    }
    return icon;
}

// The built-in system icons and cursors: simple shapes of the usual sizes.
HICON system_image(LPCWSTR name, bool is_icon)
{
    const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    const bool known = is_icon ? (id >= 32512 && id <= 32517)
                               : ((id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651));
    // A string name was cut down to a meaningless id above, so it has to be refused here before
    // the id is used.
    if (!IS_INTRESOURCE(name) || !known) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // A null module keeps the built-in images apart from those of real modules, and the size stays
    // 0 because each exists in one size only.
    auto key = IconTable::SharedKey{nullptr, is_icon ? IMAGE_ICON : IMAGE_CURSOR, name_key(name), 0, 0};
    if (HANDLE existing = IconTable::instance().shared(key))
        return static_cast<HICON>(existing);
    const int size = GetSystemMetrics(is_icon ? SM_CXICON : SM_CXCURSOR);
    auto icon = std::make_unique<IconObject>();
    icon->is_icon = is_icon;
    icon->width = icon->height = size;
    icon->hotspot_x = is_icon ? size / 2 : 0;
    icon->hotspot_y = is_icon ? size / 2 : 0;
    icon->shared = true;
    // A disc of the icon's colour (red error, blue information, yellow
    // warning, green question) on a transparent square.
    static const COLORREF kColours[] = {RGB(0, 0, 128), RGB(255, 0, 0), RGB(0, 128, 0), RGB(255, 255, 0),
                                        RGB(0, 0, 255), RGB(0, 128, 128)};
    // The accepted icon ids, 32512 to 32517, match the six colours, so 32513 takes entry 1, red.
    // Widening the range needs more entries. Cursors are black.
    COLORREF colour = is_icon ? kColours[id - 32512] : RGB(0, 0, 0);
    icon->colour = CreateBitmap(size, size, 1, 32, nullptr);
    icon->mask = CreateBitmap(size, size, 1, 1, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, icon->mask);
    // White in the mask means transparent; the black disc drawn next marks the opaque part.
    PatBlt(dc, 0, 0, size, size, WHITENESS);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Ellipse(dc, 2, 2, size - 2, size - 2);
    SelectObject(dc, icon->colour);
    // Outside the disc the colour bitmap must be black, because it is combined by XOR and only
    // black leaves the target unchanged there.
    PatBlt(dc, 0, 0, size, size, BLACKNESS);
    HBRUSH brush = CreateSolidBrush(colour);
    SelectObject(dc, brush);
    Ellipse(dc, 2, 2, size - 2, size - 2);
    // The brush must be out of the DC before it is deleted, and the colour bitmap before the icon
    // is drawn from another DC.
    SelectObject(dc, old_brush);
    SelectObject(dc, old);
    DeleteObject(brush);
    DeleteDC(dc);
    HICON handle = IconTable::instance().add(std::move(icon));
    return static_cast<HICON>(IconTable::instance().remember(key, handle));
}

struct DirectoryEntry {
    int width = 0;
    int height = 0;
    int bits = 0;
    WORD id = 0;
};

// The entries of an RT_GROUP_ICON / RT_GROUP_CURSOR resource.
std::vector<DirectoryEntry> read_directory(const BYTE* bytes, size_t size, bool is_icon)
{
    std::vector<DirectoryEntry> entries;
    if (!bytes || size < 6 || read16(bytes + 2) != (is_icon ? 1 : 2))
        return entries;
    // After the 6-byte header come entries of 14 bytes. The count is checked by division against
    // the real size, and a directory that is too short gives an empty list, which best_entry
    // answers with -1.
    const size_t count = read16(bytes + 4);
    if ((size - 6) / 14 < count)
        return entries;
    for (size_t i = 0; i < count; ++i) {
        const BYTE* entry = bytes + 6 + 14 * i;
        DirectoryEntry e;
        if (is_icon) {
            // The size is held in one byte, where 0 stands for 256.
            e.width = entry[0] ? entry[0] : 256;
            e.height = entry[1] ? entry[1] : 256;
            e.bits = read16(entry + 6);
        } else {
            // Cursor entries hold words, the height doubled.
            e.width = read16(entry);
            e.height = read16(entry + 2) / 2;
            e.bits = read16(entry + 6);
        }
        e.id = read16(entry + 12);
        entries.push_back(e);
    }
    return entries;
}

// The size first (an exact one, else the smallest larger one, since
// shrinking looks better than growing, else the largest smaller one), then
// the most colours up to 32 bits.
int best_entry(const std::vector<DirectoryEntry>& entries, int cx, int cy)
{
    int best = -1;
    long long best_score = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const long long area = static_cast<long long>(e.width) * e.height;
        long long size_rank;
        // Exact matches rank 0 and larger images by area. The rest start from 2^40, above any area
        // two 16-bit sizes can give, so they always come last; an image that is wider but lower
        // than asked counts among them.
        if (e.width == cx && e.height == cy)
            size_rank = 0;
        else if (e.width >= cx && e.height >= cy)
            size_rank = 1 + area;  // larger: the smaller the better
        else
            size_rank = (1LL << 40) - area;  // smaller: the larger the better
        // The factor 64 is more than the 32 that the depth can take off, so depth only decides
        // between equal sizes. For a wanted 32 x 32, exact images of 4 and 32 bits score -4 and
        // -32, and the second wins. On a tie the earlier entry stays.
        const long long score = size_rank * 64 - std::min(e.bits, 32);
        if (best < 0 || score < best_score) {
            best = static_cast<int>(i);
            best_score = score;
        }
    }
    return best;
}

HICON load_icon(HINSTANCE instance, LPCWSTR name, bool is_icon, int cx, int cy, UINT flags)
{
    if (!instance)
        return system_image(name, is_icon);
    if (!name) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const int system_cx = GetSystemMetrics(is_icon ? SM_CXICON : SM_CXCURSOR);
    const int system_cy = GetSystemMetrics(is_icon ? SM_CYICON : SM_CYCURSOR);
    // The size used to choose an image and the size it is converted to differ. With cx 0, no
    // LR_DEFAULTSIZE and a system size of 32, the entry best for 32 is picked, but a 48-pixel
    // image stays at 48.
    const int pick_cx = cx ? cx : system_cx, pick_cy = cy ? cy : system_cy;
    // Without LR_DEFAULTSIZE a size of 0 keeps the chosen image's own size.
    const int make_cx = cx ? cx : ((flags & LR_DEFAULTSIZE) ? system_cx : 0);
    const int make_cy = cy ? cy : ((flags & LR_DEFAULTSIZE) ? system_cy : 0);
    const bool shared = flags & LR_SHARED;
    // The key holds the converted size, so the same icon requested in two sizes gives two shared
    // objects.
    auto key = IconTable::SharedKey{reinterpret_cast<HMODULE>(instance), is_icon ? IMAGE_ICON : IMAGE_CURSOR,
                                    name_key(name), make_cx, make_cy};
    if (shared)
        if (HANDLE existing = IconTable::instance().shared(key))
            return static_cast<HICON>(existing);
    auto module = reinterpret_cast<HMODULE>(instance);
    auto group = loader::find_resource_data(module, is_icon ? RT_GROUP_ICON : RT_GROUP_CURSOR, name, 0);
    if (!group.data())
        return nullptr;
    auto entries = read_directory(group.data(), group.size(), is_icon);
    int chosen = best_entry(entries, pick_cx, pick_cy);
    if (chosen < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto image = loader::find_resource_data(module, is_icon ? RT_ICON : RT_CURSOR,
                                            MAKEINTRESOURCEW(entries[chosen].id), 0);
    if (!image.data())
        return nullptr;
    auto icon = icon_from_dib(image.data(), image.size(), is_icon, make_cx, make_cy);
    if (!icon) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Must be set before the object enters the table, so that no other thread can destroy it while
    // it still looks unshared.
    icon->shared = shared;
    HICON handle = IconTable::instance().add(std::move(icon));
    return shared ? static_cast<HICON>(IconTable::instance().remember(key, handle)) : handle;
}

// A GDI bitmap of a packed DIB (header, colour table, bits); `bits_offset`
// is where the bits start when a file header says so, else 0.
HBITMAP bitmap_from_dib(const BYTE* dib, size_t size, size_t bits_offset, int cx, int cy)
{
    if (size < sizeof(BITMAPINFOHEADER) || read32(dib) < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof(header));
    const int bpp = header.biBitCount;
    size_t colours = header.biClrUsed ? header.biClrUsed : (bpp <= 8 ? (1u << bpp) : 0);
    // The three colour masks stand where the colour table would be, and each takes 4 bytes like a
    // table entry.
    if (header.biCompression == BI_BITFIELDS)
        colours = 3;
    const size_t offset = bits_offset ? bits_offset : header.biSize + colours * sizeof(RGBQUAD);
    // A negative height marks a top-down DIB. It is widened before the sign is changed, since the
    // lowest int has no positive counterpart.
    const long long rows = header.biHeight < 0 ? -static_cast<long long>(header.biHeight) : header.biHeight;
    // Bytes per row, padded to 32 bits: 10 pixels at 24 bits are 240 bits, which gives 8 * 4 = 32
    // bytes.
    const size_t stride = (static_cast<size_t>(std::max(0, static_cast<int>(header.biWidth))) * bpp + 31) / 32 * 4;
    if (colours > 256 || header.biSize + colours * sizeof(RGBQUAD) > size || offset > size ||
        (header.biCompression == BI_RGB && static_cast<unsigned long long>(rows) * stride > size - offset)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP bitmap = CreateDIBitmap(nullptr, &header, CBM_INIT, dib + offset, reinterpret_cast<const BITMAPINFO*>(dib),
                                    DIB_RGB_COLORS);
    // Only a requested size leads here; a 0 in one dimension keeps the original one. If stretching
    // fails, the unscaled bitmap is returned instead of nothing.
    if (bitmap && (cx || cy) && (cx != header.biWidth || cy != rows)) {
        HBITMAP stretched = stretch_bitmap(bitmap, cx ? cx : header.biWidth, cy ? cy : static_cast<int>(rows));
        if (stretched) {
            DeleteObject(bitmap);
            bitmap = stretched;
        }
    }
    return bitmap;
}

HBITMAP load_bitmap(HINSTANCE instance, LPCWSTR name, int cx, int cy)
{
    if (!instance || !name) {
        // The OBM_ bitmaps of the system are not provided.
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    auto data = loader::find_resource_data(reinterpret_cast<HMODULE>(instance), RT_BITMAP, name, 0);
    if (!data.data())
        return nullptr;
    return bitmap_from_dib(data.data(), data.size(), 0, cx, cy);
}

// The whole of a file of the machine; empty with the file error.
std::vector<BYTE> read_whole_file(LPCWSTR path)
{
    std::vector<BYTE> bytes;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    DWORD size = GetFileSize(file, nullptr);
    // Files over 64 MiB are not read. An incomplete read clears the buffer, so the caller gets
    // either the whole file or nothing.
    if (size != INVALID_FILE_SIZE && size <= (64u << 20)) {
        bytes.resize(size);
        DWORD read = 0;
        if (!ReadFile(file, bytes.data(), size, &read, nullptr) || read != size)
            bytes.clear();
    }
    CloseHandle(file);
    return bytes;
}

// LR_LOADFROMFILE: a .bmp file, or an .ico / .cur file whose directory
// entries point at their images within the file.
HANDLE load_from_file(LPCWSTR path, UINT type, int cx, int cy, UINT flags)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bytes = read_whole_file(path);
    if (bytes.empty())
        return nullptr;
    if (type == IMAGE_BITMAP) {
        if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The offset counts from the start of the file, so 14 is taken off for the DIB: 54 becomes
        // 40. The lower bound also keeps the result from being 0, which bitmap_from_dib would take
        // as "no offset given".
        const size_t bits = read32(bytes.data() + 10);
        if (bits < 14 + sizeof(BITMAPINFOHEADER) || bits > bytes.size()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The DIB after the 14-byte file header is not aligned for GDI: a copy is.
        std::vector<BYTE> dib(bytes.begin() + 14, bytes.end());
        return bitmap_from_dib(dib.data(), dib.size(), bits - 14, cx, cy);
    }
    const bool is_icon = type == IMAGE_ICON;
    if (bytes.size() < 6 || read16(bytes.data() + 2) != (is_icon ? 1 : 2)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t count = read16(bytes.data() + 4);
    // Entries in a file are 16 bytes, two more than in a resource, because they end in a 4-byte
    // file offset instead of a 2-byte id.
    if ((bytes.size() - 6) / 16 < count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<DirectoryEntry> entries;
    for (size_t i = 0; i < count; ++i) {
        const BYTE* e = bytes.data() + 6 + 16 * i;
        // In a cursor entry the word at offset 6 is part of the hot spot and not a depth, so
        // cursors get 0 and are chosen by size alone.
        entries.push_back({e[0] ? e[0] : 256, e[1] ? e[1] : 256, is_icon ? read16(e + 6) : 0, static_cast<WORD>(i)});
    }
    const int system_cx = GetSystemMetrics(is_icon ? SM_CXICON : SM_CXCURSOR);
    const int system_cy = GetSystemMetrics(is_icon ? SM_CYICON : SM_CYCURSOR);
    int chosen = best_entry(entries, cx ? cx : system_cx, cy ? cy : system_cy);
    if (chosen < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BYTE* e = bytes.data() + 6 + 16 * chosen;
    const size_t length = read32(e + 8), offset = read32(e + 12);
    // Tested by subtraction, so that a huge length or offset from the file cannot overflow a sum.
    if (offset > bytes.size() || length > bytes.size() - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A cursor resource carries its hot spot before the image; a file keeps it in the entry.
    std::vector<BYTE> image;
    if (!is_icon) {
        // These four bytes are the hot spot's x and y. Put in front of the image they give the
        // layout of a cursor resource, which icon_from_dib expects.
        image.insert(image.end(), e + 4, e + 8);
    }
    image.insert(image.end(), bytes.begin() + offset, bytes.begin() + offset + length);
    const int make_cx = cx ? cx : ((flags & LR_DEFAULTSIZE) ? system_cx : 0);
    const int make_cy = cy ? cy : ((flags & LR_DEFAULTSIZE) ? system_cy : 0);
    auto icon = icon_from_dib(image.data(), image.size(), is_icon, make_cx, make_cy);
    if (!icon) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Not marked shared whatever the flags say: each call gives a new handle that the caller
    // destroys.
    return IconTable::instance().add(std::move(icon));
}

// Kept per thread, so SetCursor on one thread does not change what GetCursor returns on another.
thread_local HCURSOR current_cursor = nullptr;

// The icon behind a handle; a handle that is none fails as Windows does.
IconObject* find_icon(HICON handle)
{
    IconObject* icon = IconTable::instance().find(handle);
    if (!icon)
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return icon;
}

}  // namespace
}  // namespace vnx2::user

using namespace vnx2::user;

extern "C" {

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName)
{
    // Because of LR_SHARED, repeated calls return the same handle, and DestroyIcon on it succeeds
    // without effect.
    return load_icon(hInstance, lpIconName, true, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
}

HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName)
{
    return load_icon(hInstance, lpCursorName, false, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
}

HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName)
{
    return load_bitmap(hInstance, lpBitmapName, 0, 0);
}

HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad)
{
    // The three image types are numbered 0 to 2 up to IMAGE_CURSOR; anything above falls through
    // to the error below, even with LR_LOADFROMFILE.
    if ((fuLoad & LR_LOADFROMFILE) && type <= IMAGE_CURSOR)
        return load_from_file(name, type, cx, cy, fuLoad);
    switch (type) {
    case IMAGE_BITMAP:
        return load_bitmap(hInst, name, cx, cy);
    case IMAGE_ICON:
    case IMAGE_CURSOR:
        return load_icon(hInst, name, type == IMAGE_ICON, cx, cy, fuLoad);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

int WINAPI LookupIconIdFromDirectoryEx(PBYTE presbits, BOOL fIcon, int cxDesired, int cyDesired, UINT Flags)
{
    const int cx = cxDesired ? cxDesired : ((Flags & LR_DEFAULTSIZE) ? GetSystemMetrics(fIcon ? SM_CXICON : SM_CXCURSOR) : 0);
    const int cy = cyDesired ? cyDesired : ((Flags & LR_DEFAULTSIZE) ? GetSystemMetrics(fIcon ? SM_CYICON : SM_CYCURSOR) : 0);
    // The directory carries no size of its own: its count says how long it is.
    size_t size = presbits ? 6 + 14 * static_cast<size_t>(read16(presbits + 4)) : 0;
    auto entries = read_directory(presbits, size, fIcon);
    // With a size of 0 every entry counts as larger, so the smallest image wins. A null or invalid
    // directory leaves no entries and returns id 0.
    int chosen = best_entry(entries, cx, cy);
    return chosen < 0 ? 0 : entries[chosen].id;
}

HICON WINAPI CreateIconFromResourceEx(PBYTE presbits, DWORD dwResSize, BOOL fIcon, DWORD dwVer, int cxDesired,
                                      int cyDesired, UINT Flags)
{
    if (!presbits || dwVer != 0x00030000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int cx = cxDesired ? cxDesired : ((Flags & LR_DEFAULTSIZE) ? GetSystemMetrics(fIcon ? SM_CXICON : SM_CXCURSOR) : 0);
    const int cy = cyDesired ? cyDesired : ((Flags & LR_DEFAULTSIZE) ? GetSystemMetrics(fIcon ? SM_CYICON : SM_CYCURSOR) : 0);
    // The bytes are a single image, as found under the id from LookupIconIdFromDirectoryEx, not a
    // directory; for a cursor they begin with the hot spot.
    auto icon = icon_from_dib(presbits, dwResSize, fIcon, cx, cy);
    if (!icon) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return IconTable::instance().add(std::move(icon));
}

HICON WINAPI CreateIconIndirect(PICONINFO piconinfo)
{
    BITMAP mask{};
    if (!piconinfo || !piconinfo->hbmMask || !GetObjectW(piconinfo->hbmMask, sizeof(mask), &mask)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto icon = std::make_unique<IconObject>();
    icon->is_icon = piconinfo->fIcon != FALSE;
    icon->mask = copy_bitmap(piconinfo->hbmMask);
    icon->width = mask.bmWidth;
    // Without a colour bitmap the mask holds two images, the AND part above the XOR part, so a 32
    // x 64 mask makes an icon 32 high.
    icon->height = piconinfo->hbmColor ? mask.bmHeight : mask.bmHeight / 2;
    if (piconinfo->hbmColor) {
        icon->colour = copy_bitmap(piconinfo->hbmColor);
        if (!icon->colour) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    if (!icon->mask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // For an icon the caller's hot spot is ignored in favour of the centre.
    icon->hotspot_x = icon->is_icon ? icon->width / 2 : piconinfo->xHotspot;
    icon->hotspot_y = icon->is_icon ? icon->height / 2 : piconinfo->yHotspot;
    return IconTable::instance().add(std::move(icon));
}

BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo)
{
    IconObject* icon = find_icon(hIcon);
    if (!icon)
        return FALSE;
    if (!piconinfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    piconinfo->fIcon = icon->is_icon;
    piconinfo->xHotspot = icon->hotspot_x;
    piconinfo->yHotspot = icon->hotspot_y;
    // The caller gets copies and has to delete them itself; the icon's own bitmaps are never
    // handed out.
    piconinfo->hbmMask = copy_bitmap(icon->mask);
    piconinfo->hbmColor = icon->colour ? copy_bitmap(icon->colour) : nullptr;
    return TRUE;
}

HICON WINAPI CopyIcon(HICON hIcon)
{
    IconObject* icon = find_icon(hIcon);
    if (!icon)
        return nullptr;
    // shared keeps its default of false, so a copy of a shared icon can be destroyed like any
    // other.
    auto copy = std::make_unique<IconObject>();
    copy->is_icon = icon->is_icon;
    copy->hotspot_x = icon->hotspot_x;
    copy->hotspot_y = icon->hotspot_y;
    copy->width = icon->width;
    copy->height = icon->height;
    copy->mask = copy_bitmap(icon->mask);
    copy->colour = icon->colour ? copy_bitmap(icon->colour) : nullptr;
    return IconTable::instance().add(std::move(copy));
}

BOOL WINAPI DestroyIcon(HICON hIcon)
{
    if (!IconTable::instance().remove(hIcon)) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DestroyCursor(HCURSOR hCursor) { return DestroyIcon(hCursor); }

BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT istepIfAniCur,
                       HBRUSH hbrFlickerFreeDraw, UINT diFlags)
{
    (void)istepIfAniCur;
    IconObject* icon = find_icon(hIcon);
    if (!icon)
        return FALSE;
    if (!hdc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const bool is_default = diFlags & DI_DEFAULTSIZE;
    // A width or height of 0 means the system icon size with DI_DEFAULTSIZE, and otherwise the
    // icon's own size.
    const int cx = cxWidth ? cxWidth : (is_default ? GetSystemMetrics(SM_CXICON) : icon->width);
    const int cy = cyWidth ? cyWidth : (is_default ? GetSystemMetrics(SM_CYICON) : icon->height);
    // With a flicker-free brush the icon is drawn on the brush in a bitmap
    // of its own first, then copied.
    HDC target = hdc;
    int x = xLeft, y = yTop;
    HDC offscreen = nullptr;
    HBITMAP buffer = nullptr;
    HGDIOBJ old_buffer = nullptr;
    if (hbrFlickerFreeDraw) {
        offscreen = CreateCompatibleDC(hdc);
        buffer = CreateCompatibleBitmap(hdc, cx, cy);
        old_buffer = SelectObject(offscreen, buffer);
        RECT all{0, 0, cx, cy};
        FillRect(offscreen, &all, hbrFlickerFreeDraw);
        target = offscreen;
        // The buffer holds just the icon, so drawing goes to its corner; xLeft and yTop are used
        // again in the final copy.
        x = y = 0;
    }
    HDC source = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(source, icon->mask);
    // The mask must be drawn before the image. Where it is black, AND clears the target and XOR
    // then sets the icon's colour; where it is white and the image black, both steps leave the
    // target as it was.
    const UINT parts = diFlags & DI_NORMAL;
    BOOL ok = TRUE;
    // Both parts: AND the mask, XOR the image; one part alone is copied.
    if (parts & DI_MASK)
        ok &= StretchBlt(target, x, y, cx, cy, source, 0, 0, icon->width, icon->height,
                         parts == DI_MASK ? SRCCOPY : SRCAND);
    if (parts & DI_IMAGE) {
        const DWORD rop = parts == DI_IMAGE ? SRCCOPY : SRCINVERT;
        if (icon->colour) {
            SelectObject(source, icon->colour);
            ok &= StretchBlt(target, x, y, cx, cy, source, 0, 0, icon->width, icon->height, rop);
        } else {
            // Without a colour bitmap the image is the lower half of the mask, which is still
            // selected, so the source starts at row icon->height.
            ok &= StretchBlt(target, x, y, cx, cy, source, 0, icon->height, icon->width, icon->height, rop);
        }
    }
    SelectObject(source, old);
    DeleteDC(source);
    if (offscreen) {
        BitBlt(hdc, xLeft, yTop, cx, cy, offscreen, 0, 0, SRCCOPY);
        // The buffer has to be taken out of its DC before it can be deleted.
        SelectObject(offscreen, old_buffer);
        DeleteObject(buffer);
        DeleteDC(offscreen);
    }
    return ok;
}

BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon)
{
    // Zero sizes with DI_DEFAULTSIZE stretch the icon to the system size, whatever size it is
    // stored in.
    return DrawIconEx(hDC, X, Y, hIcon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor)
{
    HCURSOR previous = current_cursor;
    // Only records the handle, without looking it up in the table, and returns the one before so
    // that the caller can restore it.
    current_cursor = hCursor;
    return previous;
}

HCURSOR WINAPI GetCursor(void) { return current_cursor; }

}  // extern "C"
