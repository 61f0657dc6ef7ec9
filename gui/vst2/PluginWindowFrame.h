#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "engine/threads/MutexOLD.h"
#include "gui/windows/ControlListener.h"
#include "gui/windows/VorbelGUI.h"

#include <wx/frame.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class wxCommandEvent;
class wxFlexGridSizer;

namespace kestro {

class Choice;
class KButton;
class KToolBar;
class Parameter;
class Vorbel;
class WindowLearn;

// What the windows of hosted plug-ins (VST2 editor and generic windows,
// VST3 editor windows) share: the frame (id 199) with its column of tool
// bars, the ids of their common tools, the mode choice, Random, Mutate,
// Lock, Params, MIDI learn and the module's Rename, placement, and the
// queue of parameter ids that any thread may fill and the GUI idle tick
// empties.
class PluginWindowFrame : public wxFrame, public VorbelGUI, public GuiIdleListener, public ControlListener {
public:
    // The width the tool bars need: a bar's own size in the column is only
    // its initial one, its tools' sizer knows what they take.
    int barsWidth() const;
    enum Ids {
        kFrameId = 199,
        kRandomId = 200,
        kRenamePresetId = 201,
        kLockId = 202,
        kParamsId = 203,
        kMutateId = 204,
        kPresetsId = 9999,
        kLoadId = 10000,
        kSaveId = 10001,
        kRenameModuleId = 10002,
        kLearnId = 10003,
        kModeId = 10004,
        kBar1Id = 10005,
        kBar2Id = 10006,
    };

    PluginWindowFrame(Vorbel& module, wxWindow* parent, const wxString& title, const wxSize& size, long style,
                      const char* mutexName);
    ~PluginWindowFrame() override;

    // VorbelGUI
    int getWidth() override;
    int getHeight() override;
    int getX() override;
    int getY() override;
    bool isShown() override { return shown; }
    void show(bool visible) override;

    void setTitle(const std::string& title);
    // Any thread, the render thread included: a busy window loses the id.
    void queueParameterUpdate(std::int32_t id);
    // Takes the window down without calling the module back.
    void destroy();

    // The queued ids, each refreshed (GUI idle tick).
    void OnIdle(double elapsedMs) override;

    // The presets' choice and the mode choice.
    Parameter* getParameter(int controlId) override;

    // MIDI learn: the parameter last touched becomes the target.
    bool isLearning() const;
    void learnParameter(Parameter* parameter);
    void toggleLearn();
    // The status text kept for the next idle tick.
    const std::string& learnStatus() const { return status_; }

protected:
    // One queued id, GUI thread.
    virtual void refreshParameter(std::int32_t id, Parameter* parameter) = 0;
    // Remembers where the window is for the next one (before it goes).
    virtual void rememberPlace();
    // A value this window set, made known.
    virtual void changed(Parameter* parameter);
    // Queued to show here, the learn target while learning, made known.
    void changedAndLearned(Parameter* parameter);
    // Centred when the stored place is off the displays, below y 50.
    void placeAt(const Geometry& stored);
    // A tool bar of the column.
    KToolBar* addBar(int id);
    // "Mode" and the choice of the module's processing mode.
    Choice* addModeChoice(KToolBar* bar);
    // The preset's Rename (returned), Load, Save, Params, Lock, Random and
    // Mutate.
    KButton* addPresetTools(KToolBar* bar);
    // The module's Rename, MIDI Learn and the mode choice.
    void addModuleTools(KToolBar* bar);
    // Random, Mutate, Lock, Params, MIDI Learn and the module's Rename;
    // false for other ids.
    bool commonTool(int id);
    // The choice's parameter set to its selection; false when it has none.
    bool chooseParameter(wxCommandEvent& event);

    void endLearn();
    // Ends a learn whose source went away, then steps it (GUI idle tick).
    void stepLearn();
    // The learn's status text; by default at once in the status line.
    virtual void showStatus(const std::string& text);
    // Kept until showDeferredStatus() (GUI idle tick) puts it up.
    void deferStatus(const std::string& text);
    void showDeferredStatus();
    // While learning, edits in the plug-in's own view count too.
    virtual void followEdits(bool) {}

    // Closed by the user: the place remembered, the module left, the
    // window hidden and destroyed; nothing when already going.
    void closeByUser();
    // The window's part of closing, before it hides.
    virtual void leaveModule() {}
    // The stored place and size, when on the displays.
    bool restoreFrame(const Geometry& g);

    Vorbel& module_;
    wxFlexGridSizer* sizer_ = nullptr;
    Choice* mode_ = nullptr;
    // Set once the window is going away by the module's wish or its own.
    bool destroying_ = false;
    MutexOLD mutex_;
    std::set<std::int32_t> queued_;
    KButton* learnToggle_ = nullptr;
    std::unique_ptr<WindowLearn> learn_;
    std::string status_;
    bool statusChanged_ = false;
};

} // namespace kestro
