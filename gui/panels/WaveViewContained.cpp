#include "gui/panels/WaveViewContained.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/panels/WaveViewCanvas.h"
#include "gui/skin/SkinLook.h"
#include "modules/routing/BasicAudioBuffer2.h"

#include <wx/sizer.h>

#include <algorithm>
#include <cmath>

namespace kestro {

WaveViewContained::WaveViewContained(wxWindow* parent, AudioDataProvider* data, Vorbel* module,
                                     BasicAudioBuffer2* buffer, AudioContextProvider* context, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module),
      buffer_(buffer),
      data_(data),
      context_(context),
      nextId_(firstId) {
    SkinLook::applySkinWindowBackground(this);
    dataSide_.view = this;
    contextSide_.view = this;
    if (data_)
        data_->addListener(&dataSide_);
    if (context_)
        context_->addListener(&contextSide_);

    auto* column = new wxBoxSizer(wxVERTICAL);
    canvas_ = new WaveViewCanvas(this);
    column->Add(canvas_, 1, wxEXPAND | wxALL, 5);
    auto* grid = new wxFlexGridSizer(0, 2, 4, 8);
    grid->AddGrowableCol(1, 1);
    if (module_)
        addControl(grid, 0);
    if (buffer_ && module_)
        for (std::int32_t id : {1, 4, 5, 6, 7})
            addControl(grid, id);
    column->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    SetSizer(column);
    column->SetSizeHints(this);
    Bind(wxEVT_TEXT_ENTER, &WaveViewContained::onText, this);
    Bind(EVT_TEXTBOX_COMMIT, &WaveViewContained::onText, this);
    Bind(wxEVT_CHOICE, &WaveViewContained::onChoice, this);
    Bind(wxEVT_CHECKBOX, &WaveViewContained::onCheckBox, this);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &WaveViewContained::onButton, this);
}

WaveViewContained::~WaveViewContained() {
    AudioDataProvider* data = nullptr;
    AudioContextProvider* context = nullptr;
    {
        std::lock_guard<std::mutex> hold(dataLock_);
        std::swap(data, data_);
        std::swap(context, context_);
    }
    // Outside our lock: a provider calls its listeners under its own.
    if (data)
        data->removeListener(&dataSide_);
    if (context)
        context->removeListener(&contextSide_);
}

