#pragma once

#include "engine/core/Sample.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

class DSPInfo;
class Vorbel;
class VorbelGroup;
struct InputConnection;

// The pull of one block, compiled into an array walked in order.
//
// Asking a module for its output processes its sources first, recursively,
// one call level per module; in a long chain that is a deep stack of calls
// through large module objects. A plan records the same walk once, as the
// depth-first order in which the recursive pull would reach the modules
// from the given roots: an "enter" step where a request arrives, an "exit"
// step where the module processes. Running the plan takes those steps in
// order, so every module processes at the moment, and sees the same inputs,
// as under the recursive pull: a module stays busy while its sources run, so
// a cable loop answers with the previous block where the recursive pull
// does. The checks a request makes (inactive, done for this time, busy) are
// made when entering; a module found otherwise than compiled stops the
// plan there, and the requests that follow walk the rest as they always
// did, which keeps the order. The consumers then ask the roots as before
// and find everything done. A module of sample ports only, fed by modules
// of the plan one cable per input, is processed by the plan itself: its
// input blocks are known, so the step sets them and calls process(). One
// that offers a block kernel (Vorbel::blockKernel) gets its blocks from
// the plan's own arrays, so the step reads and writes little of the module
// beyond its first cache line and what the kernel itself reads.
//
// A module's own output block is what a reader sees later (a loop, a
// module switched off, a new cable), so an output keeps its block, with
// one exception: the output of a module that writes its outputs afresh
// (writesOutputsAfresh), read by one cable only, into a module the plan
// processes directly later in the same walk. While both take the direct
// path, that output is written into one of a few blocks the plan shares
// out, so that a long chain works in blocks that stay in the cache; the
// reader's step points the module's port back at its own block (a
// kernel's output entry is the plan's, and only the writer's next step
// sets it again). Where the plan stops
// early, what sits in a shared block is copied into its own block before
// the requests go on, so the requests see what they always saw. What
// remains different: the own block keeps what it held before, which only a
// module switched off alone, while its reader is not, would hand out.
//
// The walk descends only through modules whose requests follow the common
// path (process once through processAt, gathering every cable in order).
// A module with getters of its own (a module that pulls conditionally) is
// neither entered nor looked past, and the cables its consumer gathers
// after it are left to that consumer. A group is walked through: its
// gathering, then a "group begin" step (the mode checked, the inputs
// bound or gathered, the input connector fed), then its inside in the
// order its output connector's gathering asks it (the input connector is
// processed there like a module), then a "group end" step (the output
// connector's inputs, read from the plan's blocks where it can, copied to
// the group's outputs). Readers of an input connector's output that are
// all steps of the plan read the group's input itself, and the connector
// does not copy it.
// A group found muted, bypassed, fading or with its output connector in
// another state than usual is processed through its request at its begin
// step and its inside passed over. Containers and adapters run plans of
// their own for each voice or inner block (addInside): they feed the
// group, run the plan, and gather the output connector as before.
//
// Threads: compile and run belong to the thread that renders, holding the
// graph lock (by try-lock). The storage is made with the plan, off the
// render thread, for a number of modules; compiling never grows it: a walk
// that would need more leaves the plan empty (full()), and the requests
// render that graph as they always did. Any change of cables, modules or
// port buffers moves the process-wide graph generation on, which makes
// every plan stale (current() false) until compiled again.
class RenderPlan {
public:
    static constexpr std::size_t kDefaultModules = 4096;

    // Not on the render thread: storage for the walk of up to `modules`
    // modules. A plan that never runs while blocksOf runs (the plans of
    // one container's voices, run one after the other) may share its
    // shared blocks; blocksOf must outlive it.
    explicit RenderPlan(std::size_t modules = kDefaultModules, const RenderPlan* blocksOf = nullptr);
    RenderPlan(const RenderPlan&) = delete;
    RenderPlan& operator=(const RenderPlan&) = delete;

    // Any thread holding the graph lock: cables or modules changed.
    static void graphChanged() { generation_.fetch_add(1, std::memory_order_relaxed); }
    static std::uint64_t generation() { return generation_.load(std::memory_order_relaxed); }

