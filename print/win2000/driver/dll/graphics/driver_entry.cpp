// VNX2K.DLL: the graphics driver's exports, the hook table it hands the
// graphics engine, and the hooks that create, reset and destroy a device
// state with its surface, and the document, page and escape hooks.
#include <windows.h>
#include <winddi.h>

#include <mutex>

#include "configure_device.h"
#include "device_caps.h"
#include "device_state.h"
#include "document_flow.h"
#include "drawing_hooks.h"
#include "render_binding.h"


namespace {

HMODULE g_module = nullptr;
// Around the loading of the halftone file; lives from DrvEnableDriver to
// DrvDisableDriver. Every enabled device of the process shares it, so the
// last DrvDisableDriver deletes it.
CRITICAL_SECTION g_halftoneFileLock;
bool g_halftoneFileLockMade = false;
ULONG g_driverEnables = 0;
std::mutex g_enableMutex;

DeviceState* StateOf(DHPDEV dhpdev) { return reinterpret_cast<DeviceState*>(dhpdev); }

DeviceState* StateOf(SURFOBJ* pso) { return pso ? reinterpret_cast<DeviceState*>(pso->dhpdev) : nullptr; }

BOOL CheckState(const void* device)
{
    if (IsDeviceState(device))
        return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// Creates the device state of one device context and reports its
// capabilities; NULL leaves no heap behind.
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                              ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                              HANDLE hDriver)
{
    if (!g_module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DeviceState* device = NewDeviceState(hDriver, g_module);
    if (!device)
        return nullptr;
    device->EngineDevice = hdev;
    CRITICAL_SECTION* lock = g_halftoneFileLockMade ? &g_halftoneFileLock : nullptr;
    if (!ConfigureDevice(device, pdm, pwszDeviceName, lock)) {
        DWORD error = GetLastError();
        DestroyDeviceState(device);
        SetLastError(error);
        return nullptr;
    }
    FillGdiInfo(device, cjCaps, pdevcaps);
    if (!FillDevInfo(device, cjDevInfo, pdi)) {
        DWORD error = GetLastError();
        DestroyDeviceState(device);
        SetLastError(error);
        return nullptr;
    }
    if (phsurfPatterns)
        for (ULONG i = 0; i < cPat; ++i)
            phsurfPatterns[i] = nullptr;
    return reinterpret_cast<DHPDEV>(device);
}

// Keeps the engine's device handle once the engine has made its own PDEV.
VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev)
{
    if (CheckState(StateOf(dhpdev)))
        StateOf(dhpdev)->EngineDevice = hdev;
}

// Frees everything the device state holds, the state itself with its heap.
VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev)
{
    DeviceState* device = StateOf(dhpdev);
    if (!CheckState(device))
        return;
    if (device->Palette)
        EngDeletePalette(device->Palette);
    device->Palette = nullptr;
    if (device->HalftoneData)
        HeapFree(device->Heap, 0, device->HalftoneData);
    device->HalftoneData = nullptr;
    ReleaseDocument(device);
    if (device->DocumentName)
        HeapFree(device->Heap, 0, device->DocumentName);
    device->DocumentName = nullptr;
    DestroyDeviceState(device);
}

// The device surface of the document paper's printable area, with the
// drawing calls the driver keeps for its band lists.
HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev)
{
    DeviceState* device = StateOf(dhpdev);
    if (!CheckState(device))
        return nullptr;
    SIZEL size{device->DocumentPaper.PrintableWidth, device->DocumentPaper.PrintableLength};
    HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(device), size, BMF_1BPP);
    if (!surface)
        return nullptr;
    if (!EngAssociateSurface(surface, device->EngineDevice, DEVICE_SURFACE_HOOKS)) {
        EngDeleteSurface(surface);
        return nullptr;
    }
    device->Surface = surface;
    return surface;
}

// Deletes the device surface.
VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev)
{
    DeviceState* device = StateOf(dhpdev);
    if (!CheckState(device))
        return;
    if (device->Surface)
        EngDeleteSurface(device->Surface);
    device->Surface = nullptr;
}

// Hands an open document of the old device state to the new one made for
// the reset devmode; a sheet still collecting pages is output first.
BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew)
{
    DeviceState* old = StateOf(dhpdevOld);
    DeviceState* fresh = StateOf(dhpdevNew);
    if (!CheckState(old) || !CheckState(fresh))
        return FALSE;
    BOOL finished = FinishCollectingSheet(old);
    if (!HandOverDocument(old, fresh))
        return FALSE;
    ContinueDocument(old, fresh);
    return finished;
}

