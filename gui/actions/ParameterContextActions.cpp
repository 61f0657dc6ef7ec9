/*
 * Carries out the context menu of a parameter control, from building and showing the menu to
 * running the chosen id, and also runs the chooser for media files. The value and link actions
 * turn the listener and control id into a Parameter, then work through its owner or through the
 * ParameterPool. Menu ids have a meaning only together with the ContextMenuKind, so the item
 * tables and the switch in runParameterContextAction must change together. The dialogs for typed
 * values and files, and the media load, are called through file-wide function pointers that tests
 * can replace.
 */
#include "gui/actions/ParameterContextActions.h"

#include "engine/config/Config.h"
#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/ParameterSource.h"
#include "engine/util/StringUtils.h"
#include "gui/actions/ParameterLinksManagementDialog.h"
#include "gui/dialogs/SelectedTextEntryDialog.h"
#include "gui/windows/ControlListener.h"
#include "platform/log/TraceLog.h"

#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/toplevel.h>

#include <cmath>
#include <initializer_list>
#include <memory>

namespace kestro {

namespace {

bool askWithDialog(const std::string& name, double shown, double& typed) {
    SelectedDoubleEntryDialog dialog(wxString::FromUTF8(name), "Change value", shown);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    typed = dialog.value;
    return true;
}

// Shared by all calls of changeParameterValue; a replacement stays in force until
// setValueAskerForTests is called again, and null brings the dialog back.
ValueAsker valueAsker = &askWithDialog;

// Parameters with these curves hold a linear gain but are shown and typed in decibels; shownValue
// and valueFromTyped must agree on this test, or a shown value would be read back on the wrong
// scale.
bool isDecibelCurve(const Parameter& p) { return p.getCurve() == CurveCubeGain || p.getCurve() == CurveDecibel; }

Parameter* parameterOf(ControlListener* listener, int controlId) {
    return listener ? listener->getParameter(controlId) : nullptr;
}

// Two distinct objects count as the same parameter when their owners' UIDs and their own ids
// match. Without an owner on both sides, only pointer identity counts.
bool sameParameter(const Parameter* a, const Parameter* b) {
    if (a == b)
        return true;
    if (!a || !b || !a->getOwner() || !b->getOwner())
        return false;
    return a->getOwner()->getUID() == b->getOwner()->getUID() && a->getId() == b->getId();
}

// Gives the caller its own list, empty for a null parameter, so the remove actions can unlink in
// the pool while they walk it.
ParameterLinkList linksOf(Parameter* p) {
    ParameterLinkList links;
    if (p)
        ParameterPool::instance().getLinksOfParameter(p, links);
    return links;
}

double setAndPropagate(Parameter* p, double value) {
    ParameterSource* owner = p->getOwner();
    if (!owner)
        return kNoChange;
    owner->setParameter(p, value);
    owner->fireParameterUpdate(p, true);
    // Read back after the set, so the caller gets the position of the value the parameter now
    // holds rather than of the one requested.
    return p->valueToNormalized();
}

} // namespace

void setValueAskerForTests(ValueAsker asker) { valueAsker = asker ? asker : &askWithDialog; }

double resetParameterToDefault(ControlListener* listener, int controlId) {
    Parameter* p = parameterOf(listener, controlId);
    if (!p || !p->getOwner())
        return kNoChange;
    const std::string& text = p->getDefaultText();
    double v = 0.0;
    // The number is parsed just to check that the default is numeric and within the user range.
    // The text itself is what gets set below.
    if (!KStringToDouble(text.c_str(), v) || v < p->getUserMin() || v > p->getUserMax())
        return kNoChange;
    p->getOwner()->setParameter(p, text);
    p->getOwner()->fireParameterUpdate(p, true);
    return p->valueToNormalized();
}

// A gain of 0.5 on a decibel curve is shown as about -6.02; other curves show the stored value
// unchanged.
double shownValue(const Parameter& p) {
    double v = 0.0;
    p.getValue(v);
    return isDecibelCurve(p) ? 20.0 * std::log10(v) : v;
}

bool valueFromTyped(const Parameter& p, double typed, double& value) {
    if (isDecibelCurve(p)) {
        // A minimum of zero or less has no logarithm, so -9999 dB serves as the floor. With a
        // range of 0 to 2 the accepted span is -9999 to about 6.02 dB, and typing -20 gives
        // 10^(-20 * 0.05) = 0.1.
        const double lo = p.getUserMin() > 0.0 ? 20.0 * std::log10(p.getUserMin()) : -9999.0;
        const double hi = 20.0 * std::log10(p.getUserMax());
        // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused
        // too.
        if (!(typed >= lo && typed <= hi))
            return false;
        value = std::pow(10.0, typed * 0.05);
        return true;
    }
    if (!(typed >= p.getUserMin() && typed <= p.getUserMax()))
        return false;
    value = typed;
    return true;
}

double changeParameterValue(ControlListener* listener, int controlId) {
    Parameter* p = parameterOf(listener, controlId);
    if (!p)
        return kNoChange;
    const double shown = shownValue(*p);
    double typed = shown;
    // Compared on the shown scale, before any conversion: pressing OK on an untouched decibel
    // value must not send it through log10 and pow and store a slightly different gain.
    if (!valueAsker(p->getName(), shown, typed) || typed == shown)
        return kNoChange;
    double value = 0.0;
    if (!valueFromTyped(*p, typed, value))
        return kNoChange;
    return setAndPropagate(p, value);
}

void showParameterLinksDialog(ControlListener* listener, int controlId) {
    Parameter* p = parameterOf(listener, controlId);
    const ParameterLinkList links = linksOf(p);
    if (links.empty())
        return;
    ParameterLinksManagementDialog dialog(nullptr, links);
    dialog.ShowModal();
}

void removeParameterLinksTo(ControlListener* listener, int controlId) {
    Parameter* p = parameterOf(listener, controlId);
    // The pool lists links in which the parameter is at either end, so the target is tested to
    // leave its outgoing links alone. removeParameterLinksFrom tests the source instead.
    for (const auto& [source, target] : linksOf(p))
        if (sameParameter(target, p))
            ParameterPool::instance().unlinkParameters(source, target, nullptr);
}

void removeParameterLinksFrom(ControlListener* listener, int controlId) {
    Parameter* p = parameterOf(listener, controlId);
    for (const auto& [source, target] : linksOf(p))
        if (sameParameter(source, p))
            ParameterPool::instance().unlinkParameters(source, target, nullptr);
}

namespace {

// The link flag marks items that are greyed out when the parameter has no links.
struct MenuItem {
    int id;
    const char* label;
    bool link;
};
// Array order is the order on screen, and the ids are not sequential. Apart from 4000, an id
// shared with kChoiceItems means something else there: 4001 sets a value here but manages links in
// that menu.
const MenuItem kContinuousItems[] = {{4001, "Set value", false},
                                     {4000, "Reset to default value", false},
                                     {4003, "Remove all parameter links (to)", true},
                                     {4004, "Remove all parameter links (from)", true},
                                     {4002, "Manage parameter links", true}};
const MenuItem kChoiceItems[] = {{4000, "Reset to default value", false},
                                 {4002, "Remove all parameter links (to)", true},
                                 {4003, "Remove all parameter links (from)", true},
                                 {4001, "Manage parameter links", true}};

} // namespace

// The menu is returned as a plain new object, which the caller must delete or hand on.
wxMenu* buildParameterContextMenu(ContextMenuKind kind, ControlListener* listener, int controlId) {
    auto* menu = new wxMenu;
    // A control without a parameter has no links to ask the pool about.
    const bool linked = !linksOf(parameterOf(listener, controlId)).empty();
    auto add = [&](const MenuItem& item) {
        menu->Append(item.id, wxGetTranslation(item.label), wxEmptyString);
        if (item.link && !linked)
            menu->Enable(item.id, false);
    };
    if (kind == ContextMenuKind::Continuous)
        for (const MenuItem& item : kContinuousItems)
            add(item);
    else
        for (const MenuItem& item : kChoiceItems)
            add(item);
    return menu;
}

bool runParameterContextAction(ContextMenuKind kind, ControlListener* listener, int controlId, int menuId,
                               double& result) {
    // Set before any test, so a refused id, a missing listener and the link actions all leave
    // kNoChange in result.
    result = kNoChange;
    if (!listener)
        return false;
    const bool continuous = kind == ContextMenuKind::Continuous;
    switch (menuId) {
    case 4000: result = resetParameterToDefault(listener, controlId); return true;
    case 4001:
        if (continuous)
            result = changeParameterValue(listener, controlId);
        else
            showParameterLinksDialog(listener, controlId);
        return true;
    case 4002:
        if (continuous)
            showParameterLinksDialog(listener, controlId);
        else
            removeParameterLinksTo(listener, controlId);
        return true;
    case 4003:
        if (continuous)
            removeParameterLinksTo(listener, controlId);
        else
            removeParameterLinksFrom(listener, controlId);
        return true;
    case 4004:
        // The choice menu has four items, ending at 4003, so this id belongs to the continuous
        // menu alone.
        if (!continuous)
            return false;
        removeParameterLinksFrom(listener, controlId);
        return true;
    default: return false;
    }
}

bool enabledUpToTop(wxWindow* window) {
    for (wxWindow* w = window; w; w = w->GetParent()) {
        // IsThisEnabled reports a window's own flag without its parents, hence the walk. The
        // top-level window is tested before the loop stops, and windows above it do not count.
        if (!w->IsThisEnabled())
            return false;
        if (w->IsTopLevel())
            break;
    }
    return true;
}

void popUpParameterContextMenu(wxWindow* control, ContextMenuKind kind, ControlListener* listener,
                               wxContextMenuEvent& event) {
    if (!listener || !enabledUpToTop(control))
        return;
    // PopupMenu does not take ownership, so the menu is freed here once it has closed. The event
    // carries screen coordinates while PopupMenu expects client ones.
    std::unique_ptr<wxMenu> menu(buildParameterContextMenu(kind, listener, control->GetId()));
    control->PopupMenu(menu.get(), control->ScreenToClient(event.GetPosition()));
}

namespace {

const char kAllFiles[] = "All Files|*.*";
const char kAudioFilter[] = "Audio files|*.wav;*.WAV;*.aif;*.aiff;*.AIF;*.AIFF;*.flac;*.ogg;*.au;*.snd";
const char kMIDIFilter[] = "MIDI files|*.mid;*.midi;*.MID;*.MIDI";
const char kPVOCFilter[] = "PVOC files|*.pvx;*.pvoc;*.PVX";

// A cancelled dialog leaves folder and paths untouched.
bool chooseWithDialog(wxWindow* parent, const MediaChoice& choice, std::string& folder,
                      std::vector<std::string>& paths) {
    wxFileDialog dialog(parent, wxGetTranslation(choice.message), wxString::FromUTF8(folder), wxEmptyString,
                        wxString::FromUTF8(choice.filter), wxFD_OPEN | wxFD_MULTIPLE, wxDefaultPosition,
                        wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    folder = std::string(dialog.GetDirectory().utf8_str());
    wxArrayString chosen;
    dialog.GetPaths(chosen);
    for (const wxString& path : chosen) {
        // A path without a narrow form is passed as an empty text.
        const wxCharBuffer narrow = path.mb_str();
        paths.emplace_back(narrow.data() ? narrow.data() : "");
    }
    return true;
}

int loadIntoPool(const std::string& path) {
    // Loading media files belongs to the media side, not built yet.
    TraceLog::info("media pool: no loader for " + path);
    return 0;
}

MediaChooserHooks mediaHooks{&chooseWithDialog, &loadIntoPool};

} // namespace

// The hooks fall back one by one, so a test can replace just the dialog or just the load, and an
// empty MediaChooserHooks restores both.
void setMediaChooserHooksForTests(const MediaChooserHooks& hooks) {
    mediaHooks.choose = hooks.choose ? hooks.choose : &chooseWithDialog;
    mediaHooks.load = hooks.load ? hooks.load : &loadIntoPool;
}

// Filters are label and pattern pairs joined by bars: the MIDI kind gives "All Files|*.*|MIDI
// files|*.mid;*.midi;*.MID;*.MIDI". kMediaAny and unknown kinds take the default branch with all
// three filters.
MediaChoice mediaChoiceOf(int kind) {
    // The all-files entry heads every filter.
    auto filters = [](std::initializer_list<const char*> parts) {
        std::string joined = kAllFiles;
        for (const char* part : parts)
            joined.append("|").append(part);
        return joined;
    };
    switch (kind) {
    case kMediaAudio: return {"Application.audioDir", filters({kAudioFilter}), "Open an audio file"};
    case kMediaMIDI: return {"Application.midiDir", filters({kMIDIFilter}), "Open a MIDI file"};
    case kMediaPVOC: return {"Application.pvocDir", filters({kPVOCFilter}), "Open a PVOC file"};
    default:
        return {"Application.mediaDir", filters({kAudioFilter, kMIDIFilter, kPVOCFilter}), "Choose media file(s)"};
    }
}

void chooseMediaFiles(wxWindow* parent, int kind) {
    const MediaChoice choice = mediaChoiceOf(kind);
    std::string folder;
    readConfigString(choice.configKey, folder);
    // A remembered folder that no longer exists is dropped, so the dialog starts without a preset
    // folder.
    if (!folder.empty() && !fileExists(folder))
        folder.clear();
    std::vector<std::string> paths;
    if (!mediaHooks.choose(parent, choice, folder, paths))
        return;
    // Stored before loading, so the folder is remembered even if the files are then refused;
    // cancelling keeps the old setting.
    writeConfigString(choice.configKey, folder);
    for (const std::string& path : paths) {
        const int result = mediaHooks.load(path);
        // Results below 3 give no message. A result of 3 for "/a.wav" shows the translated "File
        // not found" followed by " : /a.wav", and the loop goes on with the next file.
        const char* message = result == 3 ? "File not found"
                              : result == 4 ? "This is not an audio file"
                              : result >= 5 ? "Load failed"
                                            : nullptr;
        if (message)
            showMessage(std::string(wxGetTranslation(message).utf8_str()) + " : " + path, kMessageError);
    }
}

} // namespace kestro
