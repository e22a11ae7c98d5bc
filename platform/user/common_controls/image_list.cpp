// Image lists: creation, adding and replacing images from bitmaps and
// icons, and drawing them with their masks.
#include "image_list.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_set>

#if __has_include(<winuser/icons.h>)
#include <winuser/icons.h>
// Defined where the icon header is available. Without it, the icon conversions and
// ImageList_LoadImageW fail with ERROR_CALL_NOT_IMPLEMENTED, while the bitmap functions still
// work.
#define VNX2_HAVE_ICONS 1
#endif

_IMAGELIST::_IMAGELIST(int cx, int cy, UINT flags, int grow) : cx_(cx), cy_(cy), flags_(flags), grow_(grow) {}

// The strip bitmaps belong to the list, so handles given out by ImageList_GetImageInfo stop being
// valid here.
_IMAGELIST::~_IMAGELIST()
{
    if (strip_image)
        DeleteObject(strip_image);
    if (strip_mask)
        DeleteObject(strip_mask);
}

// Gives an all-zero image, which reads as black and fully opaque because a mask byte of 0 means
// opaque. Both vectors hold width times height entries, a size the drawing and copying loops rely
// on without checking.
_IMAGELIST::Image _IMAGELIST::blank() const
{
    size_t n = static_cast<size_t>(cx_) * static_cast<size_t>(cy_);
    return Image{std::vector<uint32_t>(n, 0), std::vector<uint8_t>(n, 0)};
}

// Takes the images by value so that their buffers can be moved in. Returns the index of the first
// new image, which is the old count: adding 3 images to a list of 5 returns 5.
int _IMAGELIST::append(std::vector<Image> images)
{
    int first = count();
    for (auto& image : images)
        images_.push_back(std::move(image));
    return first;
}

// The index must already have been checked with valid_index. Later images move down by one, so
// removing image 2 makes the old image 3 the new image 2.
void _IMAGELIST::remove(int i) { images_.erase(images_.begin() + i); }

// Shrinking drops images from the end. Growing adds blank ones that a caller can fill in later
// through replace.
void _IMAGELIST::resize(size_t count)
{
    if (count < images_.size())
        images_.resize(count);
    while (images_.size() < count)
        images_.push_back(blank());
}

// The stored images must go, since their buffers were laid out for the old size and would be
// indexed with the new width.
void _IMAGELIST::set_size(int cx, int cy)
{
    cx_ = cx;
    cy_ = cy;
    images_.clear();
}

