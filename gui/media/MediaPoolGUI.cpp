/*
 * Keeps a window of three list pages, audio, MIDI and PVOC, in step with the media pool. The
 * window registers as a user of the pool for each kind, and the pool's add, fill and remove calls
 * create, rewrite and delete lines. User actions go the other way: they load or unload files in
 * the pool rather than edit the lists first. Each line's item data is an id into a map of info
 * rows shared by all such windows, from which sorting and the RAM total are worked out. A wave
 * view, one at most per window, follows the audio selection.
 */
#include "gui/media/MediaPoolGUI.h"

#include "engine/config/Config.h"
#include "engine/files/MessageBox.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/skin/SkinLook.h"
#include "gui/views/WaveView.h"
#include "gui/views/WaveViewFrame.h"
#include "gui/windows/FullScreenExitObserver.h"
#include "plugin/app/AppGlobals.h"
#include "plugin/app/WindowGeometry.h"

#include <wx/accel.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/statline.h>

#include <sstream>

namespace kestro {

namespace media_pool_gui {

// Rows of every line of every media pool window, by the line's item data.
std::map<std::uint64_t, std::vector<MediaInfoRow>> lineInfoById;
// Grows with each line filled, in whichever window, so ids do not clash between windows and a
// refilled line does not get its old id back.
std::uint64_t nextLineId = 0;
MediaPoolGUI::FileDialog fileDialogForTests;

// Column order must follow the order in which getInfo delivers its rows, because showRows puts row
// i into column i. Column 0 doubles as the key: lineOf finds a file's line by the text there.
const char* const audioColumns[] = {"File",   "Filename", "Type", "Sample Rate", "Channels", "Encoding",
                                    "Frames", "File Size", "RAM Usage", "BPM", "Time Sig", "Beats"};
const char* const midiColumns[] = {"File", "Filename", "Tracks", "Mesures", "Quarter Notes", "Time Signature",
                                   "Mean BPM"};
const char* const pvocColumns[] = {"File", "Filename", "Sample Rate", "FFT Size", "Number of frames"};

// Counted line by line: the toolkit's own count keeps deleted lines that
// were selected.
int selectedLines(const wxListCtrl* table) {
    int count = 0;
    for (long i = -1; (i = table->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
        ++count;
    return count;
}

std::string tr(const char* text) { return std::string(wxGetTranslation(text).utf8_str()); }

// Paths go to the pool as the file system's bytes.
std::string bytesOf(const wxString& path) { return std::string(path.fn_str()); }

// The stored-geometry helpers' view of the frame.
class FrameGeometry : public GeometryWindow {
public:
    explicit FrameGeometry(wxFrame& frame) : frame_(frame) {}
    // This is the window name given to the constructor, "MediaPool", not the translated title, so
    // it does not change with the language.
    std::string name() const override { return std::string(frame_.GetName().utf8_str()); }
    bool isMaximisedFrame() const override { return frame_.IsMaximized(); }
    void getSize(int& w, int& h) const override { frame_.GetSize(&w, &h); }
    void getPosition(int& x, int& y) const override { frame_.GetPosition(&x, &y); }
    void setGeometry(int x, int y, int w, int h) override { frame_.SetSize(x, y, w, h); }

private:
    wxFrame& frame_;
};

bool toolkitFileDialog(wxWindow* parent, const std::string& message, const std::string& startFolder,
                       std::string& chosenFolder, std::vector<std::string>& paths) {
    std::string filter;
    MediaPool::instance().getAllFilesFilter(filter);
    wxFileDialog dialog(parent, wxString::FromUTF8(message), wxString::FromUTF8(startFolder), wxEmptyString,
                        wxString::FromUTF8(filter), wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    chosenFolder = std::string(dialog.GetDirectory().utf8_str());
    wxArrayString chosen;
    dialog.GetPaths(chosen);
    for (const wxString& path : chosen)
        paths.push_back(bytesOf(path));
    return true;
}

} // namespace media_pool_gui

using namespace media_pool_gui;

MediaPoolGUI::MediaPoolGUI(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxFrame(parent, wxID_ANY, wxGetTranslation("Media Pool"), position, size,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER |
                  wxCLIP_CHILDREN | wxFRAME_NO_TASKBAR | (noFloatingWindows ? 0 : wxFRAME_TOOL_WINDOW),
              "MediaPool") {
    // The accelerator arrives as a menu command with this id, which is why onSelectAll is bound to
    // wxEVT_MENU although no menu is built here.
    wxAcceleratorEntry selectAll(wxACCEL_ALT, 'A', kSelectAll);
    SetAcceleratorTable(wxAcceleratorTable(1, &selectAll));
    buildTables();
    // Restoring comes after buildTables, whose SetSizeHints call fits the frame to its content and
    // would otherwise override the stored size.
    FrameGeometry geometry(*this);
    restoreWindowGeometry(geometry);

    Bind(wxEVT_MENU, &MediaPoolGUI::onAddFiles, this, kAddFiles);
    Bind(wxEVT_MENU, &MediaPoolGUI::onRemoveFiles, this, kRemoveFiles);
    Bind(wxEVT_MENU, &MediaPoolGUI::onSelectAll, this, kSelectAll);
    Bind(wxEVT_MENU, &MediaPoolGUI::onViewWaveform, this, kViewWaveform);
    Bind(wxEVT_CLOSE_WINDOW, &MediaPoolGUI::onClose, this);
    // The two ids are the ends of a range, so kMIDIList has to lie between them for the MIDI page
    // to reach these handlers too.
    Bind(wxEVT_LIST_KEY_DOWN, &MediaPoolGUI::onListKeyDown, this, kAudioList, kPVOCList);
    Bind(wxEVT_LIST_ITEM_SELECTED, &MediaPoolGUI::onItemSelected, this, kAudioList, kPVOCList);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &MediaPoolGUI::onItemDeselected, this, kAudioList, kPVOCList);
    Bind(wxEVT_LIST_COL_CLICK, &MediaPoolGUI::onColumnClick, this, kAudioList, kPVOCList);
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &MediaPoolGUI::onPageChanged, this, kNotebook);

    MediaPool& pool = MediaPool::instance();
    for (int kind : {kMediaAudio, kMediaMIDI, kMediaPVOC})
        pool.addUser(this, kind);
    // Indexed by kind, so the three constants must be 0, 1 and 2 in this order. The loop gives
    // files already in the pool their lines through the same method the pool calls for later ones,
    // which needs the tables to exist.
    const std::vector<std::string>* names[] = {&pool.audioFileNames, &pool.midiFileNames, &pool.pvocFileNames};
    for (int kind : {kMediaAudio, kMediaMIDI, kMediaPVOC}) {
        // A copy: adding a line must not see the list change under it.
        const std::vector<std::string> paths = *names[kind];
        for (const std::string& path : paths)
            mediaFileAdded(path, std::string(), kind);
    }
}

MediaPoolGUI::~MediaPoolGUI() {
    FrameGeometry geometry(*this);
    saveWindowGeometry(geometry);
    // Fetched as a pointer and tested, since the pool may be gone before the window. If it is
    // still there, deregistering keeps it from calling a destroyed window.
    if (MediaPool* pool = MediaPool::get())
        for (int kind : {kMediaAudio, kMediaMIDI, kMediaPVOC})
            pool->removeUser(this, kind);
    if (waveViewFrame) {
        // The frame was created with this window as its owner, so the view is told to forget it
        // before the delete. Both happen here while this object's members still exist.
        waveViewFrame->view()->forgetOwner();
        delete waveViewFrame;
        waveViewFrame = nullptr;
    }
}

void MediaPoolGUI::buildTables() {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                              "panel");
    SkinLook::applySkinWindowBackground(panel);
    auto* grid = new wxFlexGridSizer(1, 5, 5);
    grid->AddGrowableRow(0);
    grid->AddGrowableCol(0);
    grid->SetMinSize(400, 200);

    wxFont small = wxNORMAL_FONT->GetBaseFont();
    // Two points below the normal font but not under 1: a 10 point font gives 8, a 2 point font
    // gives 1.
    small.SetPointSize(std::max(1, wxNORMAL_FONT->GetPointSize() - 2));
    notebook = new wxNotebook(panel, kNotebook, wxDefaultPosition, wxSize(650, 250), 0, "notebook");
    notebook->SetFont(small);
    grid->Add(notebook, 1, wxEXPAND | wxALL, 5);
    grid->Add(new wxStaticLine(panel), 0, wxEXPAND | wxALL, 5);

    auto* buttons = new wxFlexGridSizer(3, 5, 5);
    addButton = new KButton(panel, kAddFiles, wxGetTranslation("Add file(s)"));
    removeButton = new KButton(panel, kRemoveFiles, wxGetTranslation("Remove files"));
    viewWaveformButton = new KButton(panel, kViewWaveform, wxGetTranslation("View Waveform"));
    for (KButton* button : {addButton, removeButton, viewWaveformButton})
        buttons->Add(button, 0, wxALL, 5);
    grid->Add(buttons, 0, wxALIGN_CENTER | wxSHAPED, 5);
    grid->Add(new wxStaticLine(panel), 0, wxEXPAND | wxALL, 5);

    auto* bottom = new wxBoxSizer(wxVERTICAL);
    ramUsageText = new StaticText(panel, wxID_ANY, wxGetTranslation("Audio Files RAM Usage: ") + "0 kb");
    bottom->Add(ramUsageText, 0, wxALL, 5);
    grid->Add(bottom, 0, wxEXPAND);

    struct TableLayout {
        wxListCtrl** table;
        int id;
        const char* const* columns;
        std::size_t columnCount;
        const char* title;
    };
    // The order here is the page order, and shownTable and onPageChanged pass a page number to
    // tableOf as a kind. Moving an entry without changing the constants would make the buttons act
    // on the wrong list.
    const TableLayout layouts[] = {
        {&audioList, kAudioList, audioColumns, std::size(audioColumns), "Audio"},
        {&midiList, kMIDIList, midiColumns, std::size(midiColumns), "MIDI"},
        {&pvocList, kPVOCList, pvocColumns, std::size(pvocColumns), "PVOC"},
    };
    for (const TableLayout& layout : layouts) {
        // The notebook sizes its pages: a page made at a size of its own
        // makes GTK's notebook lay out with a negative size.
        auto* table = new wxListCtrl(notebook, layout.id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT,
                                     wxDefaultValidator, "listCtrl");
        table->SetFont(small);
        for (std::size_t i = 0; i < layout.columnCount; ++i)
            table->InsertColumn(long(i), wxGetTranslation(layout.columns[i]), wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
        table->SetColumnWidth(0, 120);
        table->SetDropTarget(new MediaPoolDropTarget);
        *layout.table = table;
        // The member pointer has to be set before this call: ascendingOf tells the lists apart by
        // comparing with midiList and pvocList, and returns the audio map for a list it does not
        // recognise. False makes the first click on a column sort ascending.
        std::map<int, bool>& turns = ascendingOf(table);
        for (std::size_t i = 0; i < layout.columnCount; ++i)
            turns[int(i)] = false;
        notebook->AddPage(table, wxGetTranslation(layout.title), layout.table == &audioList);
    }
    removeButton->Enable(false);
    viewWaveformButton->Enable(false);

    panel->SetSizer(grid);
    grid->Fit(panel);
    auto* top = new wxFlexGridSizer(1, 0, 0);
    top->AddGrowableRow(0);
    top->AddGrowableCol(0);
    top->Add(panel, 1, wxEXPAND);
    SetSizer(top);
    top->SetSizeHints(this);
}

std::map<int, bool>& MediaPoolGUI::ascendingOf(const wxListCtrl* table) {
    if (table && table == midiList)
        return midiColumnAscending;
    if (table && table == pvocList)
        return pvocColumnAscending;
    return audioColumnAscending;
}

// Takes a page number as well as a kind. Anything else, such as the -1 of wxNOT_FOUND, gives null,
// which callers treat as no list.
wxListCtrl* MediaPoolGUI::tableOf(int kind) const {
    switch (kind) {
    case kMediaAudio: return audioList;
    case kMediaMIDI: return midiList;
    case kMediaPVOC: return pvocList;
    default: return nullptr;
    }
}

int MediaPoolGUI::kindOfTable(const wxListCtrl* table) const {
    return table == audioList ? kMediaAudio : table == midiList ? kMediaMIDI : table == pvocList ? kMediaPVOC : -1;
}

wxListCtrl* MediaPoolGUI::shownTable() const {
    const int page = notebook->GetSelection();
    return page == wxNOT_FOUND ? nullptr : tableOf(page);
}

KButton* MediaPoolGUI::button(int id) const {
    return id == kAddFiles ? addButton : id == kRemoveFiles ? removeButton : id == kViewWaveform ? viewWaveformButton : nullptr;
}

std::string MediaPoolGUI::ramUsageLabel() const { return std::string(ramUsageText->GetLabel().utf8_str()); }

const std::map<std::uint64_t, std::vector<MediaInfoRow>>& MediaPoolGUI::lineInfo() { return lineInfoById; }

void MediaPoolGUI::setFileDialogForTests(FileDialog dialog) { fileDialogForTests = std::move(dialog); }

// Appends a line for a file the pool holds; the shortcut is not used. It does not look for an
// existing line: mediaFileFilled does that, and comes here when it finds none.
void MediaPoolGUI::mediaFileAdded(const std::string& path, const std::string&, int kind) {
    wxListCtrl* table = tableOf(kind);
    MediaPool& pool = MediaPool::instance();
    const auto found = pool.files.find(path);
    // The pool only announces files it holds; anything else gets no line.
    if (!table || found == pool.files.end() || !found->second)
        return;
    std::vector<MediaInfoRow> rows;
    found->second->getInfo(rows);
    if (rows.empty())
        return;
    const long index = table->GetItemCount();
    // showRows leaves out column 0, so the key text is set here, and the line must exist before
    // its other columns can be filled.
    table->InsertItem(index, wxString::FromUTF8(rows[0].displayText));
    showRows(table, index, rows, kind);
    table->EnsureVisible(index);
}

// Rewrites a file's line in place, so it keeps its position in the list. A file that has no line
// yet is added instead.
void MediaPoolGUI::mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) {
    wxListCtrl* table = tableOf(kind);
    MediaPool& pool = MediaPool::instance();
    const auto found = pool.files.find(path);
    if (!table || found == pool.files.end() || !found->second)
        return;
    const long line = lineOf(table, path);
    if (line < 0) {
        mediaFileAdded(path, shortcut, kind);
        return;
    }
    std::vector<MediaInfoRow> rows;
    found->second->getInfo(rows);
    if (rows.empty())
        return;
    // The old rows must go first, because they hold the RAM figure already in the total. If the
    // line had counted 4096 bytes and the new rows say 8192, the total loses 4096 and then gains
    // 8192.
    forgetRows(table, line, kind);
    // Blanks every column but the key, since new rows may be fewer than the old ones and would
    // leave stale text behind.
    for (int c = 1; c < table->GetColumnCount(); ++c)
        table->SetItem(line, c, wxEmptyString);
    showRows(table, line, rows, kind);
    if (waveViewFrame && path == waveViewPath)
        showAudio(dynamic_cast<const KxAudioFile*>(found->second));
}

long MediaPoolGUI::lineOf(const wxListCtrl* table, const std::string& path) {
    // Exactly the path: the toolkit's own search ignores case and would take
    // the line of a sibling file that differs only in case.
    const wxString wanted = wxString::FromUTF8(path);
    for (long i = 0; i < table->GetItemCount(); ++i)
        if (table->GetItemText(i, 0) == wanted)
            return i;
    return -1;
}

void MediaPoolGUI::showRows(wxListCtrl* table, long line, const std::vector<MediaInfoRow>& rows, int kind) {
    const std::string ramLabel = tr("RAM Usage");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row 0 was set by the caller. Rows past the last column are not shown but are still
        // stored with the line below.
        if (i > 0 && int(i) < table->GetColumnCount())
            table->SetItem(line, long(i), wxString::FromUTF8(rows[i].displayText));
        // The row is recognised by its label, so the label has to carry the same translation of
        // "RAM Usage" for its bytes to count.
        if (kind == kMediaAudio && rows[i].label == ramLabel) {
            ramUsageBytes += std::uint64_t(rows[i].intValue);
            updateRAMUsage();
        }
    }
    // The line carries this id rather than its index, so the rows stay with it when sorting or
    // deletion moves it.
    lineInfoById[nextLineId] = rows;
    table->SetItemPtrData(line, wxUIntPtr(nextLineId));
    ++nextLineId;
}

// Undoes showRows: takes the line's RAM figure off the total and drops its rows. Reading the
// stored copy subtracts exactly what was added, whatever the file reports by now. Call it while
// the line still exists, since the id comes from its item data.
void MediaPoolGUI::forgetRows(wxListCtrl* table, long line, int kind) {
    const auto info = lineInfoById.find(std::uint64_t(table->GetItemData(line)));
    if (info == lineInfoById.end())
        return;
    if (kind == kMediaAudio) {
        const std::string ramLabel = tr("RAM Usage");
        for (const MediaInfoRow& row : info->second)
            if (row.label == ramLabel) {
                ramUsageBytes -= std::uint64_t(row.intValue);
                updateRAMUsage();
            }
    }
    lineInfoById.erase(info);
}

void MediaPoolGUI::mediaFileRemoved(const std::string& path, const std::string&, int kind) {
    wxListCtrl* table = tableOf(kind);
    if (!table)
        return;
    const long line = lineOf(table, path);
    if (line < 0)
        return;
    forgetRows(table, line, kind);
    table->DeleteItem(line);
    if (waveViewFrame && path == waveViewPath)
        showAudio(nullptr);  // the layer forgets the file's data
    // Only the list on show governs the buttons. When a list on a hidden page runs empty they are
    // left alone, and onPageChanged sets them once that page appears.
    if (shownTable() == table && table->GetItemCount() == 0) {
        removeButton->Enable(false);
        if (kind == kMediaAudio)
            viewWaveformButton->Enable(false);
    }
}

// Units change at 1024 and 1048576 bytes: 1023 is shown in bytes, 1536 as 1.5 kilobytes and
// 1048576 as 1 megabytes. The divided values print with the stream's default of six significant
// digits.
void MediaPoolGUI::updateRAMUsage() {
    const double bytes = double(ramUsageBytes);
    std::ostringstream text;
    if (bytes < 1024)
        text << ramUsageBytes << " " << tr("bytes");
    else if (bytes >= 1048576)
        text << bytes / 1048576 << " " << tr("megabytes");
    else
        text << bytes / 1024 << " " << tr("kilobytes");
    ramUsageText->SetLabel(wxGetTranslation("Audio Files RAM Usage: ") + wxString::FromUTF8(text.str()));
}

void MediaPoolGUI::onAddFiles(wxCommandEvent&) {
    std::string folder;
    readConfigString("Application.mediaDir", folder);
    // A stored folder that no longer exists is dropped, so the dialog gets an empty start folder.
    if (!folder.empty() && !wxFileName::DirExists(wxString::FromUTF8(folder)))
        folder.clear();
    std::string chosenFolder;
    std::vector<std::string> paths;
    // Either branch yields a temporary, the first a copy of the test hook, and the reference keeps
    // it alive to the end of the method.
    const FileDialog& dialog = fileDialogForTests ? fileDialogForTests : FileDialog(&toolkitFileDialog);
    if (!dialog(this, tr("Choose media file(s)"), folder, chosenFolder, paths))
        return;
    writeConfigString("Application.mediaDir", chosenFolder);
    for (const std::string& path : paths) {
        // A failing file does not stop the others: it gets its own message and the loop goes on. A
        // result outside the three listed passes without one.
        const int result = MediaPool::instance().internalizeIEEE(path);
        const char* message = result == MediaPool::kMissing      ? "File not found"
                              : result == MediaPool::kUnreadable ? "This is not an audio file"
                              : result == MediaPool::kBadFormat  ? "Load failed"
                                                                 : nullptr;
        if (message)
            showMessage(tr(message) + " : " + path, kMessageError);
    }
}

void MediaPoolGUI::onRemoveFiles(wxCommandEvent&) { removeSelectedFiles(); }

void MediaPoolGUI::removeSelectedFiles() {
    wxListCtrl* table = shownTable();
    if (!table)
        return;
    for (long line; (line = table->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;) {
        // Copied before the unload, during which mediaFileRemoved may delete the line.
        const std::string path = bytesOf(table->GetItemText(line, 0));
        if (MediaPool::instance().unloadFile(path)) {
            // mediaFileRemoved resets neither the title nor the path, so both are cleared here.
            // The wave view frame itself stays open.
            if (path == waveViewPath && waveViewFrame) {
                showAudio(nullptr);
                waveViewPath.clear();
                waveViewFrame->SetTitle("");
            }
            // A line the pool did not announce stays: take it away here so
            // that the loop ends.
            if (line < table->GetItemCount() && bytesOf(table->GetItemText(line, 0)) == path &&
                table->GetItemState(line, wxLIST_STATE_SELECTED))
                table->DeleteItem(line);
        } else {
            // The pool refused, so the line stays. Left selected, it would be found again on the
            // next pass and the message would repeat without end.
            table->SetItemState(line, 0, wxLIST_STATE_SELECTED);
            showMessage(path + " is used by a vorbel.", kMessageInformation);
        }
    }
}

void MediaPoolGUI::onListKeyDown(wxListEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_BACK || key == WXK_DELETE)
        removeSelectedFiles();
    else
        event.Skip();
}

void MediaPoolGUI::onSelectAll(wxCommandEvent&) {
    wxListCtrl* table = shownTable();
    if (!table)
        return;
    for (long i = 0; i < table->GetItemCount(); ++i)
        table->SetItemState(i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

// Needs an existing waveViewFrame. A path the pool does not hold, or a file that is not audio,
// leaves the view without a provider. The path is remembered so that later fill and removal calls
// can tell whether they concern the file on view.
void MediaPoolGUI::showFileInWaveView(const std::string& path) {
    MediaPool& pool = MediaPool::instance();
    const auto found = pool.files.find(path);
    const auto* audio = found == pool.files.end() ? nullptr : dynamic_cast<const KxAudioFile*>(found->second);
    showAudio(audio);
    waveViewPath = path;
    waveViewFrame->SetTitle(wxString::FromUTF8(pool.getShortcutName(path)));
}

// Null takes the data away from the view. waveViewFrame is not tested here: callers have checked
// it or just created it.
void MediaPoolGUI::showAudio(const KxAudioFile* file) {
    waveViewFrame->view()->waveLayer().setAudioDataProvider(file ? file->dataProvider() : nullptr);
    waveViewFrame->view()->Refresh();
}

void MediaPoolGUI::onViewWaveform(wxCommandEvent&) {
    // An open view is only raised, as onItemSelected already keeps it on the selection. With no
    // audio line selected, no frame is made.
    if (!waveViewOpen) {
        const long line = audioList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        if (line == -1)
            return;
        waveViewFrame = new WaveViewFrame(this, this, wxPoint(200, 200), wxSize(500, 250), wxEmptyString, false);
        waveViewOpen = true;
        showFileInWaveView(bytesOf(audioList->GetItemText(line, 0)));
        waveViewFrame->Show();
    }
    waveViewFrame->Raise();
}

void MediaPoolGUI::onClose(wxCloseEvent& event) {
    // The toolkit's own shutdown cannot be refused: let the window go then.
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    // The event is not skipped, so the toolkit's default handler, which destroys the frame, does
    // not run. The window keeps its lines and stays registered with the pool.
    FullScreenExitObserver::hide(this);
}

void MediaPoolGUI::onItemSelected(wxListEvent& event) {
    removeButton->Enable(true);
    if (event.GetEventObject() != audioList) {
        viewWaveformButton->Enable(false);
        return;
    }
    viewWaveformButton->Enable(true);
    // With several lines selected the view shows the one selected last, whereas onViewWaveform
    // opens it on the first.
    if (waveViewOpen && waveViewFrame) {
        showFileInWaveView(bytesOf(audioList->GetItemText(event.GetIndex(), 0)));
    }
}

void MediaPoolGUI::onItemDeselected(wxListEvent& event) {
    auto* table = dynamic_cast<wxListCtrl*>(event.GetEventObject());
    if (table && selectedLines(table) == 0) {
        removeButton->Enable(false);
        viewWaveformButton->Enable(false);
    }
}

void MediaPoolGUI::onPageChanged(wxBookCtrlEvent& event) {
    // Each list keeps its own selection, so the buttons are worked out afresh for the new page.
    // With no page the count stays 0 and both go off.
    wxListCtrl* table = tableOf(event.GetSelection());
    const int selected = table ? selectedLines(table) : 0;
    removeButton->Enable(selected > 0);
    viewWaveformButton->Enable(selected > 0 && table == audioList);
}

namespace media_pool_gui {
// Compares two lines through their stored rows, not the displayed text, so the integer 900 comes
// before 1000 although "1000" sorts first as text. An unknown id, or a column past either line's
// rows, counts as equal. The first row's type decides how both are read, so the rows of a column
// need to share a type.
int compareRows(std::uint64_t a, std::uint64_t b, int column) {
    const auto ra = lineInfoById.find(a), rb = lineInfoById.find(b);
    if (ra == lineInfoById.end() || rb == lineInfoById.end() || column < 0 ||
        std::size_t(column) >= ra->second.size() || std::size_t(column) >= rb->second.size())
        return 0;
    const MediaInfoRow& x = ra->second[std::size_t(column)];
    const MediaInfoRow& y = rb->second[std::size_t(column)];
    if (x.valueType == MediaInfoRow::kReal)
        return x.realValue < y.realValue ? -1 : x.realValue > y.realValue ? 1 : 0;
    if (x.valueType != MediaInfoRow::kText) {
        // Integers are ordered as unsigned 64-bit values, so a negative one would sort after the
        // positives: -1 becomes 18446744073709551615.
        const auto u = std::uint64_t(x.intValue), v = std::uint64_t(y.intValue);
        return u < v ? -1 : u > v ? 1 : 0;
    }
    // std::string compares its chars as unsigned bytes.
    const int order = x.textValue.compare(y.textValue);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// SortItems takes a plain function pointer, hence these two forwarders. The first two arguments
// are the lines' item data, here ids into lineInfoById, and the third is the column handed over by
// onColumnClick.
int wxCALLBACK sortAscending(wxIntPtr a, wxIntPtr b, wxIntPtr column) {
    return MediaPoolGUI::compareLinesAscending(std::uint64_t(a), std::uint64_t(b), int(column));
}
int wxCALLBACK sortDescending(wxIntPtr a, wxIntPtr b, wxIntPtr column) {
    return MediaPoolGUI::compareLinesDescending(std::uint64_t(a), std::uint64_t(b), int(column));
}
} // namespace media_pool_gui

int MediaPoolGUI::compareLinesAscending(std::uint64_t a, std::uint64_t b, int column) {
    return compareRows(a, b, column);
}

// compareRows returns only -1, 0 or 1, so changing the sign reverses the order and keeps ties
// equal.
int MediaPoolGUI::compareLinesDescending(std::uint64_t a, std::uint64_t b, int column) {
    return -compareRows(a, b, column);
}

void MediaPoolGUI::onColumnClick(wxListEvent& event) {
    auto* table = dynamic_cast<wxListCtrl*>(event.GetEventObject());
    if (!table)
        return;
    const int column = event.GetColumn();
    std::map<int, bool>& turns = ascendingOf(table);
    // False sorts ascending and turns true, so a second click on the column sorts descending. Each
    // column keeps its own turn, even when others are clicked in between.
    const bool flag = turns[column];
    table->SortItems(flag ? &sortDescending : &sortAscending, wxIntPtr(column));
    turns[column] = !flag;
}

// Forgets the frame without deleting it. Clearing the pointer keeps later fill and removal calls
// away from it, and the next onViewWaveform builds a new one.
void MediaPoolGUI::waveViewClosed(WaveViewBase*) {
    waveViewOpen = false;
    waveViewFrame = nullptr;
    waveViewPath.clear();
}

// Loads each path as onAddFiles does, but stores no folder and passes over a missing file without
// a message.
void MediaPoolGUI::dropFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const int result = MediaPool::instance().internalizeIEEE(path);
        if (result == MediaPool::kUnreadable || result == MediaPool::kBadFormat)
            showMessage(tr("Unsupported file format") + " " + path, kMessageError);
    }
}

bool MediaPoolDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) {
    std::vector<std::string> bytes;
    for (const wxString& path : paths)
        bytes.push_back(bytesOf(path));
    MediaPoolGUI::dropFiles(bytes);
    // The drop counts as accepted even if single files failed to load.
    return true;
}

} // namespace kestro
