// The GDI handle table and the functions that act on any object:
// GetObjectType, GetObjectW, DeleteObject, GetStockObject, SelectObject,
// GetCurrentObject.
#include "objects.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include "dc_state.h"
#include "gdi/metafile/metafile_handles.h"

namespace vnx2::gdi {

// Gives each object its serial as it is constructed, through the default initialiser of serial_.
// The counter starts at 1, so the first object gets 1. Relaxed ordering is enough because callers
// need distinct numbers, not ordering between threads.
uint64_t GdiObject::next_serial() {
    static std::atomic<uint64_t> serial{1};
    return serial.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Handle layout: bits 0-1 are 0b10 (never a kernel handle, which is a
// multiple of four), bits 2-23 the slot, bits 24-30 the slot's generation.
constexpr uint32_t kTag = 2;
constexpr uint32_t kSlotBits = 22;
// 4,194,304 slots. The highest index shifted left by two still ends below bit 24, so it cannot run
// into the generation.
constexpr uint32_t kMaxSlots = 1u << kSlotBits;
// Generations run from 1 to 127, so bit 31 of a handle stays clear.
constexpr uint32_t kGenerationMask = 0x7F;
// Freed slots wait in line this long before being handed out again.
constexpr size_t kReuseDelay = 4096;

class ObjectTable {
public:
    // Stores the object in a recycled or new slot and writes the resulting handle back into the
    // object. The object must not be null, because its handle field is set here; insert_object
    // filters null out first.
    HGDIOBJ insert(std::shared_ptr<GdiObject> object) {
        std::lock_guard lock(mutex_);
        uint32_t slot;
        // A slot leaves the queue only while more than 4096 are waiting, so at least 4096 others
        // must be freed after it before it is reused. Until then the table grows instead, which
        // keeps stale handles failing for longer.
        if (free_.size() > kReuseDelay) {
            slot = free_.front();
            free_.pop_front();
        } else {
            if (slots_.size() >= kMaxSlots) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            slot = static_cast<uint32_t>(slots_.size());
            slots_.push_back({});
        }
        Slot& s = slots_[slot];
        // Steps 0 to 1, 126 to 127 and 127 back to 1. Zero is left to slots that have not been
        // filled yet, so no issued handle carries it.
        s.generation = (s.generation % kGenerationMask) + 1;
        s.object = std::move(object);
        // For example, slot 5 in generation 1 gives 0x01000000 | 0x14 | 2 = 0x01000016.
        auto handle = reinterpret_cast<HGDIOBJ>(
            static_cast<uintptr_t>((s.generation << 24) | (slot << 2) | kTag));
        s.object->handle = handle;
        return handle;
    }

    // Returns a shared reference taken under the lock, so the object outlives the call even if
    // another thread removes its handle meanwhile.
    std::shared_ptr<GdiObject> lookup(HGDIOBJ handle) {
        std::lock_guard lock(mutex_);
        Slot* s = slot_of(handle);
        return s ? s->object : nullptr;
    }

    // Takes the object out whatever its stock flag, type or selection count; those checks belong
    // to delete_object. An unknown handle is ignored.
    void remove(HGDIOBJ handle) {
        std::shared_ptr<GdiObject> dying;
        {
            std::lock_guard lock(mutex_);
            Slot* s = slot_of(handle);
            if (!s) return;
            dying = std::move(s->object);
            // A null object is what marks a slot as free: slot_of rejects it even though the
            // generation changes only at the next insert.
            s->object.reset();
            free_.push_back(static_cast<uint32_t>(s - slots_.data()));
        }
        // `dying` goes outside the lock: a bitmap's surface or a DC may
        // release further objects.
    }

    // Under the table's lock: selection counts.
    void retain(HGDIOBJ handle, DeviceContext* dc) {
        std::lock_guard lock(mutex_);
        Slot* s = slot_of(handle);
        if (!s) return;
        s->object->selections++;
        // Only a non-stock bitmap records the context that holds it; other objects are merely
        // counted.
        if (s->object->type() == OBJ_BITMAP && !s->object->stock)
            static_cast<BitmapObject&>(*s->object).selected_in = dc;
    }

    // Undoes one retain. A pen selected twice and then deleted goes from 2 to 1 with its handle
    // still working; the next release reaches 0, empties the slot and queues it for reuse.
    void release(HGDIOBJ handle) {
        // Declared outside the locked block so that the object's destructor runs once the mutex is
        // free. The mutex is not recursive, so a destructor that came back to the table would
        // otherwise deadlock.
        std::shared_ptr<GdiObject> dying;
        {
            std::lock_guard lock(mutex_);
            Slot* s = slot_of(handle);
            if (!s) return;
            GdiObject& o = *s->object;
            // The count stops at zero, so an unmatched release cannot drive it negative.
            if (o.selections > 0) o.selections--;
            if (o.selections == 0) {
                if (o.type() == OBJ_BITMAP) static_cast<BitmapObject&>(o).selected_in = nullptr;
                if (o.delete_pending) {
                    dying = std::move(s->object);
                    s->object.reset();
                    free_.push_back(static_cast<uint32_t>(s - slots_.data()));
                }
            }
        }
    }

    // DeleteObject under the lock: 1 deleted or deferred, 0 refused.
    int delete_object(HGDIOBJ handle) {
        // Must stay above the lock guard: locals are destroyed in reverse order, so the mutex is
        // released before the object goes.
        std::shared_ptr<GdiObject> dying;
        std::lock_guard lock(mutex_);
        Slot* s = slot_of(handle);
        if (!s) {
            SetLastError(ERROR_INVALID_HANDLE);
            return -1;
        }
        GdiObject& o = *s->object;
        // Deleting a stock object reports success and leaves it in place.
        if (o.stock) return 1;
        if (o.type() == OBJ_DC || o.type() == OBJ_MEMDC) {
            SetLastError(ERROR_INVALID_HANDLE);
            return -1;
        }
        if (o.selections > 0) {
            // A selected bitmap cannot go; pens, brushes, fonts and
            // palettes go when the last context lets them go.
            if (o.type() == OBJ_BITMAP) return 0;
            // The slot stays filled, so the handle keeps resolving until release brings the count
            // to zero. A repeated delete meanwhile succeeds again.
            o.delete_pending = true;
            return 1;
        }
        // `dying` is released after the lock.
        dying = std::move(s->object);
        s->object.reset();
        free_.push_back(static_cast<uint32_t>(s - slots_.data()));
        return 1;
    }

private:
    struct Slot {
        uint32_t generation = 0;
        std::shared_ptr<GdiObject> object;
    };

    // Decodes a handle, giving null unless range, tag, slot and generation all match a filled
    // slot. Call it with mutex_ held, and don't keep the pointer past the lock: growing slots_ may
    // move the entries.
    Slot* slot_of(HGDIOBJ handle) {
        auto value = reinterpret_cast<uintptr_t>(handle);
        // The range test comes first because the casts below would cut a 64-bit value down and
        // could make it look like a real handle. A null handle fails the tag test.
        if (value > 0xFFFFFFFFu || (value & 3) != kTag) return nullptr;
        // The mask strips the generation, which sits directly above the slot number after the
        // shift.
        uint32_t slot = static_cast<uint32_t>(value >> 2) & (kMaxSlots - 1);
        uint32_t generation = static_cast<uint32_t>(value >> 24);
        if (slot >= slots_.size()) return nullptr;
        Slot& s = slots_[slot];
        if (!s.object || s.generation != generation) return nullptr;
        return &s;
    }

    std::mutex mutex_;
    // Indexed by the slot number in the handle. Entries are emptied but not erased, since erasing
    // one would shift the slots that live handles name.
    std::vector<Slot> slots_;
    // Freed slot numbers, oldest at the front.
    std::deque<uint32_t> free_;
};

ObjectTable& table() {
    static ObjectTable* instance = new ObjectTable;  // outlives static destructors
    return *instance;
}

}  // namespace

HGDIOBJ insert_object(std::shared_ptr<GdiObject> object) {
    if (!object) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return table().insert(std::move(object));
}

std::shared_ptr<GdiObject> lookup_object(HGDIOBJ handle) {
    auto object = table().lookup(handle);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

void remove_object(HGDIOBJ handle) { table().remove(handle); }

void retain_selection(HGDIOBJ handle, DeviceContext* dc) {
    if (handle) table().retain(handle, dc);
}

// The context is not needed: the count alone decides, and a bitmap's selected_in is cleared when
// it reaches zero.
void release_selection(HGDIOBJ handle, DeviceContext*) {
    if (handle) table().release(handle);
}

// The pointer refers into the table's object and carries no reference of its own, so it is good
// only while the handle stays in the table.
DeviceContext* dc_from_handle(HDC hdc) {
    auto object = lookup_object(hdc);
    if (!object) return nullptr;
    // Memory contexts pass too: DcObject is constructed as OBJ_DC, and only dc.kind tells them
    // apart.
    if (object->type() != OBJ_DC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &static_cast<DcObject&>(*object).dc;
}

// Makes a bitmap with dib left false, so GetObjectW describes it with a plain BITMAP. A null
// surface is reported as lack of memory, which lets a caller pass on a failed creation unchecked.
HBITMAP insert_bitmap(std::shared_ptr<engine::Surface> surface) {
    if (!surface) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->surface = std::move(surface);
    return static_cast<HBITMAP>(insert_object(bitmap));
}

namespace {

int pen_object_size(const PenObject& pen) {
    if (pen.type() == OBJ_PEN) return sizeof(LOGPEN);
    // Counts from the start of the style array rather than from sizeof, because EXTLOGPEN already
    // declares one entry. A pen with three entries adds 12 bytes, one without any adds none.
    return static_cast<int>(offsetof(EXTLOGPEN, elpStyleEntry) + pen.user_style.size() * sizeof(DWORD));
}

// A null buffer asks for the size. A buffer that is too small gets nothing and returns 0; there is
// no partial copy.
int get_pen(const PenObject& pen, int size, void* buffer) {
    int needed = pen_object_size(pen);
    if (!buffer) return needed;
    if (size < needed) return 0;
    if (pen.type() == OBJ_PEN) {
        LOGPEN lp{pen.style, {pen.width, 0}, pen.brush.lbColor};
        std::memcpy(buffer, &lp, sizeof lp);
    } else {
        auto* ep = static_cast<EXTLOGPEN*>(buffer);
        ep->elpPenStyle = pen.style;
        ep->elpWidth = static_cast<DWORD>(pen.width);
        ep->elpBrushStyle = pen.brush.lbStyle;
        ep->elpColor = pen.brush.lbColor;
        ep->elpHatch = pen.brush.lbHatch;
        ep->elpNumEntries = static_cast<DWORD>(pen.user_style.size());
        // Addressed by byte offset because the declared array has a single element while the pen
        // may have more.
        auto* entries = reinterpret_cast<char*>(ep) + offsetof(EXTLOGPEN, elpStyleEntry);
        if (!pen.user_style.empty())
            std::memcpy(entries, pen.user_style.data(), pen.user_style.size() * sizeof(DWORD));
    }
    return needed;
}

BITMAP bitmap_record(const BitmapObject& b) {
    BITMAP bm{};
    // A bitmap without a surface is described as 0 by 0 at one bit per pixel.
    int32_t width = b.surface ? b.surface->width() : 0;
    int32_t bpp = b.surface ? b.surface->bpp() : 1;
    bm.bmWidth = width;
    bm.bmHeight = b.surface ? b.surface->height() : 0;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(bpp);
    if (b.dib) {
        bm.bmWidthBytes = static_cast<LONG>(raster::dib_stride(width, bpp));
        // Lends the bitmap's own pixel memory; the caller gets no ownership. For other bitmaps
        // bmBits stays null.
        bm.bmBits = b.dib_bits.get();
    } else {
        // Rows are rounded up to whole 16-bit words: 17 pixels at 1 bpp give (17 + 15) / 16 = 2
        // words, or 4 bytes.
        bm.bmWidthBytes = ((width * bpp + 15) / 16) * 2;
    }
    return bm;
}

int get_bitmap(const BitmapObject& b, int size, void* buffer) {
    if (!buffer) return b.dib ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
    // A DIB section whose buffer is too small for a DIBSECTION falls through and is described by a
    // BITMAP, if that fits.
    if (b.dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = bitmap_record(b);
        ds.dsBmih = b.dib_header;
        // Size fields are worked out afresh, so they match the surface whatever the stored header
        // says.
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biSizeImage =
            static_cast<DWORD>(raster::dib_stride(ds.dsBm.bmWidth, ds.dsBm.bmBitsPixel) * ds.dsBm.bmHeight);
        std::memcpy(ds.dsBitfields, b.bitfields, sizeof ds.dsBitfields);
        ds.dshSection = b.section;
        ds.dsOffset = b.section_offset;
        std::memcpy(buffer, &ds, sizeof ds);
        return sizeof(DIBSECTION);
    }
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm = bitmap_record(b);
    std::memcpy(buffer, &bm, sizeof bm);
    return sizeof(BITMAP);
}

}  // namespace

}  // namespace vnx2::gdi

using namespace vnx2::gdi;
namespace raster = vnx2::raster;

extern "C" {

DWORD WINAPI GetObjectType(HGDIOBJ h) {
    auto object = lookup_object(h);
    // Metafiles keep a table of their own.
    if (!object) {
        bool metafile = vnx2::gdi::wmf::is_metafile_handle(h) &&
                        vnx2::gdi::wmf::metafile_from_handle(static_cast<HMETAFILE>(h)) != nullptr;
        return metafile ? OBJ_METAFILE : 0;
    }
    // The stored type is OBJ_DC for every DcObject, so the memory case has to be read from the
    // context's kind.
    if (object->type() == OBJ_DC) {
        auto kind = static_cast<DcObject&>(*object).dc.kind;
        return kind == DeviceContext::Kind::Memory ? OBJ_MEMDC : OBJ_DC;
    }
    return object->type();
}

int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
    auto object = lookup_object(h);
    if (!object) return 0;
    // Stops a negative size before the font case, where it would win the minimum and become a huge
    // size_t.
    if (pv && c < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    switch (object->type()) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
        return get_pen(static_cast<PenObject&>(*object), c, pv);
    case OBJ_BRUSH: {
        if (!pv) return sizeof(LOGBRUSH);
        if (c < static_cast<int>(sizeof(LOGBRUSH))) return 0;
        std::memcpy(pv, &static_cast<BrushObject&>(*object).logbrush, sizeof(LOGBRUSH));
        return sizeof(LOGBRUSH);
    }
    case OBJ_FONT: {
        // Fonts copy as much of the record as the buffer holds.
        if (!pv) return sizeof(LOGFONTW);
        // A 28-byte buffer, for example, receives the fields before lfFaceName and the call
        // returns 28.
        int n = std::min<int>(c, sizeof(LOGFONTW));
        std::memcpy(pv, &static_cast<FontObject&>(*object).logfont, static_cast<size_t>(n));
        return n;
    }
    case OBJ_PAL: {
        if (!pv) return sizeof(WORD);
        if (c < static_cast<int>(sizeof(WORD))) return 0;
        // Reports only the number of entries, not the colours.
        WORD count = static_cast<WORD>(static_cast<PaletteObject&>(*object).entries.size());
        std::memcpy(pv, &count, sizeof count);
        return sizeof(WORD);
    }
    case OBJ_BITMAP:
        return get_bitmap(static_cast<BitmapObject&>(*object), c, pv);
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    if (!ho) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Folds refused (0) and invalid (-1) into FALSE. A refused bitmap sets no last error here.
    return table().delete_object(ho) == 1;
}

HGDIOBJ WINAPI GetStockObject(int i) { return stock_object(i); }

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return nullptr;
    auto object = lookup_object(h);
    if (!object) return nullptr;
    auto& st = *dc->state;
    // Exchanges one handle field of the state and moves the selection counts with it. Generic
    // because pen, brush and font fields have different handle types.
    auto swap = [&](auto& slot, HGDIOBJ value) -> HGDIOBJ {
        using T = std::remove_reference_t<decltype(slot)>;
        HGDIOBJ old = slot;
        // Reselecting the current object leaves its count alone.
        if (old == value) return old;
        // The new object is counted before the field names it, and the field lets go of the old
        // one before its release. That release may free an old object awaiting deletion, in which
        // case the returned handle no longer resolves.
        retain_selection(value, dc);
        slot = static_cast<T>(value);
        release_selection(old, dc);
        return old;
    };
    switch (object->type()) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
        return swap(st.pen, h);
    case OBJ_BRUSH:
        return swap(st.brush, h);
    case OBJ_FONT:
        return swap(st.font, h);
    case OBJ_BITMAP: {
        HBITMAP previous = nullptr;
        // Bitmaps bypass swap, as select_bitmap may refuse one and reports the previous handle
        // itself.
        if (!select_bitmap(*dc, static_cast<HBITMAP>(h), &previous)) return nullptr;
        return previous;
    }
    // A region yields the clip's complexity instead of a previous handle: SIMPLEREGION comes back
    // as the value 2. No selection is counted in this branch.
    case OBJ_REGION: {
        int result = SelectClipRgn(hdc, static_cast<HRGN>(h));
        if (result == ERROR) return HGDI_ERROR;
        return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(result));
    }
    default:
        // Palettes go through SelectPalette.
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
}

// Hands out the selected handle without adding a selection, so it does not keep the object alive.
// Both pen types read the same field.
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return nullptr;
    auto& st = *dc->state;
    switch (type) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
        return st.pen;
    case OBJ_BRUSH:
        return st.brush;
    case OBJ_FONT:
        return st.font;
    case OBJ_BITMAP:
        return st.bitmap;
    case OBJ_PAL:
        return st.palette;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// Only validates the handle: a brush or palette gives TRUE and is left unchanged.
BOOL WINAPI UnrealizeObject(HGDIOBJ h) {
    auto object = lookup_object(h);
    if (!object) return FALSE;
    if (object->type() != OBJ_BRUSH && object->type() != OBJ_PAL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
