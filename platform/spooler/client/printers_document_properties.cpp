// DocumentPropertiesW, AdvancedDocumentPropertiesW, PrinterProperties and
// DeviceCapabilitiesW: the printer's interface DLL, loaded in the caller's
// process, answers them; a prompt shows the driver's sheet through the
// common property sheet library, as Windows does.
#include <windows.h>
#include <compstui.h>
#include <winddiui.h>
#include <winspool.h>

#include <string>
#include <vector>

namespace {

// A printer handle for the call: the caller's, or one opened by name and
// closed at the end.
class PrinterHandle {
public:
    // A handle given by the caller wins over the name and is never closed here. Otherwise the
    // printer is opened by name and closed by the destructor. When neither works, get() returns
    // null and the caller finds the reason in the last error.
    PrinterHandle(HANDLE given, LPCWSTR name)
    {
        if (given) {
            handle_ = given;
            return;
        }
        if (!name || !*name) {
            SetLastError(ERROR_INVALID_HANDLE);
            return;
        }
        // OpenPrinterW takes a writable string, so it gets a copy.
        std::u16string n = name;
        if (OpenPrinterW(n.data(), &handle_, nullptr))
            owned_ = true;
        else
            handle_ = nullptr;
    }
    ~PrinterHandle()
    {
        if (owned_)
            ClosePrinter(handle_);
    }
    // A copy would close the same handle twice.
    PrinterHandle(const PrinterHandle&) = delete;
    PrinterHandle& operator=(const PrinterHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
    bool owned_ = false;
};

// The printer's interface DLL (the driver's configuration file).
class InterfaceDll {
public:
    // Asks for the driver record in two calls: the first, without a buffer, is expected to fail
    // and only yields the size. Any failure leaves the module null, which entry() turns into a
    // null function.
    explicit InterfaceDll(HANDLE printer)
    {
        DWORD needed = 0;
        GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
        if (needed == 0)
            return;
        std::vector<BYTE> buffer(needed);
        if (!GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed))
            return;
        const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
        if (!info->pConfigFile || !*info->pConfigFile) {
            SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
            return;
        }
        // The path points into `buffer`, so the library has to be loaded before the buffer goes
        // out of scope.
        module_ = LoadLibraryW(info->pConfigFile);
    }
    ~InterfaceDll()
    {
        if (module_)
            FreeLibrary(module_);
    }
    InterfaceDll(const InterfaceDll&) = delete;
    InterfaceDll& operator=(const InterfaceDll&) = delete;

    // Returns null both when the DLL did not load, leaving the constructor's error in place, and
    // when it lacks the export, with ERROR_PROC_NOT_FOUND. The pointer is valid only while this
    // object lives, because the destructor unloads the DLL.
    template <typename Fn>
    Fn entry(const char* name) const
    {
        if (!module_)
            return nullptr;
        auto fn = reinterpret_cast<Fn>(GetProcAddress(module_, name));
        if (!fn)
            SetLastError(ERROR_PROC_NOT_FOUND);
        return fn;
    }

private:
    HMODULE module_ = nullptr;
};

// Shows a driver's property sheet through compstui.dll, loaded by name as
// drivers load it. Returns the library's result (negative on failure, with
// a last error) and the sheet's CPSUI_ result in *result.
LONG show_property_sheet(HWND owner, PFNPROPSHEETUI callback, LPARAM parameter, ULONG_PTR* result)
{
    using CommonSheet = LONG(WINAPI*)(HWND, PFNPROPSHEETUI, LPARAM, LPDWORD);
    HMODULE library = LoadLibraryW(u"compstui.dll");
    if (!library)
        return ERR_CPSUI_GETLASTERROR;
    auto common_sheet = reinterpret_cast<CommonSheet>(GetProcAddress(library, "CommonPropertySheetUIW"));
    LONG shown = ERR_CPSUI_GETLASTERROR;
    // Starting from cancel gives *result a defined value even if the library lacks the function.
    DWORD sheet_result = CPSUI_CANCEL;
    if (common_sheet)
        shown = common_sheet(owner, callback, parameter, &sheet_result);
    FreeLibrary(library);
    // A failure that set no error still gets one, so callers can rely on GetLastError.
    if (shown < 0 && GetLastError() == ERROR_SUCCESS)
        SetLastError(ERROR_INVALID_DATA);
    *result = sheet_result;
    return shown;
}

// Prefers the name the caller gave and otherwise asks the printer. An empty string means that the
// name could not be found.
std::u16string printer_name(HANDLE printer, LPCWSTR given)
{
    if (given && *given)
        return given;
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed == 0)
        return {};
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed))
        return {};
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    return info->pPrinterName ? info->pPrinterName : u"";
}

