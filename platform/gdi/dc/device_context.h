// The device context record and the handle table of GDI objects, as the
// printing functions and later the window layer reach them.
#pragma once
#include <memory>
#include <vector>
#include <windows.h>
#include "gdi/engine/engine.h"

namespace vnx2::gdi {

// The printer side of a printer or information context (printing/).
struct PrinterState;

struct DeviceContext {
    enum class Kind { Memory, Printer, Information, Window };
    Kind kind = Kind::Memory;
    // The surface drawn on: the selected bitmap of a memory context, the
    // driver's device surface of a printer context (none for information
    // contexts).
    std::shared_ptr<engine::Surface> surface;
    engine::DeviceCaps caps;
    std::unique_ptr<engine::Device> device;
    std::shared_ptr<PrinterState> printer;

    // The attributes, objects, transform, clip and path of the context
    // follow (kept by the dc module).
    struct State;
    std::unique_ptr<State> state;

    // SaveDC's stack, oldest first.
    std::vector<std::unique_ptr<State>> saved_states;
    // The selected font realised at the context's current mapping.
    std::shared_ptr<fonts::RealizedFont> realized_font;
    LOGFONTW realized_logfont{};
    HFONT realized_handle = nullptr;

    DeviceContext();
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;
};

// The context of a handle, or null with ERROR_INVALID_HANDLE.
DeviceContext* dc_from_handle(HDC hdc);

// A new surface and capabilities for a context (printer contexts after
// CreateDC and ResetDC): the attributes go back to their defaults, the
// clip to the whole surface.
void attach_surface(DeviceContext& dc, std::shared_ptr<engine::Surface> surface,
                    const engine::DeviceCaps& caps);

// A new context handle of a kind (the window layer's contexts), drawing on
// `surface` (null for none) with the given capabilities; null with a last
// error. DeleteDC ends it.
HDC create_dc(DeviceContext::Kind kind, std::shared_ptr<engine::Surface> surface,
              const engine::DeviceCaps& caps);

// Printer contexts (printing/): CreateDCW/CreateICW of a printer name and
// DeleteDC of such a context. open fills device, surface, caps and
// printer; false with a last error when the printer or its driver fails.
bool open_printer_dc(DeviceContext& dc, LPCWSTR device, const DEVMODEW* devmode, bool information_only);
void close_printer_dc(DeviceContext& dc);

}  // namespace vnx2::gdi
