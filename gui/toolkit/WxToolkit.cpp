// wxWidgets inside a plug-in. The toolkit expects to own the process: its
// own main makes the application object and runs the event loop. Here the
// host owns the process, so the start is wxEntryStart on a bare wxApp made
// just before (left to itself wxEntryStart would make a console
// application, which never opens the display), and the clean-up is
// wxEntryCleanup, which deletes that object again.
//
// What guards the host while the toolkit starts and runs:
// - GTK starts through gtk_init_check inside wxApp::Initialize, which
//   answers false when the display cannot be opened instead of ending the
//   process the way gtk_init does; wxEntryStart then deletes its
//   application object and answers false, and the plug-in goes on headless.
// - The toolkit's own log messages and failed assertions go to the process
//   log. wxWidgets would otherwise show them in message boxes, and a modal
//   box inside a host that runs no toolkit event loop never goes away.
// The C locale stays the host's: wxWidgets 3.2 keeps GTK's start from
// setting it (the GUI test checks this).

#include "gui/toolkit/WxToolkit.h"

#include "engine/files/MessageBox.h"
#include "engine/media/LoadProgress.h"
#include "gui/groups/WxProgressBoxes.h"
#include "gui/media/MediaLoadProgress.h"

#include "gui/vst2/WxVSTWindowFactory.h"
#include "gui/au/WxAUWindowFactory.h"
#include "gui/vst3/WxVST3WindowFactory.h"
#include "engine/module/ModuleWindows.h"
#include "platform/toolkit/NamedDisplay.h"
#include "gui/windows/WxLayoutUI.h"
#include "gui/windows/WxModuleWindows.h"

#include "platform/log/TraceLog.h"
#include "plugin/app/WindowGeometry.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/imaggif.h>
#include <wx/imagpng.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/version.h>

#include <cstdio>

namespace kestro {

namespace {

// The one application object the toolkit itself needs. It does nothing of
// its own: the process's services belong to VorbelApp.
class ToolkitShellApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// wxWidgets' log messages as lines of the process log.
class ToolkitLogToTraceLog : public wxLog {
protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& message) override {
        const std::string text = "wxWidgets: " + std::string(message.utf8_str());
        if (level <= wxLOG_Error)
            TraceLog::error(text);
        else
            TraceLog::info(text);
    }
};

void logFailedAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                        const wxString& message) {
    TraceLog::errorf("wxWidgets: assertion \"%s\" failed in %s (%s:%d) %s", cond.utf8_str().data(),
                     func.utf8_str().data(), file.utf8_str().data(), line, message.utf8_str().data());
}

// Also on standard error while the process log has no sink yet (the
// plug-in's log file opens only in the application start-up that follows):
// a failure must be seen somewhere.
void logFailure(const std::string& line) {
    TraceLog::error(line);
    if (!TraceLog::sink())
        std::fprintf(stderr, "%s\n", line.c_str());
}

// Module windows answer for themselves in saved layouts while the toolkit runs.
WxLayoutUI& layoutUI() {
    static WxLayoutUI ui(LayoutUI::get());
    return ui;
}

} // namespace

WxToolkit::WxToolkit() = default;

WxToolkit::~WxToolkit() {
    // A process that ends with instances still open leaves the toolkit to
    // the process's end; nothing here touches wxWidgets then.
}

void WxToolkit::setEmbedded(bool embedded) {
    // GTK has no application delegate or URL event handler to keep out;
    // the flag is only recorded.
    embedded_ = embedded;
    headless_.setEmbedded(embedded);
}

WxToolkit* WxToolkit::installForDisplay() {
    static WxToolkit toolkit;
    if (namedDisplay().empty())
        return nullptr;
    GuiToolkit::install(&toolkit);
    return &toolkit;
}

bool WxToolkit::initializeApp() {
    if (headlessForGood_)
        return headless_.initializeApp();
    if (running_)
        return true;
    const std::string display = namedDisplay();
    // Another copy of the plug-in in this process (the other sample-size
    // variant shares the toolkit's libraries) started it already: this copy
    // uses it as it is and leaves its start and clean-up to that copy.
    if (!display.empty() && wxTheApp) {
        borrowed_ = true;
        installOnToolkit();
        TraceLog::infof("%s%s", kBorrowedMessage, std::string(wxString(wxVERSION_STRING).utf8_str()).c_str());
        return true;
    }
    if (display.empty() || !startWx(display)) {
        if (!display.empty())
            logFailure(kNoStartMessage + display);
        goHeadless();
        return headless_.initializeApp();
    }
    return true;
}

bool WxToolkit::initializeModules() {
    // wxEntryStart started the modules with the application.
    return headlessForGood_ ? headless_.initializeModules() : running_;
}

void WxToolkit::cleanUpApp() {
    if (headlessForGood_) {
        headless_.cleanUpApp();
        return;
    }
    if (!running_)
        return;
    running_ = false;
    // No box of the toolkit may open once it is gone.
    if (&messageBox() == &messageBox_)
        setMessageBox(nullptr);
    if (loadProgressMaker() == &MediaLoadProgress::instance())
        setLoadProgressMaker(nullptr);
    if (progressBoxMaker() == &WxProgressBoxes::instance())
        setProgressBoxMaker(nullptr);
    setDisplayQuery({});
    VSTWindowFactory::install(nullptr);
    ModuleWindows::install(nullptr);
    LayoutUI::install(nullptr);
    if (borrowed_) {
        borrowed_ = false;
        return;
    }
    wxEntryCleanup();
}

bool WxToolkit::startWx(const std::string& display) {
    wxSetAssertHandler(&logFailedAssertion);
    // Set before the start, wxEntryStart keeps this target for its own
    // messages instead of making one of its own; wxLogNull keeps them out
    // of the log, where the one line of logFailure says what happened.
    delete wxLog::SetActiveTarget(new ToolkitLogToTraceLog);
    bool started = false;
    {
        wxLogNull quiet;
        wxApp::SetInstance(new ToolkitShellApp);
        int argc = 0;
        wxChar** argv = nullptr;
        started = wxEntryStart(argc, argv);
    }
    if (!started) {
        // wxEntryStart deleted the application object on its way out.
        return false;
    }
    // A successful start drops the target set above; from now on the
    // toolkit's messages go to the process log.
    delete wxLog::SetActiveTarget(new ToolkitLogToTraceLog);
    // The skin's images are PNG (and GIF) files. The clean-up drops the
    // handlers with the toolkit's modules, so each start adds them; the
    // toolkit keeps a handler it has already.
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxGIFHandler);
    installOnToolkit();
    TraceLog::infof("%s%s on display %s", kStartedMessage, std::string(wxString(wxVERSION_STRING).utf8_str()).c_str(),
                    display.c_str());
    return true;
}

void WxToolkit::installOnToolkit() {
    running_ = true;
    // Stored window positions are applied only on a display that exists.
    setDisplayQuery([](int x, int y) { return wxDisplay::GetFromPoint(wxPoint(x, y)) != wxNOT_FOUND; });
    WxVSTWindowFactory::installOnce();
    WxVST3WindowFactory::installOnce();
    WxAUWindowFactory::installOnce();
    ModuleWindows::install(&WxModuleWindows::instance());
    LayoutUI::install(&layoutUI());
    setMessageBox(&messageBox_);
    setLoadProgressMaker(&MediaLoadProgress::instance());
    setProgressBoxMaker(&WxProgressBoxes::instance());
}

void WxToolkit::goHeadless() {
    headlessForGood_ = true;
    headless_.setEmbedded(embedded_);
}

} // namespace kestro
