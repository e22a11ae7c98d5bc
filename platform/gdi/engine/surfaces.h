// The engine's surface objects: bitmaps with pixels and drivers' device
// surfaces, each with its SURFOBJ, and the handle table behind HSURF.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include <winddi.h>
#include "gdi/engine/engine.h"

namespace vnx2::gdi::engine {

class DeviceImpl;

class EngineSurface final : public Surface, public std::enable_shared_from_this<EngineSurface> {
public:
    // A bitmap; `bits` null: owned and zeroed (unless `zero` is false).
    static std::shared_ptr<EngineSurface> bitmap(int32_t width, int32_t height, int32_t bpp,
                                                 std::vector<uint32_t> palette, void* bits,
                                                 ptrdiff_t stride, bool zero = true);
    // A device-managed surface of a driver.
    static std::shared_ptr<EngineSurface> device_surface(DHSURF dhsurf, SIZEL size, ULONG format);
    ~EngineSurface() override;

    int32_t width() const override { return record_.so.sizlBitmap.cx; }
    int32_t height() const override { return record_.so.sizlBitmap.cy; }
    int32_t bpp() const override { return bpp_; }
    raster::Surface* pixels() override { return is_device_ ? nullptr : &pixels_; }
    _SURFOBJ* surfobj() override { return &record_.so; }
    Device* device() override;
    uint64_t unique() const override { return unique_; }

    bool is_device() const { return is_device_; }
    DeviceImpl* device_impl() const { return device_; }
    FLONG hooks() const { return hooks_; }
    bool hooked(FLONG hook) const { return device_ != nullptr && (hooks_ & hook) != 0; }
    void associate(DeviceImpl* device, FLONG hooks);
    // The surface stays alive for those who hold it but leaves its device.
    void detach();
    HSURF handle() const { return record_.so.hsurf; }

    // The surface behind a SURFOBJ the engine made, or null.
    static EngineSurface* from_surfobj(const SURFOBJ* so);

private:
    EngineSurface() = default;
    void fill_surfobj();

    struct Record {
        SURFOBJ so{};
        uint32_t magic = 0;
        EngineSurface* owner = nullptr;
    };
    Record record_;
    int32_t bpp_ = 1;
    bool is_device_ = false;
    raster::Surface pixels_;
    std::vector<uint8_t> owned_bits_;
    DeviceImpl* device_ = nullptr;
    FLONG hooks_ = 0;
    uint64_t unique_ = 0;
};

// HSURF handles: surfaces the engine's users created stay weakly listed;
// those a driver created through Eng calls are held until EngDeleteSurface.
class SurfaceTable {
public:
    static SurfaceTable& instance();
    HSURF add(const std::shared_ptr<EngineSurface>& surface, bool owned_by_driver);
    std::shared_ptr<EngineSurface> find(HSURF handle);
    bool remove(HSURF handle);   // a driver's delete
    void hold(const std::shared_ptr<EngineSurface>& surface);   // a driver's bitmap
    void forget(HSURF handle);   // a surface's destruction

private:
    struct Entry;
    struct Impl;
    SurfaceTable();
    std::unique_ptr<Impl> impl_;
};

// Palettes from EngCreatePalette: PAL_RGB, PAL_BGR, PAL_INDEXED, PAL_BITFIELDS.
struct EnginePalette {
    ULONG mode = PAL_RGB;
    std::vector<ULONG> colors;
    FLONG red = 0, green = 0, blue = 0;
};
const EnginePalette* find_palette(HPALETTE palette);

int32_t bpp_of_format(ULONG format);      // 0 for unknown formats
ULONG format_of_bpp(int32_t bpp);

}  // namespace vnx2::gdi::engine
