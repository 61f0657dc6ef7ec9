/*
 * Keeps the patchbay drawing in step with the group on show. Bodies, terminals and cables are
 * built from the group's children, channels and links, and can then be added, moved, coloured,
 * selected or removed one by one, looked up by module uid or by link. The editor registers itself
 * as the view in the command history's context and gives that up in detach(). Until finishSetUp()
 * has run, requests to add bodies or cables are dropped, since the whole scene is then built from
 * the group. A change to a module's ports goes through refreshPorts(), which takes model and
 * drawing apart and puts both together again.
 */
#include "gui/patchbay/SceneEditor.h"

#include "editing/CommandHistory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/HostedPluginIO.h"
#include "engine/device/PluginDeviceInterface.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/Cable.h"
#include "gui/patchbay/Connector.h"
#include "gui/patchbay/Scene.h"
#include "plugin/app/services/Skin.h"

#include <algorithm>

namespace kestro {

namespace scene_editor {

// The new position of an old port: same kind, same index within the kind.
bool renumber(const std::vector<ChannelInfo>& before, const std::vector<ChannelInfo>& after,
              std::int32_t& channel) {
    // channel is a position in the old list. On failure it keeps its value, and refreshPorts()
    // gives up the cable.
    if (channel < 0 || static_cast<std::size_t>(channel) >= before.size())
        return false;
    const ChannelInfo& old = before[static_cast<std::size_t>(channel)];
    // If old channel 2 was the first port of kind 1 and that port now has channelId 4, channel
    // becomes 4.
    for (const ChannelInfo& port : after)
        if (port.kind == old.kind && port.indexInKind == old.indexInKind) {
            channel = static_cast<std::int32_t>(port.channelId);
            return true;
        }
    return false;
}

} // namespace scene_editor

using namespace scene_editor;

// Without an instance, or with a command processor of another type, no view is registered. The
// scene is not filled here but by finishSetUp() or setGroup().
SceneEditor::SceneEditor(VorbelInstance* owner, VorbelGroup* shown)
    : instance_(owner), group_(shown), scene_(std::make_unique<Scene>(owner, shown)) {
    if (auto* history = instance_ ? dynamic_cast<CommandHistory*>(instance_->getCommandProcessor()) : nullptr)
        history->context().view = this;
}

SceneEditor::~SceneEditor() { detach(); }

// instance_ is cleared last because the history is reached through it; when the destructor calls
// this a second time, the null instance_ skips that step. The view is cleared only if it is still
// this editor, so that another one registered since keeps its place.
void SceneEditor::detach() {
    scene_->reset(nullptr);
    scene_->instance = nullptr;
    group_ = nullptr;
    if (auto* history = instance_ ? dynamic_cast<CommandHistory*>(instance_->getCommandProcessor()) : nullptr)
        if (history->context().view == this)
            history->context().view = nullptr;
    instance_ = nullptr;
}

void SceneEditor::setGroup(VorbelGroup* shown) {
    group_ = shown;
    scene_->reset(shown);
    if (!sceneNotSetUp_)
        populateScene();
    refresh();
}

void SceneEditor::finishSetUp() {
    // The flag has to fall before populateScene(), whose calls to makeCable() would otherwise
    // return without drawing anything.
    sceneNotSetUp_ = false;
    scene_->needsSetUp = false;
    populateScene();
}

void SceneEditor::populateScene() {
    if (!group_)
        return;
    Scene& scene = *scene_;
    std::vector<std::string> ids;
    group_->getChildIds(ids);
    for (const std::string& uid : ids)
        if (Vorbel* module = group_->findChild(uid))
            createModuleBodies(&scene, module, {0.0f, 0.0f, 0.0f}, 100.0, 20.0 * scene.backingScale);
    const Skin& skin = Skin::instance();
    // The cast cuts the size to whole pixels: a spacing of 12.5 at a scale of 1.5 gives 18.75 and
    // so 18.
    const double outSize = static_cast<int>(skin.connectorOutSpacing * scene.backingScale);
    const double inSize = static_cast<int>(skin.connectorInSpacing * scene.backingScale);
    for (const ChannelInfo& port : group_->getChannels(0)) {
        // The scene itself is the parent, which is how Scene::dropOn() tells terminals from ports
        // on a body.
        auto* terminal = new Connector(&scene, group_, Connector::Output, static_cast<std::int32_t>(port.kind),
                                       static_cast<std::int32_t>(port.channelId), outSize, outSize,
                                       static_cast<std::int32_t>(port.indexInKind), {0.0f, 0.0f, 0.0f});
        terminal->terminal = true;
        terminal->lineScale = scene.backingScale;
    }
    for (const ChannelInfo& port : group_->getChannels(1)) {
        auto* terminal = new Connector(&scene, group_, Connector::Input, static_cast<std::int32_t>(port.kind),
                                       static_cast<std::int32_t>(port.channelId), inSize, inSize,
                                       static_cast<std::int32_t>(port.indexInKind), {0.0f, 0.0f, 0.0f});
        terminal->terminal = true;
        terminal->lineScale = scene.backingScale;
    }
    // Cables come after the bodies and terminals, as the ports they join must exist first.
    for (const LinkInfo& link : group_->getLinks())
        makeCable(link);
    scene.placeGroupConnectors();
}

Vorbel* SceneEditor::moduleOf(const std::string& uid) { return group_ ? group_->findChild(uid) : nullptr; }

Body* SceneEditor::findBody(const std::string& uid, std::uint32_t index) {
    for (GLObject* child : scene_->children)
        if (auto* body = dynamic_cast<Body*>(child);
            body && body->module->getUID() == uid && body->side == static_cast<std::int32_t>(index))
            return body;
    return nullptr;
}

void SceneEditor::refreshBoxColours() {
    scene_->syncWithModule();
    refresh();
}

void SceneEditor::makeBodies(Vorbel* module, float x, float y, float width, float height) {
    if (module && !sceneNotSetUp_)
        createModuleBodies(scene_.get(), module, {x, y, 0.0f}, width, height);
}

// Covers the bodies of both sides. If the module has two, last ends up with the place of the one
// met second; if it has none, last is left alone and the result is false.
bool SceneEditor::removeBodies(const std::string& uid, BoxPlace* last) {
    bool found = false;
    for (GLObject* child : std::vector<GLObject*>(scene_->children)) {
        auto* body = dynamic_cast<Body*>(child);
        if (!body || body->module->getUID() != uid)
            continue;
        if (last)
            *last = {body->position[0], body->position[1], static_cast<float>(body->width),
                     static_cast<float>(body->height)};
        std::vector<GLObject*> cables;
        scene_->takeOut(body, cables);
        // The cables that went with the body are ours to delete too.
        for (GLObject* cable : cables)
            delete cable;
        delete body;
        found = true;
    }
    return found;
}

bool SceneEditor::hasBodies(const std::string& uid) {
    return findBody(uid, 0) != nullptr || findBody(uid, 1) != nullptr;
}

bool SceneEditor::boxSize(const std::string& uid, std::uint32_t index, float& w, float& h) {
    Body* body = findBody(uid, index);
    if (!body)
        return false;
    body->refreshWidth();
    w = static_cast<float>(body->width);
    h = static_cast<float>(body->height);
    return true;
}

void SceneEditor::makeCable(const LinkInfo& link) {
    if (sceneNotSetUp_)
        return;
    auto* cable = new Cable(scene_.get(), link);
    if (!cable->isValid()) {
        // The constructor has already put the cable into the scene, so it is taken out before the
        // delete; otherwise the scene would keep a dead pointer.
        scene_->removeChild(cable);
        delete cable;
    }
}

// Touches only the drawing; the link in the group is the caller's concern, as in refreshPorts(),
// which unlinks first.
bool SceneEditor::removeCable(const LinkInfo& link) {
    Cable* cable = scene_->findCable(link);
    if (!cable)
        return false;
    scene_->removeChild(cable);
    delete cable;
    return true;
}

void SceneEditor::moveBox(const std::string& uid, std::uint32_t index, float x, float y) {
    if (Body* body = findBody(uid, index))
        body->setTreePosition({x, y, body->position[2]});
}

void SceneEditor::colourBodies(const std::string& uid, const float rgba[4]) {
    for (GLObject* child : scene_->children)
        if (auto* body = dynamic_cast<Body*>(child); body && body->module->getUID() == uid)
            body->setColour(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void SceneEditor::resetBodyColour(const std::string& uid) {
    for (GLObject* child : scene_->children)
        if (auto* body = dynamic_cast<Body*>(child); body && body->module->getUID() == uid)
            body->resetColour();
}

void SceneEditor::unselectAll() { scene_->unselectAll(); }

void SceneEditor::selectBodies(const std::string& uid) {
    for (GLObject* child : scene_->children)
        if (auto* body = dynamic_cast<Body*>(child); body && body->module->getUID() == uid)
            body->setSelected(true);
}

void SceneEditor::selectCable(const LinkInfo& link) {
    if (Cable* cable = scene_->findCable(link))
        cable->setSelected(true);
}

void SceneEditor::refresh() {
    needsRedraw = true;
    requestPaint();
}

double SceneEditor::backingScale() { return scene_->backingScale; }

void SceneEditor::clickPoint(float& x, float& y) {
    const auto p = scene_->scenePoint(clickX_, clickY_);
    x = static_cast<float>(p[0]);
    y = static_cast<float>(p[1]);
}

namespace scene_editor {

// An output terminal carries a group input into the group, and the other way.
ChannelInfo* groupPortOf(VorbelGroup* group, Connector* terminal) {
    // The result points into the group's own port list, so it is valid only until that list
    // changes; both callers use it at once. The terminal's index serves as the position in the
    // list, and one out of range gives null.
    if (!group || !terminal)
        return nullptr;
    std::vector<ChannelInfo>& ports = group->getChannels(terminal->direction == Connector::Output ? 0 : 1);
    if (terminal->index < 0 || static_cast<std::size_t>(terminal->index) >= ports.size())
        return nullptr;
    return &ports[static_cast<std::size_t>(terminal->index)];
}

} // namespace scene_editor

bool SceneEditor::terminalName(Connector* terminal, std::string& name) {
    ChannelInfo* port = groupPortOf(group_, terminal);
    if (!port)
        return false;
    name = port->name;
    return true;
}

bool SceneEditor::renameTerminal(Connector* terminal, const std::string& name) {
    ChannelInfo* port = groupPortOf(group_, terminal);
    if (!port)
        return false;
    port->name = name;
    return true;
}

void SceneEditor::refreshModulePorts(Vorbel* module, const std::int32_t*) { refreshPorts(module, false); }

void SceneEditor::refreshDevicePorts(Vorbel* module, const std::int32_t*) { refreshPorts(module, true); }

// The order matters: links are removed, the place of the bodies is noted, the old ports are
// copied, the module is rebuilt, the bodies are drawn anew, and only then are the links mapped and
// restored. The links are handled for whichever group holds the module, the drawing only if that
// group is on show.
void SceneEditor::refreshPorts(Vorbel* module, bool device) {
    if (!module)
        return;
    VorbelGroup* parent = module->getParentGroup();
    const std::string uid = module->getUID();
    std::vector<LinkInfo> cables;
    if (parent)
        collectLinksOf(parent->getLinks(), uid, cables);
    const bool shown = parent && parent == group_;
    bool drawingRemoved = false;
    for (const LinkInfo& link : cables) {
        parent->unlinkVorbels(link, true);
        if (shown && removeCable(link))
            drawingRemoved = true;
    }
    bool hadBody = false;
    std::array<float, 3> place{};
    double width = 100.0, height = 20.0;
    if (shown) {
        std::vector<Body*> bodies;
        Scene::findBodies(scene_->children.begin(), scene_->children.end(), module, bodies);
        // The values are copied out because removeBodies() deletes these bodies; with two bodies
        // the last one's place is kept.
        for (Body* body : bodies) {
            place = body->position;
            width = static_cast<int>(body->width);
            height = static_cast<int>(body->height);
            hadBody = true;
        }
        removeBodies(uid, nullptr);
    }
    // These must be copies, not references: the rebuild can change the module's lists, and
    // renumber() compares the ports before with those after.
    const std::vector<ChannelInfo> oldInputs = module->getChannels(0);
    const std::vector<ChannelInfo> oldOutputs = module->getChannels(1);
    // The module's own rebuild finds no cables left to carry over: that
    // is done below, with the drawings.
    if (device) {
        if (auto* pins = dynamic_cast<PluginDeviceInterface*>(module))
            pins->rebuildPins();
    } else if (auto* hosted = dynamic_cast<HostedPluginIO*>(module)) {
        hosted->applyIOChange();
    }
    const std::vector<ChannelInfo>& newInputs = module->getChannels(0);
    const std::vector<ChannelInfo>& newOutputs = module->getChannels(1);
    if (shown && hadBody)
        createModuleBodies(scene_.get(), module, place, width, height);
    // link is a copy that renumber() edits. A cable from this module's channel 2 to X:0 starts at
    // channel 4 if the port moved there; if the port is gone, the cable is not restored.
    for (LinkInfo link : cables) {
        // Both ends are mapped: a cable from the module to itself has two.
        bool kept = true;
        if (link.producerId == uid)
            kept = renumber(oldOutputs, newOutputs, link.producerChannel);
        if (kept && link.listenerId == uid)
            kept = renumber(oldInputs, newInputs, link.listenerChannel);
        if (!kept || !parent)
            continue;
        // Drawn again only if the group took the link and at least one of the removed links had a
        // drawing.
        if (parent->linkVorbels(link, true) && shown && drawingRemoved)
            makeCable(link);
    }
    if (Parameter* fades = module->getParameter(ParamUseFades))
        module->setParameter(fades, true);
    module->setProcessingMode(ModeProcess, false);
    refresh();
}

} // namespace kestro