namespace vnx2::user::common_controls {
namespace {

// Recursive because calls nest on one thread: ImageList_Duplicate calls ImageList_Create while it
// already holds the lock, and a plain mutex would deadlock there.
std::recursive_mutex& registry_mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// The set of handles that are currently valid. Read or change it only while holding
// registry_mutex, as the set has no locking of its own.
std::unordered_set<_IMAGELIST*>& live_lists()
{
    static std::unordered_set<_IMAGELIST*> lists;
    return lists;
}

}  // namespace

ImageListLock::ImageListLock() { registry_mutex().lock(); }
ImageListLock::~ImageListLock() { registry_mutex().unlock(); }

// The handle is only used as a key in the set and is not dereferenced, so a stale or made-up
// pointer yields null instead of a memory access. The result stays usable only as long as the lock
// is held.
_IMAGELIST* ImageListLock::find(HIMAGELIST handle) const
{
    if (handle && live_lists().count(handle))
        return handle;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

namespace {

using Image = _IMAGELIST::Image;

// A bitmap's pixels as 0x00RRGGBB, top row first.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    // There is no bounds check; callers must keep x and y inside the raster.
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

BITMAPINFO top_down_info(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks GDI for rows from top to bottom. With a positive one the rows would
    // come bottom first and images would appear upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Converts a bitmap of any colour depth to a 32-bit raster by letting GetDIBits do the work.
// Returns nothing for a null handle, an object that is not a usable bitmap, or a failed read; the
// bitmap stays the caller's.
std::optional<Raster> read_bitmap(HBITMAP bitmap)
{
    BITMAP header{};
    if (!bitmap || GetObjectW(bitmap, sizeof header, &header) == 0 || header.bmWidth <= 0 || header.bmHeight == 0)
        return std::nullopt;
    Raster raster;
    raster.width = header.bmWidth;
    raster.height = std::abs(header.bmHeight);
    raster.pixels.assign(static_cast<size_t>(raster.width) * raster.height, 0);
    BITMAPINFO info = top_down_info(raster.width, raster.height);
    HDC dc = CreateCompatibleDC(nullptr);
    int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(raster.height), raster.pixels.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (lines == 0)
        return std::nullopt;
    // Clears the top byte so that later tests see colour alone: 0xFF102030 becomes 0x102030.
    // Otherwise a black mask pixel with a set top byte would count as transparent, and a
    // comparison with a mask colour would miss.
    for (auto& p : raster.pixels)
        p &= 0xFFFFFF;
    return raster;
}

// The bitmap an Add call cuts its images from: at least one image wide.
std::optional<Raster> read_strip(const _IMAGELIST& list, HBITMAP bitmap)
{
    std::optional<Raster> image = read_bitmap(bitmap);
    if (!image || image->width < list.width()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    return image;
}

// Swaps red and blue between COLORREF (0x00BBGGRR) and DIB order (0x00RRGGBB): 0x00112233 becomes
// 0x00332211. The top byte is dropped.
uint32_t dib_of(COLORREF colour)
{
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// Cuts `count` images out of a strip; pixels outside the strip stay black
// and opaque. A mask pixel that is not black is transparent.
std::vector<Image> cut_images(const _IMAGELIST& list, const Raster& image, const Raster* mask, int count)
{
    std::vector<Image> images;
    for (int n = 0; n < count; ++n) {
        Image out = list.blank();
        for (int y = 0; y < list.height() && y < image.height; ++y) {
            for (int x = 0; x < list.width(); ++x) {
                // Column in the strip: with 16-pixel images, column 3 of image 2 is strip column
                // 35.
                int sx = n * list.width() + x;
                if (sx >= image.width)
                    break;
                size_t at = static_cast<size_t>(y) * list.width() + x;
                out.pixels[at] = image.at(sx, y);
                // Mask pixels are read at the same strip position as the colour. Where the mask
                // bitmap is smaller than the image, the zero from blank stays and the pixel is
                // opaque.
                if (list.masked() && mask && sx < mask->width && y < mask->height)
                    out.mask[at] = mask->at(sx, y) != 0;
            }
        }
        images.push_back(std::move(out));
    }
    return images;
}

// An image of the list's size from a raster of any size (nearest pixel).
Image scaled(const _IMAGELIST& list, const Raster& colour, const Raster& mask)
{
    Image out = list.blank();
    for (int y = 0; y < list.height(); ++y) {
        for (int x = 0; x < list.width(); ++x) {
            size_t at = static_cast<size_t>(y) * list.width() + x;
            out.pixels[at] = colour.at(x * colour.width / list.width(), y * colour.height / list.height());
            if (list.masked())
                out.mask[at] = mask.at(x * mask.width / list.width(), y * mask.height / list.height()) != 0;
        }
    }
    return out;
}

// Turns an icon into an image of the list's size without taking ownership of the icon. Returns
// nothing if the icon or one of its bitmaps can't be read.
std::optional<Image> image_of_icon(const _IMAGELIST& list, HICON icon)
{
#ifdef VNX2_HAVE_ICONS
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return std::nullopt;
    std::optional<Raster> mask = read_bitmap(info.hbmMask);
    std::optional<Raster> colour = info.hbmColor ? read_bitmap(info.hbmColor) : std::nullopt;
    // GetIconInfo hands out new bitmaps that the caller must delete. They go right after being
    // read, before the early returns below, so no path leaks them.
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (!mask)
        return std::nullopt;
    // The bitmap may already be deleted here; the handle value is only tested to tell a monochrome
    // icon from a colour one.
    if (!info.hbmColor) {
        // A monochrome icon: the AND mask above the XOR image.
        int half = mask->height / 2;
        // The mask bitmap is twice the icon's height: one of 32 by 64 gives two rasters of 32 by
        // 32.
        Raster top{mask->width, half, {}}, bottom{mask->width, half, {}};
        top.pixels.assign(mask->pixels.begin(), mask->pixels.begin() + static_cast<ptrdiff_t>(half) * mask->width);
        bottom.pixels.assign(mask->pixels.begin() + static_cast<ptrdiff_t>(half) * mask->width, mask->pixels.end());
        // A mask only one row high halves to nothing, and scaled would then read from empty
        // rasters.
        if (half == 0)
            return std::nullopt;
        return scaled(list, bottom, top);
    }
    if (!colour)
        return std::nullopt;
    return scaled(list, *colour, *mask);
#else
    (void)list;
    (void)icon;
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return std::nullopt;
#endif
}

// Writes pixels into a device context with a raster operation.
bool put_pixels(HDC dc, int x, int y, int width, int height, const std::vector<uint32_t>& pixels, DWORD rop)
{
    BITMAPINFO info = top_down_info(width, height);
    return StretchDIBits(dc, x, y, width, height, 0, 0, width, height, pixels.data(), &info, DIB_RGB_COLORS, rop) != 0;
}

// Mixes each 8-bit channel on its own, rounding down. White 0xFFFFFF with 0x000080 at 50 percent
// gives 0x7F7FBF: red and green are 255 * 50 / 100 = 127, blue is (255 * 50 + 128 * 50) / 100 =
// 191.
uint32_t blend(uint32_t pixel, uint32_t with, int percent_with)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t a = (pixel >> shift) & 0xFF, b = (with >> shift) & 0xFF;
        out |= ((a * (100 - percent_with) + b * percent_with) / 100) << shift;
    }
    return out;
}

// The classic scheme's highlight colour, the default blend colour.
constexpr uint32_t kHighlight = 0x000080;

// Builds the pixels in memory and sends them to the device context in one or two raster
// operations, then draws any overlay by calling itself. The caller must hold the lock. Returns
// false for a bad index, a null device context or a failed GDI call.
bool draw_image(_IMAGELIST& list, int index, HDC dc, int x, int y, int dx, int dy, COLORREF background,
                COLORREF foreground, UINT style)
{
    if (!list.valid_index(index) || !dc)
        return false;
    // Zero or a negative dx or dy means the full size. Larger values are cut to the image size,
    // because the stored pixels end there; the image is not enlarged.
    int width = dx > 0 ? std::min(dx, list.width()) : list.width();
    int height = dy > 0 ? std::min(dy, list.height()) : list.height();
    const Image& image = list.image(index);
    // Builds the output block from the image's top left part, passing each pixel and its
    // transparency to pixel_of. The callbacks below differ only in what they make of those two
    // values.
    auto part = [&](auto pixel_of) {
        std::vector<uint32_t> out(static_cast<size_t>(width) * height);
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col) {
                // Two row lengths are in play: the source is indexed by the list's width, the
                // output by the possibly smaller drawn width.
                size_t at = static_cast<size_t>(row) * list.width() + col;
                out[static_cast<size_t>(row) * width + col] = pixel_of(image.pixels[at], image.mask[at] != 0);
            }
        return out;
    };

    // Draws the mask itself, transparent as white and opaque as black. A list without a mask comes
    // out all black. This returns early, so blending and overlays do not apply.
    if (style & ILD_MASK) {
        bool masked = list.masked();
        return put_pixels(dc, x, y, width, height,
                          part([&](uint32_t, bool clear) { return masked && clear ? 0xFFFFFFu : 0u; }), SRCCOPY);
    }

    uint32_t tint = foreground == CLR_DEFAULT || foreground == CLR_NONE ? kHighlight : dib_of(foreground);
    // ILD_BLEND50 wins if both blend bits are set; 0 leaves pixels as they are.
    int percent = (style & ILD_BLEND50) ? 50 : (style & ILD_BLEND25) ? 25 : 0;
    auto colour = [&](uint32_t pixel) { return percent ? blend(pixel, tint, percent) : pixel; };

    COLORREF back = background == CLR_DEFAULT ? list.background : background;
    // A list without a mask is always drawn solid, and ILD_IMAGE forces that for a masked list
    // too. Otherwise either the transparent style or a background of CLR_NONE lets the target show
    // through.
    bool transparent = list.masked() && !(style & ILD_IMAGE) && ((style & ILD_TRANSPARENT) || back == CLR_NONE);
    bool ok;
    // Two passes, in this order. AND with white keeps the target and with black clears it; OR then
    // puts colour into the cleared pixels. On a grey 0x808080 target, an opaque 0x00FF00 pixel
    // goes to 0 and then 0x00FF00, while a transparent one stays 0x808080 through both.
    // Transparent pixels must be 0 in the second pass or they would tint the target.
    if (transparent) {
        ok = put_pixels(dc, x, y, width, height,
                        part([](uint32_t, bool clear) { return clear ? 0xFFFFFFu : 0u; }), SRCAND) &&
             put_pixels(dc, x, y, width, height,
                        part([&](uint32_t pixel, bool clear) { return clear ? 0u : colour(pixel); }), SRCPAINT);
    } else {
        // CLR_NONE is not a real colour, so black stands in for it. That black is not drawn: with
        // CLR_NONE this branch is reached only when use_mask is false.
        uint32_t fill = dib_of(back == CLR_NONE ? 0 : back);
        bool use_mask = list.masked() && !(style & ILD_IMAGE);
        ok = put_pixels(dc, x, y, width, height,
                        part([&](uint32_t pixel, bool clear) { return use_mask && clear ? fill : colour(pixel); }),
                        SRCCOPY);
    }

    // The overlay number sits in bits 8 to 11 of the style, so 0x0300 selects slot 3. Slot 0 means
    // no overlay, and a negative entry means the slot is unset.
    int overlay = static_cast<int>((style & ILD_OVERLAYMASK) >> 8);
    if (ok && overlay > 0 && list.overlays[overlay] >= 0)
        ok = draw_image(list, list.overlays[overlay], dc, x, y, dx, dy, CLR_NONE, CLR_DEFAULT, ILD_TRANSPARENT);
    return ok;
}

// Rebuilds the strip bitmaps from the stored images, laid side by side in one row. The old bitmaps
// are deleted first, so handles from an earlier call become invalid. The caller must hold the
// lock.
void refresh_strip(_IMAGELIST& list)
{
    if (list.strip_image)
        DeleteObject(list.strip_image);
    if (list.strip_mask)
        DeleteObject(list.strip_mask);
    // An empty list still gets a strip one blank image wide, because a bitmap of zero width can't
    // be created.
    int count = std::max(list.count(), 1);
    int width = list.width() * count, height = list.height();
    std::vector<uint32_t> colour(static_cast<size_t>(width) * height, 0), mask(colour.size(), 0);
    for (int n = 0; n < list.count(); ++n)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < list.width(); ++x) {
                size_t from = static_cast<size_t>(y) * list.width() + x;
                // For three 16-pixel images a strip row is 48 pixels, so column 4 of row 2 in
                // image 1 lands at 2 * 48 + 16 + 4 = 116.
                size_t to = static_cast<size_t>(y) * width + n * list.width() + x;
                colour[to] = list.image(n).pixels[from];
                mask[to] = list.image(n).mask[from] ? 0xFFFFFF : 0;
            }
    BITMAPINFO info = top_down_info(width, height);
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    // Rows of 32-bit pixels need no padding, so the whole buffer can be copied in one go.
    list.strip_image = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (list.strip_image && bits)
        std::copy(colour.begin(), colour.end(), static_cast<uint32_t*>(bits));
    // Reset even for a list without a mask, so that the handle deleted above is not deleted again
    // later.
    list.strip_mask = nullptr;
    if (list.masked()) {
        bits = nullptr;
        list.strip_mask = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (list.strip_mask && bits)
            std::copy(mask.begin(), mask.end(), static_cast<uint32_t*>(bits));
    }
    DeleteDC(dc);
}

}  // namespace
}  // namespace vnx2::user::common_controls

