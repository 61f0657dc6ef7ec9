#pragma once

#include "platform/au/AUViewFactory.h"

#include <functional>
#include <string>

namespace kestro {

// The view a hosted unit names (its Cocoa UI property: a factory function
// its bundle exports), moved into a window as a host does and taken out
// and let go again. The view builds its own toolkit window; the host only
// reads where and how large it is. GUI thread.
class AUViewHost {
public:
    AUViewHost() = default;
    ~AUViewHost();
    AUViewHost(const AUViewHost&) = delete;
    AUViewHost& operator=(const AUViewHost&) = delete;

    // False, with a reason, when the unit names no view or none is made.
    // closeRequest: the view's window asked to close.
    bool open(au::AudioUnit unit, std::function<void()> closeRequest, std::string& why);
    // Out of the window and the superview, then released.
    void close();
    bool isOpen() const { return view_ != nullptr; }
    bool geometry(au::AUViewGeometry& out) const;

private:
    static void onClose(void* self);

    const au::AUViewFactoryInterface* factory_ = nullptr;
    au::AUViewRef view_ = nullptr;
    std::function<void()> closeRequest_;
    // Stand for the host's superview and window; only that they differ counts.
    char windowToken_ = 'w';
    char superviewToken_ = 's';
};

} // namespace kestro
