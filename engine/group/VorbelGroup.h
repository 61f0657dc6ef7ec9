#pragma once

#include "engine/group/GroupConnector.h"
#include "engine/group/VorbelGroupListener.h"
#include "engine/instance/LayoutGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/ParameterPoolGroup.h"
#include "engine/parameters/ParameterTypes.h"
#include "engine/sync/SyncSource.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class GraphLockOwner;
class SyncSourceManager;
class VirtualParameter;

// A module that contains modules: the top of every layout, nested to any
// depth, and the inside of the polyphonic container and the DSP adapter.
//
// A group owns its children (by UID, iterated in byte order of the UIDs),
// the cables drawn inside it (LinkInfo records in the order they were
// made), two connectors that are the inner ends of its ports, and the
// parameters it exports from the modules inside (VirtualParameter proxies
// with ids of 0 or more). Toward the outside it is an ordinary module:
// asked for an output, it gathers its inputs, feeds them to the input
// connector and pulls its output connector, so the modules inside run on
// demand like everywhere else; lifecycle calls are passed on to everything
// inside.
//
// Building a layout in code (GUI thread):
//   VorbelGroup top(nullptr);
//   top.init(context, context->getDSPInfo());
//   top.setChannels(...counts...);           // ports and connectors
//   module->init(context, dspInfo); top.addChild(std::move(module));
//   top.linkVorbels({producerUID, out, listenerUID, in}, true);
//   // the group's own UID stands for its inputs as producer and its
//   // outputs as listener
// then pull an output of the group (getSampleOutput, ...) once per block.
//
// Threads: process and processSample run on the render thread inside a
// block that holds the instance's graph lock by try-lock. Everything else
// belongs to the GUI thread; cable changes and port rebuilds take the
// graph lock (through the context's GraphLockOwner), so a render that
// finds it busy skips the block.
class VorbelGroup : public Vorbel, public SyncSource, public ParameterPoolGroup, public LayoutGroup {
public:
    // Parameters of the group itself.
    static constexpr std::int32_t kSetAsCurrent = -10;
    static constexpr std::int32_t kReadOnly = -11;

    // No ports and no connectors until setChannels.
    explicit VorbelGroup(VorbelGroup* parent);
    // Removes the exported parameters (and what enclosing groups export of
    // them), removes and deletes every child, leaves the sync sources and
    // the pool, deletes the connectors.
    ~VorbelGroup() override;

    // ===== module operations ======================================================
    void dspInfoChanged() override;
    // Puts back the port names saved across a DSP reset.
    void updateChannelNames() override;
    // Render thread: feeds the input connector, gathers the output
    // connector and copies its inputs to the group's outputs.
    void process() override;
    void setParentGroup(VorbelGroup* group) override;
    // The inner geometry for an index other than 0 or when the module has
    // no box; else the first box.
    Geometry* getGeometry(std::uint32_t index) override;
    void prepareSave() override;
    void finishLoad() override;
    void acquire() override;
    void release() override;
    void start() override;
    // Clears the group's outputs, then stops every child.
    void stop() override;
    // True when every child is active (an empty group is).
    bool isActive() override;
    // Set inactive inside an active parent, through the parent's
    // deactivateChild.
    void setActive(bool active) override;
    // The group's own mode, then the same (notified) on nested groups and
    // on children with inputs but no outputs.
    void setProcessingMode(std::int32_t mode, bool notify) override;
    void beginSampleMode() override;
    // Render thread, sample mode: one sample through the inside.
    void processSample() override;
    void endSampleMode() override;
    // Stores the context and DSP context and becomes the relay of the
    // sync source it follows; builds no ports.
    bool init(VorbelContext* context, DSPInfo* dspInfo) override;
    void setOffline() override;
    void preDSPInfoChanged() override;
    // GUI thread, processing stopped: the group's ports (names kept), then
    // every child and the connectors, stopping after the first failure.
    bool resetDSPInfo(DSPInfo* dspInfo) override;
    // Recomputes the window state when the exported parameters changed.
    void openUI(wxWindow* parent) override;
    // Bits 64 and 128 are recomputed from the children when asked for.
    bool hasCapabilities(std::int32_t mask) override;
    // "Set As Current" posts enter-group or leave-group.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void configChanged(const std::string& key, const std::string& value) override;
    void updateOSCParameters() override;
    // An exported parameter shows its target's text.
    bool getValueText(Parameter* parameter, std::string& out) override;
    // Render thread: relays the followed source, or publishes nothing.
    void connectListeners() override;
    std::string getSourceUID() const override;