using vnx2::user::common_controls::ImageListLock;
namespace cc = vnx2::user::common_controls;

extern "C" {

// The handle returned is the list's own address, and it becomes valid for other calls once it is
// in the live set. The caller releases it with ImageList_Destroy.
HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow)
{
    (void)cInitial;
    if (cx <= 0 || cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* list = new (std::nothrow) _IMAGELIST(cx, cy, flags, cGrow);
    if (!list) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    ImageListLock lock;
    cc::live_lists().insert(list);
    return list;
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST himl)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return FALSE;
    // Leaving the set and being deleted happen under one lock, so another thread either finishes
    // its call first or no longer finds the handle.
    cc::live_lists().erase(list);
    delete list;
    return TRUE;
}

// Makes an independent list with its own copies of the images. The strip bitmaps are not carried
// over, since each list deletes its own.
HIMAGELIST WINAPI ImageList_Duplicate(HIMAGELIST himl)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return nullptr;
    HIMAGELIST copy = ImageList_Create(list->width(), list->height(), list->flags(), list->count(), list->grow());
    if (!copy)
        return nullptr;
    std::vector<_IMAGELIST::Image> images;
    for (int n = 0; n < list->count(); ++n)
        images.push_back(list->image(n));
    copy->append(std::move(images));
    copy->background = list->background;
    // Overlay slots hold image indexes, which stay right because the images are copied in the same
    // order.
    std::copy(std::begin(list->overlays), std::end(list->overlays), copy->overlays);
    return copy;
}

