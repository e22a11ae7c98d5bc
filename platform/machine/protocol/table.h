// The machinery behind a request table: a file of lines
//   REQUEST(Name, (type, field)(type, field)..., (type, field)...)
// becomes, with VNX2_DECLARE_REQUESTS, an enum of request numbers and for
// each line a struct Name { id; name; struct Args; struct Reply; } whose
// fields the codec visits. The machine server's table and the spooler's use
// it alike.
#pragma once

#include "machine/protocol/codec.h"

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

#define VNX2_REQUEST_STRUCT(request_name, args, reply)                      \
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

// One case of a dispatch switch: decodes the arguments, calls
// handle(context, args) and encodes its reply; a malformed request returns
// false from the enclosing function.
#define VNX2_DISPATCH_CASE(ns, request_name, context)              \
    case ns::RequestId::request_name: {                            \
        ns::request_name::Args args;                               \
        reader(args);                                              \
        if (reader.failed())                                       \
            return false;                                          \
        ns::request_name::Reply reply = handle(context, args);     \
        writer(reply);                                             \
        return true;                                               \
    }