    // The parameter pool walks groups through these.
    ParameterSource* getGroupSource() override { return this; }
    bool hasParentGroup() const override { return parentGroup != nullptr; }
    void getChildSources(std::vector<ParameterSource*>& out) override;

    // What the engine instance reaches of its layout's groups (GUI thread).
    Vorbel* groupModule() override { return this; }
    VorbelGroup* asVorbelGroup() override { return this; }
    void getChildModules(std::vector<Vorbel*>& out) override;
    Vorbel* inputConnectorModule() override { return inputConnector.get(); }
    Vorbel* outputConnectorModule() override { return outputConnector.get(); }
    // The "Read Only" parameter.
    bool isReadOnly() override;

    // ===== ports ===================================================================
    // GUI thread; takes the graph lock. Waits until the group is not being
    // processed (the graph lock waits; without an instance, 10 ms sleeps),
    // then rebuilds the group's ports from the counts and makes
    // new connectors. Refused (false, nothing changed) while any
    // cable ends at the group's ports or connectors: remove them first and
    // make them again afterwards. Port names are the defaults afterwards.
#if VORBEL_HAS_DISCRETE
    bool setChannels(std::uint32_t sampleIn, std::uint32_t sampleOut, std::uint32_t midiIn, std::uint32_t midiOut,
                     std::uint32_t discreteIn, std::uint32_t discreteOut, std::uint32_t frequencyIn,
                     std::uint32_t frequencyOut, std::uint32_t magnitudeIn, std::uint32_t magnitudeOut);
#else
    bool setChannels(std::uint32_t sampleIn, std::uint32_t sampleOut, std::uint32_t midiIn, std::uint32_t midiOut,
                     std::uint32_t frequencyIn, std::uint32_t frequencyOut, std::uint32_t magnitudeIn,
                     std::uint32_t magnitudeOut);
#endif
    GroupConnector* getInputConnector() const { return inputConnector.get(); }
    GroupConnector* getOutputConnector() const { return outputConnector.get(); }

    // Render thread: the input connector was pulled before the group
    // processed the block at time; gathers and processes the group now.
    void processFromInputConnector(std::uint64_t time);

    // Render thread, for a render plan that walks the group's inside
    // itself: process() in two halves, the input connector fed, then
    // (after the plan processed the inside, the output connector gathered
    // by the plan or here with gather) the outputs copied; abandon ends a
    // first half that no second follows.
    void beginPlannedProcess();
    void finishPlannedProcess(bool gather);
    void abandonPlannedProcess() { processing.store(0, std::memory_order_release); }
    // What process() hands the input connector.
    void feedInputConnector();
    // Render thread: the modules inside forget the notes the group's mode
    // ended at its outputs while they did not run (a mute, a bypass).
    void forgetNotesEndedPastOutputs();

