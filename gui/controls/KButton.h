#pragma once

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/panel.h>

namespace kestro {

// A push button drawn from two pre-rendered images (up, down) in the
// skin's colours and frame, with a label; in toggle mode a two-state
// button. A click is a menu command (wxEVT_COMMAND_MENU_SELECTED) with the
// button's id: integer 0 and, as extra long, the modifiers held (Control 2,
// Shift 4, Alt or Meta 1); with notifyOnPress also integer 1 on the press.
// GUI thread.
class KButton : public wxPanel {
public:
    enum VisualState { kUp = 0, kDown = 2, kDisabled = 3 };

    KButton(wxWindow* parent, wxWindowID id, const wxString& label, bool toggleMode = false);
    // A fixed size, the label not measured (KPullUpButton).
    KButton(wxWindow* parent, wxWindowID id, const wxSize& size, const wxString& label);

    void setLabel(const wxString& text);
    bool Enable(bool enable = true) override;
    void setToggled(bool on);
    bool isToggled() const { return toggledOn; }
    int visualStateNow() const { return visualState; }
    bool isPressed() const { return pressed; }
    // The state images (tests read them).
    const wxBitmap& image(bool down) const { return down ? downImage : upImage; }
    const wxFont& labelFont() const { return font; }

    bool notifyOnPress = false;

protected:
    virtual void onPaint(wxPaintEvent& event);
    virtual void onMouse(wxMouseEvent& event);
    // Renders the state image for visual state 2 (down) or any other (up).
    void renderImage(int state);
    void makeImages();
    void emitClick(int value, long modifiers);
    void measure(const wxString& text, int& w, int& h);
    void sizeFromText(int tw, int th);

    int width = 0, height = 0;
    double pixelWidth = 0, pixelHeight = 0;
    bool toggledOn = false;
    bool pressed = false;
    bool enabled = true;
    bool toggleMode = false;
    int visualState = kUp;
    wxFont font;
    wxBitmap upImage, downImage;
    double scale = 1.0;
    bool showArrow = false;

private:
    void init(const wxString& label);
    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
