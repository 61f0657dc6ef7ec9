#pragma once

namespace kestro {

class VorbelApp;

// The GUI toolkit and the application object shared by every plug-in
// instance of the process. The first instance to initialise starts the
// toolkit and a new application object (whose OnInit the instance then
// runs); the last instance to close runs the object's OnExit and deletes
// it. The toolkit's modules start once per process and stay up, so an
// instance initialised after all had closed only makes and starts a new
// application object.
//
// A start that fails (the toolkit's, or the OnInit the caller runs, which
// then calls releaseAfterFailedStart) leaves the count where it was, so the
// next instance tries the start again instead of running without services.
//
// Process-wide state without a lock: host's main thread only, never two
// calls at once. resetForTests() forgets everything (tests only).
class ToolkitInPlugin {
public:
    using AppFactory = VorbelApp* (*)();

    // Counts the caller in and starts the toolkit when no other instance
    // holds it. needsOnInit (set false by the caller) becomes true when a
    // new application object was started whose OnInit must run now. False
    // when the start failed: nothing is counted.
    static bool init(bool& needsOnInit);
    // The matching step of an instance that completed init (and OnInit).
    static void release();
    // The caller's OnInit failed after init: the count goes back and the
    // application object is shut down and deleted.
    static void releaseAfterFailedStart();
    // The application object's OnInit, as the toolkit calls it.
    static bool callOnInit();

    // Set at load time to createVorbelApp.
    static void setAppFactory(AppFactory factory);
    static int instanceCount();
    static bool startedOnce();
    static VorbelApp* app();
    static void resetForTests();
};

// The names the plug-in flavours call.
bool initWxInPlugin(bool& needsOnInit);
void releaseWxInPlugin();

} // namespace kestro
