// Shared by the protocol and port tests: an engine's port part with its
// lock held as the engine thread holds it, a scripted port monitor (replies
// queued as bytes, every write and control recorded, reads split or delayed
// as asked) and a virtual clock that runs only when the engine sleeps.
#pragma once

#include <windows.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <winspool.h>
#include <vector>

#include "page_pipeline.h"
#include "port_session.h"
#include "printer_protocol.h"

namespace protocol_test {

using Bytes = std::vector<BYTE>;

// The virtual clock of the engine's timed reads.
struct VirtualClock {
    static DWORD& Now()
    {
        static DWORD now = 0;
        return now;
    }
    static std::function<void(DWORD)>& OnSleep()
    {
        static std::function<void(DWORD)> hook;
        return hook;
    }
    static DWORD WINAPI Tick() { return Now(); }
    static VOID WINAPI Pause(DWORD ms)
    {
        Now() += ms ? ms : 1;
        if (OnSleep()) OnSleep()(ms);
    }
};

struct ControlCall {
    DWORD Id;
    Bytes In;
};

// A port monitor whose printer is a script.
struct ScriptedPort {
    DWORD PortType = 1;
    Bytes Replies;                 // bytes the next reads return
    size_t ReadPiece = 0;          // bytes a read returns at most (0: all asked)
    DWORD DataAt = 0;              // clock time before which reads return 0 bytes (types 4-6)
    int ReadFailures = 0;          // reads to come that fail
    std::vector<Bytes> Writes;     // every WritePort's bytes (as taken)
    size_t WritePiece = 0;         // bytes a write takes at most (0: all)
    bool WriteOverReports = false;
    int WriteFailures = 0;
    std::deque<BOOL> StartDocResults;  // results to come (TRUE when empty)
    DWORD StartDocError = ERROR_NOT_READY;
    std::vector<ControlCall> Controls;
    Bytes DeviceId;                // control 17's answer
    BOOL DeviceIdFails = FALSE;
    BOOL ChannelFails = FALSE;
    int StartDocs = 0, EndDocs = 0, Reads = 0;
    // What the last StartDocPort was given.
    std::u16string StartPrinter, StartDocName, StartOutput, StartDatatype;
    DWORD StartJobId = 0, StartLevel = 0;
    EnginePortMonitor Table{};

    ScriptedPort()
    {
        Table.pfnStartDocPort = StartDoc;
        Table.pfnWritePort = Write;
        Table.pfnReadPort = Read;
        Table.pfnEndDocPort = EndDoc;
        Table.pfnGetPrinterDataFromPort = Control;
    }
    HANDLE Handle() { return reinterpret_cast<HANDLE>(this); }
    static ScriptedPort* From(HANDLE h) { return reinterpret_cast<ScriptedPort*>(h); }

    // Queues a reply: header (echo, length, status, detail) and data. A
    // `length` of 0 means the true length.
    void Reply(WORD echo, BYTE status, BYTE detail, const Bytes& data = {}, WORD length = 0)
    {
        WORD total = length ? length : static_cast<WORD>(6 + data.size());
        Bytes r = {static_cast<BYTE>(echo), static_cast<BYTE>(echo >> 8), static_cast<BYTE>(total),
                   static_cast<BYTE>(total >> 8), status, detail};
        r.insert(r.end(), data.begin(), data.end());
        Replies.insert(Replies.end(), r.begin(), r.end());
    }

    // The command words of the writes, in order.
    std::vector<WORD> Commands() const
    {
        std::vector<WORD> words;
        for (const Bytes& w : Writes)
            if (w.size() >= 2) words.push_back(static_cast<WORD>(w[0] | w[1] << 8));
        return words;
    }
    int ControlCount(DWORD id) const
    {
        int n = 0;
        for (const ControlCall& c : Controls) n += c.Id == id;
        return n;
    }

