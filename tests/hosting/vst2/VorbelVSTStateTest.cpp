/*
 * Checks that a plug-in's state survives being written to module attributes or to fxp and fxb
 * files and read back by a new module, and that damaged or mismatched state is refused. The load
 * helper hands over stored attributes before the module is initialised; postLoad then gives them
 * to the plug-in, and preSave writes the plug-in's state out again. attributesOf takes the
 * snapshots that are compared. What the plug-in itself received is read from the fixture's record,
 * which is looked up by library path and not through the module.
 */
#include "hosting/vst2/VorbelVST.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/Base64.h"
#include "hosting/vst2/VSTFxBank.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/hosting/vst2/VST2Fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <map>
#include <memory>

namespace kestro::vorbelvststate_test {

using test::fixtureRecord;
using test::vst2Fixture;

using Attributes = std::map<std::string, std::string>;

// The result is sorted by name, so two snapshots compare equal whatever order the module lists its
// attributes in.
Attributes attributesOf(VorbelVST& m) {
    Attributes out;
    // "uniqueID" is the module's own, set at load; the state is the rest.
    for (const std::string& name : m.getAttributeNames())
        if (name != "uniqueID")
            out[name] = m.getAttribute(name);
    return out;
}

// The harness refers to the module and is declared after it, so it is destroyed first. The module
// sits behind a pointer, so its address stays the same when a Loaded is moved.
struct Loaded {
    std::unique_ptr<VorbelVST> module;
    std::unique_ptr<test::ModuleHarness> harness;
};

// The order matters: the attributes are set first, then the harness initialises the module.
// postLoad is left to the caller, who may first set a name.
Loaded load(const std::string& fixture, const std::string& typeId, const Attributes& attributes = {}) {
    Loaded l;
    l.module = std::make_unique<VorbelVST>(typeId, "Fixture", "Vorbel Tests", vst2Fixture(fixture));
    for (const auto& [name, value] : attributes)
        l.module->setAttribute(name, value);
    l.harness = std::make_unique<test::ModuleHarness>(*l.module, 64, 48000);
    return l;
}

TEST(VorbelVSTStateTest, ProgramsWithoutChunksAreKeptAsAParameterBank) {
    Attributes saved;
    {
        Loaded l = load("good/plain.so", "1447458865");
        test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/plain.so"));
        l.module->setPluginParameter(1, 0.375f);  // program 0 edited
        record->program = 0;
        l.module->preSave();
        saved = attributesOf(*l.module);
    }
    // The size is that of the bank before compression: three programs of 64 bytes, the size the
    // fxp file has in a later test, make 192, and the bank header adds 156.
    EXPECT_EQ(saved["VSTChunkSize"], "348");
    EXPECT_EQ(saved["VSTChunkCompressed"], "yes");
    EXPECT_EQ(saved["curProg"], "0");
    Loaded again = load("good/plain.so", "1447458865", saved);
    again.module->postLoad();
    double shift = 0.0;
    again.module->getParameter(1)->getValue(shift);
    EXPECT_EQ(shift, 0.375);
    // postLoad uses up the stored attributes, so the equal state after the next preSave comes from
    // the plug-in and not from leftovers.
    EXPECT_TRUE(again.module->getAttributeNames().empty());
    again.module->preSave();
    const Attributes resaved = attributesOf(*again.module);
    EXPECT_EQ(resaved, saved);
}

// A stored bank of more programs than the plug-in has (a layout saved
// with another version of it, or damaged) fills the plug-in's own programs
// and leaves the others out. Selecting a program it lacks, which this
// plug-in ignores, put the names and values of programs 3 and 4 into
// program 2.
TEST(VorbelVSTStateTest, ABankOfMoreProgramsFillsThePluginsOwn) {
    // Five programs meet a plug-in of three. The values are multiples of 1/8 and 1/16, exact in a
    // float and different for each program, so a value in the wrong program shows.
    VSTFxBank bank;
    ASSERT_TRUE(bank.create(5, 2, false));
    for (std::size_t i = 0; i < 5; ++i) {
        bank.setProgramName(i, "Stored " + std::to_string(i));
        bank.setProgramValue(i, 0, 0.125f * static_cast<float>(i + 1));
        bank.setProgramValue(i, 1, 0.0625f * static_cast<float>(i));
    }
    // The first id is the type id the module is built with below; a bank with another plug-in's id
    // is refused.
    bank.setIds(1447458865, 1);
    const std::vector<std::uint8_t> raw = bank.toFileBytes();
    // compressBound gives the largest size the packed data can need. compress then writes the real
    // size into packedSize, so that variable and not packed.size() tells how many bytes to encode.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
    std::string text;
    // The sum belongs to the compressed bytes, while VSTChunkSize below holds the size before
    // compression.
    const std::int64_t sum = base64Encode(packed.data(), packedSize, text);

    test::LogCapture log;
    Loaded l = load("good/plain.so", "1447458865",
                    {{"VSTChunkCompressed", "yes"}, {"VSTChunk", text}, {"VSTChunkSize", std::to_string(raw.size())},
                     {"VSTChunkSum", std::to_string(sum)}});
    // The name has to be set before postLoad, because the expected log line starts with it.
    l.module->setName("Fixture_0");
    l.module->postLoad();
    test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/plain.so"));
    ASSERT_NE(record, nullptr);
    // Selecting a program puts its values into the record. Program 2 must show 0.375 and 0.125;
    // had program 4 been written over it, they would be 0.625 and 0.25.
    for (int k = 0; k < 3; ++k) {
        l.module->dispatch(vst2::effSetProgram, 0, k);
        EXPECT_EQ(record->program, k);
        EXPECT_STREQ(record->names[k], ("Stored " + std::to_string(k)).c_str()) << k;
        EXPECT_EQ(record->params[0], 0.125f * static_cast<float>(k + 1)) << k;
        EXPECT_EQ(record->params[1], 0.0625f * static_cast<float>(k)) << k;
    }
    EXPECT_TRUE(log.containsError(
        "Fixture_0: the stored bank holds 5 programs, the plug-in 3: programs 3 and on are left out"));
}

TEST(VorbelVSTStateTest, ChunksRoundTrip) {
    Attributes saved;
    {
        Loaded l = load("good/chunks.so", "1447458868");
        l.module->setPluginParameter(0, 0.125f);
        l.module->preSave();
        saved = attributesOf(*l.module);
    }
    EXPECT_EQ(saved["VSTChunkSize"], "40000");
    Loaded again = load("good/chunks.so", "1447458868", saved);
    again.module->postLoad();
    test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/chunks.so"));
    // The chunk reaches the plug-in once, in its full size before compression.
    EXPECT_EQ(record->setChunkCalls, 1);
    EXPECT_EQ(record->lastChunkSize, 40000);
    EXPECT_EQ(record->params[0], 0.125f);
    again.module->preSave();
    EXPECT_EQ(attributesOf(*again.module), saved);
}

// Damaged attributes leave the plug-in at its defaults, with the line that
// tells why; nothing is allocated from a stored size the bytes cannot hold.
TEST(VorbelVSTStateTest, DamagedAttributesKeepTheDefaults) {
    Attributes good;
    {
        Loaded l = load("good/chunks.so", "1447458868");
        l.module->setPluginParameter(0, 0.125f);
        l.module->preSave();
        good = attributesOf(*l.module);
    }
    struct Case {
        const char* what;
        const char* attribute;
        std::string value;
        const char* line;
    };
    // Each case changes one attribute of a good state, so a refusal can come only from that value.
    // 39999 is one less than the 40000 bytes the chunk inflates to.
    const Case cases[] = {
        {"edited sum", "VSTChunkSum", std::to_string(std::stoll(good["VSTChunkSum"]) + 1),
         "Fixture_0 has a chunk checksum failure"},
        {"size beyond the expansion limit", "VSTChunkSize", "4000000000000",
         "Fixture_0 has different chunk size between save and load"},
        {"size other than the inflated one", "VSTChunkSize", "39999",
         "Fixture_0 has different chunk size between save and load"},
    };
    for (const Case& c : cases) {
        Attributes damaged = good;
        damaged[c.attribute] = c.value;
        test::LogCapture log;
        Loaded l = load("good/chunks.so", "1447458868", damaged);
        l.module->setName("Fixture_0");
        l.module->applyName("Fixture_0");
        test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/chunks.so"));
        l.module->postLoad();
        // No call at all means the plug-in never saw the damaged bytes. The default 0.5 differs
        // from the saved 0.125, so a restored value would show in the next check.
        EXPECT_EQ(record->setChunkCalls, 0) << c.what;
        EXPECT_EQ(record->params[0], 0.5f) << c.what;
        EXPECT_TRUE(log.containsError(c.line)) << c.what;
    }
}

// A plug-in that does not load here (gone since the scan, or no library
// this machine can open) keeps the state it was saved with, so that the
// next save still holds it for the machine where it loads.
TEST(VorbelVSTStateTest, APluginThatDoesNotLoadKeepsItsStoredState) {
    Attributes saved;
    {
        Loaded l = load("good/chunks.so", "1447458868");
        l.module->setPluginParameter(0, 0.125f);
        l.module->preSave();
        saved = attributesOf(*l.module);
    }
    ASSERT_EQ(saved.count("VSTChunk"), 1u);
    // A value put in by hand comes back only if the module keeps the attributes as they are
    // instead of building new ones.
    saved["curProg"] = "3";
    for (const char* fixture : {"good/missing.so", "bad/noentry.so", "bad/badmagic.so"}) {
        test::LogCapture log;
        test::FakeVorbelContext context(64, 48000);
        VorbelVST module("1447458868", "Fixture", "Vorbel Tests", vst2Fixture(fixture));
        for (const auto& [name, value] : saved)
            module.setAttribute(name, value);
        ASSERT_FALSE(module.init(&context, context.getDSPInfo())) << fixture;
        // Both steps run although init failed, and neither may clear or rewrite the stored
        // attributes.
        module.finishLoad();
        module.preSave();
        EXPECT_EQ(attributesOf(module), saved) << fixture;
    }
}

// Without VSTChunkCompressed the decoded bytes are the chunk itself, so VSTChunkSize is compared
// with their own length, 64.
TEST(VorbelVSTStateTest, UncompressedChunkIsAcceptedWhenSizeAndSumMatch) {
    const std::string raw(64, 'q');
    std::string text;
    const std::int64_t sum = base64Encode(raw.data(), raw.size(), text);
    Loaded l = load("good/chunks.so", "1447458868",
                    {{"VSTChunk", text}, {"VSTChunkSize", "64"}, {"VSTChunkSum", std::to_string(sum)}});
    l.module->postLoad();
    test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/chunks.so"));
    EXPECT_EQ(record->setChunkCalls, 1);
    EXPECT_EQ(record->lastChunkSize, 64);
}

TEST(VorbelVSTStateTest, FXPAndFXBFilesLoadBack) {
    test::TempFolder folder;
    // The upper-case extension must still choose the bank format, which the file size of 348
    // confirms below.
    const std::string bank = folder.path() + "/bank.FXB";
    const std::string program = folder.path() + "/program.fxp";
    {
        Loaded l = load("good/plain.so", "1447458865");
        test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/plain.so"));
        record->program = 1;
        l.module->setPluginParameter(0, 0.625f);
        l.module->saveFx(program);
        l.module->saveFx(bank);
        // Failures to save reach the user as ErrorMessage events, so the absence of that kind
        // shows that both files were written.
        for (const InstanceEvent& e : l.harness->context().events)
            EXPECT_NE(e.kind, ErrorMessage) << e.payload.text;
    }
    struct stat st {};
    ASSERT_EQ(::stat(bank.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 348);
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 64);
    Loaded l = load("good/plain.so", "1447458865");
    test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/plain.so"));
    // The new module starts at the default 0.5, so the 0.625 after the command can come only from
    // the file. It is then checked in the plug-in and in the module's own parameter.
    EXPECT_EQ(record->params[0], 0.5f);
    l.module->executeCommand("VST_LoadFXP", program);  // a prefix names the command
    EXPECT_EQ(record->params[0], 0.625f);
    double gain = 0.0;
    l.module->getParameter(0)->getValue(gain);
    EXPECT_EQ(gain, 0.625);
    // A bank of another plug-in is refused with the user's message.
    Loaded other = load("good/doubles.so", "1447458866");
    other.module->loadFx(bank);
    // back() on an empty list is undefined, so the test stops here if no event was posted.
    ASSERT_FALSE(other.harness->context().events.empty());
    EXPECT_STREQ(other.harness->context().events.back().payload.text, "This bank is not made for this plugin!");
}

} // namespace kestro::vorbelvststate_test

