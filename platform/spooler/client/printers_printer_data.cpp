// Printer data of the client side; these functions return the error code.
#include "spooler/client/printers_buffers.h"

namespace {

namespace sp = vnx2::spooler::protocol;
using namespace vnx2::spooler::client;
using vnx2::spooler::call;

}  // namespace

extern "C" {

// Reads, writes, lists and deletes the named values attached to a printer. Values travel whole
// between this process and the service, so buffer sizes are compared here after the reply has
// come. Results are returned as error codes, which is why the plain call is used and not the
// variant that sets the last error.
DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded)
{
    // A null buffer is allowed only with size zero, the usual way to ask for the size.
    if (!pValueName || !pcbNeeded || (!pData && nSize))
        return ERROR_INVALID_PARAMETER;
    auto reply = call<sp::GetPrinterData>({handle_number(hPrinter), pValueName});
    if (reply.status)
        return reply.status;
    if (pType)
        *pType = reply.type;
    *pcbNeeded = static_cast<DWORD>(reply.data.size());
    // Type and size are already stored, so a 12-byte value with nSize 8 reports 12, copies nothing
    // and returns ERROR_MORE_DATA.
    if (reply.data.size() > nSize)
        return ERROR_MORE_DATA;
    // An empty value may come with a null pData, which must not reach memcpy.
    if (!reply.data.empty())
        std::memcpy(pData, reply.data.data(), reply.data.size());
    return ERROR_SUCCESS;
}

DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData)
{
    if (!pValueName || (!pData && cbData))
        return ERROR_INVALID_PARAMETER;
    // A null pData yields an empty range and so an empty value.
    std::vector<uint8_t> data(pData, pData + (pData ? cbData : 0));
    return call<sp::SetPrinterData>({handle_number(hPrinter), pValueName, Type, std::move(data)}).status;
}

DWORD WINAPI EnumPrinterDataW(HANDLE hPrinter, DWORD dwIndex, LPWSTR pValueName, DWORD cbValueName,
                              LPDWORD pcbValueName, LPDWORD pType, LPBYTE pData, DWORD cbData, LPDWORD pcbData)
{
    if (!pcbValueName || (!pValueName && cbValueName) || (!pData && cbData))
        return ERROR_INVALID_PARAMETER;
    auto reply = call<sp::EnumPrinterData>({handle_number(hPrinter)});
    if (reply.status)
        return reply.status;
    if (cbValueName == 0 && cbData == 0) {
        // Both sizes zero: the sizes that fit every value, whatever the index.
        if (reply.values.empty())
            return ERROR_NO_MORE_ITEMS;
        DWORD name = 0, data = 0;
        for (const auto& v : reply.values) {
            // The two maxima are taken separately and may come from different values: "Ab" with 20
            // bytes and "Ports" with 4 give 12 for the name and 20 for the data.
            name = std::max(name, static_cast<DWORD>((v.name.size() + 1) * 2));
            data = std::max(data, static_cast<DWORD>(v.data.size()));
        }
        *pcbValueName = name;
        if (pcbData)
            *pcbData = data;
        return ERROR_SUCCESS;
    }
    // The index is a position in a list fetched anew on each call, so values added or deleted
    // during a walk can shift what an index means.
    if (dwIndex >= reply.values.size())
        return ERROR_NO_MORE_ITEMS;
    const auto& v = reply.values[dwIndex];
    DWORD name_bytes = static_cast<DWORD>((v.name.size() + 1) * 2);
    DWORD data_bytes = static_cast<DWORD>(v.data.size());
    *pcbValueName = name_bytes;
    if (pcbData)
        *pcbData = data_bytes;
    if (pType)
        *pType = v.type;
    // Nothing is copied unless all that was asked for fits; the sizes and type stored above remain
    // valid for a retry. A null pData asks for the name alone.
    if (name_bytes > cbValueName || (pData && data_bytes > cbData) || (!pcbData && pData))
        return ERROR_MORE_DATA;
    std::memcpy(pValueName, v.name.c_str(), name_bytes);
    if (pData && data_bytes)
        std::memcpy(pData, v.data.data(), data_bytes);
    return ERROR_SUCCESS;
}

DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName)
{
    if (!pValueName)
        return ERROR_INVALID_PARAMETER;
    return call<sp::DeletePrinterData>({handle_number(hPrinter), pValueName}).status;
}

}  // extern "C"
