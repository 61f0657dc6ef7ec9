// A layout whose media pool names a file that is not there, read and
// rendered headless as a host restoring a session does: the modules
// choosing that file play silence, the next save names the file and the
// choice as they were, and once the file is back the saved layout plays it,
// as the open one does once the user loads the file during the session.

#include "engine/parameters/ParameterPool.h"
#include "modules/registerModuleMakers.h"
#include "persistence/MediaPoolFilesBridge.h"
#include "persistence/XMLSerializer.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/PluginDeviceFixture.h"
#include "tests/fixtures/SoxMediaPool.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kestro {
namespace missing_media_layout_test {

using test::HostBuffers;
using test::HostChannels;

constexpr std::size_t kFrames = 16;
constexpr std::int32_t kBlock = 64;

// Sample k of the file that is there; exact in single precision.
double hereSample(std::size_t k) { return static_cast<double>(k + 1) / 32.0; }

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Host input 0 (1) triggers, gates and scales both players, host input 1
// is the play position, host input 2 (0) the index of the second kind of
// player. Host outputs: the player of the missing file, the player of the
// file that is there, the first one's frame count, the index player's
// frame count.
std::string poolBlock(const std::string& gone, const std::string& here) {
    return "\t<MediaPool>\n\t\t<MediaEntry filename =\"" + gone + "\" />\n\t\t<MediaEntry filename =\"" + here +
           "\" />\n\t</MediaPool>\n";
}

std::string player(const std::string& uid, const std::string& type, const std::string& choice) {
    std::string text = "\t\t<Vorbel id=\"" + uid + "\" type=\"" + type + "\" displayName=\"" + uid +
                       "\" processingMode=\"process\">\n";
    if (!choice.empty())
        text += "\t\t\t<Parameter id=\"0\">" + choice + "</Parameter>\n";
    // Truncation: every position reads its own frame.
    return text + "\t\t\t<Parameter id=\"2\">0</Parameter>\n\t\t</Vorbel>\n";
}

std::string link(const std::string& from, int output, const std::string& to, int input) {
    return "\t\t<Link producerId=\"" + from + "\" producerChannel=\"" + std::to_string(output) +
           "\" listenerId=\"" + to + "\" listenerChannel=\"" + std::to_string(input) + "\"/>\n";
}

std::string layoutText(const std::string& gone, const std::string& here, const std::string& goneChoice = "away.wav",
                       const std::string& hereChoice = "here.wav") {
    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout scaleFactor=\"-1\">\n" +
                       poolBlock(gone, here) +
                       "\t<VorbelGroup id=\"UID_100\" displayName=\"Top\" processingMode=\"process\">\n"
                       "\t\t<Vorbel id=\"UID_101\" type=\"SlaveDuplex_0\" displayName=\"Host\" "
                       "processingMode=\"process\">\n\t\t</Vorbel>\n";
    text += player("UID_102", "com.kestro.BasicAudioFilePlayer", goneChoice);
    text += player("UID_103", "com.kestro.BasicAudioFilePlayer", hereChoice);
    text += player("UID_104", "com.kestro.BasicAudioFilePlayer2", "");
    for (const char* uid : {"UID_102", "UID_103"}) {
        text += link("UID_101", 0, uid, 0);
        text += link("UID_101", 0, uid, 1);
        text += link("UID_101", 1, uid, 2);
        text += link("UID_101", 0, uid, 3);
    }
    text += link("UID_101", 2, "UID_104", 0);
    text += link("UID_102", 0, "UID_101", 0);
    text += link("UID_103", 0, "UID_101", 1);
    text += link("UID_102", 2, "UID_101", 2);
    text += link("UID_104", 2, "UID_101", 3);
    return text + "\t</VorbelGroup>\n\t<Automation id=\"Automation\"/>\n</BoardLayout>\n";
}

class MissingMediaLayoutTest : public test::PluginDeviceFixture {
protected:
    void SetUp() override {
        test::releaseFactoryState();
        PluginDeviceFixture::SetUp();
        ASSERT_TRUE(registerModuleMakers());
        MediaPoolFilesBridge::installShared();
        std::vector<std::vector<double>> here(1);
        for (std::size_t k = 0; k < kFrames; ++k)
            here[0].push_back(hereSample(k));
        ASSERT_EQ(media.add("here.wav", here), MediaPool::kLoaded);
        MediaPool::instance().unloadFile(media.path("here.wav"));
        gone = folder / "gone/away.wav";
    }
    void TearDown() override {
        if (instance)
            DeviceManager::instance().setPlaying(instance.get(), false);
        PluginDeviceFixture::TearDown();
        MediaPoolFilesBridge::uninstallShared();
        ParameterPool::release();
        test::releaseFactoryState();
    }

