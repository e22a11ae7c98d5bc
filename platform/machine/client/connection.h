// Calls to the machine server. Each thread has its own connection, so a
// thread blocked in a wait does not hold up the others.
#pragma once

#include "machine/client/machine.h"
#include "machine/protocol/messages.h"
#include "machine/protocol/endpoint.h"
#include "machine/protocol/transport.h"

#include <windows.h>

#include <unistd.h>

namespace vnx2::machine {

// Status of a call whose server cannot be reached.
constexpr uint32_t kServerUnavailable = ERROR_NOT_READY;

// Sends one request on the calling thread's connection and returns the
// server's answer; sets nothing. On a lost server `ok` is false.
bool raw_call(protocol::RequestId id, const protocol::Writer& request, protocol::Message& reply);

// Typed call: the reply's `status` is kServerUnavailable when the server
// cannot be reached or the reply is malformed.
template <class R>
typename R::Reply call(const typename R::Args& args)
{
    protocol::Writer writer;
    writer(args);
    protocol::Message message;
    bool delivered = raw_call(R::id, writer, message);
    return protocol::decode_reply<R>(delivered, message, kServerUnavailable);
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

// How this process was started (command line, current directory ...).
// nullptr when there is no machine.
const ProcessStart* process_start();

// Closes the calling thread's connection (at thread exit, or before exec).
void disconnect_thread();

// Host folder of the machine named by VNX2_MACHINE, or empty.
std::string machine_root();

}  // namespace vnx2::machine
