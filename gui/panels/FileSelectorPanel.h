#pragma once

#include <wx/panel.h>

#include <functional>
#include <string>

class StaticText;

namespace kestro {

class KButton;
class Parameter;
class ParameterSource;

// The control of a file parameter: the file's name and a "..." button that
// opens a load or save dialog for audio, MIDI or phase-vocoder files (the
// parameter's "fileOperation" and "fileType") and writes the chosen path
// into the parameter. GUI thread; the parameter outlives the panel.
class FileSelectorPanel : public wxPanel {
public:
    static constexpr int kButtonId = 10000;

    FileSelectorPanel(wxWindow* parent, wxWindowID id, Parameter& parameter, ParameterSource& owner,
                      bool skinBackground);

    // Shows the name and extension of path; the parameter is untouched.
    void setFileName(const std::string& path);
    bool Enable(bool enable = true) override;
    wxString shownName() const;

    // The extension a save dialog's choice stands for: audio by filter
    // index (the preferred format's first), "mid" or "pv".
    static std::string expectedExtension(const std::string& type, int filterIndex, int preferredFormat);
    // path with its extension replaced (or added) unless it already is
    // expected, compared in lower case.
    static std::string withExtension(const std::string& path, const std::string& expected);

    // Tests: answers the dialog instead of the user (true with a path and
    // the chosen filter's index for OK); empty restores the dialog.
    struct Request {
        bool save;
        std::string folder, message, wildcard;
    };
    using Chooser = std::function<bool(const Request& request, std::string& path, int& filterIndex)>;
    static void setChooserForTests(Chooser chooser);

private:
    void onBrowse(wxCommandEvent& event);

    Parameter& parameter_;
    ParameterSource& owner_;
    KButton* button_ = nullptr;
    StaticText* name_ = nullptr;
};

} // namespace kestro
