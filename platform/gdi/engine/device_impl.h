// A printer device: the loaded driver with its hook table and one PDEV
// with its surface. Calls on one PDEV are serialised by its lock.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <winddi.h>
#include "gdi/engine/engine.h"

namespace vnx2::gdi::engine {

class EngineSurface;
struct BrushRealization;
struct BrushColors;

// A driver library, loaded and enabled once for all its PDEVs.
class DriverLibrary {
public:
    static std::shared_ptr<DriverLibrary> load(const std::u16string& path);
    ~DriverLibrary();
    PFN hook(ULONG index) const { return index < hooks_.size() ? hooks_[index] : nullptr; }
    template <typename F> F fn(ULONG index) const { return reinterpret_cast<F>(hook(index)); }
    ULONG driver_version() const { return driver_version_; }

private:
    DriverLibrary() = default;
    HMODULE module_ = nullptr;
    std::u16string path_;
    std::vector<PFN> hooks_;
    ULONG driver_version_ = 0;
};

class DeviceImpl final : public Device {
public:
    ~DeviceImpl() override;
    static std::unique_ptr<DeviceImpl> enable(std::shared_ptr<DriverLibrary> driver, const DEVMODEW* devmode,
                                              const std::u16string& device_name, HANDLE printer,
                                              DeviceImpl* previous);

    const DeviceCaps& caps() const override { return caps_; }
    std::shared_ptr<Surface> surface() override;
    bool start_doc(const std::u16string& doc_name, DWORD job_id) override;
    bool start_page() override;
    bool send_page() override;
    bool end_doc(DWORD flags) override;
    ULONG escape(ULONG escape, ULONG in_size, const void* in, ULONG out_size, void* out) override;
    std::unique_ptr<Device> reset(const DEVMODEW* devmode) override;

    HDEV hdev() const { return hdev_; }
    DHPDEV dhpdev() const { return dhpdev_; }
    const DriverLibrary& driver() const { return *driver_; }
    const GDIINFO& gdiinfo() const { return gdi_; }
    const DEVINFO& devinfo() const { return devinfo_; }
    FLONG graphics_caps() const { return devinfo_.flGraphicsCaps; }
    // Pixels per style unit of cosmetic styled lines.
    uint32_t style_step() const;
    std::recursive_mutex& lock() { return lock_; }
    // The pattern surfaces the driver filled in for hatch brushes, if any.
    HSURF hatch_surface(int hatch) const;

    // The driver's realisation of a brush for a surface, shared by the
    // drawing calls that use the same brush with the same colours.
    std::shared_ptr<BrushRealization> realization(const BrushDesc& desc, const BrushColors& colors,
                                                         const EngineSurface& target);
    // Drawing the engine could not hand to the driver (kept for tests).
    void note_unrendered(const char* what) { unrendered_.emplace_back(what); }
    const std::vector<std::string>& unrendered() const { return unrendered_; }

    // The device of an HDEV the engine gave a driver, or null.
    static DeviceImpl* from_hdev(HDEV hdev);

private:
    DeviceImpl() = default;
    void disable();
    void compute_caps();

    struct HandleRecord {
        uint32_t magic = 0;
        DeviceImpl* owner = nullptr;
    };
    std::shared_ptr<DriverLibrary> driver_;
    HandleRecord handle_record_;
    HDEV hdev_ = nullptr;
    DHPDEV dhpdev_ = nullptr;
    GDIINFO gdi_{};
    DEVINFO devinfo_{};
    DeviceCaps caps_;
    std::shared_ptr<EngineSurface> surface_;
    HSURF hsurf_ = nullptr;
    HSURF patterns_[HS_DDI_MAX] = {};
    std::vector<uint8_t> devmode_;
    std::u16string device_name_;
    HANDLE printer_ = nullptr;
    bool surface_enabled_ = false;
    bool enabled_ = false;
    std::vector<std::string> unrendered_;
    std::map<std::string, std::shared_ptr<BrushRealization>> realizations_;
    std::recursive_mutex lock_;
};

}  // namespace vnx2::gdi::engine
