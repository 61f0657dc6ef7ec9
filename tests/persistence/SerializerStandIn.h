#pragma once

#include <gtest/gtest.h>

// Defined only by the stand-in of the layout serializer, which keeps no
// modules. Tests that need real layouts skip while it is linked; once the
// serializer is in, the symbol is gone and they run. Remove this file and
// its uses then.
extern "C" __attribute__((weak)) int vorbelSerializerStandIn();

namespace kestro::test {
inline bool serializerIsStandIn() { return vorbelSerializerStandIn != nullptr; }
} // namespace kestro::test

#define SKIP_WITH_SERIALIZER_STAND_IN()                                                                 \
    if (::kestro::test::serializerIsStandIn())                                                          \
    GTEST_SKIP() << "needs the layout serializer"
