#pragma once

// The name of a parameterised case in its test's name: the case as it prints, with every
// character that a test name cannot hold made '_', and its place after it so that cases that
// print alike stay apart. The same in every build, and pastes into `ctest -R`.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testsupport {

struct PrintedCaseName {
    template <class T> std::string operator()(const testing::TestParamInfo<T>& info) const
    {
        std::string name;
        for (const char c : testing::PrintToString(info.param)) {
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
            else if (!name.empty() && name.back() != '_')
                name += '_';
        }
        if (!name.empty() && name.back() != '_')
            name += '_';
        return name + std::to_string(info.index);
    }
};

} // namespace testsupport
