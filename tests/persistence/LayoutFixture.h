/*
 * Lets tests load and save layouts on a fake engine, with the media pool, OSC client, dialogs and
 * message boxes replaced where a test needs it. LayoutFixture binds the module classes and builds
 * the factory; load and loadText turn a file into a group, add makes a single module, and save
 * writes a group and returns the text. The fakes install themselves when constructed and install
 * null when destroyed, so they have to exist before the load they should serve, and two of one
 * kind must not overlap. Tests set their public fields to script the answers and read them to see
 * what was asked.
 */
#pragma once

#include "tests/fixtures/TestPaths.h"
#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/Preset.h"
#include "engine/module/UnknownVorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/ParameterProperties.h"
#include "engine/sync/SyncSource.h"
#include "persistence/LayoutUI.h"
#include "persistence/MIDIFeedbackDevice.h"
#include "persistence/MediaPoolFiles.h"
#include "persistence/OSCExports.h"
#include "persistence/XMLSerializer.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/LayoutFiles.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/XmlNesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Modules, services and helpers of the layout reader and writer tests. The
// test module classes are bound to catalogue classes, so layouts name them
// by real built-in type identifiers.

namespace kestro::test {

// Ports of every kind and one parameter of every value type; follows sync
// sources. "com.kestro.Gain".
class KitModule : public ProbeModule {
public:
    KitModule()
        : ProbeModule(PortCounts{.sampleIn = 2, .sampleOut = 2, .midiIn = 1, .midiOut = 1, .magnitudeIn = 1,
                                 .magnitudeOut = 1, .frequencyIn = 1, .frequencyOut = 1, .discreteIn = 1,
                                 .discreteOut = 1}) {
        typeId = "com.kestro.Gain";
        typeName = "Gain";
        // The qualified name calls this very function, without virtual dispatch, while the object
        // is still being built.
        NamedObject::setName("Kit");
        // Adds the bit with |=, which keeps the capabilities ProbeModule has already set.
        capabilities |= CapSyncFollower;
        // The number after this is the id by which layouts and links name the parameter. Tests
        // rely on 0 to 4 being taken and on 99 being free, and on id 1 being the text.
        addParameter(std::make_unique<Parameter>(this, 0, "Level", GuiSlider, true, 0.5, 0.0, 10.0, 0.01, "", 2));
        addParameter(std::make_unique<Parameter>(this, 1, "Label", "hello", GuiTextBox, true));
        addParameter(std::make_unique<Parameter>(this, 2, "On", true, GuiCheckbox, true));
        addParameter(std::make_unique<Parameter>(this, 3, "Steps", 7, GuiSlider, true, "", 0, 100));
        // Built apart from the others because its two properties have to be set before ownership
        // moves to the module.
        auto file = std::make_unique<Parameter>(this, 4, "File", "", GuiTextBox, true);
        file->setProperty(ParameterProperty::IsFilename, "1");
        file->setProperty(ParameterProperty::FileOperation, "save");
        addParameter(std::move(file));
    }
};

// A sync source that may lead. "com.kestro.Constant".
class ClockModule : public ProbeModule, public SyncSource {
public:
    ClockModule() : ProbeModule(PortCounts{.sampleOut = 1}) {
        typeId = "com.kestro.Constant";
        typeName = "Constant";
        capabilities |= CapSyncSource;
        addParameter(std::make_unique<Parameter>(this, 0, "Value", GuiSlider, true, 1.0, 0.0, 100.0, 0.1, "", 2));
    }
    // Sync sources are known by the module's own id, so a SyncLink in a layout can name the module
    // directly.
    std::string getSourceUID() const override { return getUID(); }
};

// A MIDI port module with controller feedback. "com.kestro.MIDIMonitor".
class FeedbackModule : public ProbeModule, public MIDIFeedbackDevice {
public:
    // The int is unnamed and unused; it is there because the maker bound in SetUp passes one.
    explicit FeedbackModule(int = 1) : ProbeModule(PortCounts{.midiIn = 1, .midiOut = 1}) {
        typeId = "com.kestro.MIDIMonitor";
        typeName = "MIDI Monitor";
        addParameter(std::make_unique<Parameter>(this, 0, "CC", GuiSlider, true, 0.0, 0.0, 127.0, 1.0, "", 0));
    }
    std::int32_t getDeviceKind() const override { return 0; }
    // Both getters hand out the live vectors, not copies, so adding or removing an entry during a
    // walk over them invalidates the walk.
    const std::vector<Vorbel*>& getFeedbackDestinations() const override { return destinations; }
    const std::vector<Vorbel*>& getFeedbackSources() const override { return sources; }
    // A destination added twice is kept once, in the place of its first adding. The vector does
    // not own the modules; a pointer stays until it is removed.
    void addMIDIFeedback(Vorbel* d) override {
        if (std::find(destinations.begin(), destinations.end(), d) == destinations.end())
            destinations.push_back(d);
    }
    void addFeedbackSource(Vorbel* s) override {
        if (std::find(sources.begin(), sources.end(), s) == sources.end())
            sources.push_back(s);
    }
    // Drops the matching entry and does nothing if there is none.
    void removeMIDIFeedback(Vorbel* d) override { std::erase(destinations, d); }
    void removeFeedbackSource(Vorbel* s) override { std::erase(sources, s); }
    std::vector<Vorbel*> destinations;
    std::vector<Vorbel*> sources;
};

// Reports the identifier of the entry it was made for.
class RecorderModule : public ProbeModule {
public:
    explicit RecorderModule(int channels = 2) : ProbeModule(PortCounts{.sampleIn = 1}) {
        typeId = "com.kestro.AudioFileOutput_" + std::to_string(channels);
        addParameter(std::make_unique<Parameter>(this, 0, "Gain", GuiSlider, true, 1.0, 0.0, 4.0, 0.1, "", 2));
    }
};

// Takes its type identifier from the channel count, as RecorderModule does: 4 gives
// "com.kestro.AudioFileInput_4". The count changes nothing else; the port counts name one sample
// output for any value.
class PlayerModule : public ProbeModule {
public:
    explicit PlayerModule(int channels = 2) : ProbeModule(PortCounts{.sampleOut = 1}) {
        typeId = "com.kestro.AudioFileInput_" + std::to_string(channels);
        addParameter(std::make_unique<Parameter>(this, 0, "Gain", GuiSlider, true, 1.0, 0.0, 4.0, 0.1, "", 2));
    }
};

// The first argument only ends up in the type identifier, so 8 gives "com.kestro.MonoMixer8" and
// no sample inputs. The second is unused and matches the two arguments of the bound maker.
class MonoMixerModule : public ProbeModule {
public:
    MonoMixerModule(unsigned short inputs = 8, unsigned short = 1) : ProbeModule(PortCounts{.sampleOut = 1}) {
        typeId = "com.kestro.MonoMixer" + std::to_string(inputs);
        addParameter(std::make_unique<Parameter>(this, 0, "Gain", GuiSlider, true, 1.0, 0.0, 4.0, 0.1, "", 2));
    }
};

// A media pool that remembers what it was asked to load; files named in
// `missing` do not exist, those in `unreadable` do not load. Kept entries
// join `files` in place, as the real pool lists them.
class FakeMediaPool : public MediaPoolFiles {
public:
    FakeMediaPool() { install(this); }
    ~FakeMediaPool() override { install(nullptr); }
    // Appends to what out already holds, without clearing it.
    void getFileNames(std::vector<std::string>& out) override { out.insert(out.end(), files.begin(), files.end()); }
    // The order of the checks decides: a path in missing is reported missing even if files already
    // lists it, and missing wins over unreadable. A path in none of the lists loads and joins
    // files, so a test names only the failures. The request is recorded first, whatever the
    // answer.
    int internalizeIEEE(const std::string& path) override {
        requests.push_back(path);
        if (std::find(missing.begin(), missing.end(), path) != missing.end())
            return kMissing;
        if (std::find(unreadable.begin(), unreadable.end(), path) != unreadable.end())
            return kUnreadable;
        if (std::find(files.begin(), files.end(), path) != files.end())
            return kAlreadyInPool;
        files.push_back(path);
        return kLoaded;
    }
    // Records the call even for a path already listed, but adds it to files only once. Its place
    // there is that of the call, so entries keep the order in which the reader handles them.
    void keepMissing(const std::string& path) override {
        kept.push_back(path);
        if (std::find(files.begin(), files.end(), path) == files.end())
            files.push_back(path);
    }
    std::vector<std::string> files;
    std::vector<std::string> missing;
    std::vector<std::string> unreadable;
    std::vector<std::string> requests;
    std::vector<std::string> kept;
};

// An OSC client with servers that always resolve.
class FakeOSC : public OSCExports {
public:
    struct Server {
        std::string name, address;
        std::uint32_t port = 0;
        std::vector<std::string> uids;
    };
    FakeOSC() { install(this); }
    ~FakeOSC() override { install(nullptr); }
    // The ids come in ascending order, since the map is sorted by them.
    void getServerIds(std::vector<std::int32_t>& out) override {
        for (const auto& [id, s] : servers)
            out.push_back(id);
    }
    // For an unknown id the three outputs are left as they were.
    bool getServer(std::int32_t id, std::string& name, std::string& address, std::uint32_t& port) override {
        const auto it = servers.find(id);
        if (it == servers.end())
            return false;
        name = it->second.name;
        address = it->second.address;
        port = it->second.port;
        return true;
    }
    void getServerVorbels(std::int32_t id, std::vector<std::string>& uids) override {
        const auto it = servers.find(id);
        if (it != servers.end())
            uids.insert(uids.end(), it->second.uids.begin(), it->second.uids.end());
    }
    // An empty address is refused, which gives tests a server that cannot be added; id is then
    // left unset. Otherwise ids count up from next, so the first server gets 1.
    bool addServer(const std::string& name, const std::string& address, std::uint32_t port,
                   std::int32_t& id) override {
        if (address.empty())
            return false;
        id = next++;
        servers[id] = Server{name, address, port, {}};
        return true;
    }
    // A module is listed once per server. The index operator makes a blank server for an id not
    // yet in the map.
    void addVorbelToServer(std::int32_t id, const std::string& uid) override {
        auto& uids = servers[id].uids;
        if (std::find(uids.begin(), uids.end(), uid) == uids.end())
            uids.push_back(uid);
    }
    std::map<std::int32_t, Server> servers;
    std::int32_t next = 1;
};

// Answers the questions of a load as the test says and records them.
class ScriptedUI : public LayoutUI {
public:
    ScriptedUI() { install(this); }
    ~ScriptedUI() override { install(nullptr); }
    double patchbayScaleFactor(VorbelContext*) override { return scale; }
    bool askYesNo(const std::string& question, const std::string&) override {
        questions.push_back(question);
        return answerYes;
    }
    // An empty chosen plays a cancelled dialog: path stays as it was and the result is false. The
    // title is recorded either way, so dialogs counts the cancelled ones too.
    bool chooseFile(const std::string& title, const std::string&, const std::string&, std::string& path) override {
        dialogs.push_back(title);
        if (chosen.empty())
            return false;
        path = chosen;
        return true;
    }
    // Reports no window for any module and leaves both outputs untouched.
    bool moduleWindow(Vorbel&, bool&, Geometry&) override { return false; }
    void setPendingNotice(VorbelContext*, const std::string& text) override { notices.push_back(text); }

