// The request and reply structures of requests.def. For a line
// REQUEST(Name, (type, field)..., (type, field)...) this declares
//   struct Name { static constexpr RequestId id; struct Args {...}; struct Reply {...}; };
#pragma once

#include "machine/protocol/codec.h"
#include "machine/protocol/records.h"

namespace vnx2::protocol {

#define VNX2_CAT_(a, b) a##b
#define VNX2_CAT(a, b) VNX2_CAT_(a, b)

#define VNX2_DECL_A(type, name) type name{}; VNX2_DECL_B
#define VNX2_DECL_B(type, name) type name{}; VNX2_DECL_A
#define VNX2_DECL_A_END
#define VNX2_DECL_B_END
#define VNX2_DECLARE_FIELDS(seq) VNX2_CAT(VNX2_DECL_A seq, _END)

#define VNX2_VISIT_A(type, name) v(name); VNX2_VISIT_B
#define VNX2_VISIT_B(type, name) v(name); VNX2_VISIT_A
#define VNX2_VISIT_A_END
#define VNX2_VISIT_B_END
#define VNX2_VISIT_FIELDS(seq) VNX2_CAT(VNX2_VISIT_A seq, _END)

enum class RequestId : uint32_t {
    None = 0,
#define REQUEST(name, args, reply) name,
#include "machine/protocol/requests.def"
#undef REQUEST
    Count
};

#define REQUEST(request_name, args, reply)                                  \
    struct request_name {                                                   \
        static constexpr RequestId id = RequestId::request_name;            \
        static constexpr const char* name = #request_name;                  \
        struct Args {                                                       \
            VNX2_DECLARE_FIELDS(args)                                       \
            template <class V>                                              \
            void visit(V& v) { VNX2_VISIT_FIELDS(args) }                    \
        };                                                                  \
        struct Reply {                                                      \
            VNX2_DECLARE_FIELDS(reply)                                      \
            template <class V>                                              \
            void visit(V& v) { VNX2_VISIT_FIELDS(reply) }                   \
        };                                                                  \
    };
#include "machine/protocol/requests.def"
#undef REQUEST

const char* request_name(RequestId id);

}  // namespace vnx2::protocol
