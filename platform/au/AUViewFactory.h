#pragma once

#include "platform/au/AUTypes.h"

namespace kestro::au {

// The plug-in's editor view on Linux. A host reads the Cocoa UI property
// (31) for the bundle and the factory's class name, then finds the factory
// as the C function of that name the bundle exports; it answers this table.
//
// A view plays the part of the host's view: the host hands it opaque tokens
// standing for its superview and its window as the view moves, and the view
// builds the toolkit windows itself (a frame standing for the host's window
// with a child standing for the view). Closing that frame is a request to
// the host, which gets it through the close callback and then takes the view
// out of its window. Host's main thread only.
using AUViewRef = void*;
using AUViewCloseProc = void (*)(void* userData);

struct AUViewGeometry {
    UInt64 xWindow; // the X window of the frame; 0 when not on X
    SInt32 x, y;    // on the root window
    SInt32 width, height;
};

struct AUViewFactoryInterface {
    UInt32 (*interfaceVersion)();
    const char* (*description)();
    // The preferred size is ignored; null when no view can be made.
    AUViewRef (*uiViewForAudioUnit)(AudioUnit unit, Float32 preferredWidth, Float32 preferredHeight);
    void (*setAudioUnit)(AUViewRef view, AudioUnit unit);
    // superview null: the view is being removed.
    void (*viewWillMoveToSuperview)(AUViewRef view, void* superview);
    // window null: the view leaves its window.
    void (*viewWillMoveToWindow)(AUViewRef view, void* window);
    void (*setCloseCallback)(AUViewRef view, AUViewCloseProc proc, void* userData);
    // False when the view is in no window.
    Boolean (*windowGeometry)(AUViewRef view, AUViewGeometry* out);
    void (*release)(AUViewRef view);
};

using AUViewFactoryFunction = const AUViewFactoryInterface* (*)();

} // namespace kestro::au