void WaveViewContained::addControl(wxSizer* grid, std::int32_t parameterId) {
    Parameter* p = module_->getParameter(parameterId);
    if (!p)
        return;
    const int id = nextId_++;
    const wxString name = wxString::FromUTF8(p->getName());
    wxWindow* control = nullptr;
    std::string text;
    if (parameterId == 1) {
        std::vector<wxString> items;
        for (const std::string& item : p->getChoices())
            items.push_back(wxString::FromUTF8(item));
        control = new Choice(this, id, wxDefaultSize, static_cast<int>(items.size()), items.data());
    } else if (parameterId == 5) {
        control = new KButton(this, id, "Send command");
    } else if (parameterId == 6 || parameterId == 7) {
        auto* box = new CheckBox(this, id, name);
        box->listener = this;
        control = box;
    } else {
        control = new TextBox(this, id, wxEmptyString, wxSize(parameterId == 4 ? 260 : 120, -1), wxTE_PROCESS_ENTER);
    }
    parameterByControl_[id] = parameterId;
    controlByParameter_[parameterId] = control;
    grid->Add(new StaticText(this, wxID_ANY, parameterId == 6 || parameterId == 7 ? wxString() : name), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(control, 0, wxALIGN_CENTER_VERTICAL | (parameterId == 4 ? wxEXPAND : 0));
    showValue(parameterId);
}

wxWindow* WaveViewContained::controlOf(std::int32_t parameterId) {
    const auto it = controlByParameter_.find(parameterId);
    return it == controlByParameter_.end() ? nullptr : it->second;
}

Parameter* WaveViewContained::getParameter(int controlId) {
    const auto it = parameterByControl_.find(controlId);
    return it == parameterByControl_.end() || !module_ ? nullptr : module_->getParameter(it->second);
}

void WaveViewContained::showValue(std::int32_t parameterId) {
    wxWindow* control = controlOf(parameterId);
    Parameter* p = control ? module_->getParameter(parameterId) : nullptr;
    if (!p)
        return;
    if (auto* choice = dynamic_cast<Choice*>(control)) {
        std::int32_t v = 0;
        p->getValue(v);
        choice->SetSelection(v >= 0 && v < static_cast<std::int32_t>(choice->GetCount()) ? v : wxNOT_FOUND);
    } else if (auto* box = dynamic_cast<CheckBox*>(control)) {
        bool on = false;
        p->getValue(on);
        box->SetValue(on);
    } else if (auto* text = dynamic_cast<wxTextCtrl*>(control)) {
        std::string shown;
        p->getValueText(shown);
        text->ChangeValue(wxString::FromUTF8(shown));
    }
}

void WaveViewContained::onText(wxCommandEvent& event) {
    Parameter* p = getParameter(event.GetId());
    auto* box = dynamic_cast<wxTextCtrl*>(FindWindow(event.GetId()));
    if (!p || !box)
        return;
    const std::string typed = box->GetValue().utf8_str().data();
    bool accepted = false;
    if (p->getType() == TypeDouble) {
        double v = 0.0;
        accepted = KStringToDouble(typed.c_str(), v) && std::isfinite(v) && v >= p->getUserMin() &&
                   v <= p->getUserMax() && module_->setParameter(p, v);
    } else {
        accepted = module_->setParameter(p, typed);
    }
    if (accepted)
        applyParameter(module_, p);
    else
        showValue(parameterByControl_[event.GetId()]);
}

void WaveViewContained::onChoice(wxCommandEvent& event) {
    Parameter* p = getParameter(event.GetId());
    if (!p || event.GetSelection() < 0)
        return;
    module_->setParameter(p, static_cast<std::int32_t>(event.GetSelection()));
    applyParameter(module_, p);
}

void WaveViewContained::onCheckBox(wxCommandEvent& event) {
    Parameter* p = getParameter(event.GetId());
    if (!p)
        return;
    module_->setParameter(p, event.IsChecked());
    applyParameter(module_, p);
}

void WaveViewContained::onButton(wxCommandEvent& event) {
    Parameter* p = getParameter(event.GetId());
    if (!p || parameterByControl_[event.GetId()] != 5)
        return;
    module_->setParameter(p, true);
    applyParameter(module_, p);
}

void WaveViewContained::refreshFromModule(const std::set<int>& changedIds) {
    for (int id : changedIds) {
        showValue(id);
        if (id == 2 || id == 3)
            redraw_ = true;
    }
}

void WaveViewContained::onIdle(double) {
    if (redraw_.exchange(false))
        canvas_->Refresh();
}

void WaveViewContained::dataNotice(const ProviderNotice& notice) {
    {
        std::lock_guard<std::mutex> hold(dataLock_);
        if (notice.kind == DataAboutToChange)
            dataUsable_ = false;
        else if (notice.kind == DataChanged)
            dataUsable_ = true;
        else if (notice.kind == DataProviderGone)
            data_ = nullptr;
    }
    redraw_ = true;
}

void WaveViewContained::contextNotice(const ProviderNotice& notice) {
    if (notice.kind == ContextProviderGone) {
        std::lock_guard<std::mutex> hold(dataLock_);
        context_ = nullptr;
    }
    redraw_ = true;
}

void WaveViewContained::readPeaks(int width, Peaks& out) {
    out.channels.clear();
    out.markers.clear();
    out.frames = 0;
    std::lock_guard<std::mutex> hold(dataLock_);
    if (context_)
        for (std::int32_t m = 0; m < context_->getMarkerCount(); ++m)
            out.markers.push_back(context_->getMarkerPosition(m));
    if (!data_ || !dataUsable_ || width <= 0)
        return;
    out.frames = data_->getFrameCount();
    const std::uint32_t channels = data_->getChannelCount();
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::vector<std::pair<float, float>> columns;
        const double* samples = data_->getChannelData(c);
        if (samples && out.frames > 0) {
            columns.resize(static_cast<std::size_t>(width));
            for (int x = 0; x < width; ++x) {
                auto from = static_cast<std::uint64_t>(x) * out.frames / static_cast<std::uint64_t>(width);
                auto to = static_cast<std::uint64_t>(x + 1) * out.frames / static_cast<std::uint64_t>(width);
                to = std::max(to, from + 1);
                double lo = samples[from];
                double hi = lo;
                for (std::uint64_t k = from + 1; k < to && k < out.frames; ++k) {
                    lo = std::min(lo, samples[k]);
                    hi = std::max(hi, samples[k]);
                }
                columns[static_cast<std::size_t>(x)] = {static_cast<float>(lo), static_cast<float>(hi)};
            }
        }
        out.channels.push_back(std::move(columns));
    }
}

bool WaveViewContained::loopRegion(double& from, double& to) {
    if (!buffer_)
        return false;
    std::uint32_t frames = 0;
    {
        std::lock_guard<std::mutex> hold(dataLock_);
        frames = data_ && dataUsable_ ? data_->getFrameCount() : 0;
    }
    Parameter* in = module_->getParameter(2);
    Parameter* out = module_->getParameter(3);
    std::int32_t a = 0;
    std::int32_t b = 0;
    if (!frames || !in || !out || !in->getValue(a) || !out->getValue(b))
        return false;
    from = std::clamp(static_cast<double>(a) / frames, 0.0, 1.0);
    to = std::clamp(static_cast<double>(b) / frames, 0.0, 1.0);
    return to > from;
}

void WaveViewContained::selectRegion(int a, int b, int width) {
    if (!module_ || width <= 0 || a == b)
        return;
    std::uint32_t frames = 0;
    {
        std::lock_guard<std::mutex> hold(dataLock_);
        frames = data_ && dataUsable_ ? data_->getFrameCount() : 0;
    }
    if (frames < 2)
        return;
    auto frameAt = [&](int x) {
        const double at = std::clamp(static_cast<double>(x) / width, 0.0, 1.0) * frames;
        return static_cast<std::int32_t>(std::lround(at));
    };
    // "In Point" stops short of the last frame, "Out Point" at it.
    const auto last = static_cast<std::int32_t>(frames - 1);
    const std::int32_t from = std::min(frameAt(std::min(a, b)), last - 1);
    const std::int32_t to = std::clamp(frameAt(std::max(a, b)), from + 1, last);
    for (const auto& [id, v] : {std::pair<std::int32_t, std::int32_t>{2, from}, {3, to}})
        if (Parameter* p = module_->getParameter(id)) {
            module_->setParameter(p, v);
            applyParameter(module_, p);
        }
    redraw_ = true;
}

} // namespace kestro