// Writes a devmode as the printer's default (DM_OUT_DEFAULT).
bool store_default(HANDLE printer, DEVMODEW* devmode)
{
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed == 0)
        return false;
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed))
        return false;
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    // Only the devmode is exchanged. The record's other pointers still lead into `buffer`, so the
    // printer's remaining settings are written back as they were read, and the buffer must live
    // until SetPrinterW returns.
    info->pDevMode = devmode;
    return SetPrinterW(printer, 2, buffer.data(), 0);
}

// Returns the devmode size for mode 0, otherwise IDOK, IDCANCEL or a negative value. The printer
// is declared before the DLL, so on every return the DLL is unloaded first and the printer closed
// after it.
LONG document_properties(HWND owner, HANDLE given, LPWSTR device_name, PDEVMODEW out, PDEVMODEW in, DWORD mode)
{
    PrinterHandle printer(given, device_name);
    if (!printer.get())
        return -1;
    InterfaceDll dll(printer.get());
    auto sheets = dll.entry<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
    if (!sheets)
        return -1;
    std::u16string name = printer_name(printer.get(), device_name);

    // This first call passes no output buffer and only asks how large the driver's devmode is. The
    // driver may answer in cbOut or through its return value; cbOut counts when it is not zero.
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = printer.get();
    header.pszPrinterName = name.data();
    LONG size = sheets(nullptr, reinterpret_cast<LPARAM>(&header));
    LONG full_size = header.cbOut ? static_cast<LONG>(header.cbOut) : size;
    if (full_size <= 0) {
        if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_INVALID_DATA);
        return -1;
    }
    if (mode == 0)
        return full_size;

    // Storing a new default also needs the finished devmode, so both flags ask the driver for
    // output.
    bool want_out = mode & (DM_OUT_BUFFER | DM_OUT_DEFAULT);
    if ((mode & DM_OUT_BUFFER) && !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // DM_OUT_DEFAULT without an output buffer still needs the result.
    std::vector<BYTE> scratch;
    PDEVMODEW target = out;
    // The scratch buffer has the full size the driver reported and stays alive until store_default
    // has used it.
    if (want_out && !target) {
        scratch.assign(static_cast<size_t>(full_size), 0);
        target = reinterpret_cast<PDEVMODEW>(scratch.data());
    }
    // The size query may have changed the header, so it is built again from zero.
    header = DOCUMENTPROPERTYHEADER{};
    header.cbSize = sizeof header;
    header.hPrinter = printer.get();
    header.pszPrinterName = name.data();
    header.pdmIn = (mode & DM_IN_BUFFER) ? in : nullptr;
    header.pdmOut = want_out ? target : nullptr;
    header.cbOut = want_out ? static_cast<DWORD>(full_size) : 0;
    // The driver is never told to store the default; that happens below, once the result is known.
    // A mode of DM_OUT_DEFAULT | DM_IN_BUFFER thus reaches it as DM_OUT_BUFFER | DM_IN_BUFFER.
    header.fMode = mode | (want_out ? DWORD{DM_OUT_BUFFER} : 0);
    header.fMode &= ~DWORD{DM_OUT_DEFAULT};
    // The input flag must not promise a devmode that is not there, so it is cleared when the
    // caller passed none.
    if (!header.pdmIn)
        header.fMode &= ~DWORD{DM_IN_BUFFER};
    if (mode & DM_IN_PROMPT) {
        ULONG_PTR sheet_result = CPSUI_CANCEL;
        if (show_property_sheet(owner, sheets, reinterpret_cast<LPARAM>(&header), &sheet_result) < 0)
            return -1;
        // A cancelled sheet leaves the printer's default as it was.
        if (sheet_result != CPSUI_OK)
            return IDCANCEL;
    } else {
        // Without a prompt the same driver function is called directly, with no sheet information,
        // and merges the settings at once.
        LONG result = sheets(nullptr, reinterpret_cast<LPARAM>(&header));
        if (result <= 0) {
            if (GetLastError() == ERROR_SUCCESS)
                SetLastError(ERROR_INVALID_DATA);
            // Zero is a failure here but not negative, so it becomes -1; callers test for values
            // below zero.
            return result < 0 ? result : -1;
        }
    }
    // Reached only after the driver succeeded and, with a prompt, the user confirmed.
    if ((mode & DM_OUT_DEFAULT) && !store_default(printer.get(), target))
        return -1;
    return IDOK;
}

}  // namespace

