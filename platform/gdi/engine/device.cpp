// Printer devices: the driver library enabled once, and per device context
// DrvEnablePDEV, DrvCompletePDEV, DrvEnableSurface, the document hooks,
// DrvResetPDEV and the disabling in the order Windows calls them.
#include <cstring>
#include <map>
#include <mutex>
#include "brushes.h"
#include "ddi_objects.h"
#include "device_impl.h"
#include "surfaces.h"

namespace vnx2::gdi::engine {

namespace {

// Set in a HandleRecord while its device can be found through its HDEV. A failed enable or
// disable() clears it, and from_hdev then answers null for that record.
constexpr uint32_t kDeviceMagic = 0x56454448;   // "HDEV"

// Drivers loaded so far, by path. The pointers are weak, so the registry never keeps a driver
// loaded: the devices own it, and it goes when the last of them lets go.
struct DriverRegistry {
    std::mutex lock;
    std::map<std::u16string, std::weak_ptr<DriverLibrary>> loaded;
};
DriverRegistry& registry() {
    static DriverRegistry r;
    return r;
}

}  // namespace

// Gives the devices of one driver path a single shared library. The registry lock is held through
// LoadLibraryW and DrvEnableDriver, so two threads opening the same path cannot enable the driver
// twice. Paths are compared as exact strings. Null on failure, with the last error set.
std::shared_ptr<DriverLibrary> DriverLibrary::load(const std::u16string& path) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // A path seen for the first time gets an empty entry here, and a driver already unloaded
    // leaves an expired one. Both fail to lock and go on to a fresh load.
    if (auto existing = r.loaded[path].lock()) return existing;
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) return nullptr;
    auto enable = reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddress(module, "DrvEnableDriver"));
    if (!enable) {
        FreeLibrary(module);
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    DRVENABLEDATA ded{};
    // Cleared so that an older error is not reported as the driver's. If the driver fails without
    // setting one, the caller gets ERROR_NOT_SUPPORTED.
    SetLastError(0);
    if (!enable(DDI_DRIVER_VERSION_NT5_01, sizeof(ded), &ded)) {
        // Read before FreeLibrary, which may change the last error.
        DWORD error = GetLastError();
        FreeLibrary(module);
        SetLastError(error ? error : ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::shared_ptr<DriverLibrary> lib(new DriverLibrary());
    lib->module_ = module;
    lib->path_ = path;
    lib->driver_version_ = ded.iDriverVersion;
    // One slot for each DDI index, null until the driver's table fills it. A null slot is how the
    // rest of the code sees that a hook is not supplied; entries with an index past INDEX_DrvLAST
    // are dropped.
    lib->hooks_.assign(INDEX_DrvLAST + 1, nullptr);
    for (ULONG i = 0; ded.pdrvfn && i < ded.c; ++i)
        if (ded.pdrvfn[i].iFunc <= INDEX_DrvLAST) lib->hooks_[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
    r.loaded[path] = lib;
    return lib;
}

DriverLibrary::~DriverLibrary() {
    // The driver's last PDEV has gone. Drivers that leave DrvDisableDriver
    // out of their table still export it.
    auto disable = fn<PFN_DrvDisableDriver>(INDEX_DrvDisableDriver);
    if (!disable && module_)
        disable = reinterpret_cast<PFN_DrvDisableDriver>(GetProcAddress(module_, "DrvDisableDriver"));
    // Must come before FreeLibrary, because the function lies in the module being released.
    if (disable) disable();
    if (module_) FreeLibrary(module_);
}

// An HDEV is the address of the handle_record_ inside a DeviceImpl. The record is read to check
// its magic, so the handle must point at memory that still exists.
DeviceImpl* DeviceImpl::from_hdev(HDEV hdev) {
    if (!hdev) return nullptr;
    auto* record = reinterpret_cast<HandleRecord*>(hdev);
    return record->magic == kDeviceMagic ? record->owner : nullptr;
}

// Brings up one PDEV: DrvEnablePDEV, DrvResetPDEV when there is a `previous` device,
// DrvCompletePDEV, then DrvEnableSurface. Each failure undoes the steps already done, sets a
// non-zero last error and returns null. `previous` is left enabled; its owner disables it.
std::unique_ptr<DeviceImpl> DeviceImpl::enable(std::shared_ptr<DriverLibrary> driver, const DEVMODEW* devmode,
                                               const std::u16string& device_name, HANDLE printer,
                                               DeviceImpl* previous) {
    auto enable_pdev = driver->fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
    auto enable_surface = driver->fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
    if (!enable_pdev || !enable_surface) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::unique_ptr<DeviceImpl> d(new DeviceImpl());
    d->driver_ = std::move(driver);
    // The handle is made ready before DrvEnablePDEV because that call already receives it.
    d->handle_record_.magic = kDeviceMagic;
    d->handle_record_.owner = d.get();
    d->hdev_ = reinterpret_cast<HDEV>(&d->handle_record_);
    d->device_name_ = device_name;
    d->printer_ = printer;
    if (devmode) {
        size_t size = devmode->dmSize + size_t{devmode->dmDriverExtra};
        // Room for the driver's private data, and at least a whole DEVMODEW, with zeros for fields
        // the caller's structure lacks. With dmSize 188 and no extra bytes, 188 are copied into a
        // buffer of 220 and the last 32 stay zero.
        size = std::max(size, sizeof(DEVMODEW));
        d->devmode_.assign(size, 0);
        std::memcpy(d->devmode_.data(), devmode, std::min<size_t>(size, devmode->dmSize + size_t{devmode->dmDriverExtra}));
    }
    std::u16string name = device_name;
    name.push_back(0);
    SetLastError(0);
    d->dhpdev_ = enable_pdev(devmode ? reinterpret_cast<DEVMODEW*>(d->devmode_.data()) : nullptr, nullptr,
                             HS_DDI_MAX, d->patterns_, sizeof(GDIINFO), reinterpret_cast<ULONG*>(&d->gdi_),
                             sizeof(DEVINFO), &d->devinfo_, d->hdev_, name.data(), printer);
    if (!d->dhpdev_) {
        if (GetLastError() == 0) SetLastError(ERROR_NOT_SUPPORTED);
        d->handle_record_.magic = 0;
        return nullptr;
    }
    const DriverLibrary& drv = *d->driver_;
    // The driver may carry state from the old PDEV into the new one. If it refuses, the new PDEV
    // is disabled by hand, since enabled_ is not set yet and disable() would skip it.
    if (previous) {
        auto reset = drv.fn<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
        if (reset && !reset(previous->dhpdev_, d->dhpdev_)) {
            DWORD error = GetLastError();
            if (auto disable = drv.fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) disable(d->dhpdev_);
            d->handle_record_.magic = 0;
            SetLastError(error ? error : ERROR_NOT_SUPPORTED);
            return nullptr;
        }
    }
    // From here on disable() does the cleaning up, including from the destructor.
    d->enabled_ = true;
    if (auto complete = drv.fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)) complete(d->dhpdev_, d->hdev_);
    d->hsurf_ = enable_surface(d->dhpdev_);
    // The driver returns only a handle, so the surface behind it is looked up. No handle and an
    // unknown handle both count as failure; surface_enabled_ is then still unset, so disable()
    // leaves out DrvDisableSurface.
    d->surface_ = d->hsurf_ ? SurfaceTable::instance().find(d->hsurf_) : nullptr;
    if (!d->surface_) {
        DWORD error = GetLastError();
        d->disable();
        SetLastError(error ? error : ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    d->surface_enabled_ = true;
    d->compute_caps();
    return d;
}

// Shuts the PDEV down once: enabled_ is cleared first, so a second call, such as the destructor's
// after reset(), does nothing. The surface is disabled before the PDEV it belongs to.
void DeviceImpl::disable() {
    std::lock_guard guard(lock_);
    if (!enabled_) return;
    enabled_ = false;
    const DriverLibrary& drv = *driver_;
    if (surface_enabled_)
        if (auto f = drv.fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)) f(dhpdev_);
    surface_enabled_ = false;
    // surface() hands out shared references, so the surface object may live on after this device.
    if (surface_) surface_->detach();
    if (auto f = drv.fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) f(dhpdev_);
    realizations_.clear();
    handle_record_.magic = 0;
}

// The driver's functions are needed by disable(), so the library reference is dropped only after
// it. That may unload the driver.
DeviceImpl::~DeviceImpl() {
    disable();
    driver_.reset();
}

void DeviceImpl::compute_caps() {
    DeviceCaps c;
    c.technology = static_cast<int>(gdi_.ulTechnology);
    // A positive size is in millimetres, a negative one in thousandths of a millimetre, rounded to
    // the nearest: -215900 gives 216. Negating in 64 bits keeps the smallest LONG from
    // overflowing.
    auto size_mm = [](ULONG v) {
        LONG s = static_cast<LONG>(v);
        return s < 0 ? static_cast<int>((-static_cast<int64_t>(s) + 500) / 1000) : static_cast<int>(s);
    };
    c.horz_size_mm = size_mm(gdi_.ulHorzSize);
    c.vert_size_mm = size_mm(gdi_.ulVertSize);
    c.horz_res = static_cast<int>(gdi_.ulHorzRes);
    c.vert_res = static_cast<int>(gdi_.ulVertRes);
    c.bits_pixel = static_cast<int>(gdi_.cBitsPixel);
    c.planes = static_cast<int>(gdi_.cPlanes);
    c.num_colors = static_cast<int>(gdi_.ulNumColors);
    c.logpixels_x = static_cast<int>(gdi_.ulLogPixelsX);
    c.logpixels_y = static_cast<int>(gdi_.ulLogPixelsY);
    c.aspect_x = static_cast<int>(gdi_.ulAspectX);
    c.aspect_y = static_cast<int>(gdi_.ulAspectY);
    c.aspect_xy = static_cast<int>(gdi_.ulAspectXY);
    c.physical_width = gdi_.szlPhysSize.cx;
    c.physical_height = gdi_.szlPhysSize.cy;
    c.physical_offset_x = gdi_.ptlPhysOffset.x;
    c.physical_offset_y = gdi_.ptlPhysOffset.y;
    c.text_caps = static_cast<int>(gdi_.flTextCaps);
    // Bit-block transfers, stretching and DIBs are always available.
    c.raster_caps = 0x0001 | 0x0008 | 0x0010 | 0x0080 | 0x0200 | 0x0800 | 0x2000;
    c.curve_caps = 0x1FF;
    c.line_caps = 0xFE;
    c.polygonal_caps = 0xFF;
    c.clip_caps = 1;
    c.size_palette = static_cast<int>(gdi_.ulNumPalReg);
    c.driver_version = static_cast<int>(gdi_.ulVersion ? gdi_.ulVersion : 0x400);
    caps_ = c;
}

// Whole quotient of the style step fractions, at least 1. Values of zero or below count as 1: 100
// over 30 gives 3, and 1 over 3 gives 1 rather than 0.
uint32_t DeviceImpl::style_step() const {
    LONG den = gdi_.denStyleStep > 0 ? gdi_.denStyleStep : 1;
    LONG x = gdi_.xStyleStep > 0 ? gdi_.xStyleStep : 1;
    return static_cast<uint32_t>(std::max<LONG>(den / x, 1));
}

// Looks up the hatch patterns that DrvEnablePDEV received the array for; an index outside it gives
// null.
HSURF DeviceImpl::hatch_surface(int hatch) const {
    return hatch >= 0 && hatch < HS_DDI_MAX ? patterns_[hatch] : nullptr;
}

std::shared_ptr<Surface> DeviceImpl::surface() { return surface_; }

std::shared_ptr<BrushRealization> DeviceImpl::realization(const BrushDesc& desc, const BrushColors& colors,
                                                          const EngineSurface& target) {
    std::lock_guard guard(lock_);
    // A brush without an identity cannot be told from others, so it gets a fresh realisation that
    // is not cached.
    if (desc.unique == 0) return std::make_shared<BrushRealization>();
    // Hatches depend on the background colour, mono patterns on both colours.
    std::string key = std::to_string(desc.unique) + ':' + std::to_string(static_cast<int>(desc.style)) + ':' +
                      std::to_string(desc.color) + ':' + std::to_string(desc.hatch) + ':' +
                      std::to_string(colors.bk_color) + ':' + std::to_string(colors.text_color) + ':' +
                      std::to_string(target.unique());
    // Creates the slot on first use. It stays until disable() clears the map, and callers holding
    // the shared pointer keep their realisation beyond that.
    auto& slot = realizations_[key];
    if (!slot) slot = std::make_shared<BrushRealization>();
    return slot;
}

// A driver without DrvStartDoc does not stop the document: a missing hook counts as success, as it
// does in start_page, send_page and end_doc.
bool DeviceImpl::start_doc(const std::u16string& doc_name, DWORD job_id) {
    std::lock_guard guard(lock_);
    auto f = driver_->fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
    if (!f || !surface_) return true;
    std::u16string name = doc_name;
    name.push_back(0);
    return f(surface_->surfobj(), name.data(), job_id) != FALSE;
}

bool DeviceImpl::start_page() {
    std::lock_guard guard(lock_);
    auto f = driver_->fn<PFN_DrvStartPage>(INDEX_DrvStartPage);
    return !f || !surface_ || f(surface_->surfobj()) != FALSE;
}

bool DeviceImpl::send_page() {
    std::lock_guard guard(lock_);
    auto f = driver_->fn<PFN_DrvSendPage>(INDEX_DrvSendPage);
    return !f || !surface_ || f(surface_->surfobj()) != FALSE;
}

bool DeviceImpl::end_doc(DWORD flags) {
    std::lock_guard guard(lock_);
    auto f = driver_->fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
    return !f || !surface_ || f(surface_->surfobj(), flags) != FALSE;
}

// Returns 0 when the driver has no DrvEscape. A null buffer is passed with size 0, whatever size
// the caller gave.
ULONG DeviceImpl::escape(ULONG escape, ULONG in_size, const void* in, ULONG out_size, void* out) {
    std::lock_guard guard(lock_);
    auto f = driver_->fn<PFN_DrvEscape>(INDEX_DrvEscape);
    if (!f || !surface_) return 0;
    return f(surface_->surfobj(), escape, in ? in_size : 0, const_cast<void*>(in), out ? out_size : 0, out);
}

// Enables the replacement before disabling this device, since DrvResetPDEV needs both PDEVs alive.
// On failure this device stays as it was. disable() takes lock_ again on the same thread, so the
// lock must be recursive.
std::unique_ptr<Device> DeviceImpl::reset(const DEVMODEW* devmode) {
    std::lock_guard guard(lock_);
    auto next = enable(driver_, devmode, device_name_, printer_, this);
    if (!next) return nullptr;
    disable();
    return next;
}

// The library reference moves into the device. If enabling fails it is released, which unloads a
// driver that no other device uses.
std::unique_ptr<Device> Device::open(const std::u16string& driver_path, const DEVMODEW* devmode,
                                     const std::u16string& device_name, HANDLE printer) {
    auto driver = DriverLibrary::load(driver_path);
    if (!driver) return nullptr;
    return DeviceImpl::enable(std::move(driver), devmode, device_name, printer, nullptr);
}

}  // namespace vnx2::gdi::engine
