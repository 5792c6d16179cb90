// Names a table's rows after their name member, as the tests of a
// parameterised suite are named in the output and in --gtest_filter:
//
//   INSTANTIATE_TEST_SUITE_P(Replies, Judge, ::testing::ValuesIn(kCases), RowName());
//
// and prints a row as its name where a test's name and its failures show the
// parameter, for every row type with a name member, once the namespace that
// declares the row types (the global one, or the file's unnamed one) says
//
//   using tagwell::testing::operator<<;
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tagwell::testing {

struct RowName {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row> &info) const {
        return std::string(info.param.name);
    }
};

template <class Row> auto operator<<(std::ostream &out, const Row &row) -> decltype(out << row.name) {
    return out << row.name;
}

} // namespace tagwell::testing
