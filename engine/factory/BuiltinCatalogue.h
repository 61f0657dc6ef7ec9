#pragma once

#include "engine/factory/GeneratorArgs.h"
#include "engine/factory/VorbelInfo.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class Vorbel;

// One built-in module type: its palette record and how to build it.
struct BuiltinEntry {
    const char* typeId;       // "com.kestro." followed by the module's name
    const char* displayName;  // palette text; not unique across categories
    const char* categoryPath; // one to four levels, each followed by a tab
    const char* className;    // the module class that the generator constructs
    GeneratorArgs generator;  // the constructor arguments passed to it
    bool discrete = false;    // belongs to the discrete-event kind

    // The palette's tree path: the category path followed by the display name.
    std::string treePath() const;
    // The record the built-in factory registers (no alternate name, not a group).
    VorbelInfo info() const;
};

// Builds a module of one class from an entry's stored arguments, or returns
// null. Ownership of the module passes to the caller.
using ModuleMaker = Vorbel* (*)(const GeneratorArgs& args);

// One row of a module family's table: the class name catalogue entries use
// and the function building that class.
struct MakerBinding {
    const char* className;
    ModuleMaker maker;
};

// The compiled table of the built-in module types, in palette order (583
// entries with the discrete-event kind, 522 without), and the hook through
// which module families bind their classes to constructor functions.
class BuiltinCatalogue {
public:
    // Any thread, also while audio runs: the table is constant.
    static std::span<const BuiltinEntry> entries();
    static std::size_t size() { return entries().size(); }

    // Exact, case-sensitive look-up; null when the identifier is not built in.
    // Any thread but the render thread: the first call builds an index.
    static const BuiltinEntry* find(std::string_view typeId);

    // Copies of every entry's record, in table order. Allocates; not for the
    // render thread.
    static std::vector<VorbelInfo> infos();

    // Binds the class name that table entries use to the function building
    // that class. Refused, with an error line, for a null maker, for a class
    // no entry uses and for a class already bound (the first binding stays).
    // Start-up or GUI thread; not while another thread creates modules.
    static bool bindMaker(std::string_view className, ModuleMaker maker);
    // Binds every row of a family's table; a row already bound to the same
    // maker is left as it is, so a family may register again. True when
    // every row is bound. Same threads as bindMaker.
    static bool bindMakers(std::span<const MakerBinding> bindings);
    // The maker bound to a class name, or null.
    static ModuleMaker makerFor(std::string_view className);
    // Forgets every binding (shutdown and tests).
    static void unbindAllMakers();
};

} // namespace kestro
