#pragma once

#include <wx/frame.h>

#include <cstdint>
#include <vector>

class wxDC;

namespace kestro {

class KxAudioFile;

// The owner of a WaveViewFrame.
class WaveViewParent {
public:
    virtual ~WaveViewParent() = default;
    // Loop region in frames; only windows with loop markers call it.
    virtual void loopPointsChanged(std::int64_t start, std::int64_t end) = 0;
    // The window's view is being destroyed: the owner forgets the window.
    virtual void waveViewClosed() = 0;
};

// A small top-level window that draws one audio file's waveform, one band
// per channel. It keeps its own peak copy of the samples, so the file may
// leave the pool while the window is open. GUI thread.
class WaveViewFrame : public wxFrame {
public:
    WaveViewFrame(wxWindow* parent, WaveViewParent* owner, const wxPoint& position, const wxSize& size,
                  const wxString& title, bool loopMarkers);
    ~WaveViewFrame() override;

    // The file to draw; null draws nothing.
    void setAudio(const KxAudioFile* file);
    bool hasData() const { return !peaks_.empty(); }
    std::uint32_t channels() const { return static_cast<std::uint32_t>(peaks_.size()); }
    // The owner is going: no further calls.
    void forgetOwner() { owner_ = nullptr; }
    void redraw();
    // The canvas the waveform is drawn on.
    wxWindow* view() const { return view_; }

protected:
    // Drawn over the waveform (markers), after it.
    virtual void drawOverlay(wxDC& dc, const wxSize& size) {}

private:
    struct Peak {
        float low = 0.0f, high = 0.0f;
    };
    void onPaint(wxPaintEvent& event);

    wxWindow* view_ = nullptr;
    WaveViewParent* owner_;
    std::vector<std::vector<Peak>> peaks_;
};

} // namespace kestro
