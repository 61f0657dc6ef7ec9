/*
 * Checks how stored constructor arguments turn into modules, through makeBuiltin and the Generator
 * templates. The test classes keep what their constructors receive, so the checks compare those
 * fields with the stored values and the defaults, or expect null when no constructor fits.
 */
#include "engine/factory/Generator.h"

#include "engine/module/Vorbel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestro {
namespace generator_test {

// Records the arguments its constructor received; every parameter has a
// default, as for the classes registered with generators of several lengths.
class Variant : public Vorbel {
public:
    explicit Variant(unsigned size = 2, bool terminal = false, int mode = 7)
        : size(size), terminal(terminal), mode(mode) {}
    void process() override {}
    unsigned size;
    bool terminal;
    int mode;
};

// A class without a default form.
class Sized : public Vorbel {
public:
    explicit Sized(int size) : size(size) {}
    void process() override {}
    int size;
};

// Fills the slots from the front and counts them in arity, so the list must not be longer than
// GeneratorArgs has room for.
GeneratorArgs args(std::initializer_list<GeneratorArg> values) {
    GeneratorArgs g;
    for (const GeneratorArg& v : values)
        g.values[g.arity++] = v;
    return g;
}

TEST(Generator, StoredValuesArePassedAndDefaultsFillTheRest) {
    struct Case {
        GeneratorArgs stored;
        unsigned size;
        bool terminal;
        int mode;
    };
    const Case cases[] = {
        {args({}), 2, false, 7},
        {args({{ArgType::UInt, 8}}), 8, false, 7},
        {args({{ArgType::UInt, 16}, {ArgType::Bool, 1}}), 16, true, 7},
        {args({{ArgType::UInt, 4}, {ArgType::Bool, 0}, {ArgType::Int, -1}}), 4, false, -1},
    };
    for (const Case& c : cases) {
        // The template list names the full parameter types, while arity says how many are passed:
        // UInt 16 and Bool 1 call Variant(16, true), and mode stays 7.
        std::unique_ptr<Vorbel> module(makeBuiltin<Variant, unsigned, bool, int>(c.stored));
        auto* v = dynamic_cast<Variant*>(module.get());
        ASSERT_NE(v, nullptr) << int(c.stored.arity);
        EXPECT_EQ(v->size, c.size);
        EXPECT_EQ(v->terminal, c.terminal);
        EXPECT_EQ(v->mode, c.mode);
    }
}

TEST(Generator, NoModuleWhenTheClassHasNoConstructorOfThatLength) {
    // Variant itself accepts two arguments, but the template list names one type, so two stored
    // values give no module. The extra parentheses keep the macro from splitting at the template's
    // comma.
    EXPECT_EQ((makeBuiltin<Variant, unsigned>(args({{ArgType::UInt, 1}, {ArgType::Bool, 1}}))), nullptr);
    // Sized has no default for its parameter, so zero stored values fit no constructor.
    EXPECT_EQ((makeBuiltin<Sized, int>(args({}))), nullptr);
    std::unique_ptr<Vorbel> sized(makeBuiltin<Sized, int>(args({{ArgType::Int, 64}})));
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(static_cast<Sized*>(sized.get())->size, 64);
}

TEST(Generator, TemplatesKeepTheirArguments) {
    Generator2<Variant, unsigned, bool> g(32, true);
    std::unique_ptr<Vorbel> a(g.create());
    // A second create must neither hand out the first object again nor lose the arguments.
    std::unique_ptr<Vorbel> b(g.create());
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(static_cast<Variant*>(b.get())->size, 32u);
    EXPECT_TRUE(static_cast<Variant*>(b.get())->terminal);
    Generator3<Variant, unsigned, bool, int> three(1, false, 3);
    std::unique_ptr<Vorbel> c(three.create());
    EXPECT_EQ(static_cast<Variant*>(c.get())->mode, 3);
}

} // namespace generator_test
} // namespace kestro
