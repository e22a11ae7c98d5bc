// The server's request handlers: one `handle` per line of requests.def,
// written in the file of the subsystem that owns the request.
#pragma once

#include "machine/protocol/messages.h"
#include "machine/server/session.h"

namespace vnx2::server {

#define REQUEST(name, args_seq, reply_seq) protocol::name::Reply handle(Session& session, protocol::name::Args& args);
#include "machine/protocol/requests.def"
#undef REQUEST

}  // namespace vnx2::server
