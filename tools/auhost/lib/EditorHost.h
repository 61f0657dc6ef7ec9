#pragma once

#include "platform/au/AUViewFactory.h"

#include <string>

namespace kestro::auhost {

class UnitSession;

// The host's side of a unit's editor: finds the view factory the unit
// names (Cocoa UI property), asks it for a view, moves the view into a
// window as a host does, and takes it out and lets it go again. The
// tokens handed as superview and window stand for the host's own.
//
// Main thread only.
class EditorHost {
public:
    EditorHost() = default;
    ~EditorHost();
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    bool open(UnitSession& session, std::string& error);
    // Out of the window and the superview, then released.
    void close();
    // Takes the view out of its window and puts it in again: a new editor.
    void reenter();

    bool geometry(au::AUViewGeometry& out) const;
    // The editor's window asked to close (the view's close callback).
    bool closeRequested() const { return closeRequested_; }

    // The X window and geometry as one line: "editor window 0x... WxH+X+Y".
    static std::string describe(const au::AUViewGeometry& geometry);

private:
    static void onCloseRequest(void* self);

    const au::AUViewFactoryInterface* factory_ = nullptr;
    au::AUViewRef view_ = nullptr;
    bool closeRequested_ = false;
    // What the tokens point at does not matter; only that they differ.
    char windowToken_ = 'w';
    char superviewToken_ = 's';
};

} // namespace kestro::auhost
