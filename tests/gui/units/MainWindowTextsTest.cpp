// The main window's texts that need no display: load texts, the About
// box's credits and memory lines, the palette history's entry names.

#include "gui/mainwindow/AboutText.h"
#include "gui/mainwindow/StatusTexts.h"
#include "gui/mainwindow/ToolkitConfig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kestro::test::main_window_texts {

TEST(MainWindowTexts, LoadTextsPadTheNumberToFiveCharacters) {
    const struct {
        float load;
        const char* text;
    } cases[] = {{0.0312f, "dsp:  3.12 %"}, {0.0f, "dsp:  0.00 %"}, {0.5f, "dsp: 50.00 %"}, {1.2345f, "dsp: 123.45 %"}};
    for (const auto& c : cases)
        EXPECT_EQ(loadText("dsp", c.load), c.text) << c.load;
    EXPECT_EQ(loadText("disk", 0.25f), "disk: 25.00 %");
    EXPECT_FLOAT_EQ(meanLoad({0.1f, 0.2f, 0.3f, 0.4f}), 0.25f);
}

TEST(MainWindowTexts, CreditsNameTheSixtyFourBitBuildOnlyThere) {
    const std::string wide = aboutCredits(true);
    const std::string narrow = aboutCredits(false);
    EXPECT_EQ(wide.rfind("Kestro Vorbel 1.0.0 (AU version) [64-bit processing version]\n\n", 0), 0u) << wide;
    EXPECT_EQ(narrow.rfind("Kestro Vorbel 1.0.0 (AU version)\n\n", 0), 0u) << narrow;
    EXPECT_EQ(narrow.find("64-bit"), std::string::npos);
    for (const char* library : {"- formulc 2.22", "- FreeType", "- FTGL", "- libcurl", "- libsndfile", "- PortAudio",
                                "- wxWidgets"})
        EXPECT_NE(wide.find(library), std::string::npos) << library;
    EXPECT_EQ(wide.substr(wide.size() - 22), "All rights reserved.\n\n");
}

TEST(MainWindowTexts, SkinCreditFallsBackToItsDefaults) {
    EXPECT_EQ(aboutSkinCredit("", ""), "Skin: Unknown Skin by Unknown Skinner");
    EXPECT_EQ(aboutSkinCredit("Night", "Ann"), "Skin: Night by Ann");
}

TEST(MainWindowTexts, MemoryLinesAreRightAlignedInThirtyColumns) {
    const std::string text = aboutMemoryText(8ull * 1048576 * 1024 + 5, 3 * 1048576 + 1048575);
    EXPECT_EQ(text, "\nCurrent Memory footprint: \n" + std::string(26, ' ') +
                        "8192 total Mbytes of physical memory.\n" + std::string(29, ' ') +
                        "3 free Mbytes of physical memory.\n\n");
    EXPECT_EQ(aboutMemoryText(0, 0).find(std::string(29, ' ') + "0 total"), 28u);
}

TEST(MainWindowTexts, MemoryIsWhatTheKernelReports) {
    std::uint64_t total = 0, available = 0;
    ASSERT_TRUE(physicalMemory(total, available));
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    std::uint64_t memTotal = 0;
    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemTotal:")
            memTotal = kilobytes * 1024;
    ASSERT_GT(memTotal, 0u);
    EXPECT_EQ(total / 1048576, memTotal / 1048576);
    EXPECT_LE(available, total);
}

TEST(MainWindowTexts, HistoryEntryNamesStayInsideTheirGroup) {
    const struct {
        const char* typeId;
        const char* key;
    } cases[] = {{"com.kestro.Constant", "com.kestro.Constant"},
                 {"../escape", "%2E%2E%2Fescape"},
                 {"a/b", "a%2Fb"},
                 {"a\\b", "a%5Cb"},
                 {"100%", "100%25"},
                 {"x...y", "x%2E%2E%2Ey"}};
    for (const auto& c : cases) {
        EXPECT_EQ(historyKey(c.typeId), c.key) << c.typeId;
        EXPECT_EQ(historyTypeId(historyKey(c.typeId)), c.typeId) << c.typeId;
    }
}

} // namespace kestro::test::main_window_texts
