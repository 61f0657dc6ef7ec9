#include "persistence/VorbelDocument.h"

#include "engine/device/DeviceManager.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "persistence/HostStateChunk.h"
#include "tests/fixtures/DocumentFixture.h"
#include "tests/fixtures/TestPaths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestro {
namespace vorbel_document_chunk_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes swapHeader(Bytes chunk) {
    std::swap(chunk[0], chunk[3]);
    std::swap(chunk[1], chunk[2]);
    std::swap(chunk[4], chunk[7]);
    std::swap(chunk[5], chunk[6]);
    return chunk;
}

Bytes withLengthWord(Bytes chunk, std::uint32_t word) {
    std::memcpy(chunk.data() + 4, &word, 4);
    return chunk;
}

class VorbelDocumentChunkTest : public test::DocumentFixture {
protected:
    // The layout as the host would store it.
    Bytes chunkOfLayout() {
        const std::uint8_t* start = nullptr;
        std::uint64_t size = 0;
        EXPECT_TRUE(document().saveDocumentChunk(start, size));
        return start ? Bytes(start, start + size) : Bytes();
    }
    static Bytes chunkOfText(const std::string& text) {
        Bytes chunk;
        EXPECT_TRUE(HostStateChunk::pack(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), chunk, ""));
        return chunk;
    }
    bool open(const Bytes& chunk) { return document().openDocumentChunk(chunk.data(), chunk.size()); }

    // A layout with one module under a document name, with unsaved changes.
    UnknownVorbel& editedLayout() {
        document().openDocument(folder / "never-there.vorbel", "Song");
        UnknownVorbel& module = addModule("com.kestro.test.Thing", "UID_kept");
        instance->layoutModified.store(1);
        log.clear();
        return module;
    }
    void startPlaying() {
        device.attach(*instance);
        ASSERT_TRUE(DeviceManager::instance().setPlaying(instance.get(), true));
    }
    bool playing() { return DeviceManager::instance().isPlaying(instance.get(), true); }

    test::FakePluginDevice device;
};

TEST_F(VorbelDocumentChunkTest, AChunkHoldsTheLayoutFileAsTheDocumentWritesIt) {
    editedLayout();
    const Bytes chunk = chunkOfLayout();

    ASSERT_GT(chunk.size(), 8u);
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "CroV");
    Bytes text;
    ASSERT_EQ(HostStateChunk::unpack(chunk.data(), chunk.size(), text, ""), HostStateChunk::Status::Ok);
    std::int32_t length = 0;
    std::memcpy(&length, chunk.data() + 4, 4);
    EXPECT_EQ(static_cast<std::size_t>(length), text.size());
    const std::string file = folder / "as-file.vorbel";
    ASSERT_TRUE(document().saveDocument(file, nullptr, false, false, true, true));
    EXPECT_EQ(std::string(text.begin(), text.end()), contents(file));

    // The host has the layout now; the document keeps its name.
    EXPECT_EQ(instance->layoutModified.load(), 0);
    EXPECT_EQ(document().getFileName(), "Song");
    EXPECT_TRUE(namesIn(tempFolder).empty());
}

TEST_F(VorbelDocumentChunkTest, AChunkInEitherByteOrderGivesTheSameLayoutBack) {
    editedLayout();
    addModule("com.kestro.test.Other", "UID_other");
    const std::string before = folder / "before.vorbel";
    ASSERT_TRUE(document().saveDocument(before, nullptr, false, false, false, true));
    const Bytes little = chunkOfLayout();

    for (const Bytes& chunk : {little, swapHeader(little)}) {
        const int clears = processor().clears;
        ASSERT_TRUE(open(chunk));
        EXPECT_EQ(document().getFileName(), VorbelDocument::kUntitled);
        EXPECT_EQ(processor().clears, clears + 1);
        EXPECT_EQ(instance->layoutModified.load(), 0);
        const std::string after = folder / "after.vorbel";
        ASSERT_TRUE(document().saveDocument(after, nullptr, false, false, false, true));
        EXPECT_EQ(contents(after), contents(before));
        EXPECT_TRUE(namesIn(tempFolder).empty());
    }

    // The old layout goes before the new one is built, so its modules come
    // back under their own UIDs.
    EXPECT_NE(layout().findChild("UID_kept"), nullptr);
    EXPECT_NE(layout().findChild("UID_other"), nullptr);
}

