#include "machine/server/dispatch.h"

#include "machine/server/handlers.h"

namespace vnx2::server {

bool dispatch(Session& session, protocol::RequestId id, protocol::Reader& reader, protocol::Writer& writer)
{
    // Only Hello may come first: every other request needs to know its caller.
    if (session.pid == 0 && id != protocol::RequestId::Hello)
        return false;
    switch (id) {
#define REQUEST(name, args_seq, reply_seq)          \
    case protocol::RequestId::name: {               \
        protocol::name::Args args;                  \
        reader(args);                               \
        if (reader.failed())                        \
            return false;                           \
        protocol::name::Reply reply = handle(session, args); \
        writer(reply);                              \
        return true;                                \
    }
#include "machine/protocol/requests.def"
#undef REQUEST
    default:
        return false;
    }
}

}  // namespace vnx2::server
