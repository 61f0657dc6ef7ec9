// The gain unit's editor view: no toolkit window, only a geometry the tests
// change (HostGainViewResize) and a close request they make
// (HostGainViewClose), so a host's window can be seen following its view.

#include "platform/au/AUViewFactory.h"

#include <algorithm>
#include <vector>

using namespace kestro::au;

namespace {

struct View {
    SInt32 width = 320, height = 200;
    bool inWindow = false;
    AUViewCloseProc close = nullptr;
    void* closeData = nullptr;
};

std::vector<View*>& views() {
    static std::vector<View*> all;
    return all;
}

View* asView(AUViewRef ref) { return static_cast<View*>(ref); }

const AUViewFactoryInterface kFactory = {
    [] { return UInt32{0}; },
    [] { return "HostGainViewFactory"; },
    [](AudioUnit, Float32, Float32) -> AUViewRef {
        auto* v = new View();
        views().push_back(v);
        return v;
    },
    [](AUViewRef, AudioUnit) {},
    [](AUViewRef, void*) {},
    [](AUViewRef view, void* window) { asView(view)->inWindow = window != nullptr; },
    [](AUViewRef view, AUViewCloseProc proc, void* data) {
        asView(view)->close = proc;
        asView(view)->closeData = data;
    },
    [](AUViewRef view, AUViewGeometry* out) -> Boolean {
        const View* v = asView(view);
        if (!v->inWindow || !out)
            return 0;
        *out = AUViewGeometry{0, 100, 100, v->width, v->height};
        return 1;
    },
    [](AUViewRef view) {
        auto& all = views();
        all.erase(std::remove(all.begin(), all.end(), asView(view)), all.end());
        delete asView(view);
    },
};

} // namespace

extern "C" const AUViewFactoryInterface* HostGainViewFactory() { return &kFactory; }

// Tests: every open view takes this size, as a view switching pages would.
extern "C" void HostGainViewResize(int width, int height) {
    for (View* v : views()) {
        v->width = width;
        v->height = height;
    }
}

// Tests: every open view asks its host to close it; the number of views.
extern "C" int HostGainViewClose() {
    const std::vector<View*> open = views();
    for (View* v : open)
        if (v->close)
            v->close(v->closeData);
    return static_cast<int>(open.size());
}

extern "C" int HostGainViewCount() { return static_cast<int>(views().size()); }
