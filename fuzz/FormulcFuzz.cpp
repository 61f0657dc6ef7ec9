// Compiles arbitrary text as a formula over x, y, z; whatever compiles is
// evaluated both ways in working memory of exactly the promised size, so
// the address sanitizer sees any write outside it, and the two forms must
// agree once rounded to float.
#include "platform/formulc/library/Formulc.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace formulc_fuzz {

double one(double v) { return v * 0.5; }
// The array form passes a null user pointer.
double withUser(void* user, double v) { return (user != nullptr ? *static_cast<const double*>(user) : 0.0) + v; }
double two(double a, double b) { return a - b; }
double four(double a, double b, double c, double d) { return a * b + c * d; }

struct Registered {
    FormulaFunctionEntry table[FORMULC_TABLE_ENTRIES] = {};
    Registered() {
        add("one", reinterpret_cast<void*>(&one), 1, 0);
        add("withUser", reinterpret_cast<void*>(&withUser), 1, 1);
        add("two", reinterpret_cast<void*>(&two), 2, 0);
        add("four", reinterpret_cast<void*>(&four), 4, 0);
    }
    void add(const char* name, void* f, int arguments, int flag) {
        const int entry = formu_fnew(name, f, arguments, flag);
        if (entry < FORMULC_FIRST_USER_ENTRY || entry >= FORMULC_TABLE_ENTRIES)
            std::abort();
        table[entry] = {nullptr, f, arguments, flag};
    }
};

bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace formulc_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static formulc_fuzz::Registered registered;
    const std::string text(reinterpret_cast<const char*>(data), size);
    int length = 0;
    int error = 0;
    CompiledFormula formula = formu_translate(text.c_str(), "xyz", &length, &error);
    if (error != -1) {
        if (formula.program != nullptr || error < 0 || error > static_cast<int>(size) || formu_fget_error()[0] == '\0')
            std::abort();
        return 0;
    }

    constexpr int n = 67;  // no whole number of runs
    float x[n], y[n], z[n], out[n];
    for (int i = 0; i < n; ++i) {
        x[i] = static_cast<float>(i - 33) * 0.37f;
        y[i] = static_cast<float>(i % 7) - 3.0f;
        z[i] = static_cast<float>(i) * 1e-3f;
    }
    void* areas[FORMULC_ARRAY_AREAS];
    for (void*& a : areas)
        a = std::malloc(FORMULC_AREA_BYTES);
    void* memory = std::malloc(FORMULC_AREA_BYTES);
    const float* inputs[3] = {x, y, z};
    if (formu_valueArrayXYZ(&formula, inputs, out, n, areas) != n)
        std::abort();
    double offset = 0.0;  // so withUser agrees with the array form's null user pointer
    for (int i = 0; i < n; ++i) {
        const double v = formu_value2(&formula, registered.table, memory, &offset, x[i], y[i], z[i]);
        if (!formulc_fuzz::same(static_cast<float>(v), out[i]))
            std::abort();
    }
    std::free(memory);
    for (void* a : areas)
        std::free(a);
    formu_destrf(&formula);
    return 0;
}
