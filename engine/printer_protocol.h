// Printer command protocol: the command packets the engine writes, the
// replies it reads back (a 6-byte header, then data), the status byte and
// its refusals, and the decoding of basic, short and extended status into
// the PSTAT_ and JSTAT_ bits. The job stream's page records go to the
// printer as packets of the same form. All numbers little-endian.
//
// The byte layouts here are shared with the virtual printer
// (outside/printer), which answers them.
#pragma once

#include <windows.h>

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "packets are sent as they lie in memory");

struct PortEngine;
struct PageEngine;

// ---- Commands ----
enum : WORD {
    ENGCMD_GETSTATUS = 0xA0A0,
    ENGCMD_CHECKSTATUS = 0xE0A0,
    ENGCMD_GETSOURCES = 0xA0A1,
    ENGCMD_GETDEVICEID = 0xA1A0,
    ENGCMD_GETENGINEINFO = 0xA1A1,
    ENGCMD_OPENSESSION = 0xA2A0,
    ENGCMD_CLOSESESSION = 0xE0A9,
    ENGCMD_GETERRORDETAIL = 0xA2A1,
    ENGCMD_GETSERVICEDETAIL = 0xA2A2,
    ENGCMD_GETJOBINFO = 0xA3A0,
    ENGCMD_CLEARERROR = 0xE0A2,
    ENGCMD_CLEARDETAIL = 0xE0A3,
    ENGCMD_STARTJOB = 0xE0A4,
    ENGCMD_STARTPAGES = 0xE0A5,
    ENGCMD_STOPJOB = 0xE0A6,
    ENGCMD_PAGEWAIT = 0xE0A7,
    ENGCMD_CLEANING = 0xE0AD,
    ENGCMD_SETJOBINFO = 0xE1A0,
};

// Page records of the job stream, sent unchanged; the printer answers none.
enum : WORD {
    PAGEREC_SETUP = 0xD0A0,
    PAGEREC_START = 0xD0A1,
    PAGEREC_BAND_DATA = 0xC0A0,
    PAGEREC_END = 0xD0A2,
};
// A record is band data when (code & mask) == value.
constexpr WORD PAGEREC_BAND_MASK = 0xF080;
constexpr WORD PAGEREC_BAND_VALUE = 0xC080;
inline bool IsBandDataCode(WORD code) { return (code & PAGEREC_BAND_MASK) == PAGEREC_BAND_VALUE; }

// The fixed word the printer expects at offset 4 of STARTPAGES and CLEANING.
constexpr DWORD ENGCMD_GUARD_WORD = 0x4B4D5051;

struct EngineCommand {
    WORD Command;
    WORD Length;  // whole packet
};
static_assert(sizeof(EngineCommand) == 4);

struct StartPagesPacket {
    WORD Command;  // ENGCMD_STARTPAGES
    WORD Length;   // 12
    DWORD Guard;
    WORD FirstPage;  // pages printed so far
    WORD Zero;
};
static_assert(sizeof(StartPagesPacket) == 12);
static_assert(offsetof(StartPagesPacket, Guard) == 4);
static_assert(offsetof(StartPagesPacket, FirstPage) == 8);

struct CleaningPacket {
    WORD Command;  // ENGCMD_CLEANING
    WORD Length;   // 12
    DWORD Guard;
    BYTE Mode[3];  // 1, 0, 0
    BYTE Zero;
};
static_assert(sizeof(CleaningPacket) == 12);
static_assert(offsetof(CleaningPacket, Mode) == 8);

// SETJOBINFO: this header, then the three UTF-16 names without terminators.
struct SetJobInfoPacket {
    WORD Command;  // ENGCMD_SETJOBINFO
    WORD Length;   // 20 + the three name lengths
    WORD Zero4;
    WORD Zero6;
    DWORD TotalPages;
    WORD ComputerBytes;
    WORD UserBytes;
    WORD DocumentBytes;
    WORD Zero18;
};
static_assert(sizeof(SetJobInfoPacket) == 20);
static_assert(offsetof(SetJobInfoPacket, TotalPages) == 8);
static_assert(offsetof(SetJobInfoPacket, ComputerBytes) == 12);
static_assert(offsetof(SetJobInfoPacket, DocumentBytes) == 16);