// What the host stores of a layout holding a placeholder is the layout as
// read: nothing of the missing module is lost on its way through the host.
TEST_F(VorbelDocumentChunkTest, AMissingModuleComesBackWholeThroughTheHostState) {
    std::ifstream in(vorbel::test::besideTestProgram(VORBEL_PERSISTENCE_DATA) + "/missing-module.vorbel",
                     std::ios::binary);
    const std::string stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(stored.empty());
    ASSERT_TRUE(open(chunkOfText(stored)));
    const Bytes chunk = chunkOfLayout();
    Bytes text;
    ASSERT_EQ(HostStateChunk::unpack(chunk.data(), chunk.size(), text, ""), HostStateChunk::Status::Ok);
    EXPECT_EQ(std::string(text.begin(), text.end()), stored);
}

// A parameter link between two modules of a polyphonic container's voice,
// in a layout as the host state held it until now (in the document's list,
// so only the first voice had it): through the host and back every voice has
// it, once.
TEST_F(VorbelDocumentChunkTest, ALinkInsideAVoiceIsInEveryVoiceThroughTheHostState) {
    std::ifstream in(vorbel::test::besideTestProgram(VORBEL_PERSISTENCE_DATA) + "/voice-links.vorbel",
                     std::ios::binary);
    const std::string stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(stored.empty());
    ASSERT_TRUE(open(chunkOfText(stored)));
    for (int pass = 0; pass < 2; ++pass) {
        log.clear();
        ASSERT_TRUE(open(chunkOfLayout())) << pass;
        EXPECT_FALSE(log.containsError("Cannot find either the producer or the listener of this paramlink")) << pass;
        auto* container = dynamic_cast<PolyphonicVorbel*>(layout().findChild("UID_200"));
        ASSERT_NE(container, nullptr) << pass;
        ASSERT_EQ(container->getVoices().size(), 3u) << pass;
        for (VorbelGroup* voice : container->getVoices()) {
            Vorbel* lead = nullptr;
            Vorbel* follower = nullptr;
            for (const auto& [uid, child] : voice->getChildren())
                (child->getName() == "Lead" ? lead : follower) = child.get();
            ASSERT_TRUE(lead && follower) << pass;
            ParameterLinkList links;
            lead->getLinks(links);
            ASSERT_EQ(links.size(), 1u) << pass << " " << voice->getUID();
            EXPECT_EQ(links[0].second, follower->getParameter(0)) << pass << " " << voice->getUID();
        }
    }
}

