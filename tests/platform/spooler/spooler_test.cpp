// The spooler service and the way clients reach it.
#include "spooler_fixture.h"

#include <gtest/gtest.h>

namespace {

using vnx2::test::SpoolerMachine;
namespace sp = vnx2::spooler::protocol;

// The spooler's answer to a ping once it settles on `wanted` (its process
// comes and goes a moment after the manager reports it), within 5 seconds.
uint32_t ping_until(uint32_t wanted)
{
    uint32_t status = 0;
    // The 5 seconds count only the sleeps, 500 of 10 ms each; the time spent in the calls
    // themselves comes on top.
    for (int i = 0; i < 500; ++i) {
        status = vnx2::spooler::call<sp::Ping>({}).status;
        if (status == wanted)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After a timeout this is the last status seen, so the caller's comparison prints what the
    // spooler really answered.
    return status;
}

TEST(SpoolerServiceTest, AnswersItsClientsAndIsMissedWhenGone)
{
    SpoolerMachine machine;
    // The machine's constructor waits for a first answer but gives up without an error, so a
    // spooler that failed to start shows up here.
    EXPECT_EQ(vnx2::spooler::call<sp::Ping>({}).status, 0u) << "the spooler answers";
    machine.stop_spooler();
    // One call is enough here: stop_spooler returns only after the process has ended.
    EXPECT_EQ(vnx2::spooler::call<sp::Ping>({}).status, static_cast<uint32_t>(RPC_S_SERVER_UNAVAILABLE))
        << "a client of a stopped spooler hears that the server is unavailable";
    machine.start_spooler();
    EXPECT_EQ(vnx2::spooler::call<sp::Ping>({}).status, 0u) << "and reaches it again after a restart";
}

TEST(SpoolerServiceTest, RunsAsTheSpoolerServiceOfTheMachine)
{
    // A plain TestMachine, because SpoolerMachine would start a standalone spooler whose answers
    // could not be told from those of the service.
    vnx2::test::TestMachine machine;
    machine.install_binary("system32/SPOOLSV.EXE", u"C:\\WINDOWS\\system32\\spoolsv.exe");
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE spooler = CreateServiceW(manager, u"Spooler", u"Print Spooler", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, u"%SystemRoot%\\system32\\spoolsv.exe",
                                       nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(spooler, nullptr);
    ASSERT_TRUE(StartServiceW(spooler, 0, nullptr)) << GetLastError();
    EXPECT_EQ(vnx2::spooler::call<sp::Ping>({}).status, 0u) << "started by the manager, it serves";
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(spooler, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(ping_until(RPC_S_SERVER_UNAVAILABLE), static_cast<uint32_t>(RPC_S_SERVER_UNAVAILABLE))
        << "stopped by the manager, it is gone";
    CloseServiceHandle(spooler);
    CloseServiceHandle(manager);

    // The service stays registered after its handles are closed. It was stopped before the
    // restart, so an answer afterwards can come only from a new start.
    machine.restart();
    EXPECT_EQ(ping_until(0), 0u) << "an automatic service starts with the machine";
}

}  // namespace
