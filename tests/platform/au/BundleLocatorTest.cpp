/*
 * Checks how a bundle path becomes the path of the library inside it, and that an address outside
 * any bundle gives an empty string.
 */
#include "platform/au/BundleLocator.h"

#include <gtest/gtest.h>

namespace kestro::au {
namespace bundle_locator_test {

TEST(BundleLocator, ExecutableLivesInsideTheBundle) {
    EXPECT_EQ(BundleLocator::executableOfBundle("/x/Vorbel.component"),
              "/x/Vorbel.component/Contents/x86_64-linux/Vorbel.so");
    // A trailing slash must change neither the bundle name nor the separators.
    EXPECT_EQ(BundleLocator::executableOfBundle("/x/Vorbel.component/"),
              "/x/Vorbel.component/Contents/x86_64-linux/Vorbel.so");
}

int inTheMainProgram() { return 1; }

TEST(BundleLocator, TheMainProgramIsNoBundle) {
    EXPECT_EQ(BundleLocator::bundleOfAddress(reinterpret_cast<const void*>(&inTheMainProgram)), "");
    EXPECT_EQ(BundleLocator::bundleOfAddress(nullptr), "");
}

} // namespace bundle_locator_test
} // namespace kestro::au
