// The send pass's operations (PageSendOps) over the printer protocol and
// the port transport of one engine instance.
#include "paper_checks.h"
#include "port_session.h"

namespace {

// Binds the generic send pass to one port engine. FillPageSendOps fills the table with these
// wrappers, which cast the PageEngine they get to PortEngine and pass the call on to the protocol
// or transport function. The cast is unchecked, so the table must only be used with engines that
// are PortEngine objects. Time comes from the engine's own SleepFor and TickCount, so a replaced
// clock governs the pass too.
PortEngine* Port(PageEngine* engine) { return static_cast<PortEngine*>(engine); }

BOOL OpPoll(void*, PageEngine* e) { return PollStatus(Port(e)); }
BOOL OpSources(void*, PageEngine* e) { return ReadSources(Port(e)); }
BOOL OpPrepare(void*, PageEngine* e) { return PrepareEngine(Port(e)); }

BOOL OpCommand(void*, PageEngine* e, WORD command, DWORD param)
{
    switch (command) {
    case ENGCMD_STARTJOB: return SendStartJob(Port(e));
    case ENGCMD_STARTPAGES: return SendStartPages(Port(e), static_cast<WORD>(param));
    case ENGCMD_PAGEWAIT: return SendPageWait(Port(e));
    default: {
        // The reply buffer ends with this call, so the caller gets only the BOOL from here.
        BYTE reply[REPLY_SIZE_PLAIN];
        return SendCommand(Port(e), command, reply, sizeof(reply), REPLY_SIZE_PLAIN);
    }
    }
}

BOOL OpWriteCommand(void*, PageEngine* e, const BYTE* record, DWORD length)
{
    return WriteCommand(Port(e), record, length);
}

BOOL OpWriteData(void*, PageEngine* e, const BYTE* record, DWORD length, LONG channel)
{
    return WriteData(Port(e), record, length, static_cast<DWORD>(channel));
}

// The instance's clock decides: the machine's event wait, or a test's clock.
void OpWaitEngine(void*, PageEngine* e, DWORD milliseconds)
{
    PortEngine* p = Port(e);
    if (p->SleepFor == Sleep) {
        WaitEngineEvent(e, milliseconds);
        return;
    }
    // Engine state may have changed once the lock is back.
    LeaveCriticalSection(e->Lock);
    p->SleepFor(milliseconds);
    EnterCriticalSection(e->Lock);
}

void OpSleepHeld(void*, PageEngine* e, DWORD milliseconds) { Port(e)->SleepFor(milliseconds); }

DWORD OpTickCount(void* context) { return static_cast<PortEngine*>(context)->TickCount(); }

}  // namespace

void FillPageSendOps(PortEngine* engine, PageSendOps* ops)
{
    *ops = PageSendOps{};
    // OpTickCount casts Context straight to PortEngine, so it must be this engine. SetPriority
    // keeps its null from the reset above.
    ops->Context = engine;
    ops->PollStatus = OpPoll;
    ops->ReadSources = OpSources;
    ops->PrepareEngine = OpPrepare;
    ops->SendCommand = OpCommand;
    ops->WriteCommand = OpWriteCommand;
    ops->WriteData = OpWriteData;
    ops->WaitEngine = OpWaitEngine;
    ops->SleepHeld = OpSleepHeld;
    ops->TickCount = OpTickCount;
}
