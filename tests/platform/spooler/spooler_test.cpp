// The spooler service and the way clients reach it.
#include "spooler_fixture.h"

#include <gtest/gtest.h>

namespace {

using vnx2::test::SpoolerMachine;
namespace sp = vnx2::spooler::protocol;

TEST(SpoolerServiceTest, AnswersItsClientsAndIsMissedWhenGone)
{
    SpoolerMachine machine;
    EXPECT_EQ(vnx2::spooler::call<sp::Ping>({}).status, 0u) << "the spooler answers";
    machine.stop_spooler();
    EXPECT_EQ(vnx2::spooler::call<sp::Ping>({}).status, static_cast<uint32_t>(RPC_S_SERVER_UNAVAILABLE))
        << "a client of a stopped spooler hears that the server is unavailable";
    machine.start_spooler();
    EXPECT_EQ(vnx2::spooler::call<sp::Ping>({}).status, 0u) << "and reaches it again after a restart";
}

}  // namespace
