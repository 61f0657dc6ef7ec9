// A group from the library that carries its media into a layout whose pool
// holds other files of the same names: each player plays its own file, in
// the layout and after the layout is saved and read again, and so do the
// presets of a player inside the group.

#include "engine/config/Config.h"
#include "engine/files/FileUtils.h"
#include "engine/group/VorbelGroup.h"
#include "engine/media/KxAudioFile.h"
#include "engine/module/Preset.h"
#include "engine/parameters/ParameterPool.h"
#include "modules/audiofile/BasicAudioFilePlayer.h"
#include "modules/registerModuleMakers.h"
#include "persistence/MediaPoolFilesBridge.h"
#include "persistence/XMLSerializer.h"
#include "persistence/groups/GroupFactory.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/SoxMediaPool.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/persistence/groups/GroupFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kestro::test::group_media_test {

constexpr char kPlayer[] = "com.kestro.BasicAudioFilePlayer";

class GroupMedia : public FactoryFixture {
protected:
    void SetUp() override {
        std::set<std::string> shared;
        findFilesByExtension("/usr/local/share/Kestro/Vorbel/groups", "*.vgrp", shared, false);
        if (!shared.empty())
            GTEST_SKIP() << "this machine has groups for all users";
        FactoryFixture::SetUp();
        createFolder(groups, true);
        createFolder(home / "base/groups", true);
        writeConfigString("Application.baseDir", home / "base");
        ASSERT_TRUE(registerModuleMakers());
        MediaPoolFilesBridge::installShared();
    }
    void TearDown() override {
        top.reset();
        MediaPoolFilesBridge::uninstallShared();
        ParameterPool::release();
        FactoryFixture::TearDown();
        GroupFactory::release();
    }
    // The palette with the library's groups, once their files are written.
    void start() {
        ASSERT_TRUE(registerGroupFactory());
        buildFactory();
    }

    // A one-frame file of value v (exact in single precision) at folder/name.
    std::string write(const std::string& folder, double v) {
        std::filesystem::create_directories(media.path(folder));
        const std::string name = folder + "/kick.wav";
        EXPECT_EQ(media.add(name, {{v}}), MediaPool::kLoaded);
        EXPECT_TRUE(media.remove(name));
        return media.path(name);
    }
    Vorbel* player(const std::string& choice) {
        Vorbel* module = Factory::get()->newInstance(&engine, kPlayer, std::string());
        EXPECT_NE(module, nullptr);
        module->init(&engine, top->getDSPInfo());
        EXPECT_TRUE(module->setParameter(BasicAudioFilePlayer::AudioFileId, choice));
        module->parameterChanged(ParamAllChanged, nullptr);
        top->addChild(std::unique_ptr<Vorbel>(module));
        return module;
    }
    // Each player's display name -> the first sample of the file its choice names.
    std::map<std::string, double> played(const VorbelGroup& group) {
        std::map<std::string, double> out;
        for (const auto& [uid, child] : group.getChildren()) {
            if (auto* inner = dynamic_cast<VorbelGroup*>(child.get())) {
                for (const auto& [name, value] : played(*inner))
                    out[name] = value;
            } else if (child->getTypeId() == kPlayer) {
                const std::string choice = child->getParameter(BasicAudioFilePlayer::AudioFileId)->getStringValue();
                const KxAudioFile* file = MediaPool::instance().findAudio(choice);
                out[child->getName()] = file ? static_cast<double>(file->getChannelData(0)[0]) : -1.0;
            }
        }
        return out;
    }

    // The layout saved and read again, with the pool's files of paths
    // unloaded between: the names it reads are the ones it saved.
    void saveAndReopen(const std::vector<std::string>& paths) {
        top->prepareSave();
        XMLSerializer writer;
        ASSERT_TRUE(writer.save(top.get(), home / "layout.vorbel", &engine, true));
        top.reset();
        for (const std::string& path : paths)
            EXPECT_TRUE(MediaPool::instance().unloadFile(path)) << path;
        XMLSerializer reader;
        top.reset(reader.load(home / "layout.vorbel", &engine, nullptr));
        if (top)
            top->finishLoad();
    }

    TempFolder home;
    ScopedEnv homeEnv{"HOME", home.path()};
    ScopedEnv data{"XDG_DATA_HOME", home / "data"};
    ScopedEnv config{"XDG_CONFIG_HOME", home / "config"};
    const std::string groups = home / "data/Kestro/Vorbel/groups";
    SoxMediaPool media;
    FakeEngineContext engine{64, 44100};
    std::unique_ptr<VorbelGroup> top;
};