    // Reads the layout file into a new instance, as the plug-in's document
    // does, and plays.
    void open(const std::string& path) {
        if (instance)
            DeviceManager::instance().setPlaying(instance.get(), false);
        device = nullptr;
        makeInstance(44100, kBlock, HostChannels{.audioIn = 3, .audioOut = 4});
        XMLSerializer serializer;
        std::unique_ptr<VorbelGroup> read(serializer.load(path, instance.get(), nullptr));
        ASSERT_NE(read, nullptr);
        read->finishLoad();
        top = read.get();
        device = dynamic_cast<PluginDevice*>(top->findChild("UID_101"));
        ASSERT_NE(device, nullptr);
        services.lastDocument->group()->children.push_back(std::move(read));
        play();
    }

    // Host output channels over blocks, position k % kFrames at frame k.
    std::vector<std::vector<float>> render(std::size_t blocks) {
        HostBuffers in(3, kBlock), out(4, kBlock);
        std::vector<std::vector<float>> got(4);
        for (std::size_t b = 0; b < blocks; ++b) {
            for (std::size_t i = 0; i < kBlock; ++i) {
                in.data[0][i] = 1.0f;
                in.data[1][i] = static_cast<float>((b * kBlock + i) % kFrames);
                in.data[2][i] = 0.0f;
            }
            block(in, out, kBlock);
            for (std::size_t c = 0; c < 4; ++c)
                got[c].insert(got[c].end(), out.data[c].begin(), out.data[c].end());
        }
        return got;
    }

    std::string choiceOf(const std::string& uid) {
        Vorbel* module = top->findChild(uid);
        return module ? module->getParameter(0)->getStringValue() : std::string("(no module)");
    }

    std::string save(const std::string& name) {
        top->prepareSave();
        XMLSerializer serializer;
        EXPECT_TRUE(serializer.save(top, folder / name, instance.get(), true));
        return readText(folder / name);
    }

    // From the second block on, the first player is silent and the second
    // plays the file that is there.
    static void expectOnlyTheSecondPlays(const std::vector<std::vector<float>>& got) {
        for (std::size_t n = kBlock; n < got[0].size(); ++n) {
            ASSERT_EQ(got[0][n], 0.0f) << n;
            ASSERT_NEAR(got[1][n], hereSample(n % kFrames), 1e-6) << n;
        }
    }

    // From the second block on, the player of the entry that was missing
    // plays the file, and both players report its frames.
    static void expectPlaysTheFile(const std::vector<std::vector<float>>& got) {
        for (std::size_t n = kBlock; n < got[0].size(); ++n) {
            ASSERT_NEAR(got[0][n], hereSample(n % kFrames), 1e-6) << n;
            ASSERT_EQ(got[2][n], static_cast<float>(kFrames)) << n;
            ASSERT_EQ(got[3][n], static_cast<float>(kFrames)) << n;
        }
    }

