#pragma once

#include "engine/idle/GuiIdleListener.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

class PluginLogFile;

// The process's application object. The first plug-in instance of the
// process creates it through createVorbelApp and runs OnInit, which brings up
// the process-wide services in their fixed order; the last instance to close
// runs OnExit, which releases them. A later instance creates a new object
// and starts everything again.
//
// Every operation runs on the host's main thread. OnInit and OnExit run
// while no engine instance renders.
class VorbelApp : public GuiIdleListener {
public:
    // How long shutdown waits for the disk streamer and the worker thread.
    static constexpr std::uint32_t kStreamerTimeoutMs = 5000;
    static constexpr std::uint32_t kWorkerTimeoutMs = 5000;

    VorbelApp();
    ~VorbelApp() override;

    VorbelApp(const VorbelApp&) = delete;
    VorbelApp& operator=(const VorbelApp&) = delete;

    // False when start-up failed (no audio-file library can be used); the
    // caller then fails its initialisation and still calls OnExit.
    virtual bool OnInit();
    // 0 after the full shutdown, 1 when start-up had not completed (only the
    // power notifications and the log are closed then). Ends with the log
    // line "Vadadedidadu successful exit" (or "VorbelVST exit nogo").
    virtual int OnExit();
    // GUI idle tick from the host GUI timer, at most 15 times a second.
    void OnIdle(double elapsedMs) override;

    // The host's process name, which names the log file; read from the
    // process unless set before OnInit.
    void setHostProcessName(const std::string& name);
    const std::string& hostProcessName() const { return hostProcessName_; }

    // Path of the plug-in bundle's Resources folder; empty without one.
    std::string resourcesFolder;
    // Whether a message catalogue was loaded; start-up never loads one.
    bool catalogueLoaded = false;
    // The product folder in the user (0), local (1) and network (2) domain;
    // empty where the domain has none.
    std::vector<std::string> appSupportFolders;
    // The open log file; owned.
    PluginLogFile* logFile = nullptr;
    bool hostedPluginWindowManualResize = false;

private:
    void readVirtualMIDISettings();
    void startIdleServices();
    void releaseServices();

    std::string hostProcessName_;
    bool hostProcessNameSet_ = false;
    bool powerRegistered_ = false;
};

// The application factory the toolkit start asks for the one object.
VorbelApp* createVorbelApp();

} // namespace kestro