// Name limits of the adapter job information, in bytes.
constexpr DWORD ADAPTER_COMPUTER_MAX = 30;
constexpr DWORD ADAPTER_USER_MAX = 40;
constexpr DWORD ADAPTER_DOCUMENT_MAX = 256;
constexpr DWORD ADAPTER_NAMES_MAX = ADAPTER_COMPUTER_MAX + ADAPTER_USER_MAX + ADAPTER_DOCUMENT_MAX;  // 326

// ---- Replies ----
struct EngineReplyHeader {
    WORD Echo;    // ignored
    WORD Length;  // header included
    BYTE StatusByte;
    BYTE DetailByte;
};
static_assert(sizeof(EngineReplyHeader) == 6);
static_assert(offsetof(EngineReplyHeader, Length) == 2);
static_assert(offsetof(EngineReplyHeader, StatusByte) == 4);
static_assert(offsetof(EngineReplyHeader, DetailByte) == 5);

// StatusByte: bit 7 = refused (the whole byte is the refusal code); else:
constexpr BYTE REPLY_NO_CONTROL = 0x04;   // takes no control record now
constexpr BYTE REPLY_NO_BAND = 0x08;      // takes no band data now
constexpr BYTE REPLY_NOT_READY = 0x10;
constexpr BYTE REPLY_NOT_ACCEPTED = 0x20;  // not ready; counters of this reply are not to be matched
constexpr BYTE REPLY_ADAPTER_IDLE = 0x40;  // busy and adapter rules
constexpr BYTE REPLY_REFUSED = 0x80;
// DetailByte of CHECKSTATUS: the full status changed, GETSTATUS follows.
constexpr BYTE CHECK_FULL_STATUS = 0x01;

// Refusal codes the engine tells apart.
constexpr BYTE REFUSE_SERVICE = 0x83;
constexpr BYTE REFUSE_BUSY = 0x87;
constexpr BYTE REFUSE_NO_SESSION = 0x88;
constexpr BYTE REFUSE_RETRY = 0x89;
constexpr BYTE REFUSE_COMM = 0xC6;
constexpr BYTE REFUSE_SESSION_LOST = 0xC8;
constexpr BYTE REFUSE_ADAPTER_BIT = 0x40;

struct BasicStatusReply {
    EngineReplyHeader Header;
    BYTE EngineFlags;
    BYTE ErrorFlags;
    BYTE PaperMask;  // bit (0x80 >> n): source n holds paper
    BYTE Unused9;
    WORD Condition;
    WORD StartCounter;
    WORD DoneCounter;
    WORD ReceiveCounter;
    WORD PrintCounter;
    WORD Unused20;
};
static_assert(sizeof(BasicStatusReply) == 22);
static_assert(offsetof(BasicStatusReply, EngineFlags) == 6);
static_assert(offsetof(BasicStatusReply, ErrorFlags) == 7);
static_assert(offsetof(BasicStatusReply, PaperMask) == 8);
static_assert(offsetof(BasicStatusReply, Condition) == 10);
static_assert(offsetof(BasicStatusReply, StartCounter) == 12);
static_assert(offsetof(BasicStatusReply, DoneCounter) == 14);
static_assert(offsetof(BasicStatusReply, ReceiveCounter) == 16);
static_assert(offsetof(BasicStatusReply, PrintCounter) == 18);

// EngineFlags
constexpr BYTE ENGINE_BUSY = 0x02;     // another host uses the printer
constexpr BYTE ENGINE_WORKING = 0x04;  // also holds the error detail and a settings change
constexpr BYTE ENGINE_WORKING2 = 0x80;
// ErrorFlags
constexpr BYTE ERROR_RTF_MASK = 0x0F;  // a page to be converted and sent again
constexpr BYTE ERROR_SERVICE_CALL = 0x10;
constexpr BYTE ERROR_CLEAR_MASK = 0x4F;  // errors to clear before a job
// Condition
constexpr WORD COND_SERVICE_DETAIL = 0x0002;
constexpr WORD COND_CLEANING = 0x0004;
constexpr WORD COND_ERROR_DETAIL = 0x00C0;
constexpr WORD COND_JAM = 0x0100;
constexpr WORD COND_NO_PAPER = 0x0200;
constexpr WORD COND_NO_CARTRIDGE = 0x2000;
constexpr WORD COND_COVER_OPEN = 0x4000;

