#pragma once

// Stand-in modules for the table editors' tests: the parameters the
// panels edit, and a log of every change they receive.

#include "engine/module/KitModule.h"
#include "engine/parameters/Parameter.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kestro::test::table_fixtures {

struct Change {
    std::int32_t id;
    double value;
};

// Points 0..N-1 (double, -1..1), "Interpolation" (N) and "Audio File" (N+1).
class LookupTableFixture : public KitModule {
public:
    explicit LookupTableFixture(std::int32_t points)
        : KitModule({.typeId = "test.LookupTable", .typeName = "Lookup Table", .ports = {.sampleIn = 1, .sampleOut = 1}}),
          points_(points) {
        for (std::int32_t i = 0; i < points; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "Point %d", static_cast<int>(i));
            declare(i, NumberDecl{.name = name, .value = 0.0, .min = -1.0, .max = 1.0, .precision = 6});
        }
        Parameter* mode = declare(points, IntDecl{.name = "Interpolation", .value = 2, .min = 0, .max = 5,
                                                  .gui = GuiChoice});
        for (const char* c : {"Truncation", "Rounding", "2-point linear", "4-point spline4", "4-point hermite",
                              "6-point spline"})
            mode->addChoice(c);
        Parameter* file = declare(points + 1, TextDecl{.name = "Audio File", .value = "        None", .gui = GuiChoice});
        file->addChoice("        None");
    }
    void process() override {}
    void parameterChanged(std::int32_t id, Parameter* parameter) override {
        double v = 0.0;
        parameter->getValue(v);
        changes.push_back({id, v});
    }
    double point(std::int32_t i) {
        double v = 0.0;
        getParameter(i)->getValue(v);
        return v;
    }

    std::vector<Change> changes;

private:
    std::int32_t points_;
};

} // namespace kestro::test::table_fixtures
