#include "platform/toolkit/GtkNativeWindow.h"

#include <dlfcn.h>

namespace kestro {

namespace {

// Looked up in the process: the toolkit has loaded GTK and GDK already, and
// nothing here should need their headers.
template <class F>
F gtkSymbol(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

} // namespace

std::uintptr_t nativeXWindowOf(void* gtkWidget) {
    using Realize = void (*)(void*);
    using GetWindow = void* (*)(void*);
    using EnsureNative = int (*)(void*);
    using GetXid = unsigned long (*)(void*);
    using IsX11 = int (*)(void*);
    const auto realize = gtkSymbol<Realize>("gtk_widget_realize");
    const auto getWindow = gtkSymbol<GetWindow>("gtk_widget_get_window");
    const auto ensureNative = gtkSymbol<EnsureNative>("gdk_window_ensure_native");
    const auto getXid = gtkSymbol<GetXid>("gdk_x11_window_get_xid");
    const auto x11WindowType = gtkSymbol<unsigned long (*)()>("gdk_x11_window_get_type");
    const auto isA = gtkSymbol<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
    if (!gtkWidget || !realize || !getWindow || !ensureNative || !getXid || !x11WindowType || !isA)
        return 0;
    realize(gtkWidget);
    void* window = getWindow(gtkWidget);
    // A Wayland window has no X id: asking for one would abort.
    if (!window || !isA(window, x11WindowType()) || !ensureNative(window))
        return 0;
    const std::uintptr_t xid = getXid(window);
    // Another connection (the plug-in's own) asks the server about the
    // window at once: it must be there, not waiting in our output buffer.
    const auto defaultDisplay = gtkSymbol<void* (*)()>("gdk_display_get_default");
    const auto sync = gtkSymbol<void (*)(void*)>("gdk_display_sync");
    if (defaultDisplay && sync)
        if (void* display = defaultDisplay())
            sync(display);
    return xid;
}

} // namespace kestro
