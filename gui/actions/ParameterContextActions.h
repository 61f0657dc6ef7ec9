#pragma once

#include "engine/media/MediaFile.h"

#include <limits>
#include <string>
#include <vector>

class wxContextMenuEvent;
class wxMenu;
class wxWindow;

namespace kestro {

class ControlListener;
class Parameter;

// What every parameter control's context menu does, by the control's
// listener and id. The value actions answer the parameter's new normalised
// value, or kNoChange when nothing changed. GUI thread.
constexpr double kNoChange = std::numeric_limits<double>::max();

double resetParameterToDefault(ControlListener* listener, int controlId);
double changeParameterValue(ControlListener* listener, int controlId);
void showParameterLinksDialog(ControlListener* listener, int controlId);
void removeParameterLinksTo(ControlListener* listener, int controlId);
void removeParameterLinksFrom(ControlListener* listener, int controlId);

// The typed-value step of changeParameterValue, for tests: the value shown
// (decibels for the gain curves) and the value a typed one sets; false when
// the typed value is refused.
double shownValue(const Parameter& p);
bool valueFromTyped(const Parameter& p, double typed, double& value);
// The dialog step, replaced by tests: shows the value dialog and answers
// whether OK was pressed and the value then.
using ValueAsker = bool (*)(const std::string& name, double shown, double& typed);
void setValueAskerForTests(ValueAsker asker);

// The context menus: sliders and knobs (with "Set value") and choices and
// check boxes. The link items are disabled when the control's parameter
// takes part in no link, or when the control has no parameter.
enum class ContextMenuKind { Continuous, Choice };
wxMenu* buildParameterContextMenu(ContextMenuKind kind, ControlListener* listener, int controlId);
// Runs the action of a menu id of that kind; false for an id of no action.
bool runParameterContextAction(ContextMenuKind kind, ControlListener* listener, int controlId, int menuId,
                               double& result);
// Whether the window and its parents up to the top-level window are enabled.
bool enabledUpToTop(wxWindow* window);
// The menu at the event's place, when the control has a listener and it
// and its parents are enabled; the choice arrives as a menu command.
void popUpParameterContextMenu(wxWindow* control, ContextMenuKind kind, ControlListener* listener,
                               wxContextMenuEvent& event);

// Kinds of chooseMediaFiles.
// (the pool's kinds, and any of them)
constexpr int kMediaAny = 3;
// The file dialog for media files; every chosen path goes to the media
// pool, one error message per file it refuses.
void chooseMediaFiles(wxWindow* parent, int kind);
// The configuration key, filter and message of a kind.
struct MediaChoice {
    std::string configKey;
    std::string filter;
    std::string message;
};
MediaChoice mediaChoiceOf(int kind);
// The two outside steps, replaced by tests: the dialog (false: cancelled;
// folder is the start folder in, the chosen folder out) and the pool's
// load (0..2 fine, 3 not found, 4 no audio file, 5 failed).
struct MediaChooserHooks {
    bool (*choose)(wxWindow* parent, const MediaChoice& choice, std::string& folder,
                   std::vector<std::string>& paths) = nullptr;
    int (*load)(const std::string& path) = nullptr;
};
void setMediaChooserHooksForTests(const MediaChooserHooks& hooks);

} // namespace kestro
