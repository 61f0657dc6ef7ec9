#pragma once

#include "engine/module/LinkInfo.h"
#include "persistence/PresetSerializer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

class TiXmlElement;

namespace kestro {

class DSPAdapter;
class DSPInfo;
class GroupWrapper;
class Parameter;
class PolyphonicVorbel;
class Vorbel;
class VorbelContext;
class VorbelGroup;

// One object of a patchbay selection: a module box (module set) or a cable
// (cable set). The patchbay turns its drawn objects into these.
struct SelectedObject {
    Vorbel* module = nullptr;
    const LinkInfo* cable = nullptr;
};

// One parameter link as a selection writer has written it.
struct WrittenParameterLink {
    std::string producerUID;
    std::int32_t producerParamId = 0;
    std::string listenerUID;
    std::int32_t listenerParamId = 0;

    bool operator==(const WrittenParameterLink&) const = default;
};

// Reads and writes layout documents (root "BoardLayout": .vorbel layouts
// and .vgrp group files) and selection documents (root "VorbelSelection":
// clipboard, undo records, polyphonic voices).
//
// The writer produces the bytes itself: ISO-8859-1 text, one element per
// line, tab indentation, LF line ends, numbers in the form each attribute
// has. The reader parses the whole text with TinyXML and walks it in
// document order, creating modules through the Factory; a type nothing can
// create comes back as a placeholder that is written again under its type,
// and a file of the "MediaPool" block that does not load (not found where
// it was, nor located) stays in the pool as a missing entry that the next
// save writes back.
//
// Loading never touches the layout that is open: load() builds a new top
// group and hands it to the caller, who replaces the old layout only when
// the result is not null. A document that cannot be read yields null with
// an error line; a readable document with damaged parts yields the group
// with everything that could be read, every problem logged and counted in
// readProblems.
//
// `instance` is the engine instance the layout is built for (its
// VorbelContext); it may be null. Offline mode, the play state, the main
// window's notices and the patchbay's scale factor need a VorbelInstance.
//
// Built on the caller's stack for one load, save or selection and
// destroyed afterwards. GUI thread of the instance; takes no lock of its
// own (linking cables takes the graph lock).
class XMLSerializer : public PresetSerializer {
public:
    // ChannelConfig counts above this are refused as damaged.
    static constexpr std::uint32_t kMaxPortCount = 4096;
    // Groups nested deeper than this are refused as damaged.
    static constexpr int kMaxGroupDepth = 200;

    XMLSerializer() = default;
    ~XMLSerializer() override;

    // ===== settings, as the caller builds the serializer =====================
    // False: every window is written hidden and no module is listed for
    // reopening.
    bool keepWindowVisibility = true;
    // True (host state, DSP reset): parameter links count every registered
    // module of the saved instance as inside the saved layout.
    bool linkEndsByRegistry = false;
    // False for group files, imports and drops: the "offline" attribute is
    // neither written nor applied.
    bool applyOffline = true;

    // ===== state of the current operation ====================================
    std::set<std::string> loadedIds;                  // modules built by this read
    VorbelGroup* savedTopGroup = nullptr;             // while save() runs
    const VorbelContext* savedInstance = nullptr;     // while save() runs
    std::map<std::string, std::string> renamedIds;    // saved UID -> UID given
    std::vector<Vorbel*>* windowsToReopen = nullptr;  // the caller's list, not owned
    VorbelContext* serializerInstance = nullptr;
    double fileScaleFactor = -1.0;     // the file's scaleFactor
    double currentScaleFactor = -1.0;  // the patchbay's when the load started
    // Damaged parts met by the last load or selection read (each logged).
    std::size_t readProblems = 0;

    // ===== documents ==============================================================
    // The top group of the layout file at path, owned by the caller, or null
    // when the file cannot be read or is no layout. windows receives the
    // modules whose windows were open (may be null).
    VorbelGroup* load(const std::string& path, VorbelContext* instance, std::vector<Vorbel*>* windows);
    // The top group of a parsed "BoardLayout" element, or null; applies
    // the media pool, links, sync links, MIDI feedback, OSC exports and
    // (with applyOffline and an instance) the offline mode.
    VorbelGroup* build(const TiXmlElement* boardLayout);
    // Writes the layout to path. True only when the whole document was
    // written and the file stayed good. The caller runs prepareSave first.
    bool save(VorbelGroup* top, const std::string& path, VorbelContext* instance, bool writeMediaPool);

    // ===== selections ==============================================================
    // Each writes a whole "VorbelSelection" document and answers true only
    // when every part was written and the stream stayed good; on false the
    // text must not be kept (it is well formed but incomplete).
    bool saveSingleSelection(Vorbel* module, std::ostream& out);
    // layoutLinks: links written by the layout rule (polyphonic voices),
    // with the sync links of the group and its modules, windows marked
    // hidden; otherwise by the per-module rule.
    bool saveGroupSelection(VorbelGroup* group, std::ostream& out, bool layoutLinks);
    // withKeptCables: the selected modules go with their cables (a cut, a
    // delete, a group made of them), so the cables their placeholders keep
    // at ports this build lacks (keepUnbuiltCable) go too; they are no
    // objects that a selection could name.
    bool saveSelection(const std::vector<SelectedObject>& objects, std::ostream& out, bool withKeptCables = false);
    // Builds the document's objects in target and applies its relations.
    // lastObject (may be null) receives the last object built; firstOnly
    // builds only the first object. False when the text holds no element.
    bool loadSelection(const std::string& text, VorbelGroup* target, VorbelContext* instance,
                       std::vector<Vorbel*>* windows, bool useLayoutLinkReader, Vorbel** lastObject,
                       bool firstOnly);

