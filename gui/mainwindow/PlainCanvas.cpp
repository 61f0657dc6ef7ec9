/*
 * Draws a group's modules as named boxes and adds new ones at the last click or drop point. A
 * click only records its position in click_; a drop is checked by typeIdFromDrop, then sets click_
 * through addModuleAt. Both lead to addModule, which turns click_ into scene coordinates and hands
 * over to the static addToGroup, where the module is made and submitted as a command. onPaint
 * keeps no list of its own: it asks the group for its children at each repaint, so a change shows
 * after Refresh.
 */
#include "gui/mainwindow/PlainCanvas.h"

#include "editing/AddVorbelCommand.h"
#include "editing/CommandHistory.h"
#include "engine/factory/Factory.h"
#include "engine/factory/InstantiationException.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "platform/log/TraceLog.h"

#include <wx/dcbuffer.h>
#include <wx/dnd.h>

#include <memory>
#include <vector>

namespace kestro {

namespace plain_canvas {

// The canvas owns this object through SetDropTarget, so the plain back pointer lasts as long as it
// is needed. Returning false tells the drag source that nothing was accepted.
class TextDrop : public wxTextDropTarget {
public:
    explicit TextDrop(PlainCanvas* canvas) : canvas_(canvas) {}
    bool OnDropText(wxCoord x, wxCoord y, const wxString& text) override {
        const std::string typeId = PlainCanvas::typeIdFromDrop(std::string(text.utf8_str()));
        return !typeId.empty() && canvas_->addModuleAt(typeId, wxPoint(x, y));
    }

private:
    PlainCanvas* canvas_;
};

} // namespace plain_canvas

PlainCanvas::PlainCanvas(wxWindow* parent, VorbelInstance* instance, VorbelGroup* group, const wxSize& size)
    : wxPanel(parent, wxID_ANY, wxPoint(0, 0), size, wxBORDER_NONE | wxWANTS_CHARS, "Patchbay"),
      instance_(instance), group_(group) {
    // wxAutoBufferedPaintDC requires this style; onPaint must then fill the whole background
    // itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(wxSize(100, 100));
    Bind(wxEVT_PAINT, &PlainCanvas::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &PlainCanvas::onLeftDown, this);
    SetDropTarget(new plain_canvas::TextDrop(this));
}

void PlainCanvas::setGroup(VorbelGroup* group) {
    group_ = group;
    Refresh();
}

std::string PlainCanvas::typeIdFromDrop(const std::string& text) {
    if (text.empty() || text.size() > kMaxDroppedText || text.find_first_of("\r\n") != std::string::npos ||
        text.find('\0') != std::string::npos) {
        TraceLog::error("OnDropText: refused a dropped text that is not one short line");
        return {};
    }
    return text;
}

void PlainCanvas::onLeftDown(wxMouseEvent& event) {
    click_ = event.GetPosition();
    SetFocus();
    // Skipped so that the default mouse handling still runs after the click is stored.
    event.Skip();
}

bool PlainCanvas::addModuleAt(const std::string& typeId, const wxPoint& point) {
    click_ = point;
    return addModule(typeId, 0, 0);
}

bool PlainCanvas::addToGroup(VorbelInstance* instance, VorbelGroup* group, const std::string& typeId, float x,
                             float y, wxWindow* from) {
    auto* commands = instance ? dynamic_cast<CommandHistory*>(instance->getCommandProcessor()) : nullptr;
    Factory* factory = Factory::get();
    if (!commands || !group || !factory)
        return false;
    Vorbel* made = nullptr;
    try {
        // made stays null when the factory throws, so an exception and a null result share the
        // failure path below.
        made = factory->newInstance(instance, typeId, "");
    } catch (const std::exception& error) {
        TraceLog::error(std::string("Cannot create vorbel: ") + error.what());
    }
    if (!made) {
        TraceLog::error("Cannot create vorbel " + typeId);
        // Climbs the parent chain and stops at the first main window, so the message is posted
        // once, or not at all when from is null.
        for (wxWindow* at = from; at; at = at->GetParent())
            if (auto* window = dynamic_cast<VorbelMainWindow*>(at)) {
                window->postStatusText(std::string(wxGetTranslation("Cannot create vorbel").utf8_str()));
                break;
            }
        return false;
    }
    made->setGeometry({x, y, 0.0f, 0.0f}, 0);
    // The raw pointer goes into a unique_ptr here, which passes ownership of the new module to the
    // command.
    return commands->submit(
        std::make_unique<AddVorbelCommand>(group, std::unique_ptr<Vorbel>(made), commands->context()));
}

bool PlainCanvas::addModule(const std::string& typeId, int dx, int dy) {
    const wxSize size = GetClientSize();
    // Window pixels become centre-based coordinates with y upwards: in an 800 by 600 canvas a
    // click at (40, 40) gives x = 40 - 400 = -360 and y = 300 - 40 = 260.
    const bool added = addToGroup(instance_, group_, typeId, static_cast<float>(click_.x - size.GetWidth() / 2),
                                  static_cast<float>(size.GetHeight() / 2 - click_.y), this);
    // The step is applied even when the add failed; repeated calls with dx and dy of 20 would
    // place modules at 40, 60, 80 and so on.
    click_.x += dx;
    click_.y += dy;
    Refresh();
    return added;
}

void PlainCanvas::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(wxColour(200, 204, 212)));
    dc.Clear();
    if (!group_)
        return;
    const wxSize size = GetClientSize();
    std::vector<std::string> ids;
    group_->getChildIds(ids);
    dc.SetPen(wxPen(wxColour(20, 20, 20)));
    dc.SetBrush(wxBrush(wxColour(150, 170, 200)));
    dc.SetTextForeground(*wxBLACK);
    dc.SetFont(wxFont(wxFontInfo(9)));
    for (const std::string& uid : ids) {
        Vorbel* module = findVorbelByUID(uid);
        Geometry* place = module ? module->getGeometry(0) : nullptr;
        // A child whose id no longer resolves, or which has no geometry, is left out.
        if (!place)
            continue;
        // The reverse of addModule's conversion: (-360, 260) comes back to pixel (40, 40), which
        // is the top left corner of the box, not its centre.
        const int x = static_cast<int>(place->x) + size.GetWidth() / 2;
        const int y = size.GetHeight() / 2 - static_cast<int>(place->y);
        const wxString name = wxString::FromUTF8(module->getName().c_str());
        const wxSize text = dc.GetTextExtent(name);
        dc.DrawRectangle(x, y, std::max(100, text.GetWidth() + 10), 20);
        dc.DrawText(name, x + 5, y + (20 - text.GetHeight()) / 2);
    }
}

} // namespace kestro
