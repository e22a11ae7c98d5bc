// The page test driver: a graphics DLL (VNX2TPD.DLL) that lets the engine
// draw each page into a 1-bpp bitmap and sends it to the job as a binary
// PBM image, and its interface DLL (VNX2TPUI.DLL) with document
// properties, device capabilities and a log of the document events. Both
// append what they hear to one log on the machine, so that tests read the
// order of events and driver calls.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace vnx2::page_driver {

inline constexpr const char16_t* kLogPath = u"C:\\WINDOWS\\Temp\\page-driver-events.log";

// The private part of the devmode.
struct PrivateDevmode {
    DWORD signature;   // kSignature
    DWORD pages_drawn; // reserved
};
inline constexpr DWORD kSignature = 0x44505456;  // "VTPD"
inline constexpr WORD kDriverVersion = 0x0100;
inline constexpr WORD kDevmodeSize = sizeof(DEVMODEW) + sizeof(PrivateDevmode);

// Printer data values the interface DLL reads at its events (REG_DWORD):
// "NestedStartPage" 1: StartPage from inside DOCUMENTEVENT_STARTPAGE;
// "DrawAtStartPage" 1: a black box (100x100 pixels at 50,50) drawn in it;
// "FailEvent" N: DOCUMENTEVENT_FAILURE for event N.
inline constexpr const char16_t* kNestedStartPage = u"NestedStartPage";
inline constexpr const char16_t* kDrawAtStartPage = u"DrawAtStartPage";
inline constexpr const char16_t* kFailEvent = u"FailEvent";

// Sizes in tenths of a millimetre (what DC_PAPERSIZE reports) and in
// pixels at 600 dpi as printers round them (half of that at 300 dpi).
struct Paper {
    short id;
    const char16_t* name;
    int width_tenth_mm, height_tenth_mm;
    int width_600, height_600;
};
inline constexpr Paper kPapers[] = {
    {DMPAPER_A4, u"A4", 2100, 2970, 4960, 7016},
    {DMPAPER_LETTER, u"Letter", 2159, 2794, 5100, 6600},
};

inline const Paper& paper_of(short id)
{
    for (const Paper& p : kPapers)
        if (p.id == id)
            return p;
    return kPapers[0];
}

// Appends one line to the log.
inline void log_line(const std::string& line)
{
    CreateDirectoryW(u"C:\\WINDOWS\\Temp", nullptr);
    HANDLE file = CreateFileW(kLogPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    SetFilePointer(file, 0, nullptr, FILE_END);
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace vnx2::page_driver
