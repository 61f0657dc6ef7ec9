// Option gestures: a module dropped onto a cable is inserted into it; a
// connected module dragged away bridges its connections. Also group
// navigation with Shift-double-click and Tab.

#include "tests/gui/patchbay/PatchbayFixture.h"

#include "editing/CommandHistory.h"
#include "engine/instance/VorbelInstance.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/LogCapture.h"

#include <functional>

namespace kestro::test {

TEST_F(PatchbayTest, OptionDropOnACableInsertsTheModule) {
    Cable::setSteps(1);
    ProbeModule* a = addProbe("A", {.sampleOut = 1}, 0, 300);
    ProbeModule* b = addProbe("B", {.sampleIn = 1}, 0, 0);
    ProbeModule* m = addProbe("M", {.sampleIn = 1, .sampleOut = 1}, 100, 150);
    const std::string ua = a->getUID(), ub = b->getUID(), um = m->getUID();
    ASSERT_TRUE(top()->linkVorbels({ua, 0, ub, 0}, false));
    rebuild();
    // The cable runs down x = 5; M's output ends up across it.
    const auto grab = pixelOf(110, 160);
    press(grab[0], grab[1]);
    drag(grab[0] - 50, grab[1], false, true);
    drag(grab[0] - 100, grab[1], false, true);
    drag(grab[0] - 101, grab[1], false, true);
    EXPECT_EQ(scene().highlightedCables.size(), 1u);
    release(grab[0] - 101, grab[1], false, true);
    EXPECT_EQ(top()->getLinks(), (std::vector<LinkInfo>{{ua, 0, um, 0}, {um, 0, ub, 0}}));
    EXPECT_TRUE(scene().highlightedCables.empty());
    EXPECT_NE(scene().findCable({ua, 0, um, 0}), nullptr);
    EXPECT_EQ(scene().findCable({ua, 0, ub, 0}), nullptr);
    Cable::setSteps(30);
}

TEST_F(PatchbayTest, OptionDragOutBridgesTheConnections) {
    ProbeModule* a = addProbe("A", {.sampleOut = 1}, 0, 300);
    ProbeModule* b = addProbe("B", {.sampleIn = 1}, 0, 0);
    ProbeModule* m = addProbe("M", {.sampleIn = 2, .sampleOut = 2}, 100, 150);
    const std::string ua = a->getUID(), ub = b->getUID(), um = m->getUID();
    // Only the first pair has both sides connected.
    for (const LinkInfo& link : std::vector<LinkInfo>{{ua, 0, um, 0}, {um, 0, ub, 0}, {ua, 0, um, 1}})
        ASSERT_TRUE(top()->linkVorbels(link, false));
    rebuild();
    const auto grab = pixelOf(110, 160);
    press(grab[0], grab[1]);
    drag(grab[0] + 30, grab[1], false, true);
    EXPECT_EQ(top()->getLinks(), (std::vector<LinkInfo>{{ua, 0, um, 1}, {ua, 0, ub, 0}}));
    EXPECT_NE(scene().findCable({ua, 0, ub, 0}), nullptr);
    drag(grab[0] + 60, grab[1], false, true);
    release(grab[0] + 60, grab[1], false, true);
    EXPECT_EQ(top()->getLinks().size(), 2u);
    // The bridge is undone in two steps: link, then unlink.
    auto& history = *dynamic_cast<CommandHistory*>(instance().getCommandProcessor());
    ASSERT_TRUE(history.undo());
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(top()->getLinks().size(), 3u);
}

TEST_F(PatchbayTest, ShiftDoubleClickEntersAGroupTabLeavesIt) {
    VorbelGroup* inner = addGroup(*top(), instance(), {.sampleIn = 3, .sampleOut = 1});
    ASSERT_NE(inner, nullptr);
    inner->setGeometry({0, 0, 0, 0}, 0);
    addModule<ProbeModule>(*inner, instance(), PortCounts{.sampleIn = 1});
    rebuild();
    const auto at = pixelOf(5, 10);
    doubleClick(at[0], at[1], false);  // no modifier: no group change
    EXPECT_EQ(editor->shownGroup(), top());
    doubleClick(at[0], at[1], true);
    EXPECT_EQ(editor->shownGroup(), inner);
    EXPECT_EQ(scene().group, inner);
    std::size_t terminals = 0, bodies = 0;
    for (GLObject* child : scene().children) {
        terminals += dynamic_cast<Connector*>(child) != nullptr;
        bodies += dynamic_cast<Body*>(child) != nullptr;
    }
    EXPECT_EQ(terminals, 4u);
    EXPECT_EQ(bodies, 1u);
    EXPECT_TRUE(scene().onKey(0, 9));
    EXPECT_EQ(editor->shownGroup(), top());
}

// A hit whose handler shows another group, as entering a group does; and
// one that counts what reached it after that.
class GroupSwitcher : public GLObject {
public:
    explicit GroupSwitcher(std::function<void()> onTouch) : GLObject(nullptr, 0, 0, 0), onTouch_(std::move(onTouch)) {}
    void setHover(bool on) override {
        GLObject::setHover(on);
        onTouch_();
    }
    void setSelected(bool on) override {
        GLObject::setSelected(on);
        onTouch_();
    }

private:
    std::function<void()> onTouch_;
};

class TouchCounter : public GLObject {
public:
    TouchCounter() : GLObject(nullptr, 0, 0, 0) {}
    void setHover(bool on) override {
        GLObject::setHover(on);
        ++touches;
    }
    void setSelected(bool on) override {
        GLObject::setSelected(on);
        ++touches;
    }
    int touches = 0;
};

TEST_F(PatchbayTest, DispatchStopsWhenAHandlerShowsAnotherGroup) {
    VorbelGroup* inner = addGroup(*top(), instance(), {.sampleIn = 1, .sampleOut = 1});
    ASSERT_NE(inner, nullptr);
    inner->setGeometry({0, 0, 0, 0}, 0);
    rebuild();
    struct Case {
        const char* name;
        SceneMouseEvent::Kind kind;
        bool shift;
    };
    const Case cases[] = {
        {"hover", SceneMouseEvent::Motion, false},
        {"shift press", SceneMouseEvent::LeftDown, true},
        {"press", SceneMouseEvent::LeftDown, false},
    };
    for (const Case& c : cases) {
        rebuild();
        scene().mode = Scene::Idle;
        GroupSwitcher switcher([&] {
            if (editor->shownGroup() != inner)
                editor->setGroup(inner);
        });
        TouchCounter after;
        SceneMouseEvent event;
        event.kind = c.kind;
        event.shift = c.shift;
        if (c.kind == SceneMouseEvent::LeftDown)
            scene().mode = Scene::Pressed;
        scene().dispatchToHits({&switcher, &after}, event);
        EXPECT_EQ(editor->shownGroup(), inner) << c.name;
        EXPECT_EQ(after.touches, 0) << c.name;
        EXPECT_NE(scene().hovered, &after) << c.name;
        scene().hovered = nullptr;
        editor->setGroup(top());
    }
    // Through the pointer: Shift-double-click on the group's box with a hit
    // of the group left behind it in the list.
    rebuild();
    Body* box = bodyOf(inner);
    ASSERT_NE(box, nullptr);
    TouchCounter after;
    SceneMouseEvent event;
    event.kind = SceneMouseEvent::LeftDClick;
    event.shift = true;
    scene().mode = Scene::Pressed;
    scene().dispatchToHits({box, &after}, event);
    EXPECT_EQ(editor->shownGroup(), inner);
    EXPECT_EQ(after.touches, 0);
    EXPECT_EQ(scene().mode, Scene::Pressed);
    // The scene goes on working in the group entered.
    const auto at = pixelOf(5, 10);
    press(at[0], at[1]);
    release(at[0], at[1]);
    EXPECT_TRUE(scene().onKey(0, 9));
    EXPECT_EQ(editor->shownGroup(), top());
}

TEST_F(PatchbayTest, LostCableEndIsToldOnceAndMissingFontsMeasureNothing) {
    ProbeModule* a = addProbe("A", {.sampleOut = 1}, 0, 100);
    ProbeModule* b = addProbe("B", {.sampleIn = 1}, 0, 0);
    ASSERT_TRUE(top()->linkVorbels({a->getUID(), 0, b->getUID(), 0}, false));
    rebuild();
    Cable* cable = scene().findCable({a->getUID(), 0, b->getUID(), 0});
    ASSERT_NE(cable, nullptr);
    // The box goes without its cable (as a caller that forgot it would).
    Body* body = bodyOf(b);
    scene().children.erase(std::find(scene().children.begin(), scene().children.end(), body));
    delete body;
    EXPECT_EQ(cable->destination, nullptr);
    LogCapture log;
    for (int i = 0; i < 5; ++i) {
        std::vector<GLObject*> hits;
        cable->hit(5, 50, hits);
        cable->hitBox(0, 0, 100, 100, hits);
        EXPECT_TRUE(hits.empty());
    }
    EXPECT_EQ(log.messages().size(), 1u);
    // Without fonts a name measures 0: the box is as wide as its ports.
    for (int i = 0; i < Scene::FontCount; ++i)
        scene().setFont(i, nullptr);
    EXPECT_EQ(scene().textAdvance(Scene::NormalFont, "A long name"), 0.0);
    Body* left = bodyOf(a);
    left->widthStale = true;
    left->refreshWidth();
    EXPECT_DOUBLE_EQ(left->width, 25.0);
}

} // namespace kestro::test
