/*
 * Copies modules and cables to XML text and pastes them back, as undo, copy and paste and voice
 * building need it. SetUp wires a small layout in which A has a cable, a parameter link and a sync
 * source to keep; copy writes chosen objects to a string and paste loads such a string into a
 * group. The tests then check which relations survive, depending on whether the original still
 * exists, which group receives the text and which flags are passed. The remaining tests cover
 * unusable texts and failing writers.
 */
#include "tests/persistence/LayoutFixture.h"

#include <stdexcept>

namespace kestro::test {
namespace selection_test {

// Throws while the selection is being written.
class FailingModule : public ProbeModule {
public:
    FailingModule() { typeId = "com.kestro.Gain"; }
    // The exception has to be caught inside the serializer, which reports it through its return
    // value and a message box.
    void prepareSave() override { throw std::runtime_error("disk gone"); }
};

class SelectionTest : public LayoutFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first, before newTop and the engine are used.
        LayoutFixture::SetUp();
        top = newTop();
#if VORBEL_HAS_DISCRETE
        ASSERT_TRUE(top->setChannels(1, 1, 0, 0, 0, 0, 0, 0, 0, 0));
#else
        ASSERT_TRUE(top->setChannels(1, 1, 0, 0, 0, 0, 0, 0));
#endif
        a = add<KitModule>(*top, "com.kestro.Gain", "A");
        b = add<KitModule>(*top, "com.kestro.Gain", "B");
        clock = add<ClockModule>(*top, "com.kestro.Constant", "Clock");
        // The order of these two calls matters: tests read the connector's cable as getLinks()[0]
        // and the cable from A to B as getLinks()[1].
        ASSERT_TRUE(top->linkVorbels({top->getUID(), 0, a->getUID(), 0}, true));
        ASSERT_TRUE(top->linkVorbels({a->getUID(), 0, b->getUID(), 0}, true));
        // One link runs into A and the next one out of A, so the tests can check both directions
        // when A alone is copied.
        ASSERT_TRUE(ParameterPool::instance().linkParameters(b->getParameter(0), a->getParameter(0), nullptr, true));
        ASSERT_TRUE(ParameterPool::instance().linkParameters(a->getParameter(3), b->getParameter(3), nullptr, true));
        a->setSyncSource(clock);
        clock->addListener(a);
    }
    // Each selected object holds either a module or a cable, with the other pointer null. The
    // cables are passed by address and must stay alive until the call returns.
    std::string copy(const std::vector<SelectedObject>& objects) {
        std::ostringstream out;
        XMLSerializer serializer;
        EXPECT_TRUE(serializer.saveSelection(objects, out));
        return out.str();
    }
    // Returns the module reported by the loader, or null if it reported none.
    Vorbel* paste(const std::string& text, VorbelGroup& into, bool firstOnly = false) {
        XMLSerializer serializer;
        Vorbel* last = nullptr;
        EXPECT_TRUE(serializer.loadSelection(text, &into, &engine, nullptr, false, &last, firstOnly));
        return last;
    }
    // Direction counts: p must be the source and l the target, so a link from l to p gives false.
    static bool linked(Parameter* p, Parameter* l) {
        ParameterLinkList pairs;
        p->getOwner()->getLinks(pairs);
        return std::any_of(pairs.begin(), pairs.end(), [&](const ParameterLinkPair& x) {
            return x.first == p && x.second == l;
        });
    }

    KitModule* a = nullptr;
    KitModule* b = nullptr;
    ClockModule* clock = nullptr;
    // Keeps the messages shown, so that a test can compare their text.
    RecordingMessageBox box;
};