    double scale = -1.0;
    bool answerYes = false;
    std::string chosen;
    std::vector<std::string> questions;
    std::vector<std::string> dialogs;
    std::vector<std::string> notices;
};

// Records every message box instead of showing it.
class RecordingMessageBox : public MessageBox {
public:
    RecordingMessageBox() { setMessageBox(this); }
    ~RecordingMessageBox() override { setMessageBox(nullptr); }
    void show(const std::string&, const std::string& text, int) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// Binary mode keeps line ends as stored, so texts can be compared byte for byte. A file that
// cannot be opened gives an empty string, not an error.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the old content. The stream is flushed and closed when it goes out of scope, so the
// file is complete by the time a load opens it.
inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string dataFile(const std::string& name) { return vorbel::test::besideTestProgram(VORBEL_PERSISTENCE_DATA) + "/" + name; }

// The factory with the test classes bound, a fake engine and temp folder.
class LayoutFixture : public FactoryFixture {
protected:
    // The makers are bound after the base set-up and before buildFactory, so the factory is built
    // with the test classes in place. A failed assertion leaves SetUp early, and GoogleTest then
    // skips the test body but still runs TearDown.
    void SetUp() override {
        FactoryFixture::SetUp();
        ASSERT_TRUE(BuiltinCatalogue::bindMaker("Gain", &makeBuiltin<KitModule>));
        ASSERT_TRUE(BuiltinCatalogue::bindMaker("Constant", &makeBuiltin<ClockModule>));
        ASSERT_TRUE(BuiltinCatalogue::bindMaker("MIDIMonitor", &makeBuiltin<FeedbackModule, int>));
        ASSERT_TRUE(BuiltinCatalogue::bindMaker("AudioFileOutput", &makeBuiltin<RecorderModule, int>));
        ASSERT_TRUE(BuiltinCatalogue::bindMaker("AudioFileStreamer", &makeBuiltin<PlayerModule, int>));
        ASSERT_TRUE(BuiltinCatalogue::bindMaker("MixerStereoOut",
                                                &makeBuiltin<MonoMixerModule, unsigned short, unsigned short>));
        buildFactory();
    }
    void TearDown() override {
        // The group goes first, while the parameter pool and the factory are still there for its
        // modules to be taken down.
        top.reset();
        ParameterPool::release();
        FactoryFixture::TearDown();
    }

