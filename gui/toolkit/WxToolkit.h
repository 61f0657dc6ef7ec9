#pragma once

#include "gui/toolkit/WxMessageBox.h"
#include "platform/toolkit/GuiToolkit.h"
#include "platform/toolkit/HeadlessToolkit.h"

#include <string>

namespace kestro {

// The GUI toolkit as wxWidgets 3.2 (GTK 3) provides it inside the plug-in.
// Its application start is wxEntryStart with no arguments and a bare wxApp
// of its own (the process's application services stay in VorbelApp, which
// the plug-in runs beside it); its clean-up is wxEntryCleanup, after which
// the toolkit can be started again in the same process.
//
// wxEntryStart registers and initialises the toolkit's modules together
// with the application, and wxEntryCleanup takes them down with it, so the
// modules come and go with each start here; initializeModules only reports
// what the application start did.
//
// While wxWidgets runs, showMessage opens the toolkit's modal box
// (WxMessageBox); before the start and after the clean-up the headless box
// answers.
//
// When wxWidgets is already running in the process (another copy of the
// plug-in, the other sample-size variant, started it) the start only puts
// this copy's windows and boxes on it, and the clean-up takes them off
// again: the start and the clean-up stay with the copy that started it.
//
// Without a display (neither DISPLAY nor WAYLAND_DISPLAY set when the start
// comes) or when wxWidgets does not start (a display that cannot be
// reached, for example), the toolkit logs one line saying so and works as
// the headless toolkit from then on, for the rest of the process: every
// step succeeds and the plug-in runs and renders without a GUI.
//
// Host's main thread only (the plug-in's initialise and close), never two
// calls at once, like every GuiToolkit.
class WxToolkit : public GuiToolkit {
public:
    // The message logged (as an error) when wxWidgets did not start;
    // followed in the line by the display's name.
    static constexpr char kNoStartMessage[] =
        "GUI toolkit: wxWidgets did not start, the plug-in runs without it; display ";
    // The message logged when wxWidgets started; followed by the version and
    // the display.
    static constexpr char kStartedMessage[] = "GUI toolkit: started ";
    // The message logged when another copy of the plug-in had started
    // wxWidgets in the process already; followed by the version.
    static constexpr char kBorrowedMessage[] = "GUI toolkit: using the running ";

    WxToolkit();
    ~WxToolkit() override;
    WxToolkit(const WxToolkit&) = delete;
    WxToolkit& operator=(const WxToolkit&) = delete;

    void setEmbedded(bool embedded) override;
    bool initializeApp() override;
    bool initializeModules() override;
    void cleanUpApp() override;

    // Whether wxWidgets is started now (between a successful application
    // start and its clean-up).
    bool running() const { return running_; }
    // Whether the toolkit has gone headless for good (no display, or a
    // start that failed).
    bool headless() const { return headlessForGood_; }
    bool isEmbedded() const { return embedded_; }

    // The plug-in's choice at load: installs the process's one WxToolkit as
    // the current toolkit when the environment names a display and returns
    // it; otherwise leaves the current toolkit (headless) alone and returns
    // null.
    static WxToolkit* installForDisplay();

private:
    bool startWx(const std::string& display);
    // This copy's windows, boxes and factories on the running toolkit.
    void installOnToolkit();
    void goHeadless();

    HeadlessToolkit headless_;
    // The message box while wxWidgets runs.
    WxMessageBox messageBox_;
    bool headlessForGood_ = false;
    bool running_ = false;
    // Running, but started by another copy: its clean-up is not ours.
    bool borrowed_ = false;
    bool embedded_ = false;
};

} // namespace kestro
