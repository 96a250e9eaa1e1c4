// Test support: the name of a table case as a test name (letters and digits kept, every other
// character an underscore), for parameterised suites whose cases carry a `name`.
#pragma once

#include <cctype>
#include <string>

namespace qvtest {

struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    }
};

}  // namespace qvtest