TEST_F(VorbelDocumentChunkTest, ARefusedChunkKeepsTheOpenLayout) {
    const Bytes good = chunkOfText("<BoardLayout><VorbelGroup/></BoardLayout>");
    Bytes truncated(good.begin(), good.end() - 6);
    Bytes corrupted = good;
    corrupted[10] ^= 0xff;
    Bytes otherMagic = good;
    otherMagic[0] = 'X';
    std::string deep = "<BoardLayout><VorbelGroup>";
    for (int k = 0; k < 5000; ++k)
        deep += "<g>";

    const struct {
        const char* name;
        Bytes chunk;
        const char* errorLine;  // without the instance address
        bool invalidFileMessage;
    } cases[] = {
        {"no bytes", {}, "size of 0, most likely a bad save", false},
        {"header only", Bytes(good.begin(), good.begin() + 8), "openDocumentChunk INVALID CHUNK 1", false},
        {"other magic", otherMagic, "openDocumentChunk INVALID CHUNK 2", true},
        {"negative size", withLengthWord(good, 0xfffffff0u), nullptr, false},
        {"huge size", withLengthWord(good, 0x7fffff00u), nullptr, false},
        {"size too small", withLengthWord(good, 4), "openDocumentChunk uncompress: Z_BUF_ERROR", false},
        {"truncated", truncated, "openDocumentChunk uncompress: Z_DATA_ERROR", false},
        {"corrupted", corrupted, nullptr, false},
        {"text is no XML", chunkOfText("hello"), "openDocumentChunk the chunk holds no layout", false},
        {"text is a preset", chunkOfText("<VorbelPresets/>"), "openDocumentChunk the chunk holds no layout", false},
        {"text nests too deep", chunkOfText(deep), "openDocumentChunk the chunk holds no layout", false},
        {"text is malformed UTF-8", chunkOfText("\xEF\xBB\xBF<BoardLayout><VorbelGroup/><\xFF\xFF\xFF\xFF/></BoardLayout>"),
         "openDocumentChunk the chunk holds no layout", false},
    };
    UnknownVorbel& module = editedLayout();
    VorbelGroup* const open = document().getLayout();
    const int clears = processor().clears;
    char address[32];
    std::snprintf(address, sizeof address, "0x%" PRIxPTR " ", reinterpret_cast<std::uintptr_t>(instance.get()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        messages.shown.clear();

        EXPECT_FALSE(document().openDocumentChunk(c.chunk.empty() ? nullptr : c.chunk.data(), c.chunk.size()));

        EXPECT_EQ(document().getLayout(), open);
        EXPECT_EQ(layout().findChild("UID_kept"), &module);
        EXPECT_EQ(document().getFileName(), "Song");
        EXPECT_EQ(instance->layoutModified.load(), 1);
        EXPECT_EQ(processor().clears, clears);
        if (c.errorLine) {
            const std::string line = c.chunk.empty() ? c.errorLine : address + std::string(c.errorLine);
            EXPECT_TRUE(log.containsError(line)) << line;
        }
        if (!c.chunk.empty()) {
            EXPECT_TRUE(log.containsError(address + std::string("openDocumentChunk Major ERROR!")));
        }
        EXPECT_EQ(messages.shown.size(), c.invalidFileMessage ? 1u : 0u);
        if (c.invalidFileMessage) {
            EXPECT_EQ(messages.shown[0].first, "Invalid Saved File!");
        }
        EXPECT_TRUE(namesIn(tempFolder).empty());
    }
}

// Processing stopped for a load runs again afterwards: after a refused
// chunk always, after a taken one when "Plugin.autoProcess" says so.
TEST_F(VorbelDocumentChunkTest, ProcessingComesBackAfterTheLoad) {
    editedLayout();
    const Bytes good = chunkOfLayout();
    const Bytes tooShort(good.begin(), good.begin() + 8);
    const struct {
        const char* name;
        Bytes chunk;
        bool playingBefore;
        int autoProcess;
        bool withWindow;
        bool loaded;
        bool playingAfter;
    } cases[] = {
        {"taken, auto process on", good, true, 1, false, true, true},
        {"taken, auto process off", good, true, 0, false, true, false},
        {"taken, not playing before", good, false, 1, false, true, false},
        {"taken, through the window", good, true, 1, true, true, true},
        {"refused", tooShort, true, 0, false, false, true},
        {"refused, through the window", tooShort, true, 1, true, false, true},
        {"refused, not playing before", tooShort, false, 1, false, false, false},
    };
    device.attach(*instance);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfigInt(kCfgPluginAutoProcess, c.autoProcess);
        test::FakeMainWindow window(*instance);
        if (c.withWindow)
            window.open();
        if (c.playingBefore != playing()) {
            ASSERT_TRUE(DeviceManager::instance().setPlaying(instance.get(), c.playingBefore));
        }
        const int stops = device.stops;
        log.clear();

        EXPECT_EQ(open(c.chunk), c.loaded);

        EXPECT_EQ(playing(), c.playingAfter);
        EXPECT_EQ(device.stops, stops + (c.playingBefore ? 1 : 0));
        if (c.withWindow) {
            EXPECT_EQ(window.toggles, 2);
        }
        window.close();
    }
}

TEST_F(VorbelDocumentChunkTest, AnEmptyChunkDoesNotTouchProcessing) {
    editedLayout();
    startPlaying();
    const int stops = device.stops;
    EXPECT_FALSE(document().openDocumentChunk(nullptr, 0));
    EXPECT_TRUE(playing());
    EXPECT_EQ(device.stops, stops);
}

TEST_F(VorbelDocumentChunkTest, WithoutATemporaryFolderNothingChanges) {
    editedLayout();
    const Bytes chunk = chunkOfLayout();
    instance->layoutModified.store(1);
    fs::remove_all(tempFolder);
    resetTempFolderCache();
    VorbelGroup* const open = document().getLayout();

    const std::uint8_t* start = nullptr;
    std::uint64_t size = 99;
    EXPECT_FALSE(document().saveDocumentChunk(start, size));
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(log.containsError("saveDocumentChunk saveDocument failed!"));
    EXPECT_FALSE(document().openDocumentChunk(chunk.data(), chunk.size()));
    EXPECT_EQ(document().getLayout(), open);
    EXPECT_EQ(instance->layoutModified.load(), 1);
}

// Should a chunk that looks right still give no layout, the layout that
// was open is built again from the copy taken before it went.
TEST_F(VorbelDocumentChunkTest, AChunkWhoseLayoutCannotBeBuiltBringsTheOpenOneBack) {
    const std::string group = folder / "Group.vgrp";
    ASSERT_NO_FATAL_FAILURE(saveGroupFile(group));
    editedLayout();
    const int clears = processor().clears;

    EXPECT_FALSE(open(chunkOfText(contents(group))));

    ASSERT_NE(layout().findChild("UID_kept"), nullptr);
    EXPECT_EQ(document().getFileName(), "Song");
    EXPECT_EQ(instance->layoutModified.load(), 1);
    EXPECT_GT(processor().clears, clears);
    EXPECT_TRUE(namesIn(tempFolder).empty());
}