    // A new empty top group on the fake engine.
    std::unique_ptr<VorbelGroup> newTop() {
        auto group = std::make_unique<VorbelGroup>(nullptr);
        group->init(&engine, engine.getDSPInfo());
        return group;
    }
    // A module of the type made by the factory, initialised, in group.
    template <class T = Vorbel>
    T* add(VorbelGroup& group, const std::string& type, const std::string& name = std::string()) {
        Vorbel* module = Factory::get()->newInstance(&engine, type, std::string());
        // ASSERT_NE needs a function that returns void, so the failure is only recorded here and
        // the null is handled by hand.
        EXPECT_NE(module, nullptr) << type;
        if (!module)
            return nullptr;
        module->init(&engine, group.getDSPInfo());
        if (!name.empty())
            module->applyName(name);
        // Ownership of the raw pointer passes to the group here; the pointer returned is valid
        // only as long as the group keeps the module.
        group.addChild(std::unique_ptr<Vorbel>(module));
        // Null if the module is not a T; it has joined the group all the same.
        return dynamic_cast<T*>(module);
    }

    // Saves top to a file of the temp folder and answers its text.
    std::string save(VorbelGroup& group, const std::string& name, bool mediaPool = false) {
        // Tests that call the serializer themselves skip this step.
        group.prepareSave();
        XMLSerializer serializer;
        // A failed save is recorded but does not end the test; the text read back is then whatever
        // the file holds, or empty if there is none.
        EXPECT_TRUE(serializer.save(&group, folder / name, &engine, mediaPool));
        return readFile(folder / name);
    }
    // Loads a layout file; finishLoad as the document does.
    std::unique_ptr<VorbelGroup> load(const std::string& path, std::size_t* problems = nullptr) {
        return test::loadLayoutFile(path, &engine, &windows, problems);
    }
    // Writes text to a file and loads it.
    std::unique_ptr<VorbelGroup> loadText(const std::string& text, std::size_t* problems = nullptr) {
        writeFile(folder / "input.vorbel", text);
        return load(folder / "input.vorbel", problems);
    }

    // Members are destroyed in reverse order, so a group left in top goes before the folder and
    // before the engine it was initialised with.
    FakeEngineContext engine;
    TempFolder folder;
    std::unique_ptr<VorbelGroup> top;
    // Filled by load with the modules whose windows are to be opened again. The pointers belong to
    // the loaded group and dangle once it is freed.
    std::vector<Vorbel*> windows;
};

} // namespace kestro::test
