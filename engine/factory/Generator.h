#pragma once

#include "engine/factory/GeneratorArgs.h"

#include <cstddef>
#include <tuple>
#include <type_traits>

namespace kestro {

class Vorbel;

// Builds one module of a fixed class with fixed constructor arguments. The
// arguments are stored when the generator is made and never change.
class Generator {
public:
    virtual ~Generator() = default;
    // A new module, owned by the caller, or null. A constructor's exception
    // passes through (the module's memory is freed).
    virtual Vorbel* create() = 0;
};

template <class T>
class Generator0 : public Generator {
public:
    Vorbel* create() override { return new T(); }
};

template <class T, class A>
class Generator1 : public Generator {
public:
    explicit Generator1(A a) : a(a) {}
    Vorbel* create() override { return new T(a); }
    A a;
};

template <class T, class A, class B>
class Generator2 : public Generator {
public:
    Generator2(A a, B b) : a(a), b(b) {}
    Vorbel* create() override { return new T(a, b); }
    A a;
    B b;
};

template <class T, class A, class B, class C>
class Generator3 : public Generator {
public:
    Generator3(A a, B b, C c) : a(a), b(b), c(c) {}
    Vorbel* create() override { return new T(a, b, c); }
    A a;
    B b;
    C c;
};

// Stored argument i read as the constructor's parameter type A (int,
// unsigned int, bool or unsigned short).
template <class A>
A generatorArg(const GeneratorArgs& args, std::size_t i) {
    if constexpr (std::is_same_v<A, bool>)
        return args.asBool(i);
    else if constexpr (std::is_same_v<A, unsigned short>)
        return args.asUShort(i);
    else if constexpr (std::is_same_v<A, unsigned int>)
        return args.asUInt(i);
    else {
        static_assert(std::is_same_v<A, int>, "built-in constructor arguments are int, unsigned, bool or unsigned short");
        return args.asInt(i);
    }
}

// The ModuleMaker a module family binds for class T (see
// BuiltinCatalogue::bindMaker). Args are the types of T's constructor
// parameters, all of which have defaults when some table entry stores fewer
// values. An entry's stored values pick the generator of that length, so the
// constructor's defaults fill the rest:
//
//   BuiltinCatalogue::bindMaker("AudioDummy", &makeBuiltin<AudioDummy, unsigned, bool>);
//
// Null when T has no constructor for the number of values an entry stores.
template <class T, class... Args>
Vorbel* makeBuiltin(const GeneratorArgs& args) {
    using List = std::tuple<Args...>;
    constexpr std::size_t n = sizeof...(Args);
    switch (args.arity) {
    case 0:
        if constexpr (std::is_default_constructible_v<T>)
            return Generator0<T>().create();
        break;
    case 1:
        if constexpr (n >= 1) {
            using A = std::tuple_element_t<0, List>;
            if constexpr (std::is_constructible_v<T, A>)
                return Generator1<T, A>(generatorArg<A>(args, 0)).create();
        }
        break;
    case 2:
        if constexpr (n >= 2) {
            using A = std::tuple_element_t<0, List>;
            using B = std::tuple_element_t<1, List>;
            if constexpr (std::is_constructible_v<T, A, B>)
                return Generator2<T, A, B>(generatorArg<A>(args, 0), generatorArg<B>(args, 1)).create();
        }
        break;
    case 3:
        if constexpr (n >= 3) {
            using A = std::tuple_element_t<0, List>;
            using B = std::tuple_element_t<1, List>;
            using C = std::tuple_element_t<2, List>;
            if constexpr (std::is_constructible_v<T, A, B, C>)
                return Generator3<T, A, B, C>(generatorArg<A>(args, 0), generatorArg<B>(args, 1),
                                              generatorArg<C>(args, 2))
                    .create();
        }
        break;
    default:
        break;
    }
    return nullptr;
}

} // namespace kestro