    static BOOL WINAPI StartDoc(HANDLE h, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE docInfo)
    {
        ScriptedPort* p = From(h);
        ++p->StartDocs;
        auto* doc = reinterpret_cast<DOC_INFO_2W*>(docInfo);
        p->StartPrinter = printer ? printer : u"";
        p->StartDocName = doc && doc->pDocName ? doc->pDocName : u"";
        p->StartOutput = doc && doc->pOutputFile ? doc->pOutputFile : u"";
        p->StartDatatype = doc && doc->pDatatype ? doc->pDatatype : u"";
        p->StartJobId = jobId;
        p->StartLevel = level;
        if (p->StartDocResults.empty()) return TRUE;
        BOOL ok = p->StartDocResults.front();
        p->StartDocResults.pop_front();
        if (!ok) SetLastError(p->StartDocError);
        return ok;
    }
    static BOOL WINAPI EndDoc(HANDLE h)
    {
        ++From(h)->EndDocs;
        return TRUE;
    }
    static BOOL WINAPI Write(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD written)
    {
        ScriptedPort* p = From(h);
        *written = 0;
        if (p->WriteFailures > 0) {
            --p->WriteFailures;
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        DWORD take = size;
        if (p->WritePiece && take > p->WritePiece) take = static_cast<DWORD>(p->WritePiece);
        p->Writes.emplace_back(buffer, buffer + take);
        *written = p->WriteOverReports ? size + 1 : take;
        return TRUE;
    }
    static BOOL WINAPI Read(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD read)
    {
        ScriptedPort* p = From(h);
        ++p->Reads;
        *read = 0;
        if (p->ReadFailures > 0) {
            --p->ReadFailures;
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        if (p->PortType >= 4 && p->PortType <= 6 && VirtualClock::Now() < p->DataAt) return TRUE;
        size_t n = size;
        if (p->ReadPiece && n > p->ReadPiece) n = p->ReadPiece;
        if (n > p->Replies.size()) n = p->Replies.size();
        if (n) std::memcpy(buffer, p->Replies.data(), n);
        p->Replies.erase(p->Replies.begin(), p->Replies.begin() + static_cast<ptrdiff_t>(n));
        *read = static_cast<DWORD>(n);
        return TRUE;
    }
    static BOOL WINAPI Control(HANDLE h, DWORD id, LPWSTR, LPWSTR in, DWORD inSize, LPWSTR out, DWORD outSize,
                               LPDWORD returned)
    {
        ScriptedPort* p = From(h);
        auto* inBytes = reinterpret_cast<BYTE*>(in);
        p->Controls.push_back({id, inBytes ? Bytes(inBytes, inBytes + inSize) : Bytes{}});
        *returned = 0;
        switch (id) {
        case PORTCTL_PORT_TYPE:
            std::memcpy(out, &p->PortType, 4);
            *returned = 4;
            return TRUE;
        case PORTCTL_DEVICE_ID: {
            if (p->DeviceIdFails) {
                SetLastError(ERROR_GEN_FAILURE);
                return FALSE;
            }
            DWORD n = static_cast<DWORD>(p->DeviceId.size() < outSize ? p->DeviceId.size() : outSize);
            if (n) std::memcpy(out, p->DeviceId.data(), n);
            *returned = n;
            return TRUE;
        }
        case PORTCTL_OPEN_CHANNEL:
        case PORTCTL_CLOSE_CHANNEL:
            if (p->ChannelFails) {
                SetLastError(ERROR_GEN_FAILURE);
                return FALSE;
            }
            return TRUE;
        default:
            return TRUE;
        }
    }
};

// Device ID bytes: UTF-16 for types 1-3, one byte a character for 4-6.
inline Bytes DeviceIdBytes(const std::string& text, bool wide)
{
    Bytes b;
    for (char c : text) {
        b.push_back(static_cast<BYTE>(c));
        if (wide) b.push_back(0);
    }
    return b;
}

constexpr char kGoodDeviceId[] = "MFG:Orvel;MDL:QUILLON JVQ-4170;CLS:PRINTER;";

// A 22-byte basic status reply's data (bytes 6-21).
struct StatusData {
    BYTE EngineFlags = 0, ErrorFlags = 0, PaperMask = 0x40;
    WORD Condition = 0, Start = 0, Done = 0, Receive = 0, Print = 0;
    Bytes Encode() const
    {
        Bytes b(16, 0);
        b[0] = EngineFlags;
        b[1] = ErrorFlags;
        b[2] = PaperMask;
        auto put = [&](size_t at, WORD v) {
            b[at] = static_cast<BYTE>(v);
            b[at + 1] = static_cast<BYTE>(v >> 8);
        };
        put(4, Condition);
        put(6, Start);
        put(8, Done);
        put(10, Receive);
        put(12, Print);
        return b;
    }
};

// An engine's port part on a scripted port (or any table), the instance
// lock held by the test as by the engine thread.
struct TestPortEngine {
    PortEngine* Engine = nullptr;
    CRITICAL_SECTION Lock;

    explicit TestPortEngine(const EnginePortMonitor* table, HANDLE handle, DWORD portType)
    {
        Engine = static_cast<PortEngine*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PortEngine)));
        InitPageEngine(Engine);
        InitializeCriticalSection(&Lock);
        Engine->Lock = &Lock;
        Engine->MemoryEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Engine->EngineEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Engine->Model = FindModelRow(u"Orvel QUILLON JVQ-4170");
        Engine->TickCount = VirtualClock::Tick;
        Engine->SleepFor = VirtualClock::Pause;
        InitPortEngine(Engine, table, handle, portType);
        EnterCriticalSection(&Lock);
    }
    ~TestPortEngine()
    {
        for (PageObject* p = Engine->PageList; p;) {
            PageObject* next = p->Next;
            FreePageObject(Engine, p, TRUE);
            p = next;
        }
        FreePortEngine(Engine);
        LeaveCriticalSection(&Lock);
        CloseHandle(Engine->MemoryEvent);
        CloseHandle(Engine->EngineEvent);
        DeleteCriticalSection(&Lock);
        HeapFree(GetProcessHeap(), 0, Engine);
    }
    TestPortEngine(const TestPortEngine&) = delete;
    TestPortEngine& operator=(const TestPortEngine&) = delete;

    PortEngine* operator->() { return Engine; }

    // Queues a page object of `copies` copies at the end of the page list,
    // with a page-setup record (source 1) in its own memory.
    PageObject* QueuePage(DWORD copies, BYTE pageWait = 0)
    {
        auto* memory = static_cast<BYTE*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        PageObject* page = CreatePageObject(memory, Engine->PagesWritten + 1);
        page->Reserved = 4096;
        page->Committed = 4096;
        page->PageCopies = page->CopiesLeft = copies;
        page->PageInfo = memory;
        page->PageSetup = memory + 128;
        page->PageSetup[10] = 1;
        page->PageSetup[24] = pageWait;
        Engine->PagesWritten += copies;
        PageObject** tail = &Engine->PageList;
        while (*tail) tail = &(*tail)->Next;
        *tail = page;
        ++Engine->QueuedPages;
        if (!Engine->Tracked) Engine->Tracked = page;
        if (!Engine->NextToSend) Engine->NextToSend = page;
        return page;
    }
};

}  // namespace protocol_test
