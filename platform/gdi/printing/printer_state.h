// The printer side of a printer or information context: the spooler's
// printer handle, the interface DLL that hears the document events, the
// devmode the device runs with, and where the document and page stand.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>
#include <winddi.h>
#include <winddiui.h>
#include "gdi/dc/device_context.h"

namespace vnx2::gdi {

// The printer's interface DLL, loaded for the life of the context.
class InterfaceModule {
public:
    InterfaceModule() = default;
    explicit InterfaceModule(const std::u16string& path);
    ~InterfaceModule();
    InterfaceModule(const InterfaceModule&) = delete;
    InterfaceModule& operator=(const InterfaceModule&) = delete;

    bool loaded() const { return module_ != nullptr; }
    PFN_DrvDocumentEvent document_event() const { return document_event_; }

private:
    HMODULE module_ = nullptr;
    PFN_DrvDocumentEvent document_event_ = nullptr;
};

struct PrinterState {
    HANDLE printer = nullptr;
    std::u16string name, port, driver_name, driver_path, config_path;
    std::unique_ptr<InterfaceModule> interface_module;
    std::vector<uint8_t> devmode;   // dmSize + dmDriverExtra bytes
    bool information_only = false;

    bool document_open = false;
    bool page_open = false;
    DWORD job_id = 0;
    int page_event_depth = 0;       // inside DOCUMENTEVENT_STARTPAGE
    ABORTPROC abort_proc = nullptr;

    PrinterState() = default;
    ~PrinterState();
    PrinterState(const PrinterState&) = delete;
    PrinterState& operator=(const PrinterState&) = delete;

    DEVMODEW* devmode_record() { return devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(devmode.data()); }

    // DrvDocumentEvent of the interface DLL; DOCUMENTEVENT_UNSUPPORTED when
    // the DLL has none.
    int event(HDC hdc, int code, ULONG in_size, void* in, ULONG out_size, void* out);
};

// The bytes of a devmode (its public and private parts), empty for null.
std::vector<uint8_t> devmode_copy(const DEVMODEW* devmode);

// The printer context of a handle: null with ERROR_INVALID_HANDLE for a bad
// handle, or with `not_printer_error` for a context of another kind.
DeviceContext* printer_dc(HDC hdc, DWORD not_printer_error = ERROR_INVALID_HANDLE);

}  // namespace vnx2::gdi