// Two instances of the plug-in in one process, as a host runs two tracks:
// a layout with a parameter link between two top modules and one from the
// top into a polyphonic container's voice.
class TwoInstancesChunkTest : public VorbelDocumentChunkTest {
protected:
    static std::string layoutText(const std::string& prefix) {
        const auto uid = [&prefix](const char* n) { return "\"UID_" + prefix + n + "\""; };
        return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout scaleFactor=\"-1\">\n"
               "\t<VorbelGroup id=" + uid("00") + " displayName=\"Top\">\n"
               "\t\t<Vorbel id=" + uid("01") + " type=\"com.kestro.test.Knob\" displayName=\"Knob\"/>\n"
               "\t\t<Vorbel id=" + uid("02") + " type=\"com.kestro.test.Follower\" displayName=\"Follower\"/>\n"
               "\t\t<PolyphonyAdapter id=" + uid("10") + " displayName=\"Voices\" polyphony=\"2\">\n"
               "\t\t\t<VorbelGroup id=" + uid("11") + " displayName=\"Voices\">\n"
               "\t\t\t\t<Channel direction=\"input\" type=\"midi\"/>\n"
               "\t\t\t\t<Channel direction=\"output\" type=\"samples\"/>\n"
               "\t\t\t\t<Channel direction=\"output\" type=\"samples\"/>\n"
               "\t\t\t\t<Vorbel id=" + uid("12") + " type=\"com.kestro.test.Lead\" displayName=\"Lead\"/>\n"
               "\t\t\t</VorbelGroup>\n\t\t</PolyphonyAdapter>\n\t</VorbelGroup>\n"
               "\t<ParameterLink producerId=" + uid("01") + " producerParamId=\"0\" listenerId=" + uid("02") +
               " listenerParamId=\"0\"/>\n"
               "\t<ParameterLink producerId=" + uid("01") + " producerParamId=\"1\" listenerId=" + uid("12") +
               " listenerParamId=\"0\"/>\n</BoardLayout>\n";
    }
    static VorbelDocument& documentOf(VorbelInstance& engine) {
        return *static_cast<VorbelDocument*>(engine.getDocument());
    }
    static bool openIn(VorbelInstance& engine, const Bytes& chunk) {
        return documentOf(engine).openDocumentChunk(chunk.data(), chunk.size());
    }
    static Bytes chunkOf(VorbelInstance& engine) {
        const std::uint8_t* start = nullptr;
        std::uint64_t size = 0;
        EXPECT_TRUE(documentOf(engine).saveDocumentChunk(start, size));
        return start ? Bytes(start, start + size) : Bytes();
    }
    static std::string textOf(const Bytes& chunk) {
        Bytes text;
        EXPECT_EQ(HostStateChunk::unpack(chunk.data(), chunk.size(), text, ""), HostStateChunk::Status::Ok);
        return std::string(text.begin(), text.end());
    }
    // Every module of the layout, voices and their modules included.
    static void collect(VorbelGroup& group, std::set<Vorbel*>& modules) {
        modules.insert(&group);
        for (const auto& [uid, child] : group.getChildren()) {
            modules.insert(child.get());
            if (auto* nested = dynamic_cast<VorbelGroup*>(child.get()))
                collect(*nested, modules);
            if (auto* container = dynamic_cast<PolyphonicVorbel*>(child.get()))
                for (VorbelGroup* voice : container->getVoices())
                    collect(*voice, modules);
        }
    }
    static std::set<Vorbel*> modulesOf(VorbelInstance& engine) {
        std::set<Vorbel*> modules;
        collect(*documentOf(engine).getLayout(), modules);
        return modules;
    }
    // The pool's links that touch the instance's modules, by module names;
    // an end outside the layout is marked.
    static std::multiset<std::string> linksOf(VorbelInstance& engine) {
        const std::set<Vorbel*> own = modulesOf(engine);
        const auto name = [&own](const Parameter* p) {
            auto* module = p ? p->getOwnerModule() : nullptr;
            return (module ? module->getName() : std::string("?")) + ":" + std::to_string(p ? p->getId() : -1) +
                   (own.count(module) ? "" : " (not ours)");
        };
        std::multiset<std::string> links;
        for (const ParameterLinkPair& pair : ParameterPool::instance().getLinks()) {
            Vorbel* owner = pair.first ? pair.first->getOwnerModule() : nullptr;
            Vorbel* listener = pair.second ? pair.second->getOwnerModule() : nullptr;
            if (own.count(owner) || own.count(listener))
                links.insert(name(pair.first) + ">" + name(pair.second));
        }
        return links;
    }
    // The UIDs the parameter links of a saved layout name.
    static std::set<std::string> linkEndsIn(const std::string& text) {
        std::set<std::string> ids;
        for (std::size_t at = text.find("<ParameterLink "); at != std::string::npos;
             at = text.find("<ParameterLink ", at + 1)) {
            const std::size_t end = text.find("/>", at);
            for (const char* key : {"producerId=\"", "listenerId=\""}) {
                const std::size_t from = text.find(key, at);
                if (from == std::string::npos || from > end)
                    continue;
                const std::size_t start = from + std::strlen(key);
                ids.insert(text.substr(start, text.find('"', start) - start));
            }
        }
        return ids;
    }
    static std::set<std::string> uidsOf(VorbelInstance& engine) {
        std::set<std::string> uids;
        for (Vorbel* module : modulesOf(engine))
            uids.insert(module->getUID());
        return uids;
    }
};