    // ===== groups ====================================================================
    void saveVorbelGroup(std::ostream& out, VorbelGroup* group, int depth);
    // The new group with its contents (not yet added to parent), or null.
    VorbelGroup* buildVorbelGroup(const TiXmlElement* element, VorbelGroup* parent);

    // ===== modules =====================================================================
    // Containers go to their own writers.
    void saveVorbel(std::ostream& out, Vorbel* module, int depth);
    // The "Parameter" and "CustomData" lines of a module or group.
    void saveParameters(std::ostream& out, Vorbel* module, int depth);
    // The new module (not yet added to parent), or null.
    Vorbel* buildVorbel(const TiXmlElement* element, VorbelGroup* parent);
    // Applies the element's Parameter, CustomData and Geometry children.
    void setParams(Vorbel* module, const TiXmlElement* element);
    // Applies a "Gui" element: window geometry and the reopen list.
    void buildGUIForVorbel(Vorbel* module, const TiXmlElement* element);

    // ===== containers ==================================================================
    // The "PolyphonyAdapter" and "DSPAdapter" elements (ContainerXml): the
    // element at depth with the wrapped group one level deeper.
    void savePolyphonyAdapter(std::ostream& out, PolyphonicVorbel* container, int depth);
    void saveDSPAdapter(std::ostream& out, DSPAdapter* adapter, int depth);
    // The container built from the element, initialised and already added
    // to parent; null (logged, counted in readProblems) when the element
    // holds no group that can be built.
    Vorbel* buildPolyphonyAdapter(const TiXmlElement* element, VorbelGroup* parent);
    Vorbel* buildDSPAdapter(const TiXmlElement* element, VorbelGroup* parent);

