#pragma once

#include "hosting/scan/PluginScanProgress.h"

class wxProgressDialog;

namespace kestro {

// A plug-in scan's progress as a modal progress dialog of 600 x 180 pixels.
// GUI thread.
class WxPluginScanProgress : public PluginScanProgress {
public:
    ~WxPluginScanProgress() override;

    void start(const std::string& title, const std::string& message, std::size_t maximum) override;
    void step(std::size_t index, const std::string& message) override;
    void finish() override;

    wxProgressDialog* dialog() const { return dialog_; }

private:
    wxProgressDialog* dialog_ = nullptr;
};

} // namespace kestro
