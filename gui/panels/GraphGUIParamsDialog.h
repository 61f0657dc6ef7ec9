#pragma once

#include "gui/dialogs/ModalDialog.h"

#include <string>

class wxTextCtrl;

namespace kestro {

class Choice;

// "Graph Settings" of a lookup table: two points, their values and the
// ramp between them. Ends with wxID_OK only when both points lie in the
// table and both values in -1..1; anything else ends it as Cancel. GUI
// thread, built for one use.
class GraphGUIParamsDialog : public ModalDialog {
public:
    GraphGUIParamsDialog(wxWindow* parent, int pointCount);

    // The fields from the four texts and the function; wxID_OK or wxID_CANCEL.
    int readFields(const std::string& start, const std::string& startText, const std::string& end,
                   const std::string& endText, int function);

    int startPoint = 0;
    double startValue = 0.0;
    int endPoint = 0;
    double endValue = 0.0;
    int fillFunction = 0;
    int pointCount = 0;

    wxTextCtrl* startPointBox = nullptr;
    wxTextCtrl* startValueBox = nullptr;
    wxTextCtrl* endPointBox = nullptr;
    wxTextCtrl* endValueBox = nullptr;
    Choice* functionChoice = nullptr;

private:
    void onOK(wxCommandEvent& event);
    void onCancel(wxCommandEvent& event);
};

} // namespace kestro
