#pragma once

#include <set>
#include <string>

class wxFrame;
class wxWindow;

namespace kestro {

class Parameter;
class ParameterUpdateCallback;
class Vorbel;

// What a window knows of the panel it holds. A panel class derives from the
// toolkit's panel first and from this second. GUI thread.
class ContainedGUI {
public:
    virtual ~ContainedGUI() = default;

    // Ids (0 and above) of parameters changed since the last call.
    virtual void refreshFromModule(const std::set<int>& changedIds) {}
    virtual void setParameterUpdateCallback(ParameterUpdateCallback* callback) { parameterUpdateCallback = callback; }
    // After a control set p: the learn callback (exported p only), then the
    // module's update over links, owners and OSC.
    virtual void applyParameter(Vorbel* module, Parameter* p);
    virtual void titleChanged(const std::string& title) {}
    // The module is being deleted while the window waits to be destroyed:
    // from now on nothing may reach the module.
    virtual void moduleGoing() {}
    virtual void onIdle(double elapsedMs) {}
    virtual bool executeCommand(const std::string& command, const std::string& argument) { return false; }
    // A continuous control moved to level (0..1).
    virtual void controlChanged(Vorbel* module, Parameter* p, wxFrame* statusFrame, double level);
    virtual void setInitialFocus();

    ParameterUpdateCallback* parameterUpdateCallback = nullptr;
    wxWindow* focusControl = nullptr;
};

// The file of the bundle's "images" resource folder; path unchanged when
// there is none.
void getImagePath(const std::string& fileName, std::string& path);

} // namespace kestro