    // Render thread, graph lock held: a request processed a module or
    // marked it busy outside this plan's steps, so no run may take the
    // modules' states for those its last run left. A plan of a group's
    // inside (addInside) counts only the requests to its own modules, whose
    // domain it is (domains are shared round the table, which only costs a
    // passing-by now and then).
    static void requestMade(std::uint16_t domain = 0) {
        requests_.store(requests_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic<std::uint64_t>& inDomain = domainRequests_[domain];
        inDomain.store(inDomain.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    static constexpr std::size_t kDomains = 1024;
    // Any thread: a module state that decides the way of a plan's steps
    // changed (switched on or off, mode, monitoring, shared outputs,
    // kernel).
    static void stateChanged() { states_.fetch_add(1, std::memory_order_release); }

    // True when the module's requests take the common path the plan walks.
    static bool followsCommonPull(Vorbel& module);
    // Tests and diagnosis, any thread: with plans off, every run (the
    // containers' and adapters' too) leaves the whole block to the requests.
    static void setEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
    static bool enabled() { return enabled_.load(std::memory_order_relaxed); }

    // Starts an empty plan for the current graph generation; key is the
    // caller's own description of its roots (compared by current()).
    void begin(std::uint64_t key);
    // Appends the walk of a request to source made after the earlier roots.
    void addRoot(Vorbel* source);
    // Tells the plan that module's requests answer without asking anything
    // (the caller's own module, say): the walk passes it by.
    void addLeaf(Vorbel* module);
    // Appends the walk of the group's inside as its output connector's
    // gathering asks it (older: VorbelGroup::gatherInputsAt's way, through
    // getOutputAt), for a caller that feeds the group's input connector
    // before each run and gathers the output connector after it.
    void addInside(VorbelGroup* group, bool older);
    // Room for the inside of group, nested groups and connectors included.
    static std::size_t roomFor(const VorbelGroup& group);
    // True when compiled for the current generation with this key.
    bool current(std::uint64_t key) const {
        return compiled_ && generation() == compiledGeneration_ && key_ == key;
    }
    // Render thread, graph lock held: processes what the roots' requests
    // at time would process, in the same order. Where a module is found in
    // a state the plan did not expect (made inactive or active, processed
    // already), the plan stops, leaving no module marked busy, and the
    // consumers' requests do the rest of the walk as they always did. An
    // exception from a module leaves no module busy and propagates.
    // Answers false when the plan stopped early.
    //
    // A run that follows a whole run of the same plan at another time, with
    // no request made and no module state changed since, passes the Enter
    // steps by: every module entered was then left processed, not busy and
    // processable, so every check would pass. Nothing looks at busy or
    // currentTime of the modules entered while only the plan's own steps
    // run (a module on the common path asks nothing while it processes);
    // before a request that may reach a module entered and not yet
    // processed, or one outside the walk (an Exit, or a module processed
    // through its request), those modules are marked busy as their Enter
    // steps would have left them, and the rest of the run checks its Enter
    // steps. Where, besides, every direct and kernel step of the last run
    // took the direct path, the kernel steps take it again without looking
    // at the module's modes, their lent outputs or their inputs' sources.
    bool run(std::uint64_t time);
    // Drops the steps (the storage stays); current() is false until the
    // next begin.
    void clear();

    std::size_t stepCount() const { return steps_.size(); }
    // True when the last compile met more modules than the plan has room
    // for: it holds no steps until the graph changes.
    bool full() const { return full_; }
    // Exits that set the inputs and process directly.
    std::size_t directExitCount() const;
    // Outputs written into a shared block when their modules take the
    // direct path (known after the first run of a compile).
    std::size_t sharedOutputCount() const { return lends_.size(); }

    // Room of the shared blocks: enough for this many blocks of 1,024
    // samples, fewer of longer ones.
    static constexpr std::size_t kSharedBlocks = 16;

private:
    enum class StepKind : std::uint16_t {
        Enter,
        Exit,
        Inactive,
        DirectExit,
        KernelExit,
        GroupBegin,
        GroupEnd,
        ConnectorExit
    };
    // Enter: a request arrives, the module is marked busy; Exit: the module
    // processes; Inactive: a request that found the module unable to
    // process when compiled, and must still find it so. DirectExit: an Exit
    // of a module with sample ports only, one cable at most per input, all
    // from modules of the plan: its inputs are known blocks, so while it
    // processes plainly (mode settled on process, not monitored) the step
    // sets them and runs process() itself.
    // KernelExit: a DirectExit of a module with a block kernel: its blocks
    // are the plan's (one binding per sample input, in port order, and one
    // output entry per sample output), and the module's port arrays are not
    // touched. GroupBegin: after a group's gathering was walked, the first
    // half of its processing (outIndex: its GroupEnd; bindings: its inputs,
    // when they are all known blocks); GroupEnd: after its inside, the
    // second half (bindings: the output connector's inputs, when they are
    // all known blocks). ConnectorExit: the
    // input connector of a group walked through (outIndex: the sample
    // outputs its readers read through from the group's inputs, which it
    // does not copy).
    // The module's own process(), resolved when compiling, so that the walk
    // calls it without reading the module's table of operations.
    using ProcessFunction = void (*)(Vorbel*);
    struct Step {
        Vorbel* module;
        union {
            ProcessFunction process;   // DirectExit
            void (*kernel)(Vorbel&, const Sample* const*, Sample* const*, std::size_t);  // KernelExit
        };
        const void* state;        // KernelExit: what the kernel reads of the module
        std::uint32_t index;      // Enter: its Exit step; DirectExit, KernelExit: its first binding
        std::uint32_t lendIndex;  // DirectExit, KernelExit: its first Lend
        std::uint32_t outIndex;   // KernelExit: its first output entry; Enter: the step after its run of Enters
        std::uint16_t count;      // DirectExit, KernelExit: its bindings
        std::uint16_t lendCount;  // DirectExit, KernelExit: its Lends
        StepKind kind;
        std::uint8_t pointBack;   // DirectExit, KernelExit: a binding points back
        std::uint8_t asks;        // Exits: its request may ask a module not yet done (asksBeyond)
        std::uint8_t older;       // requests through getOutputAt (VorbelGroup::gatherInputsAt's way)
        // GroupBegin, GroupEnd, ConnectorExit of a group of sample ports only
        // whose inputs and outputs are all bound and whose input connector is
        // read through: none of the group's or connectors' other fields is
        // touched (the connector is not fed; no event lists, no mix flags).
        std::uint8_t plain = 0;
    };
    // Inputs and outputs a kernel takes at most.
    static constexpr std::size_t kKernelPorts = 16;
    // One input of a DirectExit module and the block it reads. With a
    // slot, the input reads whatever the source's output points to now (its
    // own block or a shared one); where that is a direct module's port
    // (pointBack), the step points it back to block.
    // A binding that reads through an input connector (through) reads the
    // group's input the connector would have copied into block.
    struct Binding {
        Sample** input;
        Sample* block;
        Sample** slot;
        bool pointBack;
        bool through;
    };
    // An input connector's output whose every reader reads through: until
    // the last reader's step its own block lacks the feed.
    struct Pass {
        Sample** from;  // the group's input
        Sample* own;
        std::uint32_t sourceStep;
        std::uint32_t lastReaderStep;
    };
    // An output of a DirectExit module written into a shared block while the
    // module takes the direct path, until the consumer's step.
    struct Lend {
        Sample** slot;  // the module's sampleOut entry, or a KernelExit's output entry
        Sample* own;
        Sample* shared;
        std::uint32_t sourceStep;
        std::uint32_t consumerStep;
    };
    // An output that may be lent, waiting for its reader's step.
    struct Candidate {
        Sample** slot;
        Sample* own;
        std::uint32_t step;
    };
    static constexpr std::size_t kCandidates = 64;
    // A module of the walk still waiting for sources to be walked; a group
    // walked through goes on with the cables into its output connector.
    struct Pending {
        Vorbel* module;
        std::uint32_t enterIndex;
        std::uint32_t nextConnection;
        std::uint32_t beginIndex;  // a group's GroupBegin, once its inside is walked
        std::uint8_t inside;
        std::uint8_t older;  // its gathering asks through getOutputAt
    };

    // Writes the step for a request reaching module; false when module
    // has requests of its own, after which its consumer asks the rest.
    bool reach(Vorbel* module, bool older);
    // The walk from one request.
    void walk(Vorbel* source, bool older);
    // A module whose requests the walk may take: the common path, or the
    // input connector of a group whose inside is being walked.
    bool walkable(Vorbel& module) const;
    // A group whose processing the walk takes in two steps around its inside.
    static bool walksThrough(Vorbel& module);
    // Writes a group's GroupEnd step, with bindings where its output
    // connector has sample inputs only, each a known block.
    void addGroupEnd(Vorbel* group);
    [[gnu::always_inline]] inline bool processGroupBegin(std::size_t index, std::uint64_t time);
    [[gnu::always_inline]] inline void processConnector(const Step& step, std::uint64_t time);
    // After the last root: which connector outputs are read through, and
    // which groups are plain.
    void assignPasses();
    void assignPlain();
    [[gnu::always_inline]] inline void processGroupEnd(const Step& step, std::uint64_t time);
    // The module's request as the step's requests are made.
    static void processThroughRequest(Vorbel& module, std::uint64_t time, bool older);
    // Writes the Exit step of module, a KernelExit or DirectExit where it
    // can.
    void addExit(Vorbel* module, bool older);
    bool bindInputs(Vorbel* module);
    // Reached by this compile's walk (on its stack or done).
    bool reached(const Vorbel& module) const;
    // Whether a module's request may reach a module entered and not yet
    // processed, or one outside the walk.
    std::uint8_t asksBeyond(const Vorbel& module) const;
    // The block a cable from a module of the plan hands its input; false
    // when the cable is not of that kind.
    bool sourceBlock(const InputConnection& c, Sample*& block) const;
    // The bindings of every sample input and the output entries of a
    // module with a block kernel; false when it has other ports or no room.
    bool bindKernel(Vorbel* module);
    static ProcessFunction resolveProcess(Vorbel& module);
    // The requests that may have reached this compile's modules.
    std::uint64_t requestCount() const {
        return (domain_ ? domainRequests_[domain_] : requests_).load(std::memory_order_relaxed);
    }
    [[gnu::always_inline]] inline void processDirect(const Step& step, std::uint64_t time);
    [[gnu::always_inline]] inline void processKernel(Step& step, std::uint64_t time);
    [[gnu::always_inline]] inline void processSettledKernel(const Step& step, std::uint64_t time, std::size_t frames);
    void returnLent(const Binding* binding, std::size_t count);
    [[gnu::always_inline]] inline void lendOutputs(const Step& step, bool shared);
    [[gnu::always_inline]] inline void pointBack(const Step& step, const Binding* binding, std::size_t count);
    // In a run passing its Enter steps by, before step index makes a
    // request: marks the modules entered around it busy at time, and
    // checks the Enter steps from there on.
    void enterPassedBy(std::size_t index, std::uint64_t time);
    // Clears busy on the modules entered around step index (and on the
    // module of step index when it processes there), and gives back every
    // shared block still holding an output.
    void releaseEnteredAround(std::size_t index);
    // After the last root: which outputs are written into shared blocks.
    void assignShared();
    // Copies what the shared blocks hold for readers at or after step
    // index into the outputs' own blocks, and points every output back at
    // its own block.
    void returnShared(std::size_t index);

    static std::atomic<std::uint64_t> generation_;
    static std::atomic<std::uint64_t> stamps_;
    static std::atomic<std::uint64_t> requests_;
    static std::atomic<std::uint64_t> states_;
    static std::atomic<bool> enabled_;
    static std::atomic<std::uint64_t> domainRequests_[kDomains];  // [0]: every other module
    static std::atomic<std::uint16_t> nextDomain_;

    std::vector<Step> steps_;
    std::vector<Binding> bindings_;  // DirectExit inputs, step after step
    // KernelExit inputs, as bindings_: the blocks they read in the step's
    // last run on the direct path.
    std::vector<const Sample*> inputs_;
    // KernelExit outputs, step after step: the own block, or the shared
    // block while lent.
    std::vector<Sample*> outputs_;
    std::vector<Pending> stack_;
    std::vector<Lend> lends_;
    std::vector<Pass> passes_;
    const Vorbel* insideGroup_ = nullptr;  // addInside's group, whose connector the caller feeds
    std::vector<Sample> sharedStorage_;
    Sample* shared_ = nullptr;  // sharedStorage_ (or blocksOf's) from a cache line on
    std::size_t sharedRoom_ = 0;  // samples from shared_ on
    std::size_t sharedFrames_ = 0;
    const DSPInfo* kernelInfo_ = nullptr;  // of every kernel step's module, or null
    Candidate candidates_[kCandidates] = {};
    std::uint64_t compiledGeneration_ = 0;
    std::uint64_t key_ = 0;
    std::uint64_t stamp_ = 0;
    bool compiled_ = false;
    bool cut_ = false;  // a root had requests of its own: no later root is walked
    bool full_ = false;
    bool assigned_ = false;  // assignShared ran for this compile
    // The last run went through every step, at finishedTime_, with the
    // request and switching counts as they were then.
    bool finished_ = false;
    bool finishedDirect_ = false;  // and every direct and kernel step took the direct path
    bool passingBy_ = false;  // this run passes its Enter steps by
    bool slowPath_ = false;   // a direct or kernel step of this run was processed through its request
    std::uint64_t finishedTime_ = 0;
    std::uint64_t finishedRequests_ = 0;
    std::uint16_t ownDomain_ = 0;  // given to the modules of an inside walk
    std::uint16_t domain_ = 0;     // this compile's: 0, or ownDomain_ for an inside walk
    std::uint64_t finishedStates_ = 0;
};

} // namespace kestro
