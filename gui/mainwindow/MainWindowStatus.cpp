// The status tick, the play toggle and the idle drivers.

#include "editing/CommandHistory.h"
#include "engine/device/DeviceManager.h"
#include "engine/idle/GuiIdleGroup.h"
#include "engine/idle/NonGuiIdleGroup.h"
#include "engine/idle/RateLimiter.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/media/Streamer.h"
#include "gui/controls/KToggleButton.h"
#include "gui/controls/StaticText.h"
#include "gui/mainwindow/StatusTexts.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "persistence/VorbelDocument.h"
#include "platform/log/TraceLog.h"

#include <vector>

namespace kestro {

// Update() repaints before returning, so the text is visible even if long work follows. That
// repaints the window each time, which is why showInfoText and the disk load skip unchanged
// values.
void VorbelMainWindow::setText(::StaticText* text, const wxString& value) {
    if (!text)
        return;
    text->SetLabel(value);
    Refresh();
    Update();
}

// Only stores the text; the next OnIdle that gets past its checks shows it. Of two texts posted
// before that, the second replaces the first. The separate flag lets an empty text be posted as
// well.
void VorbelMainWindow::postStatusText(const std::string& text) {
    pendingStatusText_ = text;
    statusTextPending_ = true;
}

void VorbelMainWindow::showInfoText(const std::string& text) {
    if (!infoText_)
        return;
    const wxString value = wxString::FromUTF8(text.c_str());
    if (infoText_->GetLabel() != value)
        setText(infoText_, value);
}

std::string VorbelMainWindow::infoText() const {
    return infoText_ ? std::string(infoText_->GetLabel().utf8_str()) : std::string();
}

// Switches playback to the opposite of its present state. fromButton tells that the click has
// already flipped the button; for a key, a menu or a layout exchange the button is flipped here.
void VorbelMainWindow::toggle(bool fromButton) {
    if (!instance_)
        return;
    if (!fromButton && playButton_)
        playButton_->setToggled(!playButton_->isToggled());
    DeviceManager& devices = DeviceManager::instance();
    bool failed = false;
    if (!devices.isPlaying(instance_, true)) {
        if (devices.setPlaying(instance_, true)) {
            setText(statusText_, wxGetTranslation("Playing"));
            // Read after the start succeeded, so the play time counts from this run.
            playStartTime_ = devices.getSampleTime(instance_);
        } else {
            TraceLog::error("toggle, play failure");
            failed = true;
        }
    } else {
        if (devices.setPlaying(instance_, false)) {
            setText(statusText_, wxGetTranslation("Stopped"));
            setText(dspText_, "");
            setText(diskText_, "");
        } else {
            TraceLog::error("toggle, stop failure");
            failed = true;
        }
    }
    // Undoes the flip made above: a shortcut that fails to start audio turns the button on and
    // then off again.
    if (failed && !fromButton && playButton_)
        playButton_->setToggled(!playButton_->isToggled());
}

void VorbelMainWindow::onPlayToggleButton(wxCommandEvent&) {
    TraceLog::info("play toggle button");
    toggle(true);
}

void VorbelMainWindow::onPlayToggleKeyEvent(wxCommandEvent&) {
    TraceLog::info("play toggle key shortcut");
    toggle(false);
}

void VorbelMainWindow::onPlayToggleMenu(wxCommandEvent&) {
    TraceLog::info("play toggle menu");
    toggle(false);
}

// The periodic update: loads, posted texts, Undo and Redo, the Playing or Stopped text, then
// autosave. The order matters for the status text, since a later step overwrites an earlier one.
void VorbelMainWindow::OnIdle(double elapsedMs) {
    if (!instance_ || closed_ || !loadTextLimiter_ || !statusHoldLimiter_)
        return;
    DeviceManager& devices = DeviceManager::instance();
    if (devices.isPlaying(instance_, false) && loadTextLimiter_->update() && !instance_->isOffline()) {
        std::vector<float> loads;
        devices.takeCPULoads(instance_, loads, 1);
        // No measurement leaves the last figure standing.
        if (!loads.empty())
            setText(dspText_, wxString::FromUTF8(loadText("dsp", loads.front()).c_str()));
        if (Streamer* streamer = Streamer::get()) {
            const float disk = meanLoad(streamer->getLoads());
            // Each setText repaints the window, so an unchanged disk load is not written again.
            if (disk != lastDiskLoad_) {
                lastDiskLoad_ = disk;
                const std::string label(wxGetTranslation("disk").utf8_str());
                setText(diskText_, wxString::FromUTF8(loadText(label, disk).c_str()));
            }
        }
        if (devices.takeOverloadFlag(instance_)) {
            setText(statusText_, wxGetTranslation("CPU Overload"));
            // A new limiter starts its count afresh, so the overload text is not cut short by time
            // that ran before it appeared.
            statusHoldLimiter_ = std::make_unique<RateLimiter>(0.2);
        }
    }
    // Comes after the overload check, so a posted text wins when both happen in the same pass.
    if (statusTextPending_) {
        setText(statusText_, wxString::FromUTF8(pendingStatusText_.c_str()));
        statusTextPending_ = false;
        statusHoldLimiter_ = std::make_unique<RateLimiter>(0.2);
    }
    // The pull-up menus open on their buttons, so the Edit menu's Undo and
    // Redo follow the history here.
    if (CommandHistory* commands = history();
        commands && (commands->size() != shownHistorySize_ || commands->position() != shownHistoryPosition_)) {
        shownHistorySize_ = commands->size();
        shownHistoryPosition_ = commands->position();
        updateEditMenuItems();
    }
    // When the hold runs out, the plain playback state replaces an overload or posted text.
    if (statusHoldLimiter_->update())
        setText(statusText_, devices.isPlaying(instance_, false) ? wxGetTranslation("Playing")
                                                                  : wxGetTranslation("Stopped"));
    if (autosaveEnabled_) {
        autosaveElapsedMs_ += elapsedMs;
        if (autosaveElapsedMs_ >= autosaveIntervalMs_) {
            std::string name;
            VorbelDocument* doc = document();
            const std::string path = doc ? doc->getFileName() : std::string();
            if (isUntitled()) {
                name = std::string(wxGetHomeDir().utf8_str()) + "/(Autosaved).vorbel";
            } else if (const auto at = path.rfind(".vorbel"); at != std::string::npos) {
                // "/home/Song.vorbel" is autosaved as "/home/Song(Autosaved).vorbel", so the
                // user's own file is not overwritten. An untitled layout has no folder yet and
                // goes to the home folder.
                name = path.substr(0, at) + "(Autosaved).vorbel";
            } else {
                name = path + "(Autosaved)";
            }
            saveLayout(name, true);
            // Starts again from zero whether or not the save worked, so a failure is retried after
            // a full interval, not on the next pass.
            autosaveElapsedMs_ = 0.0;
        }
    }
}

// Ticks the same group as onGuiTimer, which keeps it going while no idle events arrive. A window
// that is closed, or is no longer the instance's main window, drives nothing.
void VorbelMainWindow::onIdleEvent(wxIdleEvent& event) {
    if (instance_ && !closed_ && instance_->mainWindow == this)
        if (GuiIdleGroup* group = instance_->getGuiIdleGroup())
            group->tick();
    // Lets the toolkit's own idle handling run too.
    event.Skip();
}

void VorbelMainWindow::onGuiTimer(wxTimerEvent&) {
    if (instance_ && !closed_ && instance_->mainWindow == this)
        if (GuiIdleGroup* group = instance_->getGuiIdleGroup())
            group->tick();
}

// Drives the other idle group, by timer alone and under the same conditions as the GUI group.
void VorbelMainWindow::onNonGuiTimer(wxTimerEvent&) {
    if (instance_ && !closed_ && instance_->mainWindow == this)
        if (NonGuiIdleGroup* group = instance_->getNonGuiIdleGroup())
            group->dispatch();
}

} // namespace kestro
