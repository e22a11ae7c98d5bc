// Printer and information contexts: CreateDCW/CreateICW of a printer name
// (through the dc core), DeleteDC of one, and ResetDCW, with the document
// events the printer's interface DLL hears at each.
#include "gdi/printing/printer_state.h"

#include <cstring>
#include <winspool.h>

namespace vnx2::gdi {

// Failure is not reported: a missing DLL or export leaves document_event_ null, which
// PrinterState::event turns into DOCUMENTEVENT_UNSUPPORTED. The last error is restored so that a
// failed load does not show up as the caller's error.
InterfaceModule::InterfaceModule(const std::u16string& path)
{
    if (path.empty())
        return;
    DWORD saved = GetLastError();
    module_ = LoadLibraryW(path.c_str());
    if (module_)
        document_event_ = reinterpret_cast<PFN_DrvDocumentEvent>(GetProcAddress(module_, "DrvDocumentEvent"));
    // A printer without a usable interface DLL still prints, without events.
    SetLastError(saved);
}

InterfaceModule::~InterfaceModule()
{
    if (module_)
        FreeLibrary(module_);
}

// The DLL is unloaded while the printer handle it was given with each event is still open; members
// would otherwise be destroyed only after this body, and so after ClosePrinter.
PrinterState::~PrinterState()
{
    interface_module.reset();
    if (printer)
        ClosePrinter(printer);
}

// Callers compare the result with DOCUMENTEVENT_FAILURE alone, so the unsupported answer lets them
// go on as if the DLL had agreed.
int PrinterState::event(HDC hdc, int code, ULONG in_size, void* in, ULONG out_size, void* out)
{
    if (!interface_module || !interface_module->document_event())
        return DOCUMENTEVENT_UNSUPPORTED;
    return interface_module->document_event()(printer, hdc, code, in_size, in, out_size, out);
}

std::vector<uint8_t> devmode_copy(const DEVMODEW* devmode)
{
    // dmSize and dmDriverExtra lie before dmFields, so a record that ends earlier is refused as if
    // it were null.
    if (!devmode || devmode->dmSize < offsetof(DEVMODEW, dmFields))
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(devmode);
    size_t size = size_t{devmode->dmSize} + devmode->dmDriverExtra;
    std::vector<uint8_t> copy(bytes, bytes + size);
    // Short devmodes of older drivers are padded so the public fields can be read.
    if (devmode->dmSize < sizeof(DEVMODEW))
        copy.insert(copy.begin() + devmode->dmSize, sizeof(DEVMODEW) - devmode->dmSize, 0);
    return copy;
}

DeviceContext* printer_dc(HDC hdc, DWORD not_printer_error)
{
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc)
        return nullptr;
    if (!dc->printer) {
        SetLastError(not_printer_error);
        return nullptr;
    }
    return dc;
}

