#pragma once

#include "gui/vst2/PluginWindowFrame.h"
#include "hosting/vst2/VSTGUIBase.h"

#include <cstdint>
#include <string>

namespace kestro {

class Choice;
class KButton;
class VorbelVST;

// What the editor window and the generic window of a hosted VST2 plug-in
// share: the two tool bars (programs, preset files, random and mutate;
// module rename and mode) and the program list.
class VSTWindowFrame : public PluginWindowFrame, public VSTGUIBase {
public:
    enum Ids {
        kRenameProgramId = kRenamePresetId,
        kProgramId = kPresetsId,
    };

    VSTWindowFrame(VorbelVST& module, wxWindow* parent, const wxString& title, const wxSize& size, long style,
                   const char* mutexName);
    ~VSTWindowFrame() override;

    bool isShown() override { return PluginWindowFrame::isShown(); }
    void show(bool visible) override { PluginWindowFrame::show(visible); }

    // VSTGUIBase
    void enablePrograms(bool on) override;
    void addProgramName(const std::string& name) override;
    void clearPrograms() override;
    void selectProgram(std::int32_t index) override;
    void setCurrentProgramName(const std::string& name) override;
    void queueParameterUpdate(std::int32_t id) override { PluginWindowFrame::queueParameterUpdate(id); }
    VorbelGUI* gui() override { return this; }
    GuiIdleListener* idleListener() override { return this; }
    void setTitle(const std::string& title) override { PluginWindowFrame::setTitle(title); }
    void destroy() override { PluginWindowFrame::destroy(); }

    // The queued refreshes, then the learn step.
    void OnIdle(double elapsedMs) override;

    // The save path for a chosen name and filter: the extension follows
    // the filter (1: programs ".fxp", else banks ".fxb").
    static std::string savePath(const std::string& chosen, int filterIndex);

protected:
    // One queued id, GUI thread; the window's own rows.
    void refreshParameter(std::int32_t id, Parameter* parameter) override;
    void rememberPlace() override;
    void announce(Parameter* parameter) { changed(parameter); }
    // Values this window set, and the plug-in's own edits, are learn targets.
    void changed(Parameter* parameter) override;

    VorbelVST& vst_;

private:
    void buildBars();
    void onTool(wxCommandEvent& event);
    void onChoice(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);
    void onMove(wxMoveEvent& event);
    void fileDialog(bool save);
    void learnTarget(Parameter* parameter);

    Choice* programs_ = nullptr;
    KButton* renameProgram_ = nullptr;
    bool selectFirstProgram_ = true;

protected:
    // The editor window goes away on close; the generic one hides.
    bool closeDestroys_ = false;
};

} // namespace kestro
