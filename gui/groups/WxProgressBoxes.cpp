/*
 * Opens progress dialogs for code that knows just the ProgressBox interface. The returned box owns
 * its dialog: the constructor makes and shows it, the destructor hides and deletes it.
 */
#include "gui/groups/WxProgressBoxes.h"

#include "gui/dialogs/ProgressListenerDialog.h"

#include <wx/intl.h>
#include <wx/thread.h>

#include <algorithm>

namespace kestro {

namespace wx_progress_boxes {

class DialogBox : public ProgressBox {
public:
    DialogBox(const std::string& title, const std::string& message, int maximum, int width, int height)
        : maximum_(std::max(0, maximum)),
          box_(new ProgressListenerDialog(std::string(wxGetTranslation(wxString::FromUTF8(title)).utf8_str()),
                                          message, maximum_, wxPD_APP_MODAL)) {
        if (width > 0 && height > 0)
            box_->SetSize(width, height);
        box_->Show();
    }
    ~DialogBox() override {
        box_->Hide();
        delete box_;
    }
    bool update(int value, const std::string& message) override {
        // Clamped to the dialog's range: with a maximum of 10, 12 becomes 10 and -1 becomes 0. The
        // constructor keeps maximum_ at 0 or more, so the bounds stay in order.
        return box_->Update(std::clamp(value, 0, maximum_), wxString::FromUTF8(message));
    }

private:
    // Must stay declared before box_, whose initialiser reads it.
    int maximum_;
    ProgressListenerDialog* box_;
};

} // namespace wx_progress_boxes

WxProgressBoxes& WxProgressBoxes::instance() {
    static WxProgressBoxes maker;
    return maker;
}

std::unique_ptr<ProgressBox> WxProgressBoxes::open(const std::string& title, const std::string& message, int maximum,
                                                   int width, int height) {
    // Callers on other threads get null and must cope without a box.
    if (!wxIsMainThread())
        return nullptr;
    return std::make_unique<wx_progress_boxes::DialogBox>(title, message, maximum, width, height);
}

} // namespace kestro
