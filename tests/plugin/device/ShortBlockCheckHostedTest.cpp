#include "plugin/device/ShortBlockCheck.h"

#include "hosting/au/VorbelAU.h"
#include "platform/au/FourCC.h"

#include <gtest/gtest.h>

namespace kestro::shortblock_hosted_test {

// A hosted unit renders whole blocks of its own stream format: short host
// calls are padded for a layout that holds one.
TEST(ShortBlockCheckHosted, AHostedAudioUnitKeepsWholeBlocks) {
    VorbelAU module("id", au::fourCC("aufx"), au::fourCC("none"), au::fourCC("Ktst"), "Unit", 2, 2, nullptr);
    const char* reason = ShortBlockCheck::reasonAgainst(module, nullptr);
    ASSERT_NE(reason, nullptr);
    EXPECT_STREQ(reason, "a hosted plug-in");
}

} // namespace kestro::shortblock_hosted_test
