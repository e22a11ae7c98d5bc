// The engine's reply reader and status decoding on any reply bytes, through
// a scripted port: byte 0 picks the port type and the job state, the rest
// is what the printer answers, read by a run of every command that reads a
// reply. Nothing may read or write outside its buffers, and the engine's
// counters may only move forward with the pages it holds.
#include <cstdint>
#include <cstdlib>

#include "protocol_fixture.h"

using namespace protocol_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const DWORD kTypes[] = {1, 2, 3, 4, 5, 6, 1, 3};
    ScriptedPort port;
    port.PortType = kTypes[data[0] & 7];
    port.ReadPiece = (data[0] >> 3) & 3;
    port.Replies.assign(data + 1, data + size);
    port.DeviceId = DeviceIdBytes(kGoodDeviceId, port.PortType < 4);
    TestPortEngine e(&port.Table, port.Handle(), port.PortType);
    e->JobStatus = JSTAT_PRINTING | JSTAT_ACCEPTED | JSTAT_JOBSTARTED;
    if (data[0] & 0x20) e->JobStatus |= JSTAT_SESSIONOPEN;
    e->TotalPages = 4;
    e->ReadTimeout = 50;
    e.QueuePage(2);
    e.QueuePage(1);

    // Each pass reads replies until the script runs dry.
    for (int pass = 0; pass < 64 && !port.Replies.empty(); ++pass) {
        e->PrinterStatus &= ~PSTAT_MASK_FATAL;
        switch (pass % 7) {
        case 0: PollStatus(e.Engine); break;
        case 1: ReadSources(e.Engine); break;
        case 2: CheckDeviceId(e.Engine); break;
        case 3: ReadAdapterJobInfo(e.Engine); break;
        case 4: PrepareEngine(e.Engine); break;
        case 5: OpenEngineSession(e.Engine); break;
        default: SendStartPages(e.Engine, static_cast<WORD>(e->PagesPrinted)); break;
        }
        if (e->PagesPrinted > 3 || e->DeviceIdLength > DEVICE_ID_CHARS || e->DeviceId[e->DeviceIdLength] != 0)
            std::abort();
    }
    AdapterJobInfo info;
    if (ParseAdapterJobInfo(data, static_cast<DWORD>(size), &info) && info.LengthSum > ADAPTER_NAMES_MAX) std::abort();
    return 0;
}