int WINAPI ImageList_GetImageCount(HIMAGELIST himl)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    return list ? list->count() : 0;
}

BOOL WINAPI ImageList_SetImageCount(HIMAGELIST himl, UINT uNewCount)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return FALSE;
    list->resize(uNewCount);
    return TRUE;
}

// Returns the index of the first image added, or -1 on failure.
int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return -1;
    std::optional<cc::Raster> image = cc::read_strip(*list, hbmImage);
    if (!image)
        return -1;
    std::optional<cc::Raster> mask = hbmMask ? cc::read_bitmap(hbmMask) : std::nullopt;
    // Only whole images are cut: a bitmap 50 pixels wide with 16-pixel images gives 3, and the
    // last 2 columns are ignored.
    return list->append(cc::cut_images(*list, *image, mask ? &*mask : nullptr, image->width / list->width()));
}

int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return -1;
    std::optional<cc::Raster> image = cc::read_strip(*list, hbmImage);
    if (!image)
        return -1;
    // Pixels of the mask colour become transparent and black in the image.
    cc::Raster mask{image->width, image->height, std::vector<uint32_t>(image->pixels.size(), 0)};
    // The key must be in DIB order to compare with raster pixels. The match is exact, so a shade
    // that is one step off stays opaque.
    uint32_t key = cc::dib_of(crMask);
    // Without a mask the list can't record transparency, so key-coloured pixels keep their colour.
    if (list->masked())
        for (size_t n = 0; n < image->pixels.size(); ++n)
            if (image->pixels[n] == key) {
                mask.pixels[n] = 0xFFFFFF;
                // Black under transparent pixels keeps them from adding colour when the image is
                // combined with OR.
                image->pixels[n] = 0;
            }
    return list->append(cc::cut_images(*list, *image, &mask, image->width / list->width()));
}

BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return FALSE;
    // Unlike the Add calls, this accepts a bitmap narrower than one image; the uncovered part is
    // left black and opaque.
    std::optional<cc::Raster> image = cc::read_bitmap(hbmImage);
    if (!list->valid_index(i) || !image) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::optional<cc::Raster> mask = hbmMask ? cc::read_bitmap(hbmMask) : std::nullopt;
    list->replace(i, std::move(cc::cut_images(*list, *image, mask ? &*mask : nullptr, 1).front()));
    return TRUE;
}

// An index of -1 appends the icon; a valid index overwrites that image. Returns the index used, or
// -1 on failure.
int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return -1;
    if (i != -1 && !list->valid_index(i)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::optional<_IMAGELIST::Image> image = cc::image_of_icon(*list, hicon);
    if (!image)
        return -1;
    if (i == -1) {
        std::vector<_IMAGELIST::Image> one;
        one.push_back(std::move(*image));
        return list->append(std::move(one));
    }
    list->replace(i, std::move(*image));
    return i;
}

BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return FALSE;
    // An index of -1 empties the list.
    if (i == -1) {
        list->clear();
        return TRUE;
    }
    if (!list->valid_index(i)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    list->remove(i);
    return TRUE;
}

// Builds a new icon from the image, which the caller must release with DestroyIcon. Returns null
// on failure.
HICON WINAPI ImageList_GetIcon(HIMAGELIST himl, int i, UINT flags)
{
    (void)flags;
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return nullptr;
    if (!list->valid_index(i)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
#ifdef VNX2_HAVE_ICONS
    const _IMAGELIST::Image& image = list->image(i);
    int cx = list->width(), cy = list->height();
    // The AND mask as a monochrome bitmap: rows padded to 16 bits.
    int stride = (cx + 15) / 16 * 2;
    // A width of 20 gives a stride of (20 + 15) / 16 * 2 = 4 bytes. The leftmost pixel is the
    // highest bit, so column 10 is bit 0x20 of byte 1.
    std::vector<uint8_t> mask_bits(static_cast<size_t>(stride) * cy, 0);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            if (list->masked() && image.mask[static_cast<size_t>(y) * cx + x])
                mask_bits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    std::vector<uint32_t> colour(image.pixels);
    // An icon's colour bits are combined with the screen where the AND mask is set, so they must
    // be 0 there for the background to show unchanged.
    for (size_t n = 0; n < colour.size(); ++n)
        if (list->masked() && image.mask[n])
            colour[n] = 0;
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = CreateBitmap(cx, cy, 1, 1, mask_bits.data());
    info.hbmColor = CreateBitmap(cx, cy, 1, 32, colour.data());
    HICON icon = info.hbmMask && info.hbmColor ? CreateIconIndirect(&info) : nullptr;
    // CreateIconIndirect copies both bitmaps, so they are deleted whether or not the icon was
    // made.
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    return icon;
#else
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
#endif
}

BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return FALSE;
    if (!cx || !cy) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *cx = list->width();
    *cy = list->height();
    return TRUE;
}