namespace kestro::vorbelvststate_test {

// Installed peers (dpf-plugins-vst, dragonfly-reverb-vst, zynaddsubfx-vst):
// save, load into a new module and save again give the same state.
TEST(VorbelVSTStateTest, InstalledPluginsSaveLoadAndSaveTheSameState) {
    struct Case {
        const char* path;
        const char* typeId;
        const char* size;  // expected "VSTChunkSize", or null for any
    };
    const Case cases[] = {
        {"/usr/lib/vst/MaFreeverb-vst.so", "1145923190", "228"},
        {"/usr/lib/lxvst/DragonflyRoomReverb-vst.so", "1684435506", nullptr},
        {"/usr/lib/vst/ZynAddSubFX.so", "1514230598", nullptr},
    };
    // Counts the plug-ins found on this machine. With none, the test reports itself as skipped
    // instead of passing without a check.
    int ran = 0;
    for (const Case& c : cases) {
        struct stat st {};
        if (::stat(c.path, &st) != 0)
            continue;
        ++ran;
        Attributes saved;
        {
            auto m = std::make_unique<VorbelVST>(c.typeId, "Peer", "Peer", c.path);
            test::ModuleHarness harness(*m, 64, 44100);
            ASSERT_TRUE(m->isLoaded()) << c.path;
            if (m->getParameterCount() > 0)
                m->setPluginParameter(0, 0.3f);
            m->preSave();
            saved = attributesOf(*m);
        }
        ASSERT_TRUE(saved.count("VSTChunk")) << c.path;
        if (c.size)
            EXPECT_EQ(saved["VSTChunkSize"], c.size) << c.path;
        auto again = std::make_unique<VorbelVST>(c.typeId, "Peer", "Peer", c.path);
        for (const auto& [name, value] : saved)
            again->setAttribute(name, value);
        test::ModuleHarness harness(*again, 64, 44100);
        again->postLoad();
        again->preSave();
        const Attributes resaved = attributesOf(*again);
        // Equal sizes and an equal value for every saved name together mean equal maps. Comparing
        // name by name tells which attribute differs.
        EXPECT_EQ(resaved.size(), saved.size()) << c.path;
        for (const auto& [name, value] : saved)
            EXPECT_EQ(resaved.count(name) ? resaved.at(name) : std::string("<absent>"), value) << c.path << " " << name;
    }
    if (ran == 0)
        GTEST_SKIP() << "no peer plug-in installed";
}

} // namespace kestro::vorbelvststate_test
