/*
 * Carries a control's movement into a module: the level becomes a value, the value is set and
 * shown in the status line, and applyParameter then passes the change on. getImagePath stands
 * apart and looks up image files.
 */
#include "gui/windows/ContainedGUI.h"

#include "engine/files/FileUtils.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/windows/ControlListener.h"
#include "plugin/app/services/Skin.h"

#include <wx/frame.h>

namespace kestro {

void ContainedGUI::applyParameter(Vorbel* module, Parameter* p) {
    if (p && p->isExported() && parameterUpdateCallback)
        parameterUpdateCallback->parameterUpdated(p);
    if (module)
        module->fireParameterUpdate(p, true);
}

void ContainedGUI::controlChanged(Vorbel* module, Parameter* p, wxFrame* statusFrame, double level) {
    if (!p)
        return;
    double value = 0.0;
    // A level the parameter cannot convert changes nothing: no value, no status text, no update.
    if (!p->normalizedToValue(value, level))
        return;
    p->setValue(value);
    if (statusFrame && module) {
        std::string text;
        module->getValueText(p, text);
        statusFrame->SetStatusText(wxString::FromUTF8(p->getName() + ": " + text), 0);
    }
    applyParameter(module, p);
}

void ContainedGUI::setInitialFocus() {
    if (focusControl)
        focusControl->SetFocus();
}

void getImagePath(const std::string& fileName, std::string& path) {
    const std::string& resources = Skin::resourcesFolder();
    if (resources.empty() || fileName.empty())
        return;
    const std::string candidate = resources + "/images/" + fileName;
    // path is written only for an existing file whose full name is under 1024 bytes; otherwise the
    // caller's value stands.
    if (candidate.size() < 1024 && fileExists(candidate))
        path = candidate;
}

} // namespace kestro
