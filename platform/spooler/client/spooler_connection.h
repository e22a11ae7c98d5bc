// The winspool functions' way to the spooler service: a connection per
// thread to <machine>/spooler.sock. Nothing of the spooler's state lives in
// the client; printer and job handles are the spooler's numbers.
#pragma once

#include "machine/protocol/endpoint.h"
#include "spooler/protocol/messages.h"

#include <windows.h>

namespace vnx2::spooler {

// The status of a call the spooler did not answer (not running).
constexpr uint32_t kSpoolerUnavailable = RPC_S_SERVER_UNAVAILABLE;

vnx2::protocol::EndpointClient& spooler_endpoint();

template <class R>
typename R::Reply call(const typename R::Args& args)
{
    return vnx2::protocol::call_endpoint<R>(spooler_endpoint(), args, kSpoolerUnavailable);
}

// Like call(), and sets the thread's last error from a failed status.
template <class R>
typename R::Reply call_setting_error(const typename R::Args& args)
{
    auto reply = call<R>(args);
    if (reply.status != 0)
        SetLastError(reply.status);
    return reply;
}

// Host path of the spooler's socket on this process's machine.
std::string spooler_socket_path();

}  // namespace vnx2::spooler
