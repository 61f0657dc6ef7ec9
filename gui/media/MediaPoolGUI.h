#pragma once

#include "engine/media/MediaFile.h"
#include "engine/media/MediaPoolUser.h"
#include "gui/views/WaveViewParent.h"

#include <wx/dnd.h>
#include <wx/frame.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class wxListCtrl;
class wxListEvent;
class wxNotebook;
class wxBookCtrlEvent;
class StaticText;

namespace kestro {

class KxAudioFile;
class WaveViewFrame;

class KButton;

// The "Media Pool" window: the pool's files in three tables by kind (Audio,
// MIDI, PVOC), one line per file built from the file's information rows.
// Files are added through a dialog or by dropping them on a table, removed
// with "Remove files" or Backspace/Delete, shown with "View Waveform", and
// each column sorts ascending, then descending, on its header. The label
// at the bottom sums the memory of the audio files.
//
// The window follows the pool through its notices only; it never re-reads
// the pool after construction. GUI thread only.
class MediaPoolGUI : public wxFrame, public MediaPoolUser, public WaveViewParent {
public:
    enum Ids {
        kAddFiles = 1001,
        kRemoveFiles = 1002,
        kNotebook = 1003,
        kAudioList = 1004,
        kMIDIList = 1005,
        kPVOCList = 1006,
        kSelectAll = 1007,
        kViewWaveform = 1008,
    };

    MediaPoolGUI(wxWindow* parent, const wxPoint& position = wxDefaultPosition,
                 const wxSize& size = wxSize(600, 400));
    ~MediaPoolGUI() override;

    // MediaPoolUser. mediaFileRemoved runs under the pool's reference lock:
    // it touches only this window and the line map.
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;
    // The missing file's line shows the file now, in its place.
    void mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) override;
    // WaveViewParent.
    void rangeSelected(WaveViewBase* view, std::int64_t first, std::int64_t last) override {}
    void waveViewClosed(WaveViewBase* view) override;

    // The table of a kind (0 audio, 1 MIDI, 2 PVOC); null for others.
    wxListCtrl* tableOf(int kind) const;
    wxNotebook* pages() const { return notebook; }
    KButton* button(int id) const;
    std::string ramUsageLabel() const;
    WaveViewFrame* waveView() const { return waveViewFrame; }
    const std::string& waveViewFile() const { return waveViewPath; }

    // Tests: replaces the open-file dialog (false: cancelled; the chosen
    // folder and full paths out). Empty restores the toolkit's dialog.
    using FileDialog = std::function<bool(wxWindow* parent, const std::string& message, const std::string& startFolder,
                                          std::string& chosenFolder, std::vector<std::string>& paths)>;
    static void setFileDialogForTests(FileDialog dialog);

    // The process-wide rows of every line, by the line's item data.
    static const std::map<std::uint64_t, std::vector<MediaInfoRow>>& lineInfo();

    // Sorting a column; a negative result puts a before b.
    static int compareLinesAscending(std::uint64_t a, std::uint64_t b, int column);
    static int compareLinesDescending(std::uint64_t a, std::uint64_t b, int column);

    // Loads dropped paths; error messages for files the pool cannot read.
    static void dropFiles(const std::vector<std::string>& paths);

private:
    void buildTables();
    void updateRAMUsage();
    // The line of exactly path in table, -1 for none.
    static long lineOf(const wxListCtrl* table, const std::string& path);
    // Fills line from rows (the audio lines' RAM counted).
    void showRows(wxListCtrl* table, long line, const std::vector<MediaInfoRow>& rows, int kind);
    // Forgets the line's rows (and their RAM).
    void forgetRows(wxListCtrl* table, long line, int kind);
    int kindOfTable(const wxListCtrl* table) const;
    wxListCtrl* shownTable() const;
    std::map<int, bool>& ascendingOf(const wxListCtrl* table);
    void showFileInWaveView(const std::string& path);
    // The open waveform window draws file (null: nothing).
    void showAudio(const KxAudioFile* file);

    void onAddFiles(wxCommandEvent& event);
    void onRemoveFiles(wxCommandEvent& event);
    void onListKeyDown(wxListEvent& event);
    void onSelectAll(wxCommandEvent& event);
    void onViewWaveform(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);
    void onItemSelected(wxListEvent& event);
    void onItemDeselected(wxListEvent& event);
    void onColumnClick(wxListEvent& event);
    void onPageChanged(wxBookCtrlEvent& event);
    void removeSelectedFiles();

    wxListCtrl* audioList = nullptr;
    wxListCtrl* midiList = nullptr;
    wxListCtrl* pvocList = nullptr;
    wxNotebook* notebook = nullptr;
    KButton* addButton = nullptr;
    KButton* removeButton = nullptr;
    KButton* viewWaveformButton = nullptr;
    StaticText* ramUsageText = nullptr;
    std::uint64_t ramUsageBytes = 0;
    std::map<int, bool> audioColumnAscending, midiColumnAscending, pvocColumnAscending;
    WaveViewFrame* waveViewFrame = nullptr;
    bool waveViewOpen = false;
    std::string waveViewPath;
};

// The drop target of each table: every dropped file goes to the pool.
class MediaPoolDropTarget : public wxFileDropTarget {
public:
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& paths) override;
};

} // namespace kestro
