/*
 * Checks the table that maps a source parameter's id to the parameters linked to it. Entries are
 * ordered by id and, within an id, by insertion, and a Reader goes on seeing the table it was
 * built on while links change. The last test drives links through RecordingSource, with one thread
 * propagating while another adds and removes them.
 */
#include "engine/parameters/ParameterLinks.h"
#include "engine/parameters/ParameterSource.h"

#include "tests/fixtures/RecordingParameterSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestro {
namespace parameter_links_test {

using test::RecordingSource;

TEST(ParameterLinks, KeepsEqualIdsInInsertionOrderAndIdsAscending) {
    RecordingSource s("S");
    Parameter* x = s.addBool(1, "x", false);
    Parameter* y = s.addBool(2, "y", false);
    Parameter* z = s.addBool(3, "z", false);
    ParameterLinks links;
    links.add(5, z);
    links.add(2, y);
    links.add(5, x);
    links.add(2, x);
    ParameterLinks::Reader reader(links);
    const auto all = reader.all();
    ASSERT_EQ(all.second - all.first, 4);
    const std::vector<ParameterLinks::Entry> expected = {{2, y}, {2, x}, {5, z}, {5, x}};
    EXPECT_TRUE(std::equal(all.first, all.second, expected.begin()));
    // Id 3 lies between the stored ids 2 and 5, so a lookup that finds nothing must give an empty
    // range, not a neighbour's entries.
    const auto none = reader.range(3);
    EXPECT_EQ(none.first, none.second);
}

TEST(ParameterLinks, ReaderKeepsTheTableItSawWhileLinksChange) {
    RecordingSource s("S");
    Parameter* x = s.addBool(1, "x", false);
    ParameterLinks links;
    links.add(1, x);
    {
        ParameterLinks::Reader before(links);
        links.removeIf(1, [](const Parameter*) { return true; });
        links.add(1, x);
        links.add(1, x);
        // The live table went from one entry to none and then to two, but this Reader still spans
        // the one it started with.
        const auto seen = before.range(1);
        EXPECT_EQ(seen.second - seen.first, 1);
        EXPECT_EQ(seen.first->second, x);
    }
    EXPECT_EQ(links.size(), 2u);
    links.clear();
    EXPECT_EQ(links.size(), 0u);
}

// Propagation on one thread while the GUI thread makes and drops links must
// neither crash nor lose the links that stay. Run under the thread
// sanitizer to see the races it would catch.
TEST(ParameterLinks, PropagationRunsWhileLinksChange) {
    RecordingSource source("Src");
    RecordingSource target("Dst");
    Parameter* p = source.addDouble(1, "p", 0.5, 0, 1);
    Parameter* steady = target.addDouble(1, "steady", 0, 0, 1);
    Parameter* flicker = target.addDouble(2, "flicker", 0, 0, 1);
    source.addLink(1, steady);

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    // The walk the render thread runs when a modulator drives a parameter.
    std::thread audio([&] {
        ParameterList reached;
        // The second condition makes the walk finish 100 rounds even if the link loop ends first,
        // so the count checked after join does not depend on scheduling.
        while (!stop.load() || rounds.load() < 100) {
            reached.clear();
            source.fireParameterUpdateQueued(p, reached);
            rounds.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        source.addLink(1, flicker);
        source.removeLink(1, flicker);
    }
    stop.store(true);
    audio.join();
    EXPECT_GE(rounds.load(), 100);
    // Both links share the source id and the target's owner, so removal has to tell flicker from
    // steady by the target's id.
    EXPECT_EQ(source.linkCount(), 1u);
    double v = 0;
    steady->getValue(v);
    EXPECT_EQ(v, 0.5);
}

} // namespace parameter_links_test
} // namespace kestro
