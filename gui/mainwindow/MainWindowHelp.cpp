// Help, About and the version check.

#include "gui/mainwindow/AboutDialog.h"
#include "gui/mainwindow/VersionCheck.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "engine/files/MessageBox.h"
#include "plugin/app/services/Skin.h"
#include "plugin/app/AppGlobals.h"
#include "platform/log/TraceLog.h"

namespace kestro {

void VorbelMainWindow::onHelpContent(wxCommandEvent&) { openHelpPage(); }

// Serves two commands: kAbout shows the product's dialog, kAboutSkin a message about the loaded
// skin, and other ids do nothing.
void VorbelMainWindow::onAbout(wxCommandEvent& event) {
    if (event.GetId() == kAbout) {
        AboutDialog dialog(this);
        dialog.ShowModal();
        return;
    }
    if (event.GetId() != kAboutSkin)
        return;
    const Skin& skin = Skin::instance();
    std::string text = std::string(wxGetTranslation("About Skin").utf8_str()) + "\n";
    text += (skin.name.empty() ? "Unknown Skin" : skin.name) + std::string(wxGetTranslation(" by ").utf8_str()) +
            (skin.author.empty() ? "Unknown Skinner" : skin.author);
    text += "\n\n" + skin.description;
    showMessage(text, kMessageInformation);
}

// Fetches the reply, lets versionMessage turn it into text and shows that. An empty text means
// there is nothing to tell, so no box appears.
void VorbelMainWindow::VersionCheck(wxCommandEvent&) {
    const VersionReply reply = fetchVersion(versionCheckUrl(), 5, 15);
    const std::string message = versionMessage(reply);
    if (!message.empty())
        showMessage(message, kMessageInformation);
}

} // namespace kestro
