/*
 * Checks how a plug-in's state is stored as three text attributes: zlib-compressed bytes in
 * base64, the raw size and the compressed size. The PlugChunk tests encode and decode such triples
 * directly, while the module tests go through preSave and postLoad. Helpers build the expected
 * triples with zlib's own compress. For a restore, the attributes are set first, then the module
 * gets its context, and postLoad hands the bytes over.
 */
#include "hosting/sdk/PlugChunk.h"
#include "hosting/sdk/VorbelPlug.h"

#include "engine/util/Base64.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/hosting/sdk/SDKFixtures.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kestro::vorbelplug_state_test {

using test::fixtureStats;
using test::makePlug;
using test::sdkLibrary;

// The gain fixture's state: "trim=<value>\n", then letters to 4096 bytes.
std::vector<std::uint8_t> gainChunk(const char* trim) {
    // The saved attributes are compared with this buffer's encoding, so it must match the
    // fixture's state byte for byte, filler included.
    std::vector<std::uint8_t> bytes(4096);
    const int n = std::snprintf(reinterpret_cast<char*>(bytes.data()), bytes.size(), "trim=%s\n", trim);
    // The count n leaves out the terminating NUL, so the loop starts on that byte and overwrites
    // it. For "0.5" the text takes 9 bytes, and index 9 gets 'a' + 63 % 26, which is 'l'.
    for (int i = n; i < 4096; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('a' + (i * 7) % 26);
    return bytes;
}

std::vector<std::uint8_t> zlibCompress(const std::vector<std::uint8_t>& raw) {
    // compress reads length as the room available and writes back the bytes used, so the buffer
    // starts at the worst-case size and is cut down afterwards.
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> out(length);
    // An ASSERT macro would not compile here, since it returns without a value.
    EXPECT_EQ(compress(out.data(), &length, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
    out.resize(length);
    return out;
}

std::string text(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    base64Encode(bytes.data(), bytes.size(), out);
    return out;
}

// The compressed size counts the zlib bytes before base64, not the characters of the text.
PlugChunk::Attributes attributesOf(const std::vector<std::uint8_t>& raw) {
    const std::vector<std::uint8_t> packed = zlibCompress(raw);
    return {text(packed), std::to_string(raw.size()), std::to_string(packed.size())};
}

// Each bad case spoils a good triple, and decode must refuse it without giving back partial bytes.
TEST(PlugChunkTest, OnlyAStateThatHoldsTogetherIsHandedOver) {
    const std::vector<std::uint8_t> raw = gainChunk("0.5");
    const PlugChunk::Attributes good = attributesOf(raw);
    const std::vector<std::uint8_t> packed = zlibCompress(raw);
    // Its case claims the half's own length, so the sizes of the compressed data agree and the
    // refusal has to come from the incomplete zlib stream.
    const std::vector<std::uint8_t> half(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    struct Case {
        const char* name;
        PlugChunk::Attributes attributes;
        bool ok;
    };
    // Deflate expands at most about 1032 to 1, so the few kilobytes packed here could never yield
    // 99999999999999 bytes. The compressed size is judged unevenly: 8 below the real length is
    // refused, 100 above it is accepted.
    const Case cases[] = {
        {"as saved", good, true},
        {"one byte more claimed", {good.data, std::to_string(raw.size() + 1), good.compressedSize}, false},
        {"one byte less claimed", {good.data, std::to_string(raw.size() - 1), good.compressedSize}, false},
        {"size 0", {good.data, "0", good.compressedSize}, false},
        {"beyond 1032 times the compressed bytes", {good.data, "99999999999999", good.compressedSize}, false},
        {"a size that is no number", {good.data, "4096x", good.compressedSize}, false},
        {"a negative compressed size", {good.data, good.size, "-5"}, false},
        {"no base64", {"*not base64*", good.size, good.compressedSize}, false},
        {"cut in half", {text(half), good.size, std::to_string(half.size())}, false},
        {"a compressed size below the data", {good.data, good.size, std::to_string(packed.size() - 8)}, false},
        {"a compressed size above the data", {good.data, good.size, std::to_string(packed.size() + 100)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlugChunk::Decoded d = PlugChunk::decode(c.attributes);
        EXPECT_EQ(d.ok, c.ok) << d.error;
        if (c.ok)
            EXPECT_EQ(d.bytes, raw);
        else
            EXPECT_TRUE(d.bytes.empty());
    }
}

TEST(PlugChunkTest, EncodingIsZlibCompressInBase64) {
    const std::vector<std::uint8_t> raw = gainChunk("1");
    PlugChunk::Attributes a;
    // Starts at a value other than Z_OK, which is 0, so the check below shows that encode set it.
    int code = -1;
    ASSERT_TRUE(PlugChunk::encode(raw.data(), raw.size(), a, code));
    EXPECT_EQ(code, Z_OK);
    const std::vector<std::uint8_t> packed = zlibCompress(raw);
    // Equal text requires the same compressed bytes, so encode has to match the default
    // compression level that compress uses.
    EXPECT_EQ(a.data, text(packed));
    EXPECT_EQ(a.size, "4096");
    EXPECT_EQ(a.compressedSize, std::to_string(packed.size()));
}

// The plug-in's chunk goes into the three attributes and comes back to it
// as exactly those bytes; a layout with only two of them, or with a state
// that does not hold together, restores nothing and says why.
TEST(VorbelPlugStateTest, TheChunkIsSavedAndRestored) {
    auto m = makePlug("gain", "com.kestro.test.SDKGain");
    test::ModuleHarness harness(*m, 64, 48000);
    m->preSave();
    // No parameter or state was set before preSave, so a new gain module is expected to save a
    // trim of 1.
    const PlugChunk::Attributes saved = attributesOf(gainChunk("1"));
    EXPECT_EQ(m->getAttribute("pluginData"), saved.data);
    EXPECT_EQ(m->getAttribute("pluginDataSize"), "4096");
    EXPECT_EQ(m->getAttribute("pluginDataSizeCompressed"), saved.compressedSize);

    // The counters belong to the library, which m shares with the fresh modules below, so calls
    // add up across cases and are compared as differences.
    std::int64_t* stats = fixtureStats(sdkLibrary("gain"));
    ASSERT_NE(stats, nullptr);
    // A trim of 0.5 differs from the initial 1, which makes a restore audible in the output.
    const PlugChunk::Attributes half = attributesOf(gainChunk("0.5"));
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> attributes;
        bool restored;
        std::string error;
    };
    // In the second case zlib itself succeeds with code 0, but 4096 bytes come out where 5000 were
    // claimed, and the message reports both. An empty error means that no message is checked.
    const Case cases[] = {
        {"two of three", {{"pluginData", half.data}, {"pluginDataSize", half.size}}, false, ""},
        {"a size that does not inflate",
         {{"pluginData", half.data}, {"pluginDataSize", "5000"}, {"pluginDataSizeCompressed", half.compressedSize}},
         false,
         "it does not inflate to its size 5000 (zlib 0, 4096 bytes)"},
        {"whole",
         {{"pluginData", half.data}, {"pluginDataSize", half.size}, {"pluginDataSizeCompressed", half.compressedSize}},
         true,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        auto fresh = makePlug("gain", "com.kestro.test.SDKGain");
        for (const auto& [name, value] : c.attributes)
            fresh->setAttribute(name, value);
        test::ModuleHarness freshHarness(*fresh, 64, 48000);
        // Read after the harness has set the module up, so the difference counts what postLoad
        // alone causes.
        const std::int64_t calls = stats[2];
        fresh->postLoad();
        EXPECT_EQ(stats[2] - calls, c.restored ? 1 : 0);
        if (c.restored) {
            EXPECT_EQ(stats[3], 4096);
        }
        if (!c.error.empty()) {
            EXPECT_TRUE(log.containsError("plugin com.kestro.test.SDKGain (" + fresh->getUID() +
                                          "): the stored state is not restored: " + c.error));
        }
        freshHarness.setConstantInput(0, 0.5, 64);
        const test::HarnessOutputs out = freshHarness.runBlocks(64);
        // The input of 0.5 times the restored trim of 0.5 gives 0.25; with the initial trim of 1
        // it stays 0.5.
        EXPECT_EQ(out.samples[0][10], c.restored ? 0.25 : 0.5);
    }
}

// A plug-in that gives no state saves no attributes, also over ones a
// layout had.
TEST(VorbelPlugStateTest, AnEmptyChunkSavesNothing) {
    auto m = makePlug("misc", "com.kestro.test.SDKParams");
    // A leftover from an earlier layout: preSave has to remove it, not just refrain from writing
    // new attributes.
    m->setAttribute("pluginData", "eJwrycxLBQAEagG+");
    test::ModuleHarness harness(*m, 64, 48000);
    m->preSave();
    for (const char* name : {"pluginData", "pluginDataSize", "pluginDataSizeCompressed"})
        EXPECT_FALSE(m->hasAttribute(name)) << name;
}

// A module whose bundle is gone keeps what the layout stored.
TEST(VorbelPlugStateTest, WhatWasLoadedStaysWithoutAPlugin) {
    auto gone = makePlug("nowhere", "com.kestro.test.SDKGain");
    gone->setAttribute("pluginData", "eJwrycxLBQAEagG+");
    gone->setAttribute("pluginDataSize", "4");
    gone->setAttribute("pluginDataSizeCompressed", "12");
    test::FakeVorbelContext context(64, 48000);
    // init fails because the bundle cannot be loaded, yet postLoad and preSave are still called.
    // Unlike a loaded plug-in without state, this module must leave the stored data alone, or
    // saving the layout would lose it.
    EXPECT_FALSE(gone->init(&context, context.getDSPInfo()));
    gone->postLoad();
    gone->preSave();
    EXPECT_EQ(gone->getAttribute("pluginData"), "eJwrycxLBQAEagG+");
    // The context was declared after the module and is destroyed first, so the module lets go of
    // it here.
    gone->setContext(nullptr);
}

} // namespace kestro::vorbelplug_state_test