extern "C" LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                           PDEVMODEW pDevModeInput, DWORD fMode)
{
    return document_properties(hWnd, hPrinter, pDeviceName, pDevModeOutput, pDevModeInput, fMode);
}

extern "C" LONG WINAPI AdvancedDocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName,
                                                   PDEVMODEW pDevModeOutput, PDEVMODEW pDevModeInput)
{
    // Without an output buffer this is a size query: mode 0 returns before any sheet is shown.
    if (!pDevModeOutput)
        return document_properties(hWnd, hPrinter, pDeviceName, nullptr, nullptr, 0);
    DWORD mode = DM_OUT_BUFFER | DM_IN_PROMPT | DM_ADVANCED | (pDevModeInput ? DM_IN_BUFFER : 0);
    LONG result = document_properties(hWnd, hPrinter, pDeviceName, pDevModeOutput, pDevModeInput, mode);
    if (result < 0)
        return result;
    // IDCANCEL is 2 and would look like success to a caller testing for nonzero, so the outcome is
    // mapped to 1 for OK and 0 for cancel.
    return result == IDOK ? 1 : 0;
}

extern "C" BOOL WINAPI PrinterProperties(HWND hWnd, HANDLE hPrinter)
{
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::u16string name = printer_name(hPrinter, nullptr);
    if (name.empty())
        return FALSE;
    InterfaceDll dll(hPrinter);
    auto sheets = dll.entry<PFN_DrvDevicePropertySheets>("DrvDevicePropertySheets");
    if (!sheets) {
        // A driver of the older kind shows its own dialog.
        auto own = dll.entry<BOOL(WINAPI*)(HWND, HANDLE)>("PrinterProperties");
        // `dll` stays in scope during the call, so the driver's code remains loaded while its
        // dialog is open.
        return own ? own(hWnd, hPrinter) : FALSE;
    }
    DEVICEPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = hPrinter;
    header.pszPrinterName = name.data();
    // The sheet only shows the settings to a user who may not change them.
    HANDLE administer = nullptr;
    PRINTER_DEFAULTSW rights{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    // The handle is opened only to learn whether the user has the right, and is closed at once.
    // The sheet works with the caller's own handle.
    if (OpenPrinterW(name.data(), &administer, &rights))
        ClosePrinter(administer);
    else
        header.Flags |= DPS_NOPERMISSION;
    ULONG_PTR sheet_result = CPSUI_CANCEL;
    // A cancelled sheet counts as success too: only a negative result, meaning the sheet could not
    // be shown, returns FALSE.
    return show_property_sheet(hWnd, sheets, reinterpret_cast<LPARAM>(&header), &sheet_result) >= 0;
}

extern "C" int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR, WORD fwCapability, LPWSTR pOutput,
                                          const DEVMODEW* pDevMode)
{
    // No handle is passed, so a null or empty device name fails here with ERROR_INVALID_HANDLE.
    // That is why `pDevice` can be copied below without another check.
    PrinterHandle printer(nullptr, pDevice);
    if (!printer.get())
        return -1;
    InterfaceDll dll(printer.get());
    auto caps = dll.entry<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities");
    if (!caps)
        return -1;
    std::u16string name = pDevice;
    // No length goes along with `pOutput`, so the caller must have sized it for the capability,
    // usually by asking first with a null output.
    DWORD result = caps(printer.get(), name.data(), fwCapability, pOutput, const_cast<PDEVMODEW>(pDevMode));
    // The driver reports failure as all bits set in an unsigned value, which is -1 for the caller.
    return result == 0xFFFFFFFFu ? -1 : static_cast<int>(result);
}