BOOL WINAPI ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return FALSE;
    if (cx <= 0 || cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Changing the size also empties the list, even when the new size equals the old one.
    list->set_size(cx, cy);
    return TRUE;
}

BOOL WINAPI ImageList_GetImageInfo(HIMAGELIST himl, int i, IMAGEINFO* pImageInfo)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return FALSE;
    if (!list->valid_index(i) || !pImageInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Rebuilt on each successful call so the strip reflects the current images. The caller must
    // not delete the returned bitmaps, and must not use them after the next call for this list.
    cc::refresh_strip(*list);
    *pImageInfo = IMAGEINFO{};
    pImageInfo->hbmImage = list->strip_image;
    pImageInfo->hbmMask = list->strip_mask;
    // The image's place in the strip: image 2 at a width of 16 spans columns 32 to 48, the right
    // edge excluded.
    pImageInfo->rcImage = RECT{i * list->width(), 0, (i + 1) * list->width(), list->height()};
    return TRUE;
}

// Returns the previous colour. CLR_NONE can mean either that no background was set or that the
// handle was invalid; the last error is set in the second case.
COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return CLR_NONE;
    COLORREF previous = list->background;
    list->background = clrBk;
    return previous;
}

COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST himl)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    return list ? list->background : CLR_NONE;
}

