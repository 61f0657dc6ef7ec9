// The layout document: loading, the BoardLayout element, the media pool
// block and saving. Groups, modules, links and selections have files of
// their own (XMLSerializer*.cpp).

#include "persistence/XMLSerializer.h"

#include "engine/config/ApplicationBaseDir.h"
#include "engine/config/Config.h"
#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Preset.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"
#include "engine/util/StringUtils.h"
#include "persistence/LayoutText.h"
#include "persistence/LayoutUI.h"
#include "persistence/MediaPoolFiles.h"
#include "persistence/PresetCache.h"
#include "platform/log/TraceLog.h"

#include <tinyxml.h>

#include <exception>
#include <fstream>

namespace kestro {

using namespace layout_text;

namespace {

constexpr char kSaveFailed[] = "Major error occurred while trying to save file";

// The file name of a stored media path: after the last '/', else after the
// last '\' (a path written on another system).
std::string mediaFileName(const std::string& name) {
    std::string file;
    if (name.find('/') != std::string::npos) {
        getFileName(name, file, false);
        return file;
    }
    // Reached just when the name holds no '/', so "C:\snd\kick.wav" gives "kick.wav", while
    // "a\b/kick.wav" has already been split at its '/'.
    const std::size_t slash = name.rfind('\\');
    return slash == std::string::npos ? std::string() : name.substr(slash + 1);
}

} // namespace

XMLSerializer::~XMLSerializer() = default;

// Logs a fault in the document and counts it without stopping the read. The count starts at 0 with
// each load, so it describes the latest document.
void XMLSerializer::problem(const std::string& message) {
    TraceLog::error(message);
    ++readProblems;
}

// A uid that was not renamed in this load comes back unchanged, so a caller can pass any uid
// without asking first whether it was renamed.
std::string XMLSerializer::mapped(const std::string& uid) const {
    const auto it = renamedIds.find(uid);
    return it == renamedIds.end() ? uid : it->second;
}

// Reads the file at path into a new top group that the caller must own. The result is null when
// the file cannot be parsed, its root element is not BoardLayout, or build finds no group. The id
// maps and the problem count are emptied first, because the same serializer may have read another
// document before.
VorbelGroup* XMLSerializer::load(const std::string& path, VorbelContext* instance, std::vector<Vorbel*>* windows) {
    TraceLog::info("XMLSerializer::load in");
    usePresetCache = true;
    PresetCache::instance();
    serializerInstance = instance;
    windowsToReopen = windows;
    TraceLog::info("--Loading " + path);
    renamedIds.clear();
    loadedIds.clear();
    readProblems = 0;
    if (instance) {
        // A scale of 0 or less is not taken, and currentScaleFactor then keeps the value it had.
        const double scale = LayoutUI::get().patchbayScaleFactor(instance);
        if (scale > 0)
            currentScaleFactor = scale;
    }

    VorbelGroup* result = nullptr;
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    TiXmlDocument document;
    if (!loadDocument(document, systemPath)) {
        TraceLog::errorf("XMLSerializer::load cannot read %s: %s (line %d, column %d)", path.c_str(),
                         document.ErrorDesc(), document.ErrorRow(), document.ErrorCol());
        // Counted directly, not through problem(), because the parser's text and position have
        // just been logged and problem() would log a second line.
        ++readProblems;
    } else {
        TraceLog::info("XMLSerializer::load Building DOC in");
        const TiXmlElement* root = document.FirstChildElement();
        TraceLog::info("XMLSerializer::build in");
        if (root && root->ValueStr() == "BoardLayout")
            result = build(root);
        else
            problem("XMLSerializer::load " + path + " is no layout (no BoardLayout element)");
        TraceLog::info("XMLSerializer::build out");
        TraceLog::info("XMLSerializer::load Building DOC out");
    }
    TraceLog::info("XMLSerializer::load out");
    TraceLog::info("--Loading " + path + " done!");
    return result;
}

// Handles the root's children in file order, and that order matters. save writes MediaPool ahead
// of the group, so mediaShortcuts_ is filled before modules are built, and writes the links after
// the group, so the modules they join already exist. A group placed before its MediaPool would be
// built with an empty shortcut map.
VorbelGroup* XMLSerializer::build(const TiXmlElement* boardLayout) {
    if (!boardLayout)
        return nullptr;
    mediaShortcuts_.clear();
    const bool offline = attributeText(boardLayout, "offline") == "true";
    // A missing or unreadable attribute leaves fileScaleFactor as it was. save writes -1 when it
    // has no usable scale, so a negative value can arrive here.
    if (const char* scale = attribute(boardLayout, "scaleFactor")) {
        double value = 0.0;
        if (KStringToDouble(scale, value))
            fileScaleFactor = value;
    }
    TraceLog::info("read ScaleFactor " + general(fileScaleFactor));

    VorbelGroup* result = nullptr;
    for (const TiXmlElement* child = boardLayout->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& name = child->ValueStr();
        if (name == "VorbelGroup") {
            // The late links belong to one top group. Emptying both lists here keeps links left
            // from an earlier group from being joined to this one.
            lateSyncLinks_.clear();
            lateHeldLinks_.clear();
            VorbelGroup* group = buildVorbelGroup(child, nullptr);
            // Before the document's own lists, as if read in place.
            buildLateSyncLinks();
            buildLateHeldLinks(true);
            // A later group that fails to build gives null and leaves the earlier result in place;
            // one that builds replaces it, and the earlier one is deleted because nothing else
            // here owns it.
            if (group) {
                // Only the last top group counts; earlier ones are dropped.
                delete result;
                result = group;
            }
        } else if (name == "MediaPool") {
            readMediaPool(child);
        } else if (name == "ParameterLink") {
            buildParameterLink(child);
        } else if (name == "SyncLink") {
            buildSyncLink(child);
        } else if (name == "MIDIFeedback") {
            buildMIDIFeedback(child);
        } else if (name == "OSCServer") {
            // Automation is passed over without a log line because save puts that empty element
            // into each layout.
            buildOSCServer(child);
        } else if (name != "Automation") {
            TraceLog::info("XMLSerializer::build ignores the unknown element " + name);
        }
    }
    // The cast gives null for a null context or one that is not an engine instance, and the
    // offline state is then left alone. With an engine, a missing attribute switches offline off,
    // since save writes it just for the on state.
    auto* instance = dynamic_cast<VorbelInstance*>(serializerInstance);
    if (instance && applyOffline)
        instance->setOffline(offline);
    if (!result)
        problem("XMLSerializer::build found no group to build");
    return result;
}

// Brings the document's media files into the pool and records in mediaShortcuts_ where the pool's
// shortcut differs from the one the layout uses. search and ask outlive the single entry: the
// question about browsing comes at most once per MediaPool block, and after a "no" later missing
// files are listed as missing without trying the other folders.
void XMLSerializer::readMediaPool(const TiXmlElement* element) {
    MediaPoolFiles* pool = MediaPoolFiles::get();
    bool search = true;
    bool ask = true;
    LayoutUI& ui = LayoutUI::get();
    const auto loaded = [](int status) {
        return status == MediaPoolFiles::kLoaded || status == MediaPoolFiles::kAlreadyInPool;
    };
    // The shortcuts the document's own entries took, as its reader gives them.
    std::set<std::string> named;
    for (const TiXmlElement* entry = element->FirstChildElement("MediaEntry"); entry;
         entry = entry->NextSiblingElement("MediaEntry")) {
        const char* stored = attribute(entry, "filename");
        if (!stored)
            continue;
        std::string name;
        fromLatin1(name, stored);
        if (!pool) {
            problem("XMLSerializer: no media pool to load " + name);
            continue;
        }
        // The path the pool holds the entry under: a file found elsewhere
        // is held under its new path.
        std::string held = name;
        // A file that does not load stays listed under its stored path, so
        // the modules choosing it and the next save keep it.
        const auto readEntry = [&] {
            // The stored path is tried first. A file that is there but cannot be used is not
            // searched for elsewhere; the search below is for kMissing alone.
            int status = pool->internalizeIEEE(name);
            if (status == MediaPoolFiles::kUnreadable || status == MediaPoolFiles::kUnreadableFormat)
                showMessage("Unable to load: " + name, kMessageError);
            if (loaded(status))
                return;
            if (status != MediaPoolFiles::kMissing || !search) {
                pool->keepMissing(name);
                return;
            }
            const std::string file = mediaFileName(name);
            std::string mediaDir;
            readConfigString(kCfgApplicationMediaDir, mediaDir);
            const std::string baseDir = ApplicationBaseDir::read();
            bool found = false;
            // The media folder is tried with the bare file name, the base folder with the whole
            // stored name. For "snd/kick.wav" with folders "/m" and "/b" that means "/m/kick.wav",
            // then "/b/snd/kick.wav". The first candidate that is not missing ends the search,
            // even if it does not load.
            for (const std::string& candidate : {mediaDir + "/" + file, baseDir + "/" + name}) {
                status = pool->internalizeIEEE(candidate);
                if (status != MediaPoolFiles::kMissing) {
                    found = true;
                    if (loaded(status))
                        held = candidate;
                    break;
                }
            }
            if (found) {
                if (!loaded(status))
                    pool->keepMissing(name);
                return;
            }
            // After a "yes" the question is not repeated, but the file chooser opens for each
            // entry still not found. Cancelling the chooser gives up that one entry and leaves
            // search on for the next.
            if (ask) {
                ask = false;
                if (!ui.askYesNo("Cannot find some Mediapool files. Browse for them?", "Kestro Vorbel")) {
                    search = false;
                    pool->keepMissing(name);
                    return;
                }
            }
            std::string chosen;
            if (!ui.chooseFile("Locate media file: " + file, fileExists(mediaDir) ? mediaDir : std::string(), file,
                               chosen)) {
                pool->keepMissing(name);
                return;
            }
            std::string folder;
            getParentFolder(chosen, folder);
            // The chosen folder becomes the configured media folder, which the next missing entry
            // reads before it searches. Several files moved together can thus be found after one
            // choice.
            writeConfigString(kCfgApplicationMediaDir, folder);
            status = pool->internalizeIEEE(chosen);
            if (status == MediaPoolFiles::kUnreadable || status == MediaPoolFiles::kUnreadableFormat)
                showMessage("Unable to load: " + name, kMessageError);
            if (loaded(status))
                held = chosen;
            else
                pool->keepMissing(name);
        };
        // A shortcut saved with the entry is the one the layout's choices name.
        const char* keptShortcut = attribute(entry, "shortcut");
        std::string meant;
        if (keptShortcut) {
            fromLatin1(meant, keptShortcut);
            // The reservation has to come before readEntry, which is where the pool takes the file
            // in; dropUnusedShortcut follows once the outcome is known.
            pool->reserveShortcut(name, meant);
        } else {
            meant = pool->shortcutAmong(name, named);
        }
        // Inserted after shortcutAmong has run, so that call sees the shortcuts of earlier entries
        // and not this entry's own.
        named.insert(meant);
        readEntry();
        if (keptShortcut)
            pool->dropUnusedShortcut(name);
        // Asks by held, not name, because a file found elsewhere sits in the pool under its new
        // path. If the layout means "a" and the pool gave "b", the map gets a -> b. Equal or empty
        // shortcuts are not recorded, so an empty map means there is nothing to translate.
        const std::string given = pool->shortcutOf(held);
        if (!meant.empty() && !given.empty() && given != meant)
            mediaShortcuts_[meant] = given;
    }
}

// Looks up one step and does not follow chains: with a -> b and b -> c, "a" gives "b". A stored
// choice must therefore be translated once; a second pass would turn that "b" into "c", another
// file.
std::string XMLSerializer::pooledChoice(const std::string& text) const {
    const auto renamed = mediaShortcuts_.find(text);
    return renamed == mediaShortcuts_.end() ? text : renamed->second;
}

// Accepts null and answers false, so the result of a parameter lookup can be passed in unchecked.
// Other string parameters are refused, which keeps ordinary text equal to some shortcut from being
// rewritten.
bool XMLSerializer::isPoolChoice(const Parameter* p) {
    namespace prop = ParameterProperty;
    return p && p->getType() == TypeString &&
           (p->hasProperty(prop::IsMediaPoolAudio) || p->hasProperty(prop::IsMediaPoolMIDI) ||
            p->hasProperty(prop::IsMediaPoolPVOC));
}

// Changes the preset records in place, so it must run once per loaded module, for the reason given
// at pooledChoice.
void XMLSerializer::pooledPresetChoices(Vorbel& module) const {
    if (mediaShortcuts_.empty())
        return;
    for (const std::unique_ptr<Preset>& preset : module.getPresets())
        for (auto& [id, record] : preset->records)
            if (isPoolChoice(module.getParameter(id)))
                record.stringValue = pooledChoice(record.stringValue);
}

// Writes straight into path and empties it first, so a failure can leave a partial file there;
// writeLayout passes a temporary file for this reason. True means that no exception was caught and
// that the stream was still good after the flush and the close.
bool XMLSerializer::save(VorbelGroup* top, const std::string& path, VorbelContext* instance, bool writeMediaPool) {
    TraceLog::info("--Saving " + path);
    // Tested before the stream is opened, since opening truncates: without a layout the file at
    // path is not touched.
    if (!top) {
        TraceLog::error("XMLSerializer::save has no layout to write to " + path);
        return false;
    }
    savedTopGroup = top;
    savedInstance = instance;
    std::string systemPath;
    toSystemEncoding(path, systemPath);
    std::ofstream file(systemPath, std::ios::binary | std::ios::trunc);
    if (!file.good()) {
        TraceLog::error("XMLSerializer::save failed, filestream is not good: " + path);
        showMessage(kSaveFailed, kMessageError);
        savedTopGroup = nullptr;
        savedInstance = nullptr;
        return false;
    }

    const ClassicNumbers classic(file);
    bool result = true;
    const double scale = instance ? LayoutUI::get().patchbayScaleFactor(instance) : -1.0;
    auto* engine = dynamic_cast<VorbelInstance*>(instance);
    file << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
         << "<BoardLayout xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:noNamespaceSchemaLocation='Vorbel.xsd'";
    if (applyOffline && engine && engine->isOffline())
        file << " offline=\"true\"";
    // Without an instance, or with a scale of 0 or less, -1 is written, so the attribute is
    // present in each saved layout.
    file << " scaleFactor=\"" << general(scale > 0 ? scale : -1.0) << "\">\n";
    try {
        if (writeMediaPool) {
            file << "\t<MediaPool>\n";
            std::vector<std::string> names;
            if (MediaPoolFiles* pool = MediaPoolFiles::get())
                pool->getFileNames(names);
            std::vector<std::string> shortcuts;
            if (MediaPoolFiles* pool = MediaPoolFiles::get())
                pool->getShortcutsToKeep(names, shortcuts);
            // shortcuts runs parallel to names by index; it may be shorter, and an empty string
            // means that no attribute is needed.
            for (std::size_t k = 0; k < names.size(); ++k) {
                std::string converted;
                // Converted to match the ISO-8859-1 encoding declared in the header; readMediaPool
                // converts back. The buffer is used again for the shortcut, so the file name must
                // be written out before that.
                toLatin1(converted, names[k]);
                file << "\t\t<MediaEntry filename =\"";
                writeEscaped(file, converted);
                // Only where a reader would name the file otherwise: another
                // file of that name left the pool after it came.
                if (k < shortcuts.size() && !shortcuts[k].empty()) {
                    toLatin1(converted, shortcuts[k]);
                    file << "\" shortcut =\"";
                    writeEscaped(file, converted);
                }
                file << "\" />\n";
            }
            file << "\t</MediaPool>\n";
        }
        // The group goes before the links because build works in file order and the links name
        // modules inside it.
        saveVorbelGroup(file, top, 1);
        file << "\t<Automation id=\"Automation\"/>\n";
        saveParameterLinks(file, top, false);
        saveSyncLinks(file, top);
        saveMIDIFeedbacks(file, top);
        saveOSCServers(file, [top](const std::string& uid) { return top->containsChild(uid, true); });
    } catch (const std::exception& e) {
        TraceLog::error(std::string("Major error occurred while trying to save file ") + path + ": " + e.what());
        showMessage(kSaveFailed, kMessageError);
        result = false;
    }
    // Written after a caught exception too, so the end tag alone does not prove that the document
    // is whole. result is false in that case, and writeLayout tests it as well as the tag.
    file << "</BoardLayout>\n";
    // Pushes the buffered bytes out before the state is tested; otherwise a full disk might not
    // show until the close.
    file.flush();
    if (!file.good()) {
        TraceLog::error("XMLSerializer::save failed, filestream is not good (disk full?) " + path);
        showMessage(kSaveFailed, kMessageError);
        result = false;
    }
    file.close();
    // The close can fail on its own. Testing result keeps a failure that was already reported from
    // bringing up another message.
    if (file.fail() && result) {
        TraceLog::error("XMLSerializer::save failed, filestream is not good (disk full?) " + path);
        showMessage(kSaveFailed, kMessageError);
        result = false;
    }
    savedTopGroup = nullptr;
    savedInstance = nullptr;
    TraceLog::info("--Saving " + path + " done");
    return result;
}

} // namespace kestro
