// Rows of the conformance tables: each row is named after the behaviour it
// checks, in test names and in failure messages.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace vnx2::test {

// "HeapFree of NULL succeeds" -> "HeapFree_of_NULL_succeeds"
inline std::string behaviour_identifier(const char* behaviour)
{
    std::string name;
    for (const char* c = behaviour; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

struct BehaviourName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const
    {
        return behaviour_identifier(info.param.behaviour);
    }
};

}  // namespace vnx2::test

// Rows print as their behaviour.
#define VNX2_BEHAVIOUR_ROW(Row) \
    inline void PrintTo(const Row& row, std::ostream* os) { *os << '"' << row.behaviour << '"'; }
