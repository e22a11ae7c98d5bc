/*
 * Builds the engine's surfaces and the table that turns HSURF handles back into them. Both
 * factories set up pixels_, let fill_surfobj() derive the SURFOBJ from it, then list the surface
 * in the SurfaceTable, which gives it its handle. Bitmaps are listed weakly, so their holders
 * decide how long they live; device surfaces are held by the table until remove(). Destruction
 * goes through forget(), which takes the table's lock, so no surface may lose its last reference
 * while that lock is held.
 */
#include "surfaces.h"
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include "device_impl.h"

namespace vnx2::gdi::engine {

namespace {

constexpr uint32_t kSurfaceMagic = 0x46525553;  // "SURF"

uint64_t next_unique() {
    static std::atomic<uint64_t> counter{1};
    return counter++;
}

std::vector<uint32_t> default_palette(int32_t bpp) {
    if (bpp == 1) return {0x000000, 0xFFFFFF};
    std::vector<uint32_t> p;
    if (bpp == 4 || bpp == 8) {
        int n = 1 << bpp;
        for (int i = 0; i < n; ++i) {
            // Spreads the greys evenly from black to white: at 4 bpp index 5 gives 5 * 255 / 15 =
            // 85, the colour 0x555555; at 8 bpp the index is the grey itself.
            uint32_t v = static_cast<uint32_t>(i * 255 / (n - 1));
            p.push_back(v << 16 | v << 8 | v);
        }
    }
    return p;
}

}  // namespace

int32_t bpp_of_format(ULONG format) {
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
    }
}

ULONG format_of_bpp(int32_t bpp) {
    switch (bpp) {
    case 1: return BMF_1BPP;
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 16: return BMF_16BPP;
    case 24: return BMF_24BPP;
    default: return BMF_32BPP;
    }
}

std::shared_ptr<EngineSurface> EngineSurface::bitmap(int32_t width, int32_t height, int32_t bpp,
                                                     std::vector<uint32_t> palette, void* bits,
                                                     ptrdiff_t stride, bool zero) {
    // The round trip rejects odd depths: 12 maps to BMF_32BPP and comes back as 32, which differs.
    // Zero width or height passes.
    if (width < 0 || height < 0 || bpp_of_format(format_of_bpp(bpp)) != bpp) return nullptr;
    std::shared_ptr<EngineSurface> s(new EngineSurface());
    s->bpp_ = bpp;
    s->pixels_.width = width;
    s->pixels_.height = height;
    s->pixels_.bpp = bpp;
    if (bits) {
        if (stride == 0) stride = raster::dib_stride(width, bpp);
        // `bits` is the lowest address: the last row of a bottom-up bitmap.
        s->pixels_.stride = stride;
        s->pixels_.scan0 = static_cast<uint8_t*>(bits);
        // Moves scan0 to the top row, the highest in memory: with stride -8 and 3 rows it goes 16
        // bytes past `bits`, and each later row lies 8 bytes lower.
        if (stride < 0 && height > 0) s->pixels_.scan0 -= stride * (height - 1);
    } else {
        s->pixels_.stride = raster::dib_stride(width, bpp);
        size_t size = static_cast<size_t>(s->pixels_.stride) * static_cast<size_t>(height);
        try {
            if (zero)
                s->owned_bits_.assign(size, 0);
            else
                s->owned_bits_.resize(size);
        } catch (const std::bad_alloc&) {
            // Dropping `s` here runs its destructor with a null handle, which forget() simply does
            // not find, as handles start at 0x10.
            return nullptr;
        }
        s->pixels_.scan0 = s->owned_bits_.data();
    }
    if (bpp <= 8) {
        if (palette.empty()) palette = default_palette(bpp);
        // Leaves exactly one entry for each pixel value: a short palette is padded with black, a
        // long one cut, so 4 bpp ends up with 16.
        palette.resize(size_t{1} << bpp, 0);
    }
    s->pixels_.palette = std::move(palette);
    s->fill_surfobj();
    s->record_.so.hsurf = SurfaceTable::instance().add(s, false);
    return s;
}

std::shared_ptr<EngineSurface> EngineSurface::device_surface(DHSURF dhsurf, SIZEL size, ULONG format) {
    std::shared_ptr<EngineSurface> s(new EngineSurface());
    s->is_device_ = true;
    s->bpp_ = bpp_of_format(format) ? bpp_of_format(format) : 1;
    s->pixels_.width = size.cx;
    s->pixels_.height = size.cy;
    s->pixels_.bpp = s->bpp_;
    // Must come before the lines below, which replace the STYPE_BITMAP and the format it writes,
    // and after is_device_ is set, which keeps the pixel fields null.
    s->fill_surfobj();
    s->record_.so.dhsurf = dhsurf;
    s->record_.so.iType = STYPE_DEVICE;
    s->record_.so.iBitmapFormat = format;
    s->record_.so.hsurf = SurfaceTable::instance().add(s, true);
    return s;
}

