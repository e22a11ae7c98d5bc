// Table rows name their test after the behaviour they check:
// "CREATE_NEW refuses an existing file" -> CREATE_NEW_refuses_an_existing_file.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace vnx2::files::testing {

inline std::string identifier_of(const char* text)
{
    std::string name;
    for (const char* c = text; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? "row" : name;
}

struct RowName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        if constexpr (requires { info.param.behaviour; })
            return identifier_of(info.param.behaviour);
        else
            return "row_" + std::to_string(info.index);
    }
};

}  // namespace vnx2::files::testing

namespace vnx2::files {
namespace {

// Rows print as their behaviour (the tables' rows live in this same
// unnamed namespace of each test file, where argument lookup finds this).
template <class Row>
    requires requires(const Row& row) { row.behaviour; }
void PrintTo(const Row& row, std::ostream* os)
{
    *os << '"' << row.behaviour << '"';
}

}  // namespace
}  // namespace vnx2::files
