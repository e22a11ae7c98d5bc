// vnx2 engine [--printer NAME] status | cancel | pause | resume | continue |
// cleaning: the printer's engine as the language monitor keeps it, seen and
// driven through the spooler as the status window would.
#include "commands.h"

#include "common/utf.h"

#include "engine_instance.h"
#include "status_record.h"

#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vnx2::tool {
namespace {

const char* const kUsage =
    "usage: vnx2 engine [--printer NAME] status | cancel | pause | resume | continue | cleaning\n"
    "  The engine of the printer (the default printer unless --printer): its latest status\n"
    "  record, or a request for the job it prints.\n";

// Pairs a status bit with the word printed for it; the order of a table is the order of the words
// in the output.
struct BitName {
    DWORD bit;
    const char* name;
};

constexpr BitName kPrinterBits[] = {
    {PSTAT_PAUSED, "paused"}, {PSTAT_CLEANING, "cleaning"}, {PSTAT_INSUFFICIENTMEMORY, "insufficient-memory"},
    {PSTAT_NOPAPER, "paper-out"}, {PSTAT_NOPAPERIDLE, "paper-out-idle"}, {PSTAT_CHANGEPAPER, "change-paper"},
    {PSTAT_PAPERMISMATCH, "paper-mismatch"}, {PSTAT_NOCARTRIDGE, "no-cartridge"}, {PSTAT_COVEROPEN, "cover-open"},
    {PSTAT_JAM, "jam"}, {PSTAT_SERVICE, "service"}, {PSTAT_PRINTERBUSY, "busy"},
    {PSTAT_INCOMPATIBLEPRINTER, "incompatible"}, {PSTAT_NOCOMM, "no-communication"},
    {PSTAT_ADAPTERCOMM, "adapter"}, {PSTAT_PORTBUSY, "port-busy"}, {PSTAT_NOPORT, "no-port"},
};
constexpr BitName kJobBits[] = {
    {JSTAT_ENDED, "ended"}, {JSTAT_COMPLETED, "completed"}, {JSTAT_STOPPED, "stopped"},
    {JSTAT_PRINTING, "printing"}, {JSTAT_STOPPING, "stopping"}, {JSTAT_PENDING, "pending"},
    {JSTAT_DOCUMENT, "document"}, {JSTAT_WAITCHANGE, "waiting-change"}, {JSTAT_WAITPAPER, "waiting-paper"},
    {JSTAT_ACCEPTED, "accepted"}, {JSTAT_STATUSREADY, "status-ready"},
};

// Joins the names of the set bits with spaces, so paused and jam together print "paused jam". Bits
// without an entry add nothing, which is why show prints the raw value in hex beside the names.
template <size_t N>
std::string names_of(DWORD bits, const BitName (&table)[N])
{
    std::string out;
    for (const BitName& b : table)
        if (bits & b.bit)
            out += (out.empty() ? "" : " ") + std::string(b.name);
    return out.empty() ? "ready" : out;
}

// A string of the flattened record by its offset; empty when absent or
// outside the record.
std::string flat_text(const std::vector<BYTE>& flat, DWORD offset)
{
    // Offset 0 stands for an absent string, and the upper check keeps a bad offset from reading
    // past the record.
    if (!offset || offset >= flat.size())
        return {};
    std::u16string s;
    // Stops at the terminator or at the last whole character, so an unterminated string cannot run
    // past the end. Joining two bytes at a time also works at an odd offset.
    for (size_t at = offset; at + 1 < flat.size(); at += 2) {
        char16_t c = static_cast<char16_t>(flat[at] | flat[at + 1] << 8);
        if (!c)
            break;
        s += c;
    }
    return to_utf8(s);
}

int show(HANDLE printer)
{
    std::u16string value = u"LastStatus";
    // rc starts as ERROR_MORE_DATA so that the loop runs at least once.
    DWORD type = 0, needed = 0, rc = ERROR_MORE_DATA;
    std::vector<BYTE> flat(512);
    // The record may grow between two asks (a new status came).
    for (int attempt = 0; attempt < 4 && rc == ERROR_MORE_DATA; ++attempt) {
        // If 512 bytes are too few and the call reports 700, the buffer grows to 700 and the value
        // is asked for again. After four tries the error is reported.
        if (needed > flat.size())
            flat.resize(needed);
        rc = GetPrinterDataW(printer, value.data(), &type, flat.data(), static_cast<DWORD>(flat.size()), &needed);
    }
    if (rc != ERROR_SUCCESS)
        return fail("engine status: the printer has no engine (error " + std::to_string(rc) + ")");
    // Cut to the bytes really returned, so that the size test below and the bounds checks in
    // flat_text work on the record and not on the spare buffer.
    flat.resize(needed);
    if (flat.size() < sizeof(StatusRecordWire)) {
        std::puts("no status yet");
        return 0;
    }
    StatusRecordWire r{};
    // Copied into a real structure because a byte buffer should not be read through a
    // StatusRecordWire pointer. The strings stay behind in flat, reached by their offsets.
    std::memcpy(&r, flat.data(), sizeof r);
    std::printf("printer: %s (0x%08x)\n", names_of(r.PrinterStatus, kPrinterBits).c_str(),
                static_cast<unsigned>(r.PrinterStatus));
    std::printf("job: %s (0x%08x)\n", names_of(r.JobStatus, kJobBits).c_str(), static_cast<unsigned>(r.JobStatus));
    std::printf("job id: %u\npages: %u printed, %u done, %u in all (phase %u)\n", static_cast<unsigned>(r.JobId),
                static_cast<unsigned>(r.PagesPrinted), static_cast<unsigned>(r.PagesDone),
                static_cast<unsigned>(r.TotalPages), static_cast<unsigned>(r.PrintingPhase));
    std::string document = flat_text(flat, r.DocumentName), device = flat_text(flat, r.DeviceId);
    if (!document.empty())
        std::printf("document: %s\n", document.c_str());
    if (!device.empty())
        std::printf("device: %s\n", device.c_str());
    return 0;
}

}  // namespace