TEST_F(SelectionTest, UndoOfADeleteRebuildsTheModuleWithItsCablesLinksAndSyncSource) {
    // Copied as a string because A cannot be looked up or used any more once removeChild has run.
    const std::string uid = a->getUID();
    std::vector<LinkInfo> cables;
    collectLinksOf(top->getLinks(), uid, cables);
    // The text has to be written before the removal, while A and its relations still exist. The
    // addresses of the cables are taken once the vector is complete, as growing it could move
    // them.
    const std::string text = copy({{a, nullptr}, {nullptr, &cables[0]}, {nullptr, &cables[1]}});
    top->removeChild(uid, true, true);
    ASSERT_EQ(findVorbelByUID(uid), nullptr);

    Vorbel* rebuilt = paste(text, *top);
    ASSERT_NE(rebuilt, nullptr);
    // The old UID is free after the removal, so the rebuilt module takes it back; with the
    // original still present it would get a new one.
    EXPECT_EQ(rebuilt->getUID(), uid);
    EXPECT_EQ(rebuilt->getName(), "A");
    EXPECT_EQ(top->getLinks().size(), 2u);  // the connector's cable included
    EXPECT_TRUE(linked(b->getParameter(0), rebuilt->getParameter(0)));
    EXPECT_TRUE(linked(rebuilt->getParameter(3), b->getParameter(3)));
    EXPECT_EQ(rebuilt->getSyncSource(), static_cast<SyncSource*>(clock));
}

TEST_F(SelectionTest, APastedCopyGetsAFreshIdAndTheLinksOfTheOriginal) {
    const std::string text = copy({{a, nullptr}});
    EXPECT_NE(text.find("<VorbelSelection parentGroup=\"" + top->getUID() + "\">"), std::string::npos);
    Vorbel* pasted = paste(text, *top);
    ASSERT_NE(pasted, nullptr);
    EXPECT_NE(pasted->getUID(), a->getUID());
    EXPECT_TRUE(linked(b->getParameter(0), pasted->getParameter(0)));  // from the unselected module
    EXPECT_TRUE(linked(pasted->getParameter(3), b->getParameter(3)));  // to the unselected module
    EXPECT_TRUE(linked(b->getParameter(0), a->getParameter(0)));       // the original keeps its link
    EXPECT_EQ(pasted->getSyncSource(), static_cast<SyncSource*>(clock));
}

TEST_F(SelectionTest, CablesToTheConnectorsOfAnotherGroupAreDropped) {
    // Both cables are copied by value, which gives the selection stable addresses to point to.
    const LinkInfo fromConnector = top->getLinks()[0];
    const LinkInfo between = top->getLinks()[1];
    const std::string text = copy({{a, nullptr}, {b, nullptr}, {nullptr, &fromConnector}, {nullptr, &between}});
    std::unique_ptr<VorbelGroup> other = newTop();
#if VORBEL_HAS_DISCRETE
    // The target gets the same channels as the source group, so a missing connector port cannot be
    // the reason the cable is dropped.
    ASSERT_TRUE(other->setChannels(1, 1, 0, 0, 0, 0, 0, 0, 0, 0));
#else
    ASSERT_TRUE(other->setChannels(1, 1, 0, 0, 0, 0, 0, 0));
#endif
    paste(text, *other);
    ASSERT_EQ(other->getChildren().size(), 2u);
    // Of the two copied cables, the one between A and B remains, now joining their copies.
    ASSERT_EQ(other->getLinks().size(), 1u);
    EXPECT_NE(other->getLinks()[0].producerId, other->getUID());
}