constexpr DWORD PRINTER_SOURCE_COUNT = 8;

struct SourceEntry {
    BYTE SourceFlags;  // 0x40 loaded; 0x30 present (mismatch test)
    BYTE SourceNumber;
    BYTE Unused2;
    BYTE EnginePaperCode;
    WORD PaperWidth;   // base-resolution dots
    WORD PaperLength;
    BYTE Unused8[8];
};
static_assert(sizeof(SourceEntry) == 16);
static_assert(offsetof(SourceEntry, EnginePaperCode) == 3);
static_assert(offsetof(SourceEntry, PaperWidth) == 4);
static_assert(offsetof(SourceEntry, PaperLength) == 6);
constexpr BYTE SOURCE_LOADED = 0x40;
constexpr BYTE SOURCE_PRESENT = 0x30;

struct ExtendedStatusReply {
    EngineReplyHeader Header;
    SourceEntry Sources[PRINTER_SOURCE_COUNT];
};
static_assert(sizeof(ExtendedStatusReply) == 134);

struct ErrorDetailReply {
    EngineReplyHeader Header;
    BYTE Detail6;
    BYTE Detail7;
};
static_assert(sizeof(ErrorDetailReply) == 8);
constexpr BYTE DETAIL_PAPER_MISMATCH = 0x04;
constexpr BYTE DETAIL_SERVICE_MASK = 0x98;

struct ServiceDetailReply {
    EngineReplyHeader Header;
    WORD ServiceWord;
};
static_assert(sizeof(ServiceDetailReply) == 8);
constexpr WORD SERVICE_FUSER = 0x0400;
constexpr WORD SERVICE_NO_SAMPLE = 0x0800;
constexpr WORD SERVICE_SCANNER = 0x1000;
constexpr WORD SERVICE_FAN = 0x2000;

struct EngineInfoReply {
    EngineReplyHeader Header;
    BYTE Info[14];
};
static_assert(sizeof(EngineInfoReply) == 20);

#pragma pack(push, 1)
struct AdapterJobInfoReply {
    EngineReplyHeader Header;
    WORD Unused6;
    DWORD TotalPages;
    WORD ComputerBytes;
    WORD UserBytes;
    WORD DocumentBytes;
    WORD Unused18;
    BYTE Names[329];  // UTF-16, no terminators, back to back
};
#pragma pack(pop)
static_assert(sizeof(AdapterJobInfoReply) == 349);
static_assert(offsetof(AdapterJobInfoReply, TotalPages) == 8);
static_assert(offsetof(AdapterJobInfoReply, ComputerBytes) == 12);
static_assert(offsetof(AdapterJobInfoReply, UserBytes) == 14);
static_assert(offsetof(AdapterJobInfoReply, DocumentBytes) == 16);
static_assert(offsetof(AdapterJobInfoReply, Names) == 20);

// GETDEVICEID (port type 3): the header and up to 256 ASCII bytes.
constexpr DWORD DEVICE_ID_REPLY_MAX = 262;
constexpr DWORD DEVICE_ID_CHARS = 255;

// Reply sizes the engine reads (the whole reply, header included).
constexpr DWORD REPLY_SIZE_PLAIN = 6;
constexpr DWORD REPLY_SIZE_STATUS = sizeof(BasicStatusReply);
constexpr DWORD REPLY_SIZE_SOURCES = sizeof(ExtendedStatusReply);
constexpr DWORD REPLY_SIZE_DETAIL = 8;
constexpr DWORD REPLY_SIZE_ENGINE_INFO = sizeof(EngineInfoReply);
constexpr DWORD REPLY_SIZE_JOB_INFO = sizeof(AdapterJobInfoReply);
constexpr DWORD REPLY_SIZE_JOB_INFO_MIN = offsetof(AdapterJobInfoReply, Names);

// ---- The adapter job information as the engine keeps it ----
struct AdapterJobInfo {
    BOOL Kept;
    DWORD TotalPages;
    DWORD PagesPrinted;
    DWORD LengthSum;
    BYTE Raw[ADAPTER_NAMES_MAX];
    WCHAR ComputerName[ADAPTER_COMPUTER_MAX / 2 + 1];
    WCHAR UserName[ADAPTER_USER_MAX / 2 + 1];
    WCHAR DocumentName[ADAPTER_DOCUMENT_MAX / 2 + 1];
};

