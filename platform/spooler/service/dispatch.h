// The spooler's request handlers: one `handle` per line of spooler.def,
// written in the file of the part of the spooler that owns the request.
#pragma once

#include "machine/protocol/codec.h"
#include "spooler/protocol/messages.h"
#include "spooler/service/spooler_service.h"

namespace vnx2::spooler {

#define REQUEST(name, args_seq, reply_seq) protocol::name::Reply handle(const Caller& caller, protocol::name::Args& args);
#include "spooler/protocol/spooler.def"
#undef REQUEST

// Decodes a request, runs its handler and encodes the reply; false for an
// unknown or malformed request.
bool dispatch(const Caller& caller, protocol::RequestId id, vnx2::protocol::Reader& reader, vnx2::protocol::Writer& writer);

}  // namespace vnx2::spooler
