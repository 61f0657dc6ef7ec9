#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "engine/threads/MutexOLD.h"
#include "gui/windows/ControlListener.h"
#include "gui/windows/VorbelGUI.h"
#include "hosting/vst2/VSTGUIBase.h"

#include <wx/frame.h>

#include <cstdint>
#include <set>

class wxChoice;

namespace kestro {

class Choice;
class KButton;
class KToolBar;
class Parameter;
class VorbelVST;

// What the editor window and the generic window of a hosted VST2 plug-in
// share: the frame (id 199), the two tool bars (programs, preset files,
// random and mutate; module rename and mode), the program list and the
// queue of parameter ids refreshed on the GUI idle tick.
class VSTWindowFrame : public wxFrame,
                       public VorbelGUI,
                       public GuiIdleListener,
                       public VSTGUIBase,
                       public ControlListener {
public:
    enum Ids {
        kFrameId = 199,
        kRandomId = 200,
        kRenameProgramId = 201,
        kMutateId = 204,
        kProgramId = 9999,
        kLoadId = 10000,
        kSaveId = 10001,
        kRenameModuleId = 10002,
        kModeId = 10004,
        kBar1Id = 10005,
        kBar2Id = 10006,
    };

    VSTWindowFrame(VorbelVST& module, wxWindow* parent, const wxString& title, const wxSize& size, long style,
                   const char* mutexName);
    ~VSTWindowFrame() override;

    // VorbelGUI
    int getWidth() override;
    int getHeight() override;
    int getX() override;
    int getY() override;
    bool isShown() override { return shown; }
    void show(bool visible) override;

    // VSTGUIBase
    void enablePrograms(bool on) override;
    void addProgramName(const std::string& name) override;
    void clearPrograms() override;
    void selectProgram(std::int32_t index) override;
    void setCurrentProgramName(const std::string& name) override;
    void queueParameterUpdate(std::int32_t id) override;
    VorbelGUI* gui() override { return this; }
    GuiIdleListener* idleListener() override { return this; }
    void setTitle(const std::string& title) override;
    void destroy() override;

    Parameter* getParameter(int controlId) override;
    void OnIdle(double elapsedMs) override;

    // The save path for a chosen name and filter: the extension follows
    // the filter (1: programs ".fxp", else banks ".fxb").
    static std::string savePath(const std::string& chosen, int filterIndex);

protected:
    // One queued id, GUI thread; the window's own rows.
    virtual void refreshParameter(std::int32_t id, Parameter* parameter);
    void placeAt(const Geometry& stored);
    void announce(Parameter* parameter);

    VorbelVST& module_;
    wxFlexGridSizer* sizer_ = nullptr;

private:
    void buildBars();
    void onTool(wxCommandEvent& event);
    void onChoice(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);
    void onMove(wxMoveEvent& event);
    void fileDialog(bool save);
    void rememberPlace();

    KToolBar* bar1_ = nullptr;
    KToolBar* bar2_ = nullptr;
    Choice* programs_ = nullptr;
    Choice* mode_ = nullptr;
    KButton* renameProgram_ = nullptr;
    bool selectFirstProgram_ = true;
    bool destroying_ = false;
protected:
    // The editor window goes away on close; the generic one hides.
    bool closeDestroys_ = false;
    MutexOLD mutex_;
    std::set<std::int32_t> queued_;
};

} // namespace kestro
