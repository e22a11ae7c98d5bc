/*
 * Turns a request id into a typed handler call. Expanding spooler.def gives one switch case per
 * request, which decodes the arguments, passes them through routed() and encodes the reply. No
 * handler runs unless its arguments decoded without failure.
 */
#include "spooler/service/dispatch.h"

#include "spooler/service/printers_connections.h"

namespace vnx2::spooler {

namespace {

// A request on the handle of a connection goes to the printer's server.
template <class R>
typename R::Reply routed(const Caller& caller, typename R::Args& args)
{
    // Arguments without a handle member skip this block at compile time and go straight to the
    // local handler.
    if constexpr (requires { args.handle; }) {
        if (auto link = link_of(caller, args.handle))
            return on_connection(caller, *link, args);
    }
    return handle(caller, args);
}

}  // namespace

bool dispatch(const Caller& caller, protocol::RequestId id, vnx2::protocol::Reader& reader, vnx2::protocol::Writer& writer)
{
    switch (id) {
#define REQUEST(name, args_seq, reply_seq)                       \
    case protocol::RequestId::name: {                            \
        protocol::name::Args args;                               \
        reader(args);                                            \
        if (reader.failed())                                     \
            return false;                                        \
        protocol::name::Reply reply = routed<protocol::name>(caller, args); \
        writer(reply);                                           \
        return true;                                             \
    }
#include "spooler/protocol/spooler.def"
#undef REQUEST
    // None, Count and numbers outside the enum end here, with nothing read or written.
    default:
        return false;
    }
}

protocol::Ping::Reply handle(const Caller&, protocol::Ping::Args&) { return {}; }

}  // namespace vnx2::spooler