// Checks a GETJOBINFO reply of `length` bytes (header included) and fills
// `info`: each name length even and within its limit, all within the
// reply. FALSE with 0x20000008 otherwise. No other state is touched.
BOOL ParseAdapterJobInfo(const BYTE* reply, DWORD length, AdapterJobInfo* info);

// Builds STARTPAGES and CLEANING with the guard word.
void BuildStartPages(StartPagesPacket* packet, WORD firstPage);
void BuildCleaning(CleaningPacket* packet);

// Builds SETJOBINFO into `out` (room `outSize` bytes) from the names (null
// or UTF-16): the leading "\\" of the computer name dropped, the names cut
// to 30, 40 and 256 bytes. Returns the packet length, 0 when it does not fit.
DWORD BuildSetJobInfo(BYTE* out, DWORD outSize, DWORD totalPages, LPCWSTR computer, LPCWSTR user,
                      LPCWSTR document);

// ---- The exchange (engine side; all with the instance lock held) ----

// Writes the 4-byte command `command` (or the packet given) and reads its
// reply into `reply` (`replySize` bytes, at least 6): a reply Length below
// `minReply` fails with 0x20000008; bytes beyond the buffer are read and
// dropped so the next reply starts in step; a refusal is mapped (see
// MapRefusal) and fails with 0x20000000 + byte. A failed transfer clears
// the session bits and records the port's failure bit.
BOOL SendCommand(PortEngine* engine, WORD command, BYTE* reply, DWORD replySize, DWORD minReply);
BOOL SendPacket(PortEngine* engine, const void* packet, DWORD length, BYTE* reply, DWORD replySize, DWORD minReply);

// Reads one reply (header first, then min(Length, size) - 6 bytes, the
// excess drained, the rest of the buffer zeroed). FALSE with 0x20000008
// (Length below `minReply` or 6) or the transfer's error; after a failed
// read the port is reset (control 7, not on port type 3).
BOOL ReadReplyPacket(PortEngine* engine, BYTE* reply, DWORD replySize, DWORD minReply);

// The refusal mapping: last error 0x20000000 + `statusByte`, PSTAT_ENGINE
// cleared, then the bits of the byte's row.
void MapRefusal(PortEngine* engine, BYTE statusByte);

// Basic status read with counter matching. FALSE without asking when a
// fatal bit is set (last error 0x20000005 for no port, else 0x20000008).
BOOL ReadBasicStatus(PortEngine* engine);

// The status poll of the status step and the send checks (12 steps).
BOOL PollStatus(PortEngine* engine);

// GETSOURCES; a changed block is stored and sets JSTAT_SOURCESCHANGED.
BOOL ReadSources(PortEngine* engine);

// The pre-job check: clears the error detail and the engine errors.
BOOL PrepareEngine(PortEngine* engine);

// Reads the device ID (GETDEVICEID on port type 3, control 17 elsewhere),
// checks maker and model, reads the engine information; sets or clears
// JSTAT_DEVICEOK.
BOOL CheckDeviceId(PortEngine* engine);

// GETJOBINFO of an adapter port; sets adapter-state bit 0x20000000 when the
// names changed.
BOOL ReadAdapterJobInfo(PortEngine* engine);

// Engine sessions: OPENSESSION sets JSTAT_SESSIONOPEN and JSTAT_SESSIONUSED
// and clears PSTAT_PRINTERBUSY; CLOSESESSION clears both bits first.
BOOL OpenEngineSession(PortEngine* engine);
BOOL CloseEngineSession(PortEngine* engine);

// The job commands of the send pass and of requests.
BOOL SendStartJob(PortEngine* engine);
BOOL SendStartPages(PortEngine* engine, WORD firstPage);  // sets JSTAT_ACCEPTED
BOOL SendStopJob(PortEngine* engine);
BOOL SendPageWait(PortEngine* engine);
BOOL SendCleaning(PortEngine* engine);
// SETJOBINFO from the job information kept (port type 3); the hook form
// is what PageEngine::SendJobInfo points at.
BOOL SendJobInfo(PortEngine* engine);
BOOL SendJobInfoHook(PageEngine* engine);