    // ===== cables, links, feedback, OSC ======================================================
    static void saveLink(std::ostream& out, const LinkInfo& link, int depth);
    // Fills link from a "Link" element, ids passed through renamedIds.
    // False (with an information line) for a cable of the host device to a
    // channel the host does not give in this flavour: it is left out.
    bool buildLink(const TiXmlElement* element, LinkInfo& link);
    // A cable of group between ports that placeholders keep but this build
    // does not build (discrete ports in the 32-bit build): the placeholder
    // at the listener end keeps it unmade, so that the next save writes it
    // back. False for any other cable.
    bool keepUnbuiltCable(VorbelGroup* group, const LinkInfo& link);
    // The cables the group's placeholders keep so, while both ends are in
    // the group; with wanted, only those it accepts.
    static void saveKeptCables(std::ostream& out, VorbelGroup* group, int depth,
                               const std::function<bool(const LinkInfo&)>& wanted = nullptr);
    // A cable of a selection text that keepUnbuiltCable takes: kept in
    // target when it ends at modules the text gave, or at one it gave back
    // under its own UID (an undo) and one that is there; left out, as no
    // part of the paste, when its other end is the original of a copy the
    // text gave. False for any other cable.
    bool keepPastedUnbuiltCable(const TiXmlElement* element, const LinkInfo& link, VorbelGroup* target);
    // A cable of group at a discrete port of a group that this build left
    // out (leftOutDiscretePorts_): logged as such and counted, true.
    bool refuseCableAtLeftOutPort(VorbelGroup* group, const LinkInfo& link);
    // Leaves out the links of copied voices and those that
    // saveContainedParameterLinks writes.
    void saveParameterLinks(std::ostream& out, VorbelGroup* group, bool ignoreVoiceOwners);
    // The links between modules inside a container's group (not inside a
    // container nested in it), at the given indentation.
    void saveContainedParameterLinks(std::ostream& out, VorbelGroup* group, int depth);
    // writtenLinks is used (and may be null) only with withIncoming.
    void saveVorbelParameterLinks(std::ostream& out, Vorbel* module, bool withIncoming,
                                  std::vector<WrittenParameterLink>* writtenLinks);
    // False when the link was not made.
    bool buildParameterLink(const TiXmlElement* element);
    // depth: the element's indentation (1 at the document level); inner:
    // the container's group whose element is being written, if any.
    void saveSyncLinks(std::ostream& out, VorbelGroup* group, int depth = 1, VorbelGroup* inner = nullptr);
    // withMissingEnds: a placeholder's kept links whose other end is gone
    // for now too, so that a text that gives the placeholder back keeps them.
    void saveVorbelSyncLinks(std::ostream& out, Vorbel* module, bool withMissingEnds = false);
    // The sync links from the selected modules to followers outside them
    // (outside the selected groups too) in the layout around them.
    void saveLedSyncLinks(std::ostream& out, const std::vector<Vorbel*>& selected);
    bool buildSyncLink(const TiXmlElement* element);
    // The sync links inside contained groups' elements whose source was not
    // read yet, made now that every module is built; the containers whose
    // first voice holds a follower copy their voices again (taking their
    // voice lock, as setPolyphony does). GUI thread.
    void buildLateSyncLinks();
    // True when source may lead destination: it makes sync, or it is a
    // group that destination lies inside (in its containers too).
    static bool canLead(Vorbel* source, Vorbel* destination);
    // True when either end is a placeholder, which then keeps the link.
    bool keepPlaceholderSyncLink(Vorbel* source, Vorbel* destination);
    void saveMIDIFeedbacks(std::ostream& out, VorbelGroup* group);
    void saveVorbelMIDIFeedbacks(std::ostream& out, Vorbel* module, bool withMissingEnds = false);
    bool buildMIDIFeedback(const TiXmlElement* element);
    // A sync link or MIDI feedback (key) with one end missing whose other
    // end is a placeholder: the placeholder keeps it. False otherwise.
    bool keepPairOfMissingEnd(const TiXmlElement* element, const char* key);
    void saveOSCServers(std::ostream& out, const std::function<bool(const std::string& uid)>& isExported);
    bool buildOSCServer(const TiXmlElement* element);
    // The links a container holds across its group's edge, as
    // HeldParameterLink children of its element, so that taking the group
    // out after a reopen or an undo makes them again.
    void saveHeldParameterLinks(std::ostream& out, const GroupWrapper& container, int depth);
    // Notes the element's held links for the container of that UID; they
    // name modules read later, so buildLateHeldLinks gives them to it.
    void readHeldParameterLinks(const TiXmlElement* element, const std::string& containerUID);
    // Once every module is read: each noted link whose ends are there (with
    // documentOnly, built by this read) is held by its container again; any
    // other is logged and left out.
    void buildLateHeldLinks(bool documentOnly);

private:
    // Writes a polyphonic container or DSP adapter and answers true; false
    // for any other module. The containers' elements are written here.
    bool saveContainer(std::ostream& out, Vorbel* module, int depth);
    void saveGui(std::ostream& out, Vorbel* module, int depth);
    void readMediaPool(const TiXmlElement* element);
    // A pool choice as read, named by the pool's shortcut for the file the
    // document meant (mediaShortcuts_).
    std::string pooledChoice(const std::string& text) const;
    // The same for the pool choices the module's presets hold.
    void pooledPresetChoices(Vorbel& module) const;
    // A text parameter choosing a file of the media pool.
    static bool isPoolChoice(const Parameter* p);
    // Logs a damaged part of the document and counts it.
    void problem(const std::string& message);
    // The DSP context modules built into parent get.
    DSPInfo* dspFor(VorbelGroup* parent) const;
    // A saved UID passed through renamedIds.
    std::string mapped(const std::string& uid) const;
    bool inLinkScope(Vorbel* module, VorbelGroup* group, bool ignoreVoiceOwners) const;
    // True when no top group is being saved, or module is it or inside it
    // (not inside its containers).
    bool inSavedTopGroup(Vorbel* module) const;
    // True when a top group is being saved and module is it, inside it or
    // inside a group one of its containers runs (not one the history holds).
    bool inSavedLayout(Vorbel* module) const;
    // The links of the pool's owners, in UID order, for which wanted(owner,
    // listener) holds, without those the devices make themselves.
    void writeParameterLinks(std::ostream& out, int depth, const std::function<bool(Vorbel*, Vorbel*)>& wanted);
    bool pasteParameterLink(const TiXmlElement* element);
    // The container of the layout whose group holds one end of the link and
    // not the other; null when none does.
    static GroupWrapper* holderOfLinkAcross(Vorbel* producer, Vorbel* listener);
    void pasteSyncLink(const TiXmlElement* element);
    // Ids as read, passed through renamedIds.
    bool buildSyncLink(const std::string& sourceRead, const std::string& destinationRead);

    // A sync link inside a contained group's element, ids as read.
    struct LateSyncLink {
        std::string source;
        std::string destination;
        std::string group;
    };
    std::vector<LateSyncLink> lateSyncLinks_;
    // A held link of a container's element, ids as read.
    struct LateHeldLink {
        std::string container;
        std::string producer;
        std::int32_t producerParam = 0;
        std::string listener;
        std::int32_t listenerParam = 0;
    };
    std::vector<LateHeldLink> lateHeldLinks_;
    int groupDepth_ = 0;  // groups being read, nested
    // group UID -> the discrete inputs and outputs its element named and
    // this build left out (it has no discrete ports), for the groups read.
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> leftOutDiscretePorts_;
    // The shortcut a read pool entry had in its document -> the one the pool
    // gave it, where they differ: a pool already holding another file of
    // that name (a group carrying its media into a layout) names it anew.
    std::map<std::string, std::string> mediaShortcuts_;
};

} // namespace kestro