    // ===== children (GUI thread) ==================================================
    // Takes the module over under its UID (true). Null is ignored (false).
    // A UID that another child holds already is refused with an error line:
    // false, and like map::try_emplace it leaves `module` untouched, so the
    // caller still owns it (a handle of a derived type converts into a
    // temporary, which a refusal deletes). A handle to a module that already
    // is the child of its UID changes nothing and is released (true).
    bool addChild(std::unique_ptr<Vorbel>&& module);
    // Removes the child's cables (with lockGraph), then the child; with
    // removeExported also the exported parameters that target it, and hands
    // the module to the caller. Null when uid is no child.
    std::unique_ptr<Vorbel> removeChild(const std::string& uid, bool lockGraph, bool removeExported);
    Vorbel* findChild(const std::string& uid) const;
    // recursive: also inside nested groups.
    bool containsChild(const std::string& uid, bool recursive) const;
    // Whether the group's name, or the name of any module inside it
    // (nested groups searched), contains text.
    bool findByName(const std::string& text) const;
    // Appends the UIDs in order.
    void getChildIds(std::vector<std::string>& out) const;
    const std::map<std::string, std::unique_ptr<Vorbel>>& getChildren() const { return children; }

    // Each listener at most once; not owned.
    void addGroupListener(VorbelGroupListener* listener);
    void removeGroupListener(VorbelGroupListener* listener);

    // Modules with inputs and no outputs, here and in nested groups, get
    // mode Processing (processSinks) or Bypass (bypassSinks), not notified.
    void processSinks();
    void bypassSinks();

    // Counting of children that follow a sync source; the group follows
    // one and relays it while it has any.
    void addSyncFollowerChild();
    void removeSyncFollowerChild();

    // ===== cables (GUI thread) =====================================================
    // Makes the cable; false, with the error lines of the refusal, for a
    // duplicate, an end that is not in the group, a channel out of range,
    // ports of different kinds, or a graph lock that cannot be taken
    // (lockGraph). The record is kept as given.
    bool linkVorbels(const LinkInfo& link, bool lockGraph);
    // Removes the cable. Ends that no longer exist are not touched.
    void unlinkVorbels(const LinkInfo& link, bool lockGraph);
    // In the order the cables were made.
    const std::vector<LinkInfo>& getLinks() const { return links; }
    // Makes child inactive under the graph lock: its cables stay but carry
    // nothing from the next block on, so the modules they feed end the notes
    // they let through, as at a removal.
    void deactivateChild(Vorbel& child);

    // ===== exported parameters (GUI thread) ==================================================
    // Takes ownership and stores the proxy under its id (0 or more), with a
    // preset record of the target's current state in every preset. An
    // exported parameter already under that id is removed first; a negative
    // id or one of the group's own parameters is refused (the proxy is
    // deleted, false).
    bool addVirtualParameter(VirtualParameter* parameter);
    // Removes and deletes the exported parameter of the id, and whatever
    // enclosing groups export of it.
    void removeVirtualParameter(std::int32_t id);
    // Takes ownership of replacement (carrying its own id) and puts it in
    // place of the exported parameter that had oldId when the batch began;
    // a parameter displaced from the new id waits in the stash. Preset
    // values come along when both stand for the same final target.
    // Enclosing groups that export the replaced parameter follow. False
    // (replacement deleted) when nothing is exported under oldId or the new
    // id is not free for an exported parameter.
    bool replaceVirtualParameter(std::int32_t oldId, VirtualParameter* replacement);
    // Around a batch of replacements, for this group and every group above
    // it: empty the stashes before (entries forgotten, not deleted), delete
    // what they hold after.
    void clearStash();
    void deleteStash();
    bool hasStashed(std::int32_t id) const { return stash.count(id) != 0; }

    // ===== group attributes ============================================================
    double getZoom() const { return zoom; }
    void setZoom(double value) { zoom = value; }
    std::uint16_t getVersionMajor() const { return versionMajor; }
    std::uint16_t getVersionMinor() const { return versionMinor; }
    void setVersion(std::uint16_t major, std::uint16_t minor) {
        versionMajor = major;
        versionMinor = minor;
    }
    const std::string& getAuthor() const { return author; }
    void setAuthor(const std::string& text) { author = text; }
    const std::string& getDisplayPath() const { return displayPath; }
    void setDisplayPath(const std::string& text) { displayPath = text; }
    Geometry& getInnerGeometry() { return innerGeometry; }