TEST_F(SelectionTest, FirstOnlyBuildsOneObjectAndNoneOfItsRelations) {
    const LinkInfo between = top->getLinks()[1];
    const std::string text = copy({{a, nullptr}, {b, nullptr}, {nullptr, &between}});
    std::unique_ptr<VorbelGroup> other = newTop();
    Vorbel* first = paste(text, *other, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(other->getChildren().size(), 1u);
    // The clock still exists and a full paste would restore it as the sync source, so null here
    // comes from the firstOnly flag.
    EXPECT_EQ(first->getSyncSource(), nullptr);
}

TEST_F(SelectionTest, TextsThatAreNoSelectionBuildNothing) {
    struct Case {
        const char* what;
        std::string text;
        bool result;
    };
    // The result is the return value expected from loadSelection, not a sign that something was
    // built: a wrong root or trailing words still give true, yet the target stays empty in each
    // case.
    const Case cases[] = {
        {"empty", "", false},
        {"garbage after the root", "<VorbelSelection><Vorbel id=\"UID_1\" type=\"com.kestro.Gain\"/></VorbelSelection>"
                                   "trailing words",
         true},
        {"another root", "<BoardLayout><Vorbel id=\"UID_1\" type=\"com.kestro.Gain\"/></BoardLayout>", true},
        // Deep enough to overflow the parser's stack if it were handed over.
        {"nested 100000 deep", std::string("<VorbelSelection>") + nestedText("<a>", "</a>", 100000) + "</VorbelSelection>", false},
    };
    for (const Case& c : cases) {
        // A new group for each case keeps a module built by one text from being counted in the
        // next.
        std::unique_ptr<VorbelGroup> target = newTop();
        XMLSerializer serializer;
        EXPECT_EQ(serializer.loadSelection(c.text, target.get(), &engine, nullptr, false, nullptr, false), c.result)
            << c.what;
        EXPECT_TRUE(target->getChildren().empty()) << c.what;
    }
}

TEST_F(SelectionTest, AWriterThatFailsSaysSo) {
    auto* failing = new FailingModule;
    failing->init(&engine, top->getDSPInfo());
    ASSERT_TRUE(top->addChild(std::unique_ptr<Vorbel>(failing)));
    std::ostringstream out;
    XMLSerializer serializer;
    EXPECT_FALSE(serializer.saveSingleSelection(failing, out));
    EXPECT_EQ(box.shown, std::vector<std::string>{"Major error occurred while trying to save selection"});
    // The closing tag is 18 characters long and must end the text even though the module threw
    // halfway through.
    EXPECT_EQ(out.str().substr(out.str().size() - 18), "</VorbelSelection>");

    std::ostringstream broken;
    // With badbit set, writes to the stream do nothing and throw nothing by default, so each save
    // function has to check the stream's state to return false.
    broken.setstate(std::ios::badbit);
    EXPECT_FALSE(serializer.saveSingleSelection(a, broken));
    EXPECT_FALSE(serializer.saveSelection({{a, nullptr}}, broken));
    EXPECT_FALSE(serializer.saveGroupSelection(top.get(), broken, false));
}

// A polyphonic container builds its voices from its first voice this way.
TEST_F(SelectionTest, AGroupCopiedWithLayoutLinksBuildsAnIndependentTwin) {
    // The voice has top as its parent but is never added to it; the unique_ptr keeps owning it to
    // the end of the test.
    auto voice = std::make_unique<VorbelGroup>(top.get());
    voice->init(&engine, top->getDSPInfo());
    KitModule* inner1 = add<KitModule>(*voice, "com.kestro.Gain", "one");
    KitModule* inner2 = add<KitModule>(*voice, "com.kestro.Gain", "two");
    ASSERT_TRUE(voice->linkVorbels({inner1->getUID(), 0, inner2->getUID(), 0}, true));
    ASSERT_TRUE(ParameterPool::instance().linkParameters(inner1->getParameter(0), inner2->getParameter(0), nullptr, true));
    // This link comes from outside the voice, so the saved text must not mention A's UID.
    ASSERT_TRUE(ParameterPool::instance().linkParameters(a->getParameter(0), inner1->getParameter(3), nullptr, true));

    std::ostringstream out;
    XMLSerializer writer;
    ASSERT_TRUE(writer.saveGroupSelection(voice.get(), out, true));
    EXPECT_EQ(out.str().find(a->getUID()), std::string::npos);  // outside links stay out

    // The voice stays alive during the load, so the twin's modules need UIDs of their own and the
    // inner links must be redirected to them.
    std::unique_ptr<VorbelGroup> holder = newTop();
    XMLSerializer reader;
    Vorbel* twin = nullptr;
    ASSERT_TRUE(reader.loadSelection(out.str(), holder.get(), &engine, nullptr, true, &twin, false));
    auto* group = dynamic_cast<VorbelGroup*>(twin);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->getChildren().size(), 2u);
    ASSERT_EQ(group->getLinks().size(), 1u);
    // The copies are identified through their cable, which runs from "one" to "two": the producer
    // is the copy of inner1, the listener that of inner2.
    Vorbel* copy1 = group->findChild(group->getLinks()[0].producerId);
    Vorbel* copy2 = group->findChild(group->getLinks()[0].listenerId);
    ASSERT_TRUE(copy1 && copy2);
    EXPECT_TRUE(linked(copy1->getParameter(0), copy2->getParameter(0)));
    // A link left pointing at the original would let the first voice drive a parameter of its
    // twin.
    EXPECT_FALSE(linked(inner1->getParameter(0), copy2->getParameter(0)));
}

} // namespace selection_test
} // namespace kestro::test