BOOL WINAPI ImageList_SetOverlayImage(HIMAGELIST himl, int iImage, int iOverlay)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return FALSE;
    // Slots run from 1 to 15 because the draw style has four bits for the overlay and 0 there
    // means none.
    if (iOverlay < 1 || iOverlay > 15 || !list->valid_index(iImage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Stores the index, not a copy, so replacing that image also changes the overlay.
    list->overlays[iOverlay] = iImage;
    return TRUE;
}

// A strip of images from a bitmap resource or file (the pixel at the top
// left is the mask colour for CLR_DEFAULT), or one image from an icon.
HIMAGELIST WINAPI ImageList_LoadImageW(HINSTANCE hi, LPCWSTR lpbmp, int cx, int cGrow, COLORREF crMask, UINT uType,
                                       UINT uFlags)
{
#ifdef VNX2_HAVE_ICONS
    if (uType != IMAGE_BITMAP && uType != IMAGE_ICON) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // LR_SHARED is removed because this function destroys the loaded image itself, which must not
    // be done to a shared one. Icons are loaded as a cx by cx square; bitmaps pass 0 for both
    // sizes.
    HANDLE image = LoadImageW(hi, lpbmp, uType, uType == IMAGE_ICON ? cx : 0, uType == IMAGE_ICON ? cx : 0,
                              uFlags & ~static_cast<UINT>(LR_SHARED));
    if (!image)
        return nullptr;
    HIMAGELIST list = nullptr;
    if (uType == IMAGE_ICON) {
        list = cx > 0 ? ImageList_Create(cx, cx, ILC_COLOR32 | ILC_MASK, 1, cGrow) : nullptr;
        if (list && ImageList_ReplaceIcon(list, -1, static_cast<HICON>(image)) < 0) {
            ImageList_Destroy(list);
            list = nullptr;
        }
        // The list holds its own copy of the pixels by now, so the icon goes on success and
        // failure alike.
        DestroyIcon(static_cast<HICON>(image));
        return list;
    }
    auto bitmap = static_cast<HBITMAP>(image);
    std::optional<cc::Raster> raster = cc::read_bitmap(bitmap);
    if (raster && cx > 0 && raster->width >= cx) {
        bool masked = crMask != CLR_NONE;
        COLORREF key = crMask;
        if (crMask == CLR_DEFAULT) {
            uint32_t corner = raster->at(0, 0);
            // Packs the corner pixel as a COLORREF, because ImageList_AddMasked takes that order
            // and converts it back with dib_of.
            key = RGB((corner >> 16) & 0xFF, (corner >> 8) & 0xFF, corner & 0xFF);
        }
        // The image height is the height of the whole bitmap, so the strip is one row of images.
        list = ImageList_Create(cx, raster->height, ILC_COLOR32 | (masked ? ILC_MASK : 0), raster->width / cx, cGrow);
        if (list && (masked ? ImageList_AddMasked(list, bitmap, key) : ImageList_Add(list, bitmap, nullptr)) < 0) {
            ImageList_Destroy(list);
            list = nullptr;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
    }
    DeleteObject(bitmap);
    return list;
#else
    (void)hi, (void)lpbmp, (void)cx, (void)cGrow, (void)crMask, (void)uType, (void)uFlags;
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
#endif
}

// The two zeros ask for the full image size, and CLR_DEFAULT picks the list's background and the
// highlight blend colour.
BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle)
{
    return ImageList_DrawEx(himl, i, hdcDst, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, fStyle);
}

BOOL WINAPI ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, int dx, int dy, COLORREF rgbBk,
                             COLORREF rgbFg, UINT fStyle)
{
    ImageListLock lock;
    _IMAGELIST* list = lock.find(himl);
    if (!list)
        return FALSE;
    return cc::draw_image(*list, i, hdcDst, x, y, dx, dy, rgbBk, rgbFg, fStyle) ? TRUE : FALSE;
}

}  // extern "C"
