// The sync links of groups around the edited ones: wrapping a group in a
// container or adapter and taking it out again, undone and redone, keeps
// what the groups around it follow.

#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/sync/SyncSource.h"
#include "tests/editing/EditingFixture.h"

#include <string>

namespace kestro::test {

namespace sync_link_edits_test {

using SyncLinkEdits = EditingTest;

// The UID of what the module follows, "none", or "missing" for no module.
std::string sourceOf(const std::string& uid) {
    Vorbel* module = findVorbelByUID(uid);
    if (!module)
        return "missing";
    auto* source = dynamic_cast<Vorbel*>(module->getSyncSource());
    return source ? source->getUID() : "none";
}

// The group G made inside UID_105 holds UID_110, UID_105's only module that
// follows a source: wrapped, UID_105 has no following child for a moment.
constexpr char kInnerGroup[] = "enter UID_105\nselect UID_110\ngroup name=G -> $g\n";

TEST_F(SyncLinkEdits, WrappingAGroupInsideAGroupKeepsTheOuterGroupsSource) {
    const struct {
        const char* wrap;
        const char* unwrap;
    } cases[] = {
        {"adapt $g 2 -> $w", "unadapt $w"},
        {"adapt $g one-sample -> $w", "unadapt $w"},
        {"polyphonize $g voices=2 -> $w", "unpolyphonize $w"},
    };
    for (const auto& c : cases) {
        open(richLayout());
        run(kInnerGroup);
        const std::string steps[] = {c.wrap, c.unwrap, "undo", "undo", "redo", "redo"};
        std::string where;
        for (const std::string& step : steps) {
            run(step);
            where += step + "; ";
            EXPECT_EQ(sourceOf("UID_105"), "UID_101") << where;
            EXPECT_EQ(sourceOf("UID_110"), "UID_105") << where;
        }
    }
}

} // namespace sync_link_edits_test
} // namespace kestro::test