// Opens the document's job stream.
BOOL APIENTRY DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD)
{
    DeviceState* device = StateOf(pso);
    return CheckState(device) && StartDocument(device, pwszDocName, nullptr);
}

// Ends the document's job stream and frees the document.
BOOL APIENTRY DrvEndDoc(SURFOBJ* pso, FLONG)
{
    DeviceState* device = StateOf(pso);
    return CheckState(device) && EndDocument(device);
}

// Opens a page, and with it a sheet when the page is the sheet's first.
BOOL APIENTRY DrvStartPage(SURFOBJ* pso)
{
    DeviceState* device = StateOf(pso);
    return CheckState(device) && StartDocumentPage(device);
}

// Ends a page; a complete sheet is rendered and written.
BOOL APIENTRY DrvSendPage(SURFOBJ* pso)
{
    DeviceState* device = StateOf(pso);
    return CheckState(device) && SendDocumentPage(device);
}

// The copy count, the technology name and the query of the two.
ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut)
{
    DeviceState* device = StateOf(pso);
    if (!CheckState(device))
        return 0;
    return DriverEscape(device, iEsc, cjIn, pvIn, cjOut, pvOut);
}

template <typename F>
PFN Hook(F function)
{
    return reinterpret_cast<PFN>(function);
}

const DRVFN kHooks[DRIVER_HOOK_COUNT] = {
    {INDEX_DrvEnablePDEV, Hook(DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Hook(DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Hook(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Hook(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Hook(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Hook(DrvDisableSurface)},
    {INDEX_DrvBitBlt, Hook(DrvBitBlt)},
    {INDEX_DrvStretchBlt, Hook(DrvStretchBlt)},
    {INDEX_DrvCopyBits, Hook(DrvCopyBits)},
    {INDEX_DrvTextOut, Hook(DrvTextOut)},
    {INDEX_DrvSendPage, Hook(DrvSendPage)},
    {INDEX_DrvStrokePath, Hook(DrvStrokePath)},
    {INDEX_DrvFillPath, Hook(DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Hook(DrvStrokeAndFillPath)},
    {INDEX_DrvPaint, Hook(DrvPaint)},
    {INDEX_DrvRealizeBrush, Hook(DrvRealizeBrush)},
    {INDEX_DrvStartPage, Hook(DrvStartPage)},
    {INDEX_DrvStartDoc, Hook(DrvStartDoc)},
    {INDEX_DrvEscape, Hook(DrvEscape)},
    {INDEX_DrvEndDoc, Hook(DrvEndDoc)},
    {INDEX_DrvGetGlyphMode, Hook(DrvGetGlyphMode)},
    {INDEX_DrvStretchBltROP, Hook(DrvStretchBltROP)},
};

}  // namespace

const DRVFN* DriverHooks() { return kHooks; }

extern "C" {

// Keeps the module handle and makes the render engine lock at process
// attach; deletes the locks at detach (an engine that never disabled the
// driver leaves the halftone file lock behind).
BOOL WINAPI DllEntryPoint(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        CreateRenderEngineLock();
    } else if (reason == DLL_PROCESS_DETACH) {
        DeleteRenderEngineLock();
        std::lock_guard<std::mutex> held(g_enableMutex);
        if (g_halftoneFileLockMade)
            DeleteCriticalSection(&g_halftoneFileLock);
        g_halftoneFileLockMade = false;
        g_driverEnables = 0;
    }
    return TRUE;
}

// Tells the engine the driver runs in user mode.
BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded)
{
    if (dwMode != DRVQUERY_USERMODE)
        return FALSE;
    if (pcbNeeded)
        *pcbNeeded = sizeof(DWORD);
    if (!pBuffer || cbBuf < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *static_cast<DWORD*>(pBuffer) = 1;
    return TRUE;
}

// Hands the engine the driver version and the hook table; makes the
// halftone file lock.
BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded)
{
    if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || cj < DRIVER_ENABLE_DATA_MIN_BYTES || !pded) {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
    pded->c = DRIVER_HOOK_COUNT;
    pded->pdrvfn = const_cast<DRVFN*>(kHooks);
    std::lock_guard<std::mutex> held(g_enableMutex);
    if (g_driverEnables++ == 0) {
        InitializeCriticalSection(&g_halftoneFileLock);
        g_halftoneFileLockMade = true;
    }
    return TRUE;
}

// Deletes the halftone file lock.
VOID APIENTRY DrvDisableDriver()
{
    std::lock_guard<std::mutex> held(g_enableMutex);
    if (g_driverEnables == 0 || --g_driverEnables != 0)
        return;
    DeleteCriticalSection(&g_halftoneFileLock);
    g_halftoneFileLockMade = false;
}

}  // extern "C"