int engine_command(const Args& all)
{
    Args args = all;
    if (!join_machine(args, "engine"))
        return 1;
    std::u16string name;
    std::string verb;
    for (size_t i = 0; i < args.size(); ++i) {
        // A --printer with nothing after it is not taken as the option: it falls through to the
        // verb, or is unexpected if there is one already.
        if (args[i] == "--printer" && i + 1 < args.size())
            name = from_utf8(args[++i]);
        else if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (verb.empty())
            verb = args[i];
        else
            return fail("engine: unexpected \"" + args[i] + "\"");
    }
    static const std::pair<const char*, DWORD> kRequests[] = {
        {"cancel", JOBREQ_CANCEL}, {"pause", JOBREQ_PAUSE},       {"resume", JOBREQ_RESUME},
        {"continue", JOBREQ_CONTINUE}, {"cleaning", JOBREQ_CLEANING},
    };
    // 0 means that no request was named, so a code in the table must not be 0. The verb "status"
    // leaves it at 0 and leads to show.
    DWORD request = 0;
    for (const auto& [word, code] : kRequests)
        if (verb == word)
            request = code;
    if (verb != "status" && !request) {
        std::fputs(kUsage, stderr);
        return fail(verb.empty() ? "engine: status or a request?" : "engine: unknown request \"" + verb + "\"");
    }
    if (name.empty()) {
        DWORD size = 0;
        GetDefaultPrinterW(nullptr, &size);
        // The first call yields the length with its terminator. The extra element keeps the buffer
        // from being empty when that length is 0.
        std::vector<WCHAR> buffer(size + 1);
        if (!size || !GetDefaultPrinterW(buffer.data(), &size))
            return fail("engine: the machine has no default printer (--printer NAME)");
        name = buffer.data();
    }
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr))
        return fail("engine: no printer \"" + to_utf8(name) + "\"");
    int rc = 0;
    if (request) {
        // The request travels in the name of the value being read: the prefix followed by the code
        // in decimal. No data is expected back, so the buffer length is 0 and none just supplies a
        // valid pointer.
        std::u16string value = u"JobRequest:" + from_utf8(std::to_string(request));
        DWORD type = 0, needed = 0;
        BYTE none = 0;
        DWORD status = GetPrinterDataW(printer, value.data(), &type, &none, 0, &needed);
        if (status != ERROR_SUCCESS)
            rc = fail("engine " + verb + ": the engine refused (error " + std::to_string(status) + ")");
        else
            std::printf("%s: asked\n", verb.c_str());
    } else {
        rc = show(printer);
    }
    // Both branches leave their result in rc instead of returning, so the handle is closed on
    // failure too.
    ClosePrinter(printer);
    return rc;
}

}  // namespace vnx2::tool