namespace {

// A level-N record of the spooler into a buffer sized by the first call.
template <typename Call>
bool spooler_record(std::vector<uint8_t>& buffer, Call call)
{
    // The sizing call is expected to fail and only fill in `needed`; if that stays 0, the spooler
    // had a real error. The strings of the record lie in the same buffer, so pointers read from it
    // last only as long as the buffer is left alone.
    DWORD needed = 0;
    call(nullptr, 0, &needed);
    if (needed == 0)
        return false;
    buffer.assign(needed, 0);
    return call(buffer.data(), needed, &needed);
}

std::u16string text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// The printer's default devmode: the printer's own, else the one its
// interface DLL makes.
std::vector<uint8_t> default_devmode(PrinterState& state, const PRINTER_INFO_2W* info)
{
    if (info && info->pDevMode)
        return devmode_copy(info->pDevMode);
    // With mode 0 DocumentPropertiesW returns the size of the full devmode, private part included;
    // the second call fills a buffer of that size. Failure gives an empty vector, which
    // devmode_record() later presents as null.
    LONG size = DocumentPropertiesW(nullptr, state.printer, state.name.data(), nullptr, nullptr, 0);
    if (size <= 0)
        return {};
    std::vector<uint8_t> buffer(static_cast<size_t>(size), 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(buffer.data());
    if (DocumentPropertiesW(nullptr, state.printer, state.name.data(), dm, nullptr, DM_OUT_BUFFER) != IDOK)
        return {};
    return devmode_copy(dm);
}

// Takes the devmode a PRE event handed back in its output, if any.
void take_event_devmode(PrinterState& state, DEVMODEW* handed_back)
{
    // A DLL that returns the very record it was given has edited it in place, so there is nothing
    // to copy.
    if (handed_back && reinterpret_cast<uint8_t*>(handed_back) != state.devmode.data())
        state.devmode = devmode_copy(handed_back);
}

}  // namespace

// Everything is built in a local state and device, and `dc` is changed only once the device is
// open. An early return therefore leaves `dc` as it was, and the state's destructor closes the
// printer and unloads the DLL.
bool open_printer_dc(DeviceContext& dc, LPCWSTR device, const DEVMODEW* devmode, bool information_only)
{
    if (!device || !*device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    auto state = std::make_shared<PrinterState>();
    state->name = device;
    state->information_only = information_only;
    if (!OpenPrinterW(state->name.data(), &state->printer, nullptr)) {
        state->printer = nullptr;
        if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    std::vector<uint8_t> driver_buffer, printer_buffer;
    HANDLE printer = state->printer;
    if (!spooler_record(driver_buffer, [&](LPBYTE b, DWORD n, LPDWORD needed) {
            return GetPrinterDriverW(printer, nullptr, 2, b, n, needed);
        })) {
        // ERROR_INSUFFICIENT_BUFFER may be left over from the sizing call and would tell the
        // caller nothing, so it is replaced too.
        if (GetLastError() == ERROR_SUCCESS || GetLastError() == ERROR_INSUFFICIENT_BUFFER)
            SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return false;
    }
    const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(driver_buffer.data());
    state->driver_name = text(driver->pName);
    state->driver_path = text(driver->pDriverPath);
    state->config_path = text(driver->pConfigFile);
    // Unlike the driver record, this one may be missing: the port is then empty and the default
    // devmode comes from DocumentPropertiesW.
    const PRINTER_INFO_2W* info = nullptr;
    if (spooler_record(printer_buffer, [&](LPBYTE b, DWORD n, LPDWORD needed) {
            return GetPrinterW(printer, 2, b, n, needed);
        }))
        info = reinterpret_cast<const PRINTER_INFO_2W*>(printer_buffer.data());
    state->port = info ? text(info->pPortName) : std::u16string();
    state->interface_module = std::make_unique<InterfaceModule>(state->config_path);

    state->devmode = devmode ? devmode_copy(devmode) : default_devmode(*state, info);

    // The DLL may change the writable copy, or hand back a devmode of its own.
    DOCEVENT_CREATEDCPRE pre{};
    pre.pszDriver = nullptr;
    pre.pszDevice = state->port.empty() ? state->name.data() : state->port.data();
    pre.pdm = state->devmode_record();
    pre.bIC = information_only;
    DEVMODEW* handed_back = nullptr;
    if (state->event(nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof handed_back, &handed_back) ==
        DOCUMENTEVENT_FAILURE) {
        if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    take_event_devmode(*state, handed_back);

    auto opened = engine::Device::open(state->driver_path, state->devmode_record(), state->name, state->printer);
    // The POST event is raised even when the device did not open, with a null devmode to say so.
    // The error is saved first because the DLL may change it.
    DEVMODEW* used = opened ? state->devmode_record() : nullptr;
    DWORD error = GetLastError();
    state->event(nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof used, &used, 0, nullptr);
    if (!opened) {
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_UNKNOWN_PRINTER_DRIVER);
        return false;
    }
    // The capabilities are read before the move, which leaves `opened` null.
    dc.caps = opened->caps();
    dc.device = std::move(opened);
    dc.printer = state;
    // An information context keeps its device for queries but has nothing to draw on.
    if (information_only)
        dc.surface.reset();
    else
        attach_surface(dc, dc.device->surface(), dc.caps);
    return true;
}

void close_printer_dc(DeviceContext& dc)
{
    // This reference keeps the state alive until the function returns, so the printer handle stays
    // open after dc.printer is reset.
    std::shared_ptr<PrinterState> state = dc.printer;
    if (!state)
        return;
    HDC self = nullptr;  // the handle is on its way out; the DLL gets none
    state->event(self, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
    // Deleting the context in mid-document cancels the job, driver first and then spooler, instead
    // of leaving it open.
    if (state->document_open && dc.device) {
        dc.device->end_doc(ED_ABORTDOC);
        AbortPrinter(state->printer);
        state->document_open = state->page_open = false;
    }
    // Released in order of dependence: the surface came from the device, and the device was opened
    // with the printer handle that the state closes last.
    dc.surface.reset();
    dc.device.reset();
    dc.printer.reset();
}

}  // namespace vnx2::gdi

// Allowed between the pages of an open document but not inside a page. The old device and devmode
// stay in use until the driver has made a new device, so on failure the context keeps working as
// before.
extern "C" HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* lpdm)
{
    using namespace vnx2::gdi;
    DeviceContext* dc = printer_dc(hdc);
    if (!dc)
        return nullptr;
    PrinterState& state = *dc->printer;
    if (state.page_open) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without a devmode the current one is used again. It is a copy, so what the DLL writes into
    // it reaches state.devmode only if the reset succeeds.
    std::vector<uint8_t> wanted = lpdm ? devmode_copy(lpdm) : state.devmode;
    DEVMODEW* in_record = wanted.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(wanted.data());
    DEVMODEW* handed_back = nullptr;
    if (state.event(hdc, DOCUMENTEVENT_RESETDCPRE, sizeof in_record, &in_record, sizeof handed_back, &handed_back) ==
        DOCUMENTEVENT_FAILURE) {
        if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (handed_back)
        wanted = devmode_copy(handed_back);
    // Taken again because the assignment above may have replaced the buffer that the old pointer
    // referred to.
    in_record = wanted.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(wanted.data());

    std::unique_ptr<engine::Device> device = dc->device ? dc->device->reset(in_record) : nullptr;
    DWORD error = GetLastError();
    DEVMODEW* used = nullptr;
    if (device) {
        state.devmode = std::move(wanted);
        used = state.devmode_record();
        dc->caps = device->caps();
        dc->device = std::move(device);
        if (!state.information_only)
            attach_surface(*dc, dc->device->surface(), dc->caps);
    }
    state.event(hdc, DOCUMENTEVENT_RESETDCPOST, sizeof used, &used, 0, nullptr);
    // `used` is set only after a successful reset, so null here means failure; the driver's error
    // from before the POST event is what the caller gets.
    if (!used) {
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return hdc;
}
