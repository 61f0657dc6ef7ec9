#pragma once

#include "platform/folders/XdgFolders.h"
#include "platform/power/PowerNotifier.h"
#include "platform/prefs/Preferences.h"
#include "plugin/app/AppGlobals.h"
#include "plugin/app/AppSupportFolders.h"
#include "plugin/app/SharedTables.h"
#include "plugin/app/SystemReport.h"
#include "plugin/app/services/Sndfile.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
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
        AppSupportFolders::setBaseFolderForTests(0, "");
        AppSupportFolders::setBaseFolderForTests(1, "");
        Sndfile::setLibraryNameForTests("");
        Preferences::resetForTests();
    }

    std::string dataHome() const { return XdgFolders::dataHome(); }
    std::string productFolder() const { return dataHome() + "/Kestro/Vorbel"; }

    static std::vector<std::string> readLines(const std::string& path) {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The message part of a log line: after the third ':'.
    static std::string messageOf(const std::string& line) {
        std::size_t at = std::string::npos;
        for (int i = 0; i < 3; ++i) {
            at = line.find(':', at == std::string::npos ? 0 : at + 1);
            if (at == std::string::npos)
                return {};
        }
        return line.substr(at + 1);
    }

    static std::vector<std::string> messagesOf(const std::vector<std::string>& lines) {
        std::vector<std::string> messages;
        for (const std::string& line : lines)
            messages.push_back(messageOf(line));
        return messages;
    }

    // Each expected prefix found in order; returns the first one missing.
    static std::optional<std::string> missingInOrder(const std::vector<std::string>& messages,
                                                     const std::vector<std::string>& prefixes) {
        std::size_t at = 0;
        for (const std::string& prefix : prefixes) {
            while (at < messages.size() && messages[at].rfind(prefix, 0) != 0)
                ++at;
            if (at == messages.size())
                return prefix;
            ++at;
        }
        return std::nullopt;
    }

    static std::string joined(const std::vector<std::string>& messages) {
        std::string text;
        for (const std::string& m : messages)
            text += "\n  " + m;
        return text;
    }

    TempFolder root_;
    TempFolder local_;
    ScopedEnv dataHome_;
    ScopedEnv configHome_;
};

} // namespace kestro::test