// The layout holds a/kick.wav; the group brings b/kick.wav and c/kick.wav,
// which its own file names kick.wav and kick.wav_1 and the layout's pool
// names kick.wav_1 and kick.wav_2.
TEST_F(GroupMedia, AGroupsFilesKeepTheirPlayersBesideTheLayoutsFilesOfTheSameName) {
    const std::string a = write("a", 0.25), b = write("b", 0.5), c = write("c", 0.75);
    writeText(groups + "/drums.vgrp",
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout>\n\t<MediaPool>\n"
              "\t\t<MediaEntry filename =\"" + b + "\" />\n\t\t<MediaEntry filename =\"" + c + "\" />\n"
              "\t</MediaPool>\n"
              "\t<VorbelGroup id=\"UID_100\" displayName=\"drums\" type=\"com.kestro.groups.drums\" "
              "processingMode=\"process\">\n"
              "\t\t<Vorbel id=\"UID_101\" type=\"com.kestro.BasicAudioFilePlayer\" displayName=\"B\" "
              "processingMode=\"process\">\n\t\t\t<Parameter id=\"0\">kick.wav</Parameter>\n\t\t</Vorbel>\n"
              "\t\t<Vorbel id=\"UID_102\" type=\"com.kestro.BasicAudioFilePlayer\" displayName=\"C\" "
              "processingMode=\"process\">\n\t\t\t<Parameter id=\"0\">kick.wav_1</Parameter>\n\t\t</Vorbel>\n"
              "\t</VorbelGroup>\n</BoardLayout>\n");
    start();

    ASSERT_EQ(MediaPool::instance().internalizeIEEE(a), MediaPool::kLoaded);
    top = std::make_unique<VorbelGroup>(nullptr);
    top->init(&engine, engine.getDSPInfo());
    top->applyName("Top");
    player("kick.wav")->applyName("A");
    Vorbel* group = Factory::get()->newInstance(&engine, "com.kestro.groups.drums", std::string());
    ASSERT_NE(group, nullptr);
    top->addChild(std::unique_ptr<Vorbel>(group));
    const std::map<std::string, double> expected{{"A", 0.25}, {"B", 0.5}, {"C", 0.75}};
    EXPECT_EQ(played(*top), expected);
    for (const auto& [path, held] : {std::pair{a, 1}, {b, 1}, {c, 1}})
        EXPECT_EQ(MediaPool::instance().refCount(path), held) << path;

    saveAndReopen({a, b, c});
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(played(*top), expected);
}

// The group's player B also has two presets, choosing the group's files as
// its own file names them (kick.wav and kick.wav_1): beside the layout's
// kick.wav the presets name them as the pool does, so each recalled preset
// plays its own file, also once the layout is saved and read again.
TEST_F(GroupMedia, APlayersPresetsInAGroupNameItsFilesAsThePoolDoes) {
    const std::string a = write("a", 0.25), b = write("b", 0.5), c = write("c", 0.75);
    // The presets block as a layout with b and c alone wrote it.
    std::ostringstream block;
    {
        ASSERT_EQ(MediaPool::instance().internalizeIEEE(b), MediaPool::kLoaded);
        ASSERT_EQ(MediaPool::instance().internalizeIEEE(c), MediaPool::kLoaded);
        BasicAudioFilePlayer maker;
        maker.init(&engine, engine.getDSPInfo());
        for (const char* choice : {"kick.wav", "kick.wav_1"}) {
            ASSERT_TRUE(maker.setParameter(BasicAudioFilePlayer::AudioFileId, std::string(choice)));
            maker.addPreset(false, false);
        }
        maker.setParameter(BasicAudioFilePlayer::AudioFileId, std::string("kick.wav"));
        PresetSerializer::savePresetsToStreamCompressed(block, maker, 3);
    }
    for (const std::string& path : {b, c})
        ASSERT_TRUE(MediaPool::instance().unloadFile(path)) << path;
    ASSERT_NE(block.str().find("<Presets "), std::string::npos);
    writeText(groups + "/drums.vgrp",
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout>\n\t<MediaPool>\n"
              "\t\t<MediaEntry filename =\"" + b + "\" />\n\t\t<MediaEntry filename =\"" + c + "\" />\n"
              "\t</MediaPool>\n"
              "\t<VorbelGroup id=\"UID_100\" displayName=\"drums\" type=\"com.kestro.groups.drums\" "
              "processingMode=\"process\">\n"
              "\t\t<Vorbel id=\"UID_101\" type=\"com.kestro.BasicAudioFilePlayer\" displayName=\"B\" "
              "processingMode=\"process\">\n\t\t\t<Parameter id=\"0\">kick.wav</Parameter>\n" +
                  block.str() + "\t\t</Vorbel>\n\t</VorbelGroup>\n</BoardLayout>\n");
    start();

    ASSERT_EQ(MediaPool::instance().internalizeIEEE(a), MediaPool::kLoaded);
    top = std::make_unique<VorbelGroup>(nullptr);
    top->init(&engine, engine.getDSPInfo());
    top->applyName("Top");
    player("kick.wav")->applyName("A");
    top->addChild(std::unique_ptr<Vorbel>(Factory::get()->newInstance(&engine, "com.kestro.groups.drums", "")));
    // The choice of each of B's presets, then what recalling each plays.
    const auto presets = [this] {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& [uid, child] : top->getChildren())
            if (auto* group = dynamic_cast<VorbelGroup*>(child.get()))
                for (const auto& [inner, b] : group->getChildren()) {
                    for (const std::unique_ptr<Preset>& preset : b->getPresets())
                        out.emplace_back(preset->getRecord(BasicAudioFilePlayer::AudioFileId).stringValue, -1.0);
                    for (std::uint32_t i = 0; i < out.size(); ++i) {
                        b->recallPreset(i);
                        out[i].second = played(*group).at("B");
                    }
                }
        return out;
    };
    const std::vector<std::pair<std::string, double>> expected{{"kick.wav_1", 0.5}, {"kick.wav_2", 0.75}};
    EXPECT_EQ(presets(), expected);

    saveAndReopen({a, b, c});
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(presets(), expected);
}

} // namespace kestro::test::group_media_test
