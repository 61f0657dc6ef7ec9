#pragma once

// The modules the table editors' tests drive, logging every change they
// receive.

#include "engine/parameters/Parameter.h"
#include "modules/values/LookupTable.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kestro::test::table_fixtures {

struct Change {
    std::int32_t id;
    double value;
};

// The real lookup table of N points ("Interpolation" at N, "Audio File" at
// N + 1), its points set to 0 to start from a flat table, logging every
// change it receives.
class LookupTableFixture : public LookupTable {
public:
    explicit LookupTableFixture(std::int32_t points) : LookupTable(points) {
        for (std::int32_t i = 0; i < points; ++i)
            getParameter(i)->setValue(0.0);
        parameterChanged(ParamAllChanged, nullptr);
        changes.clear();
    }
    void parameterChanged(std::int32_t id, Parameter* parameter) override {
        LookupTable::parameterChanged(id, parameter);
        double v = 0.0;
        if (parameter)
            parameter->getValue(v);
        changes.push_back({id, v});
    }
    double point(std::int32_t i) {
        double v = 0.0;
        getParameter(i)->getValue(v);
        return v;
    }

    std::vector<Change> changes;
};

} // namespace kestro::test::table_fixtures
