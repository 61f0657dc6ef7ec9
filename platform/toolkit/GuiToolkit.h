#pragma once

namespace kestro {

// The GUI toolkit as the plug-in starts it inside a host: the embedded
// switch, the start of the one application object (the toolkit's own
// Initialize with no arguments), the one-time start of the toolkit's
// modules and the clean-up that undoes the application start. The plug-in
// keeps the reference count and owns the application object; this layer
// only does the toolkit's part of each step.
//
// The process has one current toolkit: the headless one until another is
// installed. Host's main thread only (the plug-in's initialise and close).
class GuiToolkit {
public:
    virtual ~GuiToolkit() = default;

    // The toolkit runs inside another application: no application delegate,
    // no URL event handler, no autorelease pool of its own.
    virtual void setEmbedded(bool embedded) = 0;
    // The toolkit's start of the application object. False: no start (the
    // caller deletes the object).
    virtual bool initializeApp() = 0;
    // Registers and initialises the toolkit's modules in their dependency
    // order. False when one failed; those already started are exited.
    virtual bool initializeModules() = 0;
    // The toolkit's clean-up of the application object it started.
    virtual void cleanUpApp() = 0;

    // The current toolkit. install(nullptr) brings the headless one back.
    // Not owned.
    static GuiToolkit& get();
    static void install(GuiToolkit* toolkit);
};

} // namespace kestro
