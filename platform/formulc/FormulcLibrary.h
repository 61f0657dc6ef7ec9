#pragma once

#include "platform/formulc/library/Formulc.h"

#include <string>

namespace kestro::formulc {

// The six entry points of the formula library, bound once per process at
// run time from its bundle: Contents/Resources/formulc.bundle of the plug-in
// bundle that holds this code (found with dladdr), or formulc.bundle beside
// the executable for a program outside a bundle.
class FormulcLibrary {
public:
    struct EntryPoints {
        decltype(&formu_translate) translate = nullptr;
        decltype(&formu_destrf) destroy = nullptr;
        decltype(&formu_fget_error) error = nullptr;
        decltype(&formu_valueArrayXYZ) valueArrayXYZ = nullptr;
        decltype(&formu_fnew) registerFunction = nullptr;
        decltype(&formu_value2) value2 = nullptr;
    };

    // Binds the library unless it is bound already; answers whether it is.
    // A failure logs which entry point was missing and why binding failed,
    // and leaves the library unbound so the next call tries again. Not for
    // the render thread (it opens files); serialised by a lock.
    static bool bind();
    // Any thread. Once true, entryPoints() stays valid for the process.
    static bool isBound();
    static const EntryPoints& entryPoints();

    // The formulc.bundle folder bind() opens.
    static std::string bundlePath();

    // Tests: look for formulc.bundle in folder instead (empty: as usual),
    // and forget the binding so that the next bind() looks again.
    static void setSearchFolderForTesting(const std::string& folder);
};

} // namespace kestro::formulc
