/*
 * Draws a push or toggle button from two bitmaps rendered in advance and turns mouse input into
 * menu commands. Construction sets font, size, bitmaps and their contents in that order, because
 * rendering needs the font and the bitmaps, and the bitmaps need the size. Presses and releases
 * change pressed, toggledOn and visualState, from which onPaint picks a bitmap. The mouse is
 * captured from press to release, so a release outside the button still arrives and can end the
 * press without a click.
 */
#include "gui/controls/KButton.h"

#include "gui/skin/SkinLook.h"
#include "plugin/app/services/Skin.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include <algorithm>

namespace kestro {

// The second press of a quick pair arrives as a double-click instead of a left-down; without its
// entry that press would be lost.
wxBEGIN_EVENT_TABLE(KButton, wxPanel)
    EVT_LEFT_DOWN(KButton::onMouse)
    EVT_LEFT_UP(KButton::onMouse)
    EVT_RIGHT_DOWN(KButton::onMouse)
    EVT_RIGHT_UP(KButton::onMouse)
    EVT_LEFT_DCLICK(KButton::onMouse)
    EVT_PAINT(KButton::onPaint)
wxEND_EVENT_TABLE()

KButton::KButton(wxWindow* parent, wxWindowID id, const wxString& label, bool toggle)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL, "panel"),
      toggleMode(toggle) {
    init(label);
    int tw = 0, th = 0;
    measure(label, tw, th);
    sizeFromText(tw, th);
    makeImages();
    renderImage(kDown);
    renderImage(kUp);
    SetMinSize(wxSize(width, height));
    SetInitialSize(wxSize(width, height));
}

KButton::KButton(wxWindow* parent, wxWindowID id, const wxSize& size, const wxString& label)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL, "panel") {
    init(label);
    SetSize(size);
    makeImages();
    renderImage(kDown);
    renderImage(kUp);
    SetMinSize(wxSize(width, height));
    SetInitialSize(wxSize(width, height));
}

void KButton::init(const wxString& label) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetLabel(label);
    scale = SkinLook::scaleOf(this);
    // Scaled because the text is drawn into bitmaps of pixel size; measure uses the same font, so
    // its results are in those pixels too.
    font = SkinLook::labelFont(static_cast<int>(9 * scale));
}

void KButton::measure(const wxString& text, int& w, int& h) {
    wxClientDC dc(this);
    dc.SetFont(font);
    dc.GetTextExtent(text, &w, &h);
}

// The text size is in pixels, the window size is not: at scale 1 a 40 by 12 text gives 50 by 22;
// at scale 2 a width of 80 gives 80 / 2 + 10 = 50.
void KButton::sizeFromText(int tw, int th) {
    if (scale == 1.0)
        SetSize(tw + 10, th + 10);
    else
        SetSize(static_cast<int>(tw / scale + 10), th);
}

void KButton::makeImages() {
    GetSize(&width, &height);
    width = std::max(1, width);
    height = std::max(1, height);
    pixelWidth = width * scale;
    pixelHeight = height * scale;
    // Opaque images: a 32-bit bitmap would keep an alpha channel the fill
    // does not set.
    upImage = wxBitmap(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight), 24);
    downImage = wxBitmap(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight), 24);
}

void KButton::renderImage(int state) {
    const bool down = state == kDown;
    wxBitmap& target = down ? downImage : upImage;
    wxMemoryDC dc(target);
    const wxColour fill = SkinLook::toWxColour(down ? Skin::kButtonColourDown : Skin::kButtonColourUp);
    dc.SetFont(font);
    dc.SetTextBackground(fill);
    dc.SetTextForeground(wxColour(50, 50, 50));
    dc.SetBrush(wxBrush(fill));
    dc.SetBackground(wxBrush(fill));
    dc.Clear();

    const wxImage& frame = SkinLook::buttonImage(down);
    const int W = target.GetWidth(), H = target.GetHeight();
    const int iw = frame.IsOk() ? frame.GetWidth() : 0, ih = frame.IsOk() ? frame.GetHeight() : 0;
    if (iw > 0 && ih > 0) {
        const wxBitmap source(frame);
        wxMemoryDC from;
        from.SelectObjectAsSource(source);
        // Only pieces lying inside the frame image are copied; a missing or
        // small image leaves the fill.
        auto piece = [&](int x, int y, int w, int h, int sx, int sy) {
            if (w <= 0 || h <= 0 || sx < 0 || sy < 0 || sx + w > iw || sy + h > ih)
                return;
            dc.Blit(x, y, w, h, &from, sx, sy, wxCOPY, false);
        };
        piece(0, 0, 5, 5, 0, 0);
        piece(W - 5, 0, 5, 5, iw - 5, 0);
        piece(0, H - 5, 5, 5, 0, ih - 5);
        piece(W - 5, H - 5, 5, 5, iw - 5, ih - 5);
        // The top and bottom edges repeat a 4-pixel strip of the frame, the last one cut to fit:
        // with W = 52 strips start at 5, 9 and so on to 45, where 2 pixels are left before the
        // corner.
        for (int x = 5; x < W - 5; x += 4) {
            const int w = std::min(4, W - 5 - x);
            piece(x, 0, w, 5, 3, 0);
            piece(x, H - 5, w, 5, 3, ih - 5);
        }
        for (int y = 5; y < H - 5; y += 7) {
            const int h = std::min(7, H - 5 - y);
            piece(0, y, 5, h, 0, 6);
            piece(W - 5, y, 5, h, iw - 5, 6);
        }
    }
    const double s = scale == 1.0 ? 1.0 : scale;
    const int offset = visualState == kDown ? 6 : 5;
    dc.DrawText(GetLabel(), static_cast<int>(offset * s), static_cast<int>(5 * s));
    if (showArrow)
        dc.DrawText("v", static_cast<int>((width - 10) * s), static_cast<int>(7 * s));
    // Lets go of the bitmap: one still selected into a memory DC must not be drawn through another
    // DC.
    dc.SelectObject(wxNullBitmap);
}

