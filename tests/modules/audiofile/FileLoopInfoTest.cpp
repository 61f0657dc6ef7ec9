#include "modules/audiofile/FileLoopInfo.h"

#include <gtest/gtest.h>

#include <locale>
#include <stdexcept>

namespace kestro {
namespace file_loop_info_test {

// The saved line of loop.wav: amplitude 1, interpolation 5, 4/4, 8 beats,
// tempo 120, in 0, out 44099, meter adaptation 1, no stretch, pitch 0, grain 800.
TEST(FileLoopInfoTest, FormatsAndReadsBackTheSavedLine) {
    FileLoopInfo r;
    r.amplitude = 1.0f;
    r.interpolation = 5;
    r.beats = 8.0;
    r.outFrame = 44099;
    r.meterAdaptation = 1;
    r.grainSize = 800.0f;
    std::map<std::string, FileLoopInfo> records{{"loop.wav", r}};
    EXPECT_EQ(file_loop_infos::format(records), "loop.wav;1;5;4;4;8;120;0;44099;1;0;0;800;\n");
    EXPECT_EQ(file_loop_infos::format({}), "");

    std::map<std::string, FileLoopInfo> read;
    file_loop_infos::parse("loop.wav;1;5;4;4;8;120;0;44099;1;0;0;800;\r\nb.aif;0.5;2;3;8;6.25;90.5;10;20;0;1;-100;64;",
                           read);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(file_loop_infos::format(read), "b.aif;0.5;2;3;8;6.25;90.5;10;20;0;1;-100;64;\n"
                                             "loop.wav;1;5;4;4;8;120;0;44099;1;0;0;800;\n");
    EXPECT_EQ(read["loop.wav"].rootKey, 255);
    EXPECT_FALSE(read["loop.wav"].looping);
}

// A host may set the process's global C++ locale: the saved line keeps the
// C form (no digit grouping, a point) and so reads back.
TEST(FileLoopInfoTest, TheSavedLineIsTheSameWhateverTheGlobalLocale) {
    std::locale german;
    try {
        german = std::locale("de_DE.UTF-8");
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no German locale installed";
    }
    const std::locale was = std::locale::global(german);
    std::map<std::string, FileLoopInfo> read;
    file_loop_infos::parse("b.aif;0.5;2;3;8;6.25;90.5;10;20000;0;1;-100;64;", read);
    const std::string text = file_loop_infos::format(read);
    std::locale::global(was);
    EXPECT_EQ(text, "b.aif;0.5;2;3;8;6.25;90.5;10;20000;0;1;-100;64;\n");
}

// A line of only a shortcut makes a record of defaults; tokens outside the
// settings' ranges (0 or huge counts, in/out the wrong way) keep defaults.
TEST(FileLoopInfoTest, MissingAndOutOfRangeTokensKeepDefaults) {
    const std::string defaults = "a.wav;0;0;4;4;4;120;0;1;0;0;0;800;\n";
    for (const std::string line :
         {"a.wav", "a.wav;", "a.wav;-1;9;0;0;0;0;-5;0;7;9;5000;1;", "a.wav;9;-1;65;3;300;1000;50;40;-1;3;-5000;9999;",
          "a.wav;nan;x;;;inf;;;;;;;;"}) {
        std::map<std::string, FileLoopInfo> read;
        file_loop_infos::parse(line, read);
        EXPECT_EQ(file_loop_infos::format(read), defaults) << line;
    }
}

// File names, and so shortcuts, may hold ';': such a record reads back
// whole under its own name, where it became a record of the name's first
// part with every setting one token off. A plain name's extra tokens
// after its settings are still ignored.
TEST(FileLoopInfoTest, AShortcutHoldingSemicolonsReadsBack) {
    FileLoopInfo r;
    r.amplitude = 0.5f;
    r.interpolation = 2;
    r.numerator = 3;
    r.denominator = 8;
    r.beats = 6.25;
    r.tempo = 90.5;
    r.inFrame = 10;
    r.outFrame = 20;
    r.stretchType = 1;
    r.pitch = -100.0f;
    r.grainSize = 64.0f;
    for (const std::string name : {"kick;01.wav", "a;;b.aif", "x;y;z;.flac", "end;"}) {
        const std::map<std::string, FileLoopInfo> records{{name, r}};
        const std::string line = file_loop_infos::format(records);
        EXPECT_EQ(line, name + ";0.5;2;3;8;6.25;90.5;10;20;0;1;-100;64;\n");
        std::map<std::string, FileLoopInfo> read;
        file_loop_infos::parse(line, read);
        ASSERT_EQ(read.size(), 1u) << name;
        EXPECT_EQ(read.begin()->first, name);
        EXPECT_EQ(file_loop_infos::format(read), line);
    }
    std::map<std::string, FileLoopInfo> read;
    file_loop_infos::parse("b.aif;0.5;2;3;8;6.25;90.5;10;20;0;1;-100;64;7;later;", read);
    EXPECT_EQ(file_loop_infos::format(read), "b.aif;0.5;2;3;8;6.25;90.5;10;20;0;1;-100;64;\n");
}

} // namespace file_loop_info_test
} // namespace kestro
