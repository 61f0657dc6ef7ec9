/*
 * Loads a hand-written layout from the data folder and checks it in two forms: as objects in
 * memory and as the text the next save gives. The tests put the loaded group into the fixture's
 * top, so TearDown can free it before the parameter pool is released. The expected ids, names and
 * values are those of layout.vorbel, so a change to that file has to be matched here.
 */
#include "tests/persistence/LayoutFixture.h"

namespace kestro::test {
namespace fixture_layout_test {

class FixtureLayoutTest : public LayoutFixture {};

// The fixture is written in the writer's own form, so the first save
// reproduces it where the build has every port kind it names.
TEST_F(FixtureLayoutTest, AHandWrittenLayoutSavesBackAsItWasAndStaysThatWay) {
    // Starts at 99, so the 0 expected below can only have been written by the load.
    std::size_t problems = 99;
    top = load(dataFile("layout.vorbel"), &problems);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(problems, 0u) << ::testing::PrintToString(log.messages());
    const std::string first = save(*top, "first.vorbel");
#if VORBEL_HAS_DISCRETE
    EXPECT_EQ(first, readFile(dataFile("layout.vorbel")));
#endif
    // The first group has to go before its copy is read: an id still in use is replaced by a fresh
    // one, and the second save would then differ from the first.
    top.reset();
    top = load(folder / "first.vorbel");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(save(*top, "second.vorbel"), first);
}

TEST_F(FixtureLayoutTest, APlaceholderKeepsItsTypePortsValuesPresetsAndLinks) {
    top = load(dataFile("layout.vorbel"));
    ASSERT_NE(top, nullptr);
    auto* gone = dynamic_cast<UnknownVorbel*>(top->findChild("UID_103"));
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->getMissingType(), "com.vendor.Gone");
    EXPECT_EQ(gone->getName(), "Gone \xc3\xa9");
    EXPECT_EQ(gone->getPortCounts(), (UnknownVorbel::PortCounts{.sampleIn = 1, .sampleOut = 1, .midiIn = 1,
                                                                 .discreteIn = 2}));
    EXPECT_EQ(gone->getParameter(12)->getStringValue(), "some text");
    EXPECT_EQ(gone->getRequestedMode(), ModeMute);
    // The cable into it and the parameter links through it are there.
    std::size_t cables = 0;
    // The condition adds 0 or 1, so a cable with both ends on the placeholder would count once.
    for (const LinkInfo& link : top->getLinks())
        cables += link.listenerId == "UID_103" || link.producerId == "UID_103";
    EXPECT_EQ(cables, 2u);
    ParameterLinkList links;
    ParameterPool::instance().getLinksOfSource(gone, links);
    EXPECT_EQ(links.size(), 2u);

    const std::string saved = save(*top, "saved.vorbel");
    const std::string fixture = readFile(dataFile("layout.vorbel"));
    // Takes the first Presets tag after the first mention of UID_103, up to the end of its line,
    // so the block has to stand on one line. Without a match find gives npos and substr throws
    // std::out_of_range.
    const auto block = [](const std::string& text) {
        const std::size_t at = text.find("<Presets", text.find("UID_103"));
        return text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(block(saved), block(fixture));
}

TEST_F(FixtureLayoutTest, ModulesWithTheSameBlockGetTheSamePresets) {
    top = load(dataFile("layout.vorbel"));
    ASSERT_NE(top, nullptr);
    for (const char* uid : {"UID_101", "UID_102"}) {
        Vorbel* module = top->findChild(uid);
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(module->getPresets().size(), 2u) << uid;
        EXPECT_EQ(module->getPresets()[0]->name, "Soft");
        EXPECT_EQ(module->getPresets()[1]->name, "Loud \xc3\xa9");
        EXPECT_TRUE(module->getPresets()[1]->readOnly);
        EXPECT_EQ(module->getPresets()[1]->records.at(0).doubleValue, 4.0);
    }
}

} // namespace fixture_layout_test
} // namespace kestro::test
