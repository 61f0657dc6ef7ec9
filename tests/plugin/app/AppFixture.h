/*
 * Gives plug-in tests a private environment by pointing the XDG folders and the local domain at
 * temporary folders and resetting process-wide state. The constructor sets the variables before
 * SetUp runs its resets, so values read afresh come from the new folders. A derived fixture that
 * overrides SetUp or TearDown has to call these versions as well.
 */
#pragma once

#include "platform/folders/XdgFolders.h"
#include "platform/power/PowerNotifier.h"
#include "platform/prefs/Preferences.h"
#include "plugin/app/AppGlobals.h"
#include "plugin/app/AppSupportFolders.h"
#include "plugin/app/SharedTables.h"
#include "plugin/app/SystemReport.h"
#include "engine/media/Sndfile.h"
#include "tests/fixtures/LogFileLines.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro::test {

// Each test gets empty data and config folders and a local domain of its
// own, and starts with the process-wide values of a fresh process.
class AppFixture : public ::testing::Test {
protected:
    AppFixture()
        : dataHome_("XDG_DATA_HOME", root_ / "data"), configHome_("XDG_CONFIG_HOME", root_ / "config") {}

    void SetUp() override {
        Preferences::resetForTests();
        resetAppGlobalsForTests();
        resetSystemReportForTests();
        PowerNotifier::resetForTests();
        Sndfile::setLibraryNameForTests("");
        AppSupportFolders::setBaseFolderForTests(1, local_.path());
    }

    void TearDown() override {
        // The overrides are process-wide and would otherwise still name local_ after its folder is
        // gone.
        AppSupportFolders::setBaseFolderForTests(0, "");
        AppSupportFolders::setBaseFolderForTests(1, "");
        Sndfile::setLibraryNameForTests("");
        Preferences::resetForTests();
    }

    std::string dataHome() const { return XdgFolders::dataHome(); }
    std::string productFolder() const { return dataHome() + "/Kestro/Vorbel"; }

    // Must stay ahead of the two ScopedEnv members, whose initializers build their paths from it.
    TempFolder root_;
    TempFolder local_;
    ScopedEnv dataHome_;
    ScopedEnv configHome_;
};

} // namespace kestro::test