    test::SoxMediaPool media;
    test::TempFolder folder;
    std::string gone;
    VorbelGroup* top = nullptr;
};

TEST_F(MissingMediaLayoutTest, AMissingPoolFilePlaysSilenceSavesBackAndPlaysOnceThere) {
    const std::string here = media.path("here.wav");
    {
        std::ofstream(folder / "layout.vorbel", std::ios::binary) << layoutText(gone, here);
    }
    open(folder / "layout.vorbel");
    EXPECT_EQ(choiceOf("UID_102"), "away.wav");
    EXPECT_EQ(choiceOf("UID_103"), "here.wav");

    // The second block on: the choices' hand-over has reached the render side.
    const auto away = render(3);
    for (std::size_t n = kBlock; n < away[0].size(); ++n) {
        ASSERT_EQ(away[0][n], 0.0f) << n;
        ASSERT_EQ(away[2][n], 0.0f) << n;
        ASSERT_EQ(away[3][n], 0.0f) << n;
        ASSERT_NEAR(away[1][n], hereSample(n % kFrames), 1e-6) << n;
    }

    const std::string saved = save("saved.vorbel");
    EXPECT_NE(saved.find(poolBlock(gone, here)), std::string::npos) << saved;
    const std::size_t missingPlayer = saved.find("id=\"UID_102\"");
    ASSERT_NE(missingPlayer, std::string::npos);
    EXPECT_NE(saved.find(">away.wav</Parameter>", missingPlayer), std::string::npos) << saved;

    // The drive is back: the saved layout plays the file as the original would.
    std::filesystem::create_directories(folder / "gone");
    std::filesystem::copy_file(here, gone);
    open(folder / "saved.vorbel");
    EXPECT_EQ(choiceOf("UID_102"), "away.wav");
    expectPlaysTheFile(render(3));
}

// The file found later in the session (the Media Pool window's "Add", or its
// path loaded again) reaches the players choosing the entry, by name and by
// index, without their choice being touched.
TEST_F(MissingMediaLayoutTest, AMissingPoolFileLoadedDuringTheSessionPlaysAtOnce) {
    const std::string here = media.path("here.wav");
    {
        std::ofstream(folder / "layout.vorbel", std::ios::binary) << layoutText(gone, here);
    }
    open(folder / "layout.vorbel");
    const auto away = render(2);
    ASSERT_EQ(away[0].back(), 0.0f);
    ASSERT_EQ(away[3].back(), 0.0f);

    std::filesystem::create_directories(folder / "gone");
    std::filesystem::copy_file(here, gone);
    ASSERT_EQ(MediaPool::instance().internalizeIEEE(gone), MediaPool::kLoaded);
    EXPECT_EQ(choiceOf("UID_102"), "away.wav");
    expectPlaysTheFile(render(3));

    const std::string saved = save("saved.vorbel");
    EXPECT_NE(saved.find(poolBlock(gone, here)), std::string::npos) << saved;
}

// Two pool files of one name, the missing one first: the other is
// "here.wav_1". Once the missing entry is removed, a save and a reopen
// still give each player its own choice, not the other's file.
TEST_F(MissingMediaLayoutTest, RemovingAMissingEntryKeepsTheOtherFilesShortcutAcrossAReopen) {
    const std::string here = media.path("here.wav");
    const std::string twin = folder / "gone/here.wav";
    {
        std::ofstream(folder / "layout.vorbel", std::ios::binary) << layoutText(twin, here, "here.wav", "here.wav_1");
    }
    open(folder / "layout.vorbel");
    expectOnlyTheSecondPlays(render(3));
    ASSERT_TRUE(MediaPool::instance().unloadFile(twin));
    expectOnlyTheSecondPlays(render(3));
    save("saved.vorbel");

    // As a new session does: the pool starts empty.
    if (instance)
        DeviceManager::instance().setPlaying(instance.get(), false);
    top = nullptr;
    device = nullptr;
    services.lastDocument->group()->children.clear();
    ASSERT_TRUE(MediaPool::instance().unloadFile(here));
    open(folder / "saved.vorbel");
    EXPECT_EQ(choiceOf("UID_103"), "here.wav_1");
    expectOnlyTheSecondPlays(render(3));
    // And saved again as read.
    const std::string again = save("again.vorbel");
    EXPECT_NE(again.find("<MediaEntry filename =\"" + here + "\" shortcut =\"here.wav_1\" />"), std::string::npos)
        << again;
}

} // namespace missing_media_layout_test
} // namespace kestro