void EngineSurface::fill_surfobj() {
    unique_ = next_unique();
    record_.magic = kSurfaceMagic;
    record_.owner = this;
    SURFOBJ& so = record_.so;
    so.sizlBitmap = {pixels_.width, pixels_.height};
    so.iBitmapFormat = format_of_bpp(bpp_);
    so.iType = STYPE_BITMAP;
    so.iUniq = static_cast<ULONG>(unique_);
    if (!is_device_) {
        so.pvScan0 = pixels_.scan0;
        so.lDelta = static_cast<LONG>(pixels_.stride);
        ptrdiff_t rows = pixels_.height > 0 ? pixels_.height - 1 : 0;
        // Undoes the shift made in bitmap(): for stride -8 and 3 rows, scan0 + 2 * -8 is the
        // lowest address again.
        so.pvBits = pixels_.stride >= 0 ? pixels_.scan0 : pixels_.scan0 + rows * pixels_.stride;
        int64_t bytes = static_cast<int64_t>(pixels_.stride < 0 ? -pixels_.stride : pixels_.stride) *
                        pixels_.height;
        so.cjBits = static_cast<ULONG>(bytes);
        so.fjBitmap = pixels_.stride >= 0 ? BMF_TOPDOWN : 0;
    }
}

EngineSurface::~EngineSurface() {
    record_.magic = 0;
    SurfaceTable::instance().forget(record_.so.hsurf);
}

Device* EngineSurface::device() { return device_; }

void EngineSurface::associate(DeviceImpl* device, FLONG hooks) {
    device_ = device;
    hooks_ = hooks;
    record_.so.hdev = device ? device->hdev() : nullptr;
    record_.so.dhpdev = device ? device->dhpdev() : nullptr;
}

void EngineSurface::detach() {
    device_ = nullptr;
    hooks_ = 0;
}

EngineSurface* EngineSurface::from_surfobj(const SURFOBJ* so) {
    if (!so) return nullptr;
    // Works because `so` is the first member of Record and so shares its address; it has to stay
    // first.
    auto* record = reinterpret_cast<const Record*>(so);
    return record->magic == kSurfaceMagic ? record->owner : nullptr;
}

struct SurfaceTable::Entry {
    std::shared_ptr<EngineSurface> strong;
    std::weak_ptr<EngineSurface> weak;
};

struct SurfaceTable::Impl {
    std::mutex lock;
    std::unordered_map<uintptr_t, Entry> entries;
    uintptr_t next = 0x10;
};

SurfaceTable::SurfaceTable() : impl_(std::make_unique<Impl>()) {}

SurfaceTable& SurfaceTable::instance() {
    static SurfaceTable table;
    return table;
}

HSURF SurfaceTable::add(const std::shared_ptr<EngineSurface>& surface, bool owned_by_driver) {
    std::lock_guard guard(impl_->lock);
    uintptr_t h = impl_->next;
    impl_->next += 4;
    Entry& e = impl_->entries[h];
    e.weak = surface;
    if (owned_by_driver) e.strong = surface;
    return reinterpret_cast<HSURF>(h);
}

std::shared_ptr<EngineSurface> SurfaceTable::find(HSURF handle) {
    std::lock_guard guard(impl_->lock);
    auto it = impl_->entries.find(reinterpret_cast<uintptr_t>(handle));
    // lock() gives null once the last holder is gone, even if the destructor has not yet reached
    // forget().
    return it == impl_->entries.end() ? nullptr : it->second.weak.lock();
}

bool SurfaceTable::remove(HSURF handle) {
    std::shared_ptr<EngineSurface> dropped;   // released outside the lock
    // Declared after `dropped`, so it unlocks first; otherwise the destructor's forget() would
    // lock this non-recursive mutex a second time on the same thread.
    std::lock_guard guard(impl_->lock);
    auto it = impl_->entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == impl_->entries.end()) return false;
    dropped = std::move(it->second.strong);
    impl_->entries.erase(it);
    // Only a held surface leaves its device; a weakly listed one just loses its handle.
    if (dropped) dropped->detach();
    return true;
}

void SurfaceTable::hold(const std::shared_ptr<EngineSurface>& surface) {
    std::lock_guard guard(impl_->lock);
    auto it = impl_->entries.find(reinterpret_cast<uintptr_t>(surface->handle()));
    if (it != impl_->entries.end()) it->second.strong = surface;
}

void SurfaceTable::forget(HSURF handle) {
    std::lock_guard guard(impl_->lock);
    auto it = impl_->entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it != impl_->entries.end() && !it->second.strong) impl_->entries.erase(it);
}

std::shared_ptr<Surface> Surface::create_bitmap(int32_t width, int32_t height, int32_t bpp,
                                                std::vector<uint32_t> palette, void* bits,
                                                ptrdiff_t stride) {
    return EngineSurface::bitmap(width, height, bpp, std::move(palette), bits, stride);
}

}  // namespace vnx2::gdi::engine