// The size stays as it was, so a text longer than the button is cut off at the bitmap's edge.
void KButton::setLabel(const wxString& text) {
    SetLabel(text);
    renderImage(kDown);
    renderImage(kUp);
}

bool KButton::Enable(bool enable) {
    const bool changed = wxPanel::Enable(enable);
    enabled = enable;
    if (enable) {
        // toggledOn survives being disabled, so a toggle comes back in the state it had.
        visualState = toggledOn ? kDown : kUp;
    } else {
        visualState = kDisabled;
        // A disabled button holding the capture would keep the mouse from all other windows.
        if (HasCapture())
            ReleaseMouse();
    }
    Refresh(true);
    return changed;
}

// Sets the state without emitClick, so the caller gets no command back from its own change.
void KButton::setToggled(bool on) {
    if (on) {
        toggledOn = true;
        visualState = kDown;
    } else {
        toggledOn = false;
        visualState = kUp;
        if (HasCapture())
            ReleaseMouse();
    }
    Refresh(false);
    // Paints now instead of waiting for the event loop to deliver the paint event.
    Update();
}

void KButton::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    // A disabled button shows the down image. pressed counts by itself because a toggle's
    // visualState does not change until the release.
    const bool down = visualState == kDown || visualState == kDisabled || pressed;
    const wxBitmap& bitmap = down ? downImage : upImage;
    if (scale == 1.0) {
        dc.DrawBitmap(bitmap, 0, 0, false);
    } else {
        // The bitmap is scale times the window's size: a width of 50 at scale 2 has 100 pixels,
        // which a user scale of 0.5 draws 50 wide again.
        dc.SetUserScale(1.0 / scale, 1.0 / scale);
        dc.DrawBitmap(bitmap, 0, 0, false);
    }
}

void KButton::emitClick(int value, long modifiers) {
    wxCommandEvent event(wxEVT_COMMAND_MENU_SELECTED, GetId());
    event.SetEventObject(this);
    event.SetInt(value);
    event.SetExtraLong(modifiers);
    GetEventHandler()->ProcessEvent(event);
}

void KButton::onMouse(wxMouseEvent& event) {
    if (!enabled) {
        Refresh(false);
        return;
    }
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
        pressed = true;
        // A push button goes down at once; a toggle waits for the release, so leaving the button
        // before letting go keeps its state.
        if (!toggleMode) {
            visualState = kDown;
            toggledOn = true;
        }
        if (!HasCapture())
            CaptureMouse();
        if (notifyOnPress)
            emitClick(1, 0);
    } else if (type == wxEVT_LEFT_UP) {
        pressed = false;
        // Without the capture there is no press to complete, for instance after setToggled(false)
        // or Enable(false) released it meanwhile: repaint, but no click.
        if (!HasCapture()) {
            Refresh(false);
            return;
        }
        ReleaseMouse();
        const wxPoint at = event.GetPosition();
        if (at.x >= 0 && at.x < width && at.y >= 0 && at.y < height) {
            if (!toggleMode || toggledOn) {
                visualState = kUp;
                toggledOn = false;
            } else {
                visualState = kDown;
                toggledOn = true;
            }
            long modifiers = 0;
            if (event.RawControlDown() || event.ControlDown())
                modifiers |= 2;
            if (event.ShiftDown())
                modifiers |= 4;
            if (event.AltDown() || event.MetaDown())
                modifiers |= 1;
            // The handlers run inside this call. The capture is released and the state settled
            // before it, so they can open a dialog or read isToggled. Control with Shift arrives
            // as 2 | 4 = 6.
            emitClick(0, modifiers);
            // A handler may have disabled the button or a window above it; IsEnabled notices both,
            // and the button's own fields follow.
            if (!IsEnabled()) {
                visualState = kDisabled;
                enabled = false;
            }
        } else if (!toggleMode) {
            // Released outside: a push button springs back with no click sent.
            visualState = kUp;
            toggledOn = false;
        }
    }
    Refresh(false);
}

} // namespace kestro