    // Set and cleared by the containers.
    bool isPolyphonicVoice() const { return polyVoice != 0; }
    const std::string& getPolyphonicOwnerId() const { return polyContainerId; }
    void setPolyphonicVoice(bool voice, const std::string& containerUID) {
        polyVoice = voice ? 1 : 0;
        polyContainerId = containerUID;
    }
    bool isContained() const { return wrapped != 0; }
    const std::string& getContainerOwnerId() const { return containerId; }
    void setContained(bool contained, const std::string& containerUID) {
        wrapped = contained ? 1 : 0;
        containerId = containerUID;
    }

    bool isProcessing() const { return processing.load(std::memory_order_acquire) != 0; }

private:
    struct StashEntry {
        VirtualParameter* parameter = nullptr;
        std::map<std::size_t, ParameterPresetRecord> records;  // by preset index
    };

    // Lifecycle.
    void removeExportedOnDestruction();
    void removeChildrenOnDestruction();
    void leaveSyncSourcesOnDestruction();
    void notify(int kind, Vorbel* module);
    SyncSourceManager* syncSourceManager() const;
    // Whether the parent counts this group's followers: it holds the group,
    // or the container or adapter that runs it.
    bool countedByParent() const;
    GraphLockOwner* graphLockOwner() const;

    // Ports (VorbelGroupPorts.cpp).
    bool changePorts(const PortCounts& counts);
    bool cablesOnPorts();
    // Sleeps 10 ms, then on while the group is processed.
    void waitWhileProcessed() const;
    // Caller holds the graph lock (when there is one).
    void rebuildPortsLocked(const PortCounts& counts);
    GroupPortBuffers inputBuffers();
    GroupPortBuffers outputBuffers();

    // Exported parameters (VorbelGroupParameters.cpp).
    void recomputeGuiState();
    void dropPresetRecords(std::int32_t id);
    std::int32_t findExportOf(const Parameter* target);
    void retargetParentExports(VirtualParameter* replaced, VirtualParameter* replacement);

    std::unique_ptr<GroupConnector> inputConnector;
    std::unique_ptr<GroupConnector> outputConnector;
    // Written by the render thread, polled by setChannels.
    std::atomic<std::uint8_t> processing{0};
    Geometry innerGeometry;
    std::map<std::string, std::unique_ptr<Vorbel>> children;
    std::vector<LinkInfo> links;
    std::vector<VorbelGroupListener*> listeners;
    // The child deactivateChild is making inactive.
    const Vorbel* deactivating = nullptr;
    double zoom = 1.0;
    std::uint16_t versionMajor = 1;
    std::uint16_t versionMinor = 0;
    std::string author;
    std::string displayPath;
    std::map<std::uint32_t, std::int32_t> capabilityCounts;
    std::map<std::int32_t, StashEntry> stash;
    // Stash entries displaced by a later one of the same id; deleted with
    // the stash.
    std::vector<VirtualParameter*> stashOverflow;
    std::uint8_t polyVoice = 0;
    std::string polyContainerId;
    std::uint8_t wrapped = 0;
    std::string containerId;
    std::map<std::uint32_t, std::string> savedInputNames;
    std::map<std::uint32_t, std::string> savedOutputNames;
    GraphLockOwner* instance = nullptr;  // the context's, cached by init
    std::uint8_t exportedChanged = 0;
};

// Appends the group, then every module inside it as found in the UID
// registry, nested groups expanded in place (a group before its inside).
void collectGroupVorbels(VorbelGroup* group, std::vector<Vorbel*>& out);

// Appends, in order, every record of links with uid at either end.
void collectLinksOf(const std::vector<LinkInfo>& links, const std::string& uid, std::vector<LinkInfo>& out);

} // namespace kestro
