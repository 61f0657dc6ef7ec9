/*
 * Sets up the patchbay tests around one headless session that lives for the whole test run, while
 * each test gets its own editor. Before each test an empty layout is opened in that session's
 * document and a SceneEditor is built on its top group; afterwards the editor goes first and the
 * command history is cleared. Tests add modules to the group, look up their bodies and connectors
 * among the scene's children, turn scene positions into mouse pixels and send those as mouse
 * events straight to the scene, with no window involved.
 */
#include "tests/gui/patchbay/PatchbayFixture.h"

#include "editing/CommandHistory.h"
#include "engine/instance/VorbelInstance.h"
#include "modules/registerModuleMakers.h"
#include "persistence/VorbelDocument.h"
#include "plugin/app/services/Skin.h"
#include "tests/fixtures/GroupBuilding.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace kestro::test {

namespace patchbay_fixture {

std::unique_ptr<vorbelctl::HeadlessSession> theSession;

class SessionEnvironment : public ::testing::Environment {
public:
    // The makers are registered before the session is built. GoogleTest calls this from
    // RUN_ALL_TESTS, so none of it happens during static initialization.
    void SetUp() override {
        registerModuleMakers();
        theSession = std::make_unique<vorbelctl::HeadlessSession>();
    }
    void TearDown() override { theSession.reset(); }
};

// Initializing this pointer is what registers the environment before main runs; GoogleTest then
// owns the object and deletes it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

const char* const kEmptyLayout =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<BoardLayout scaleFactor=\"-1\">\n"
    "\t<VorbelGroup id=\"UID_100\" displayName=\"Top\" processingMode=\"process\">\n"
    "\t</VorbelGroup>\n"
    "</BoardLayout>\n";

} // namespace patchbay_fixture

vorbelctl::HeadlessSession& patchbaySession() { return *patchbay_fixture::theSession; }

VorbelGroup* PatchbayTest::top() { return patchbaySession().document()->getLayout(); }

void PatchbayTest::SetUp() {
    const std::string path = ::testing::TempDir() + "patchbay-empty.vorbel";
    {
        // The inner scope closes the stream, so the text is flushed to disk before openDocument
        // reads it.
        std::ofstream out(path);
        out << patchbay_fixture::kEmptyLayout;
    }
    // A failed open returns from SetUp here, leaving the editor null, which TearDown's reset
    // tolerates.
    ASSERT_TRUE(patchbaySession().document()->openDocument(path, ""));
    std::remove(path.c_str());
    Skin& skin = Skin::instance();
    skin.connectorInSpacing = 10;
    skin.connectorOutSpacing = 10;
    skin.connectorHoverDelta = 2;
    Cable::setSteps(30);
    editor = std::make_unique<SceneEditor>(&instance(), top());
    scene().infoSink = [this](const std::string& text) { info = text; };
    scene().setViewport(800, 600);
    for (int i = 0; i < Scene::FontCount; ++i)
        scene().setFont(i, std::make_unique<FixedWidthFont>());
    editor->finishSetUp();
}

void PatchbayTest::TearDown() {
    editor.reset();
    // The cast yields null for another kind of processor or for none, and the clearing is then
    // skipped.
    if (auto* history = dynamic_cast<CommandHistory*>(instance().getCommandProcessor()))
        history->clearCommands();
}

ProbeModule* PatchbayTest::addProbe(const std::string& name, const PortCounts& ports, float x, float y) {
    ProbeModule* module = addModule<ProbeModule>(*top(), instance(), ports);
    if (!module)
        return nullptr;
    module->applyName(name);
    // Only the position is given; width and height are passed as zero.
    module->setGeometry({x, y, 0.0f, 0.0f}, 0);
    return module;
}

void PatchbayTest::rebuild() { editor->setGroup(top()); }

Body* PatchbayTest::bodyOf(Vorbel* module, int side) {
    for (GLObject* child : scene().children)
        if (auto* body = dynamic_cast<Body*>(child); body && body->module == module && body->side == side)
            return body;
    return nullptr;
}

Connector* PatchbayTest::port(Vorbel* module, int direction, int index) {
    const auto& kids = scene().children;
    return Scene::findConnector(kids.begin(), kids.end(), module->getUID(), direction, index);
}

bool PatchbayTest::linked(const LinkInfo& link) const {
    const auto& links = patchbaySession().document()->getLayout()->getLinks();
    return std::find(links.begin(), links.end(), link) != links.end();
}

std::array<double, 2> PatchbayTest::pixelOf(double sx, double sy) {
    const auto w = scene().project(sx + scene().position[0], sy + scene().position[1]);
    // Projected y counts up from the bottom and mouse y down from the top, so with a height of 600
    // a projected 450 becomes pixel 150.
    return {w[0], scene().viewport[3] - w[1]};
}

std::array<double, 2> PatchbayTest::centreOf(Connector* c) {
    return pixelOf(c->position[0] + c->width / 2, c->position[1] + c->height / 2);
}

void PatchbayTest::press(double px, double py, bool shift) {
    SceneMouseEvent event;
    event.kind = SceneMouseEvent::LeftDown;
    event.x = px;
    event.y = py;
    event.shift = shift;
    scene().onMouse(event);
}

void PatchbayTest::drag(double px, double py, bool shift, bool option) {
    SceneMouseEvent event;
    event.kind = SceneMouseEvent::Motion;
    event.x = px;
    event.y = py;
    event.shift = shift;
    event.option = option;
    // The motion event must itself say the button is held, as no real mouse state stands behind
    // it.
    event.leftDown = true;
    scene().onMouseDrag(event);
}

void PatchbayTest::release(double px, double py, bool shift, bool option) {
    SceneMouseEvent event;
    event.kind = SceneMouseEvent::LeftUp;
    event.x = px;
    event.y = py;
    event.shift = shift;
    event.option = option;
    scene().onMouse(event);
}

void PatchbayTest::doubleClick(double px, double py, bool shift) {
    SceneMouseEvent event;
    // Only the double-click event is sent, without a press or release around it.
    event.kind = SceneMouseEvent::LeftDClick;
    event.x = px;
    event.y = py;
    event.shift = shift;
    scene().onMouse(event);
}

} // namespace kestro::test
