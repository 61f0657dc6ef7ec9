#pragma once

#include "platform/toolkit/GuiToolkit.h"

namespace kestro {

// The toolkit of a build without a GUI toolkit, or of a process without a
// display: every step succeeds without doing anything, so the application
// object still starts and stops with the plug-in instances. The first
// application start of the process logs that no toolkit is available.
class HeadlessToolkit : public GuiToolkit {
public:
    static constexpr char kNoToolkitMessage[] =
        "GUI toolkit: none available (no display), its start-up is skipped";

    void setEmbedded(bool embedded) override { embedded_ = embedded; }
    bool initializeApp() override;
    bool initializeModules() override { return true; }
    void cleanUpApp() override {}

    bool isEmbedded() const { return embedded_; }

private:
    bool embedded_ = false;
    bool told_ = false;
};

} // namespace kestro