// Each instance's host state names only its own modules: the host giving
// one its state back leaves the other's links alone, and through the host
// and back (either instance first, in a new process) each has its own
// links, as the same layout loaded alone gives them.
TEST_F(TwoInstancesChunkTest, EachInstanceKeepsItsOwnParameterLinks) {
    const std::string missing = "Cannot find either the producer or the listener of this paramlink";
    const Bytes layoutA = chunkOfText(layoutText("7"));
    const Bytes layoutB = chunkOfText(layoutText("8"));
    ASSERT_TRUE(open(layoutA));
    const std::multiset<std::string> alone = linksOf(*instance);
    ASSERT_EQ(alone.count("Knob:0>Follower:0"), 1u);
    ASSERT_EQ(alone.count("Knob:1>Lead:0"), 1u);
    instance.reset();

    // Distinct layouts; the same layout in both, as a host that duplicates
    // a track gives the copy the track's state.
    for (const bool duplicated : {false, true}) {
        for (const bool firstBack : {true, false}) {
            const std::string what = std::string(duplicated ? "duplicated" : "distinct") +
                                     (firstBack ? ", first" : ", second") + " back first";
            std::vector<std::unique_ptr<VorbelInstance>> engines;
            const auto startBoth = [&engines] {
                engines.clear();
                engines.push_back(makeInstance());
                engines.push_back(makeInstance());
            };
            startBoth();
            log.clear();
            ASSERT_TRUE(openIn(*engines[0], layoutA)) << what;
            ASSERT_TRUE(openIn(*engines[1], duplicated ? chunkOf(*engines[0]) : layoutB)) << what;
            EXPECT_FALSE(log.containsError(missing)) << what;
            Bytes chunks[2];
            for (int i = 0; i < 2; ++i) {
                chunks[i] = chunkOf(*engines[i]);
                const std::set<std::string> own = uidsOf(*engines[i]);
                for (const std::string& uid : linkEndsIn(textOf(chunks[i])))
                    EXPECT_TRUE(own.count(uid)) << what << ", instance " << i << " names " << uid;
                EXPECT_EQ(linksOf(*engines[i]), alone) << what << ", instance " << i;
            }
            // The second's links go; the host giving the first its state back
            // leaves the second as it is.
            const std::set<Vorbel*> second = modulesOf(*engines[1]);
            const ParameterLinkList all = ParameterPool::instance().getLinks();
            for (const auto& [p, l] : all)
                if (second.count(p->getOwnerModule()))
                    ParameterPool::instance().unlinkParameters(p, l, nullptr);
            ASSERT_TRUE(linksOf(*engines[1]).empty()) << what;
            ASSERT_TRUE(openIn(*engines[0], chunks[0])) << what;
            EXPECT_EQ(linksOf(*engines[0]), alone) << what;
            EXPECT_TRUE(linksOf(*engines[1]).empty()) << what;
            // A new process: nothing of the old instances is left.
            engines.clear();
            ASSERT_TRUE(ParameterPool::instance().getLinks().empty()) << what;
            startBoth();
            log.clear();
            for (const int i : firstBack ? std::vector<int>{0, 1} : std::vector<int>{1, 0})
                ASSERT_TRUE(openIn(*engines[i], chunks[i])) << what << ", instance " << i;
            EXPECT_FALSE(log.containsError(missing)) << what;
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(linksOf(*engines[i]), alone) << what << ", instance " << i;
        }
    }
}

} // namespace vorbel_document_chunk_test
} // namespace kestro
