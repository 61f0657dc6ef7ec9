/*
 * Builds one column per sample input of the module and feeds each from its meter record on every
 * idle tick. The number of columns is fixed at construction. Once moduleGoing has cleared the
 * module pointer, ticks do nothing, so the panel can remain after its module.
 */
#include "gui/panels/AudioLevelMeterGUI.h"

#include "engine/instance/VorbelContext.h"
#include "engine/module/Vorbel.h"
#include "gui/skin/SkinLook.h"
#include "modules/monitors/AudioLevelMeter.h"

#include <wx/sizer.h>

#include <cstdio>

namespace kestro {

AudioLevelMeterGUI::AudioLevelMeterGUI(Vorbel& module, wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(&module), levelMeter_(dynamic_cast<AudioLevelMeter*>(&module)) {
    // levelMeter_ is null when the module is of another type, and record then falls back to the
    // input meters.
    SkinLook::applySkinWindowBackground(this);
    std::vector<ChannelInfo> inputs;
    module.getChannelsOfKind(0, static_cast<int>(PortKind::Sample), inputs);
    // Sized once before building, so the columns do not move in memory afterwards.
    columns_.resize(inputs.size());
    const wxString prefix = _("Channel");
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (std::size_t k = 0; k < columns_.size(); ++k) {
        char label[32];
        // Channels are numbered from 1 on screen while the index starts at 0; a long translation
        // is cut to fit the buffer.
        std::snprintf(label, sizeof label, "%s %u", prefix.utf8_str().data(), static_cast<unsigned>(k + 1));
        row->Add(columns_[k].build(this, wxString::FromUTF8(label)), 1, wxEXPAND | wxLEFT, 20);
    }
    auto* grid = new wxFlexGridSizer(columns_.empty() ? 1 : static_cast<int>(columns_.size()));
    grid->Add(row, 1, wxALL, 5);
    auto* top = new wxFlexGridSizer(1);
    top->Add(grid, 0, 0, 0);
    SetSizerAndFit(top);
}

// Does nothing more if moduleGoing has already run.
AudioLevelMeterGUI::~AudioLevelMeterGUI() { moduleGoing(); }

// The window outlives its module by an idle tick: the idle calls end here.
void AudioLevelMeterGUI::moduleGoing() {
    if (!module_)
        return;
    // Must come before the pointer is cleared, as the context is reached through the module.
    if (VorbelContext* context = module_->getContext())
        context->removeGuiIdleListener(this);
    module_ = nullptr;
    levelMeter_ = nullptr;
}

// Dereferences module_ when there is no level meter, so callers check it first, as OnIdle does.
PortMeter* AudioLevelMeterGUI::record(std::uint32_t k) {
    return levelMeter_ ? levelMeter_->channelMeter(k) : module_->getSampleInMeter(k);
}

void AudioLevelMeterGUI::OnIdle(double elapsedMs) {
    if (!module_)
        return;
    for (std::uint32_t k = 0; k < columns_.size(); ++k)
        columns_[k].poll(record(k), elapsedMs, 4);
}

} // namespace kestro
