// Take files: the names a File text and the take settings give, and a
// buffer's take as midicsv (Debian's reader, not ours) reads it back.

#include "engine/media/MediaPool.h"
#include "modules/midiseq/MIDIBuffer.h"
#include "modules/midiseq/MIDISyncedBuffer.h"
#include "modules/midiseq/TakeFile.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/persistence/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace kestro::test {
namespace take_file_test {

std::string stampOf(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

TEST(TakeFileTest, NamesFromTheFileTextAndTheSettings) {
    TempFolder dir;
    const std::string d = dir.path();
    std::ofstream(d + "/exists.mid") << "x";
    const std::time_t now = 1700000000;
    const std::string stamp = stampOf(now);
    std::ofstream(d + "/taken_" + stamp + ".mid") << "x";
    std::ofstream(d + "/taken_" + stamp + "_1.mid") << "x";
    std::ofstream(d + "/taken.mid") << "x";
    struct Case {
        std::string text;
        std::int32_t counter;
        TakeSettings settings;
        std::string name;
    } cases[] = {
        {"/a/take.mid", 0, {true, false, true}, "/a/take_0000.mid"},
        {"/a/take.mid", 1, {true, false, true}, "/a/take_0001.mid"},
        {"/a/take.mid", 12345, {true, false, true}, "/a/take_12345.mid"},
        {"/a/take", 0, {false, false, true}, "/a/take"},
        {"/a/take", 0, {true, false, true}, "/a/take_0000.mid"},
        // A "." in a folder is no extension.
        {"/a/p.d/take", 7, {true, false, true}, "/a/p.d/take_0007.mid"},
        {"/a/p.d/take.smf", 7, {true, false, true}, "/a/p.d/take_0007.smf"},
        {d + "/exists.mid", 0, {false, false, true}, d + "/exists.mid"},
        {d + "/exists.mid", 0, {false, true, true}, d + "/exists_" + stamp + ".mid"},
        {d + "/free.mid", 0, {false, true, true}, d + "/free.mid"},
        // The time-stamped name is taken too: the first free number after it.
        {d + "/taken.mid", 0, {false, true, true}, d + "/taken_" + stamp + "_2.mid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TakeFile::chooseName(c.text, c.counter, c.settings, now), c.name) << c.text;
}

std::vector<std::string> midicsv(const std::string& path) {
    std::vector<std::string> lines;
    FILE* pipe = ::popen(("midicsv '" + path + "' 2>&1").c_str(), "r");
    if (!pipe)
        return lines;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    ::pclose(pipe);
    return lines;
}

// Sets "File" and presses "Save" as the window does, then runs the idle tick.
template <class M>
void save(MIDIDriven<M>& m, const MIDIBufferBase::Ids& ids, const std::string& file) {
    Parameter* p = m.getParameter(ids.file);
    m.setParameter(p, file);
    m.fireParameterUpdate(p, true);
    m.set(ids.save, 1.0);
    m.onNonGuiIdle();
}

// A MIDIBuffer event stored at sample 48000 at 48 kHz is quarter note 2,
// tick 1920; the format follows "Save as Type 1 file"; a series counts up.
TEST(TakeFileTest, BufferTakesReadBackInMidicsv) {
    TempFolder dir;
    for (bool type1 : {true, false}) {
        MIDIDriven<MIDIBuffer> m;
        m.changeContext(512, 48000);
        const auto& ids = MIDIBuffer::kPlainIds;
        m.set(ids.type1, type1 ? 1.0 : 0.0);
        m.set(ids.newFile, 1.0);
        m.set(ids.mode, MIDIBuffer::Capture);
        for (int block = 0; block < 100; ++block)
            m.run(block == 93 ? std::vector<Msg>{{0x90, 60, 90, 48000 - 93 * 512}} : std::vector<Msg>{});
        const std::string base = dir / (type1 ? "one" : "zero");
        save(m, ids, base + ".mid");
        save(m, ids, base + ".mid");
        const std::vector<std::string> csv = midicsv(base + "_0000.mid");
        ASSERT_GE(csv.size(), 5u) << base;
        EXPECT_EQ(csv[0], std::string("0, 0, Header, ") + (type1 ? "1" : "0") + ", 1, 960");
        EXPECT_NE(std::find(csv.begin(), csv.end(), "1, 0, Tempo, 500000"), csv.end());
        EXPECT_NE(std::find(csv.begin(), csv.end(), "1, 0, Time_signature, 4, 2, 24, 8"), csv.end());
        EXPECT_NE(std::find(csv.begin(), csv.end(), "1, 1920, Note_on_c, 0, 60, 90"), csv.end());
        EXPECT_TRUE(std::filesystem::exists(base + "_0001.mid"));
        std::string current;
        m.getParameter(ids.currentTake)->getValueAsString(current);
        EXPECT_EQ(current, "0002");
        EXPECT_EQ(m.get(ids.save), 0.0);
        MediaPool::instance().unloadFile(base + "_0000.mid");
        MediaPool::instance().unloadFile(base + "_0001.mid");
    }
}

// A take that cannot be created is logged and not offered to the pool.
TEST(TakeFileTest, AnUnwritableTakeAddsNothingToThePool) {
    TempFolder dir;
    MIDIDriven<MIDISyncedBuffer> m;
    const std::string path = dir / "missing-folder/take.mid";
    save(m, MIDISyncedBuffer::kSyncedIds, path);
    EXPECT_EQ(MediaPool::instance().find(path), nullptr);
    EXPECT_EQ(m.get(MIDISyncedBuffer::kSyncedIds.save), 0.0);
}

// A take saved over an earlier one on a disk that fills keeps the earlier
// one whole and leaves nothing else in its folder.
TEST(TakeFileTest, ATakeThatCannotBeWrittenKeepsTheFileBefore) {
    TempFolder dir;
    const std::string path = dir / "take.mid";
    const std::string old(200, 'x');
    std::ofstream(path, std::ios::binary) << old;
    std::multimap<double, MIDIEvent> events;
    for (int k = 0; k < 64; ++k) {
        MIDIEvent on;
        on.status = 0x90;
        on.data1 = static_cast<std::uint8_t>(k);
        on.data2 = 100;
        events.emplace(k * 0.5, on);
    }
    {
        FileSizeLimit full(32);
        EXPECT_FALSE(TakeFile::write(path, events, {}, false));
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              1);
}

} // namespace take_file_test
} // namespace kestro::test
