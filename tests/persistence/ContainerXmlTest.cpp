/*
 * Builds layouts holding polyphonic containers and DSP adapters, by hand or from XML text, and
 * checks what saving, loading and pasting do with them. One fixture makes voice and inner groups,
 * wraps them in containers and hands those to the layout held in `top`; the tests then save, drop
 * and reload it and inspect the result. A second fixture derives from the first and puts a
 * parameter link inside the groups, to see that it reaches the voices and survives a save. The
 * voice cloner is installed globally before each test, and the tests share the fixture's log,
 * folder and engine. The damage cases pair a malformed element with the exact log message and the
 * fallback setting it must produce.
 */
#include "tests/persistence/LayoutFixture.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/poly/DSPAdapter.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "engine/poly/VoiceCloner.h"
#include "persistence/ContainerXml.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

namespace kestro::test {
namespace container_xml_test {

// Looks at direct children alone, so a container nested deeper is found by calling this again on
// the inner group. With several matches the first in the order of getChildren() is returned, and
// null when there is none; the pointer stays owned by the group.
template <class T>
T* childOfType(VorbelGroup& group) {
    for (const auto& [uid, child] : group.getChildren())
        if (auto* found = dynamic_cast<T*>(child.get()))
            return found;
    return nullptr;
}

// The same search as childOfType, but it keeps going after a match. The result is empty when
// nothing matches, and its pointers are valid only as long as the group keeps those children.
template <class T>
std::vector<T*> childrenOfType(VorbelGroup& group) {
    std::vector<T*> found;
    for (const auto& [uid, child] : group.getChildren())
        if (auto* c = dynamic_cast<T*>(child.get()))
            found.push_back(c);
    return found;
}

// 0x90 is the MIDI note-on status for the first channel. The velocity has to be above zero, since
// MIDI reads a note-on with velocity 0 as a note-off.
MIDIEvent noteOn(int note) {
    MIDIEvent e;
    e.status = 0x90;
    e.data1 = static_cast<std::uint8_t>(note);
    e.data2 = 100;
    return e;
}

// The text stops with BoardLayout and the top VorbelGroup still open, so it is no document by
// itself; layout() adds the closing tags. UID_701 stands before whatever a test inserts, which
// lets a test see that the rest of the layout was read.
constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout scaleFactor=\"-1\">\n"
    "\t<VorbelGroup id=\"UID_700\" displayName=\"Top\">\n"
    "\t\t<Vorbel id=\"UID_701\" type=\"com.kestro.Gain\" displayName=\"Kept\"/>\n";

// The inserted text becomes the content of the top group, after UID_701. It must be balanced XML,
// because the closing tags are appended right behind it.
std::string layout(const std::string& inside) { return kHead + inside + "\t</VorbelGroup>\n</BoardLayout>\n"; }

// A voice or inner group as the writer puts it: the group's ports given
// by text, one Kit inside.
std::string group(const std::string& id, const std::string& channels) {
    // The Kit's id is derived from the group's, so "UID_711" gives a Kit "UID_711_kit" and two
    // groups with different ids never clash in one document. The Kit is not cabled to the ports.
    return "\t\t\t<VorbelGroup id=\"" + id + "\" displayName=\"G\">" + channels +
           "<Vorbel id=\"" + id + "_kit\" type=\"com.kestro.Gain\"/></VorbelGroup>\n";
}
// The same ports that voice() asks of makeGroup: one MIDI input and two audio outputs.
const std::string kVoicePorts = "<Channel direction=\"input\" type=\"midi\"/>"
                                "<Channel direction=\"output\" type=\"samples\"/>"
                                "<Channel direction=\"output\" type=\"samples\"/>";
// Matches the ports of inner(), one audio input and one audio output, for groups that go into an
// adapter.
const std::string kAudioPorts = "<Channel direction=\"input\" type=\"samples\"/>"
                                "<Channel direction=\"output\" type=\"samples\"/>";

class ContainerXmlTest : public LayoutFixture {
protected:
    // The installed cloner is global and outlives a test. One test below takes it out, so it is
    // put back here before every test instead of once for the suite.
    void SetUp() override {
        LayoutFixture::SetUp();
        ContainerXml::installVoiceCloner();
    }

    // A voice: MIDI in to a Kit, the Kit's two audio outputs (sound and
    // activity) to the group's.
    std::unique_ptr<VorbelGroup> voice(const std::string& name) {
        // Inside its own cables the group acts for its ports: it is the producer for what comes in
        // and the listener for what goes out. Hence the MIDI cable runs from the group's port 0 to
        // the Kit's input 2, and the Kit's outputs 0 and 1 end at the group's ports 0 and 1.
        auto v = makeGroup(engine, nullptr, PortCounts{.sampleOut = 2, .midiIn = 1});
        v->applyName(name);
        auto* kit = add<KitModule>(*v, "com.kestro.Gain", "Voice kit");
        EXPECT_TRUE(v->linkVorbels(cable(*v, 0, *kit, 2), true));
        EXPECT_TRUE(v->linkVorbels(cable(*kit, 0, *v, 0), true));
        EXPECT_TRUE(v->linkVorbels(cable(*kit, 1, *v, 1), true));
        return v;
    }
    // One audio input and output through a Kit.
    std::unique_ptr<VorbelGroup> inner(const std::string& name) {
        // Here the group's audio input goes to the Kit's input 0, unlike the MIDI of a voice,
        // which goes to input 2.
        auto g = makeGroup(engine, nullptr, PortCounts{.sampleIn = 1, .sampleOut = 1});
        g->applyName(name);
        auto* kit = add<KitModule>(*g, "com.kestro.Gain", "Inner kit");
        EXPECT_TRUE(g->linkVorbels(cable(*g, 0, *kit, 0), true));
        EXPECT_TRUE(g->linkVorbels(cable(*kit, 0, *g, 0), true));
        return g;
    }
    // The voice is released into the new container, so the caller must not use it afterwards. The
    // container is initialised with the parent's DSP settings before it is added, and from then on
    // the parent owns it; the returned pointer is a plain view. A count of n leads to n + 1
    // entries in getVoices().
    static PolyphonicVorbel* polyphonize(VorbelGroup& parent, std::unique_ptr<VorbelGroup> v, std::uint32_t n,
                                         VorbelContext& context) {
        auto* p = new PolyphonicVorbel(&context, v.release(), n);
        EXPECT_TRUE(p->init(&context, parent.getDSPInfo()));
        EXPECT_TRUE(parent.addChild(std::unique_ptr<Vorbel>(p)));
        return p;
    }
    // The multiplier picks the mode. With 2.0 on an outer context of 44100 Hz and 512 samples the
    // settings become 88200 and 1024 in rate mode; with exactly 1.0 the rate stays and the block
    // is a single sample, in one-sample mode. The FFT settings are passed on unscaled. Ownership
    // moves as in polyphonize().
    static DSPAdapter* adapt(VorbelGroup& parent, std::unique_ptr<VorbelGroup> g, double multiplier,
                             VorbelContext& context) {
        const DSPInfo& outer = *parent.getDSPInfo();
        const bool rate = multiplier != 1.0;
        DSPInfo settings(static_cast<std::int32_t>(outer.sampleRateInt * multiplier),
                         rate ? static_cast<std::int32_t>(outer.bufferSize * multiplier) : 1,
                         static_cast<std::int32_t>(outer.fftSize), static_cast<std::int32_t>(outer.fftOverlap),
                         outer.higherPrecision, false);
        auto* a = new DSPAdapter(&context, g.release(), settings, rate ? DSPAdapter::RateMode : DSPAdapter::OneSampleMode,
                                 multiplier);
        EXPECT_TRUE(a->init(&context, parent.getDSPInfo()));
        EXPECT_TRUE(parent.addChild(std::unique_ptr<Vorbel>(a)));
        return a;
    }

    // A polyphonic container; a rate adapter (x2) whose group holds a
    // second polyphonic container; a one-sample adapter; a cable into the
    // rate adapter.
    void buildLayout() {
        // The settings chosen here differ from what a reader gives when the attributes are absent,
        // so a setting dropped on the way to the file or back shows up in the tests. The name
        // holds an ampersand and a character beyond ASCII to exercise XML escaping and the change
        // from UTF-8 to ISO-8859-1.
        top = newTop();
        PolyphonicVorbel* p = polyphonize(*top, voice("Voice & caf\xc3\xa9"), 3, engine);
        p->setRetrigger(true);
        p->setNoteProtection(3);
        p->setStealingPriority(3);
        p->setProcessingMode(ModeMute, false);

        auto g = inner("Rate");
        // The nested container must go into the group before the group is handed to adapt(), which
        // moves it away.
        polyphonize(*g, voice("Nested"), 2, engine);
        DSPAdapter* a = adapt(*top, std::move(g), 2.0, engine);
        a->setProcessingMode(ModeBypass, false);
        adapt(*top, inner("Sample"), 1.0, engine);

        auto* source = add<KitModule>(*top, "com.kestro.Gain", "Source");
        // This is the one cable at the top level, and it ends at a container. It therefore tests
        // that a cable finds its adapter again by UID after a load.
        ASSERT_TRUE(top->linkVorbels(cable(*source, 0, *a, 0), true));
    }

    // A layout from buildLayout() holds two adapters side by side, so childOfType could return
    // either; the mode tells them apart. Null means no adapter of that mode is there.
    DSPAdapter* adapterInRateMode(VorbelGroup& g, bool rate) {
        for (DSPAdapter* a : childrenOfType<DSPAdapter>(g))
            if (a->isRateMode() == rate)
                return a;
        return nullptr;
    }
};

TEST_F(ContainerXmlTest, ALayoutWithContainersSavesBackByteIdentical) {
    buildLayout();
    const std::string first = save(*top, "first.vorbel");
    // The layout that wrote the file is destroyed before the file is read, so nothing checked
    // afterwards can come from the objects that were saved.
    top.reset();

    // The start value 99 makes the check for zero problems fail if the load never writes the
    // count.
    std::size_t problems = 99;
    top = load(folder / "first.vorbel", &problems);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(problems, 0u) << ::testing::PrintToString(log.messages());
    // Equality of the whole text covers ids, the order of attributes and children, and
    // indentation, none of which may change over a round trip.
    EXPECT_EQ(save(*top, "second.vorbel"), first);

    // The round trip alone would also pass if both saves made the same mistake, so these pieces
    // pin the text itself. The name must come out as "&amp;" and the single ISO-8859-1 byte e9.
    // The one-sample adapter has fftWindowSize directly after sampleRate, so no multiplier is
    // written for it. The tabs show the depth, two for a container in the top group and four for
    // the one nested in the adapter's group.
    for (const char* part :
         {"\n\t\t<PolyphonyAdapter id=\"", "\" displayName=\"Voice &amp; caf\xe9\" processingMode=\"mute\" "
                                           "retrigger=\"true\" noteProtection=\"highest\" "
                                           "stealingPriority=\"oldest\" polyphony=\"3\">\n\t\t\t<VorbelGroup id=\"",
          "\n\t\t</PolyphonyAdapter>\n",
          "\" processingMode=\"passthrough\" displayName=\"Rate\" bufferSize=\"1024\" sampleRate=\"88200\" "
          "sampleRateMultiplier=\"2\" fftWindowSize=\"",
          "\" processingMode=\"process\" displayName=\"Sample\" bufferSize=\"1\" sampleRate=\"44100\" fftWindowSize=\"",
          "\" resamplingAlgorithm=\"default\">\n\t\t\t<VorbelGroup id=\"", "\n\t\t</DSPAdapter>\n",
          "\n\t\t\t\t<PolyphonyAdapter id=\"", "polyphony=\"2\">\n\t\t\t\t\t<VorbelGroup id=\""})
        EXPECT_NE(first.find(part), std::string::npos) << part;
}

TEST_F(ContainerXmlTest, ALoadedLayoutHoldsTheContainersAsSavedAndTheyProcess) {
    buildLayout();
    // The ids are copied as strings because the modules they belong to are gone after the reset
    // below.
    const std::string polyId = childOfType<PolyphonicVorbel>(*top)->getUID();
    const std::string rateId = adapterInRateMode(*top, true)->getUID();
    save(*top, "layout.vorbel");
    top.reset();
    top = load(folder / "layout.vorbel");
    ASSERT_NE(top, nullptr);

    auto* p = childOfType<PolyphonicVorbel>(*top);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getUID(), polyId);
    EXPECT_EQ(p->getPolyphony(), 3u);
    // A polyphony of 3 gives four voice groups: the container keeps one more than the number of
    // voices asked for.
    ASSERT_EQ(p->getVoices().size(), 4u);
    EXPECT_TRUE(p->getRetrigger());
    EXPECT_EQ(p->getNoteProtection(), 3);
    EXPECT_EQ(p->getStealingPriority(), 3);
    EXPECT_EQ(p->getRequestedMode(), ModeMute);
    EXPECT_EQ(p->getName(), "Voice & caf\xc3\xa9");
    EXPECT_EQ(p->getParentGroup(), top.get());
    VorbelGroup* first = p->wrappedGroup();
    // The group inside the container names it as owner in two ways, as polyphonic owner and as
    // container owner. Both must be the container's saved id, not one made during the load.
    EXPECT_EQ(first->getPolyphonicOwnerId(), polyId);
    EXPECT_EQ(first->getContainerOwnerId(), polyId);
    for (VorbelGroup* v : p->getVoices()) {
        // The parent of a voice is the group that holds the container, not the container itself.
        // The DSP settings are compared by address, since the voices share the container's object
        // and a copy with equal values would not do.
        EXPECT_EQ(v->getParentGroup(), top.get());
        EXPECT_EQ(v->getDSPInfo(), p->getDSPInfo());
    }

    DSPAdapter* a = adapterInRateMode(*top, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getUID(), rateId);
    EXPECT_DOUBLE_EQ(a->getSampleRateMultiplier(), 2.0);
    EXPECT_DOUBLE_EQ(a->getEffectiveMultiplier(), 2.0);
    // The outer 44100 Hz and 512 samples times 2 give 88200 and 1024. Rate and block scale
    // together, so one inner block lasts as long as one outer block.
    EXPECT_EQ(a->getInnerInfo()->sampleRateInt, 88200u);
    EXPECT_EQ(a->getInnerInfo()->bufferSize, 1024);
    EXPECT_EQ(a->getRequestedMode(), ModeBypass);
    EXPECT_EQ(a->getGroup()->getContainerOwnerId(), rateId);
    // The nested container sits in the adapter's group, so its voices have to run with the
    // adapter's block of 1024 and not with the outer 512. Polyphony 2 gives three voices by the
    // same rule as above.
    auto* nested = childOfType<PolyphonicVorbel>(*a->getGroup());
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->getPolyphony(), 2u);
    ASSERT_EQ(nested->getVoices().size(), 3u);
    for (VorbelGroup* v : nested->getVoices())
        EXPECT_EQ(v->getDSPInfo()->bufferSize, 1024);
    // The cable was saved with the adapter's UID as its listener, and that id must still lead to
    // the adapter read from the file.
    ASSERT_EQ(top->getLinks().size(), 1u);
    EXPECT_EQ(top->getLinks()[0].listenerId, rateId);

    DSPAdapter* s = adapterInRateMode(*top, false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getInnerInfo()->bufferSize, 1);
    EXPECT_EQ(s->getInnerInfo()->sampleRateInt, 44100u);

    // One note runs one voice; the rate adapter runs its group once per block.
    p->setProcessingMode(ModeProcess, false);
    // The containers were loaded muted and bypassed, as saved. They have to be set to process
    // before the pulls below, which count the runs of the Kits inside.
    a->setProcessingMode(ModeProcess, false);
    auto* keys = addModule<EventSource>(*top, engine);
    ASSERT_TRUE(top->linkVorbels(cable(*keys, 0, *p, 0), true));
    keys->midi = {noteOn(60)};
    EXPECT_NE(pullSampleBlock(*p, 0, 0), nullptr);
    // The Kit in each voice counts its runs, so a voice that never ran stays at zero. With one
    // held note exactly one of the four groups may have a count above zero.
    int running = 0;
    for (VorbelGroup* v : p->getVoices())
        running += childOfType<KitModule>(*v)->processCount > 0 ? 1 : 0;
    EXPECT_EQ(running, 1);

    EXPECT_NE(pullSampleBlock(*a, 0, 0), nullptr);
    // One outer block of 512 samples is one inner block of 1024 at twice the rate, hence a single
    // run of the Kit for a single pull.
    EXPECT_EQ(childOfType<KitModule>(*a->getGroup())->processCount, 1);
}

// The settings are read from the element as written, whatever the other
// attributes say: the adapter's rate and block follow the outer context.
TEST_F(ContainerXmlTest, ReadingFollowsTheElementsTexts) {
    // The first two fields make the input, the other three are what the built adapter must report.
    // `rate` is true when rate mode is expected and false for one-sample mode.
    struct Case {
        const char* what;
        std::string element;
        bool rate;
        std::uint32_t sampleRate;
        std::int32_t block;
    };
    // These numbers contradict every expected result below, so if the reader took the block of 7
    // or the rate of 5 from the element, the checks would fail.
    const std::string rest = " bufferSize=\"7\" sampleRate=\"5\" fftWindowSize=\"3\" fftOverlap=\"9\">\n";
    // With the outer 44100 Hz and 512 samples, a multiplier of 0.5 gives 22050 and 256. A missing
    // multiplier and one of exactly 1 mean the same thing, one-sample mode with a block of 1 at
    // the outer rate.
    const Case cases[] = {
        {"x2", "sampleRateMultiplier=\"2\"", true, 88200, 1024},
        {"x1/2", "sampleRateMultiplier=\"0.5\"", true, 22050, 256},
        {"without multiplier", "", false, 44100, 1},
        {"multiplier exactly 1", "sampleRateMultiplier=\"1\"", false, 44100, 1},
    };
    // All cases use the same ids, so each layout is dropped at the end of its turn before the next
    // one is read.
    for (const Case& c : cases) {
        std::size_t problems = 99;
        top = loadText(layout("\t\t<DSPAdapter id=\"UID_710\" " + c.element + rest + group("UID_711", kAudioPorts) +
                              "\t\t</DSPAdapter>\n"),
                       &problems);
        ASSERT_NE(top, nullptr) << c.what;
        EXPECT_EQ(problems, 0u) << c.what << ::testing::PrintToString(log.messages());
        auto* a = dynamic_cast<DSPAdapter*>(top->findChild("UID_710"));
        ASSERT_NE(a, nullptr) << c.what;
        EXPECT_EQ(a->isRateMode(), c.rate) << c.what;
        EXPECT_EQ(a->getInnerInfo()->sampleRateInt, c.sampleRate) << c.what;
        EXPECT_EQ(a->getInnerInfo()->bufferSize, c.block) << c.what;
        top.reset();
    }

    // Texts compare exactly; "bypass" is read as well as "passthrough".
    top = loadText(layout("\t\t<PolyphonyAdapter id=\"UID_720\" processingMode=\"bypass\" retrigger=\"True\" "
                          "noteProtection=\"Lowest\" polyphony=\"2\">\n" +
                          group("UID_721", kVoicePorts) + "\t\t</PolyphonyAdapter>\n"));
    ASSERT_NE(top, nullptr);
    auto* p = dynamic_cast<PolyphonicVorbel*>(top->findChild("UID_720"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getRequestedMode(), ModeBypass);
    // "True" with a capital is not "true", so retrigger stays off. In the same way "Lowest"
    // matches no known text and gives 0, the value that the absent stealing priority gets too.
    EXPECT_FALSE(p->getRetrigger());
    EXPECT_EQ(p->getNoteProtection(), 0);
    EXPECT_EQ(p->getStealingPriority(), 0);
}

// Damaged elements: a log line and a count; the container is left out or
// built with the setting clamped, and the rest of the layout is read.
TEST_F(ContainerXmlTest, DamagedElementsAreLoggedAndClampedOrLeftOut) {
    // `built` tells whether a container must exist under UID_730 after the load. `polyphony` is
    // read for polyphonic containers alone, which is why the adapter cases leave it at 0.
    struct Case {
        const char* what;
        std::string element;
        const char* error;
        bool built;
        std::uint64_t polyphony;  // for a polyphonic container
    };
    // Puts the attributes into the start tag of an otherwise sound element. They must begin with a
    // space, because they follow the id directly; an empty string gives an element with the id
    // alone.
    const auto poly = [](const std::string& attributes) {
        return "\t\t<PolyphonyAdapter id=\"UID_730\"" + attributes + ">\n" + group("UID_731", kVoicePorts) +
               "\t\t</PolyphonyAdapter>\n";
    };
    const auto adapter = [](const std::string& attributes) {
        return "\t\t<DSPAdapter id=\"UID_730\"" + attributes + ">\n" + group("UID_731", kAudioPorts) +
               "\t\t</DSPAdapter>\n";
    };
    // Two kinds of damage are told apart. Text that does not parse, such as "fast", is quoted in
    // the message as unreadable, and "nan" and "inf" belong to this kind; a number outside the
    // range, such as 0, -2 or 1e300, is reported by value. For polyphony, 4294967297 is 2 to the
    // power of 32 plus 1: cut to 32 bits it would pass as 1, so the expected 256 shows that the
    // full number is compared with the limit.
    const Case cases[] = {
        {"no group", "\t\t<PolyphonyAdapter id=\"UID_730\" polyphony=\"2\"><Vorbel id=\"UID_731\"/>"
                     "</PolyphonyAdapter>\n",
         "PolyphonyAdapter UID_730 holds no VorbelGroup, left out", false, 0},
        {"adapter without group", "\t\t<DSPAdapter id=\"UID_730\" sampleRateMultiplier=\"2\"/>\n",
         "DSPAdapter UID_730 holds no VorbelGroup, left out", false, 0},
        {"polyphony absent", poly(""), "Polyphony 0 is out of range, using 1", true, 1},
        {"polyphony not a number", poly(" polyphony=\"many\""), "Polyphony 0 is out of range, using 1", true, 1},
        {"polyphony negative", poly(" polyphony=\"-1\""), "Polyphony -1 is out of range, using 1", true, 1},
        {"polyphony too large", poly(" polyphony=\"4294967297\""), "Polyphony 4294967297 is out of range, using 256",
         true, 256},
        {"multiplier not a number", adapter(" sampleRateMultiplier=\"fast\""),
         "DSPAdapter UID_730: sample rate multiplier \"fast\" is unreadable, using 1", true, 0},
        {"multiplier zero", adapter(" sampleRateMultiplier=\"0\""),
         "Sample rate multiplier 0 is out of range, using 1", true, 0},
        {"multiplier negative", adapter(" sampleRateMultiplier=\"-2\""),
         "Sample rate multiplier -2 is out of range, using 1", true, 0},
        {"multiplier huge", adapter(" sampleRateMultiplier=\"1e300\""),
         "Sample rate multiplier 1e+300 is out of range, using 1", true, 0},
        {"multiplier NaN", adapter(" sampleRateMultiplier=\"nan\""),
         "DSPAdapter UID_730: sample rate multiplier \"nan\" is unreadable, using 1", true, 0},
        {"multiplier infinite", adapter(" sampleRateMultiplier=\"inf\""),
         "DSPAdapter UID_730: sample rate multiplier \"inf\" is unreadable, using 1", true, 0},
    };
    for (const Case& c : cases) {
        // Without this, a message logged by an earlier case could satisfy the check of this one,
        // as several cases expect the same text.
        log.clear();
        std::size_t problems = 0;
        top = loadText(layout(c.element), &problems);
        ASSERT_NE(top, nullptr) << c.what;
        EXPECT_GT(problems, 0u) << c.what;
        EXPECT_TRUE(log.containsError(c.error)) << c.what << ": " << ::testing::PrintToString(log.messages());
        // The sibling from the head of the document must be there even when the damaged container
        // was left out.
        EXPECT_NE(top->findChild("UID_701"), nullptr) << c.what;
        Vorbel* built = top->findChild("UID_730");
        EXPECT_EQ(built != nullptr, c.built) << c.what;
        // For a container left out, `built` is null and both casts give null, so neither branch
        // runs. The voices are counted with the extra one, so the clamped 256 must give 257
        // groups.
        if (auto* p = dynamic_cast<PolyphonicVorbel*>(built)) {
            EXPECT_EQ(p->getPolyphony(), c.polyphony) << c.what;
            EXPECT_EQ(p->getVoices().size(), c.polyphony + 1) << c.what;
        } else if (auto* a = dynamic_cast<DSPAdapter*>(built)) {
            // A refused multiplier falls back to 1, and 1 means one-sample mode, so a damaged
            // adapter must never end up in rate mode.
            EXPECT_FALSE(a->isRateMode()) << c.what;
            EXPECT_EQ(a->getInnerInfo()->bufferSize, 1) << c.what;
        }
        // A container built with a replaced setting must also deliver a block, not merely exist.
        if (built) {
            EXPECT_NE(pullSampleBlock(*built, 0, 0), nullptr) << c.what;
        }
        top.reset();
    }

    // Without an id the container keeps the UID it was made with.
    log.clear();
    top = loadText(layout("\t\t<DSPAdapter>\n" + group("UID_741", kAudioPorts) + "\t\t</DSPAdapter>\n"));
    ASSERT_NE(top, nullptr);
    auto* a = childOfType<DSPAdapter>(*top);
    ASSERT_NE(a, nullptr);
    // The new id cannot be known beforehand, so the expected message is put together from the id
    // the adapter reports.
    EXPECT_FALSE(a->getUID().empty());
    EXPECT_TRUE(log.containsError("DSPAdapter without id gets " + a->getUID()));
}

// Nested polyphony multiplies: the outer container gets no more voices than
// the budget of voice groups allows.
TEST_F(ContainerXmlTest, NestedPolyphonyIsBoundedByTheVoiceGroupBudget) {
    // The budget is a static value shared by all tests. The destructor puts the normal limit back
    // even when an ASSERT leaves the test early.
    struct Budget {
        Budget() { ContainerXml::voiceGroupBudget = 40; }
        ~Budget() { ContainerXml::voiceGroupBudget = ContainerXml::kVoiceGroupBudget; }
    } budget;
    // Each outer voice: its own group plus the inner container's 4 voices.
    const std::string innerPoly = "\t\t\t<PolyphonyAdapter id=\"UID_752\" polyphony=\"3\">\n" +
                                  group("UID_753", kVoicePorts) + "\t\t\t</PolyphonyAdapter>\n";
    // The outer group is written out here because group() would put a Kit inside, while this one
    // has to hold the inner container.
    const std::string text = layout("\t\t<PolyphonyAdapter id=\"UID_750\" polyphony=\"20\">\n"
                                    "\t\t\t<VorbelGroup id=\"UID_751\" displayName=\"G\">" + kVoicePorts + "\n" +
                                    innerPoly + "\t\t\t</VorbelGroup>\n\t\t</PolyphonyAdapter>\n");
    std::size_t problems = 0;
    top = loadText(text, &problems);
    ASSERT_NE(top, nullptr);
    auto* outer = dynamic_cast<PolyphonicVorbel*>(top->findChild("UID_750"));
    ASSERT_NE(outer, nullptr);
    // A polyphony of 7 means 8 outer groups, and 8 times 5 is the budget of 40. One voice more
    // would need 45.
    EXPECT_EQ(outer->getPolyphony(), 7u);
    // Reducing the count is reported as a single problem for the container, not one for each voice
    // left out.
    EXPECT_EQ(problems, 1u);
    EXPECT_TRUE(log.containsError("PolyphonyAdapter UID_750: 20 voices of 5 groups each are too many, 7 made"))
        << ::testing::PrintToString(log.messages());
}

// Every voice of a container holds a copy of the container its first voice
// holds, with that one's voices, however many voices are copied.
TEST_F(ContainerXmlTest, EveryVoiceHoldsTheContainerNestedInTheFirst) {
    // The smallest inner polyphony is enough here: 1 gives two inner voices. Together with the
    // outer 3, which gives four, the expected sizes below differ, so the two levels cannot be
    // mixed up.
    const std::string innerPoly = "\t\t\t<PolyphonyAdapter id=\"UID_752\" polyphony=\"1\">\n" +
                                  group("UID_753", kVoicePorts) + "\t\t\t</PolyphonyAdapter>\n";
    const std::string text = layout("\t\t<PolyphonyAdapter id=\"UID_750\" polyphony=\"3\">\n"
                                    "\t\t\t<VorbelGroup id=\"UID_751\" displayName=\"G\">" + kVoicePorts + "\n" +
                                    innerPoly + "\t\t\t</VorbelGroup>\n\t\t</PolyphonyAdapter>\n");
    top = loadText(text);
    ASSERT_NE(top, nullptr);
    auto* outer = dynamic_cast<PolyphonicVorbel*>(top->findChild("UID_750"));
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->getVoices().size(), 4u);
    // Index 0 onwards covers the original voice and its copies alike. The nested container must be
    // the one child of each group, so a copy holding it twice fails as much as one without it.
    for (std::size_t v = 0; v < outer->getVoices().size(); ++v) {
        VorbelGroup& voice = *outer->getVoices()[v];
        auto* inner = childOfType<PolyphonicVorbel>(voice);
        ASSERT_TRUE(inner && voice.getChildren().size() == 1) << "outer voice " << v;
        ASSERT_EQ(inner->getVoices().size(), 2u) << "outer voice " << v;
        for (VorbelGroup* innerVoice : inner->getVoices())
            EXPECT_NE(childOfType<KitModule>(*innerVoice), nullptr) << "outer voice " << v;
    }
}

// A container pasted next to the one it was copied from gets a fresh UID,
// and the document's cables find it under its saved one.
TEST_F(ContainerXmlTest, APastedContainerGetsAFreshUIDItsCablesFollow) {
    top = loadText(layout("\t\t<DSPAdapter id=\"UID_750\" sampleRateMultiplier=\"2\">\n" +
                          group("UID_751", kAudioPorts) + "\t\t</DSPAdapter>\n"));
    ASSERT_NE(top, nullptr);
    Vorbel* original = top->findChild("UID_750");
    ASSERT_NE(original, nullptr);

    // Both ids used by the cable, UID_701 and UID_750, already exist in the target layout, so both
    // have to be renamed on pasting. The PolyphonyAdapter at the end holds no group and is left
    // out.
    const std::string selection = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<VorbelSelection>\n"
                                  "\t<Vorbel id=\"UID_701\" type=\"com.kestro.Gain\"/>\n"
                                  "\t<DSPAdapter id=\"UID_750\" sampleRateMultiplier=\"2\">\n" +
                                  group("UID_751", kAudioPorts) +
                                  "\t</DSPAdapter>\n"
                                  "\t<PolyphonyAdapter id=\"UID_760\"/>\n"
                                  "\t<Link producerId=\"UID_701\" producerChannel=\"0\" listenerId=\"UID_750\" "
                                  "listenerChannel=\"0\"/>\n"
                                  "</VorbelSelection>";
    XMLSerializer reader;
    Vorbel* last = nullptr;
    ASSERT_TRUE(reader.loadSelection(selection, top.get(), &engine, nullptr, false, &last, false));
    // renamedIds maps an id as written in the selection to the id the module received.
    ASSERT_EQ(reader.renamedIds.count("UID_750"), 1u);
    const std::string fresh = reader.renamedIds.at("UID_750");
    auto* pasted = dynamic_cast<DSPAdapter*>(top->findChild(fresh));
    ASSERT_NE(pasted, nullptr);
    // The module that was there first keeps its id; the pasted one gives way.
    EXPECT_EQ(top->findChild("UID_750"), original);
    // The container left out does not hide the one built before it.
    EXPECT_EQ(last, pasted);
    // The cable must join the two pasted modules. Had it kept the saved ids, it would run between
    // the originals instead.
    ASSERT_EQ(top->getLinks().size(), 1u);
    EXPECT_EQ(top->getLinks()[0].listenerId, fresh);
    EXPECT_EQ(top->getLinks()[0].producerId, reader.renamedIds.at("UID_701"));
}

// A container read into a group that runs in another DSP context (inside
// an adapter) makes its voices in that context, not the instance's.
TEST_F(ContainerXmlTest, VoicesPastedInsideAnAdapterRunInItsContext) {
    top = loadText(layout("\t\t<DSPAdapter id=\"UID_770\" sampleRateMultiplier=\"2\">\n" +
                          group("UID_771", kAudioPorts) + "\t\t</DSPAdapter>\n"));
    ASSERT_NE(top, nullptr);
    auto* a = dynamic_cast<DSPAdapter*>(top->findChild("UID_770"));
    ASSERT_NE(a, nullptr);

    const std::string selection = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<VorbelSelection>\n"
                                  "\t<PolyphonyAdapter id=\"UID_780\" polyphony=\"2\">\n" +
                                  group("UID_781", kVoicePorts) + "\t</PolyphonyAdapter>\n</VorbelSelection>";
    XMLSerializer reader;
    // The target is the adapter's inner group, while the engine passed along is the one the whole
    // layout was loaded with. The voices must take their settings from the group and not from that
    // engine.
    ASSERT_TRUE(reader.loadSelection(selection, a->getGroup(), &engine, nullptr, false, nullptr, false));
    auto* p = dynamic_cast<PolyphonicVorbel*>(a->getGroup()->findChild("UID_780"));
    ASSERT_NE(p, nullptr);
    // Compared by address: the container, its voices and the Kits inside them must all share the
    // adapter's own inner settings object.
    EXPECT_EQ(p->getDSPInfo(), a->getInnerInfo());
    ASSERT_EQ(p->getVoices().size(), 3u);
    for (VorbelGroup* v : p->getVoices()) {
        EXPECT_EQ(v->getDSPInfo(), a->getInnerInfo());
        EXPECT_EQ(childOfType<KitModule>(*v)->getDSPInfo(), a->getInnerInfo());
    }
}

// A layout read before start-up installed the voice cloner still gets its
// voices, so saving it again keeps the polyphony.
TEST_F(ContainerXmlTest, TheReaderInstallsTheVoiceClonerWhenNoneIs) {
    // Undoes what SetUp did, so the reader finds no cloner installed when it meets the container.
    VoiceCloner::install(nullptr);
    top = loadText(layout("\t\t<PolyphonyAdapter id=\"UID_790\" polyphony=\"3\">\n" + group("UID_791", kVoicePorts) +
                          "\t\t</PolyphonyAdapter>\n"));
    ASSERT_NE(top, nullptr);
    auto* p = dynamic_cast<PolyphonicVorbel*>(top->findChild("UID_790"));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(VoiceCloner::installed(), nullptr);
    EXPECT_EQ(p->getPolyphony(), 3u);
    // The polyphony is checked in the saved text as well, because a container that lost its voices
    // on loading would write a smaller number back.
    EXPECT_NE(save(*top, "again.vorbel").find("polyphony=\"3\""), std::string::npos);
}

} // namespace container_xml_test
} // namespace kestro::test

namespace kestro::test {
namespace container_xml_test {

// Two Kits inside a container's group, the first one's Level linked to the
// second one's: every voice, and an adapter's group, carries the link.
class ContainerParameterLinkTest : public ContainerXmlTest {
protected:
    // A voice, or an inner group, with "Lead" linked to "Follower".
    std::unique_ptr<VorbelGroup> linked(std::unique_ptr<VorbelGroup> g) {
        // The group already holds the Kit made by voice() or inner(), so it ends up with three.
        // The two added here are found again by name, and the link joins parameter 0 of one to
        // parameter 0 of the other.
        auto* lead = add<KitModule>(*g, "com.kestro.Gain", "Lead");
        auto* follower = add<KitModule>(*g, "com.kestro.Gain", "Follower");
        EXPECT_TRUE(ParameterPool::instance().linkParameters(lead->getParameter(0), follower->getParameter(0),
                                                             nullptr, true));
        return g;
    }
    // Polyphony 2 gives three voices, and the adapter adds its one group, so the link has to be
    // found in four groups.
    void buildLinkedLayout() {
        top = newTop();
        polyphonize(*top, linked(voice("Voice")), 2, engine);
        adapt(*top, linked(inner("Inner")), 2.0, engine);
    }
    // Names need not be unique in a group; the first match among the direct children is returned,
    // or null when there is none.
    static Vorbel* named(VorbelGroup& g, const std::string& name) {
        for (const auto& [uid, child] : g.getChildren())
            if (child->getName() == name)
                return child.get();
        return nullptr;
    }
    // The groups that must hold the link: every voice, the adapter's group.
    std::vector<VorbelGroup*> linkedGroups() {
        // Either container may be missing from the layout, in which case it adds nothing. The
        // voices come first and the adapter's group last, which is the order behind the group
        // numbers in the failure messages.
        std::vector<VorbelGroup*> groups;
        if (auto* p = childOfType<PolyphonicVorbel>(*top))
            groups = p->getVoices();
        if (auto* a = childOfType<DSPAdapter>(*top))
            groups.push_back(a->getGroup());
        return groups;
    }
    // Exactly one link from Lead to Follower of the same group, and a value
    // set on Lead arrives at that Follower.
    void expectLinkedInEach(const std::string& what, std::size_t groups) {
        // The number of groups is checked first, since the loop would pass without testing
        // anything if the list were empty.
        const std::vector<VorbelGroup*> all = linkedGroups();
        ASSERT_EQ(all.size(), groups) << what;
        double value = 1.0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            Vorbel* lead = named(*all[i], "Lead");
            Vorbel* follower = named(*all[i], "Follower");
            ASSERT_TRUE(lead && follower) << what << ", group " << i;
            ParameterLinkList links;
            lead->getLinks(links);
            // Counting the exact pair catches a link that is missing, one made twice, and one
            // whose listener is the Follower of another voice.
            EXPECT_EQ(std::count(links.begin(), links.end(),
                                 ParameterLinkPair(lead->getParameter(0), follower->getParameter(0))),
                      1)
                << what << ", group " << i;
            // The value grows with each group, to 2, 3, 4 and so on, so a Follower that was
            // reached from the Lead of a different group does not hold the number expected of it.
            value += 1.0;
            lead->setParameter(lead->getParameter(0), value);
            lead->fireParameterUpdate(lead->getParameter(0), false);
            double arrived = 0.0;
            follower->getParameter(0)->getValue(arrived);
            EXPECT_EQ(arrived, value) << what << ", group " << i;
        }
    }
    // Sets the flag on the serializer directly, which chooses how the ends of parameter links are
    // judged to lie inside the layout. prepareSave() runs before the serializer, and the file is
    // read back so that two saves can be compared as text.
    std::string saveWith(bool byRegistry, const std::string& name) {
        top->prepareSave();
        XMLSerializer serializer;
        serializer.linkEndsByRegistry = byRegistry;
        EXPECT_TRUE(serializer.save(top.get(), folder / name, &engine, false));
        return readFile(folder / name);
    }
};

TEST_F(ContainerParameterLinkTest, ALinkInsideAContainerIsInEveryVoiceAsBuilt) {
    buildLinkedLayout();
    expectLinkedInEach("as built", 4);
    // Raising the polyphony from 2 to 3 makes a fourth voice after the link was set up. With the
    // adapter's group that is five, and the new voice must have its own link.
    childOfType<PolyphonicVorbel>(*top)->setPolyphony(3);
    expectLinkedInEach("one voice more", 5);
}

// The layout file of the editor's save, and the host's state, which counts
// every registered module (voice copies included) as inside the layout.
TEST_F(ContainerParameterLinkTest, ALinkInsideAContainerComesBackInEveryVoice) {
    for (const bool byRegistry : {false, true}) {
        const std::string what = byRegistry ? "host state" : "layout file";
        buildLinkedLayout();
        const std::string first = saveWith(byRegistry, "first.vorbel");
        // One line for the voices, one for the adapter's group.
        std::size_t lines = 0;
        // The search starts again one character past the last hit, so it moves on and ends when
        // find() reports npos.
        for (std::size_t at = first.find("<ParameterLink "); at != std::string::npos;
             at = first.find("<ParameterLink ", at + 1))
            ++lines;
        // Four groups hold the link but two lines are written. The links in the voice copies are
        // left out of the file, and copying the first voice brings them back on loading.
        EXPECT_EQ(lines, 2u) << what;
        top.reset();
        std::size_t problems = 99;
        log.clear();
        top = load(folder / "first.vorbel", &problems);
        ASSERT_NE(top, nullptr) << what;
        EXPECT_EQ(problems, 0u) << what << ::testing::PrintToString(log.messages());
        // Written once, and the same again from what was read.
        EXPECT_TRUE(saveWith(byRegistry, "second.vorbel") == first) << what;
        // Checked after the second save, so this also shows that saving left the links in place.
        expectLinkedInEach(what, 4);
        top.reset();
    }
}

// A layout whose link inside the first voice is in the document's list (as
// the host state wrote it until now, copies' links aside) still gives that
// voice its link, and saving it again gives every voice the link.
TEST_F(ContainerParameterLinkTest, ALinkInsideAVoiceFromTheDocumentsListIsKept) {
    // The two Kits have fixed ids, because the ParameterLink element of the document refers to
    // them.
    const std::string kits = "<Vorbel id=\"UID_802\" type=\"com.kestro.Gain\" displayName=\"Lead\"/>"
                             "<Vorbel id=\"UID_803\" type=\"com.kestro.Gain\" displayName=\"Follower\"/>";
    // The link element stands outside the top group, beside it in BoardLayout, so it is read as
    // part of the document's list and not with the container. It names modules that lie inside the
    // voice group.
    const std::string text = kHead + std::string("\t\t<PolyphonyAdapter id=\"UID_800\" polyphony=\"2\">\n"
                                                 "\t\t\t<VorbelGroup id=\"UID_801\" displayName=\"G\">") +
                             kVoicePorts + kits +
                             "</VorbelGroup>\n\t\t</PolyphonyAdapter>\n\t</VorbelGroup>\n"
                             "\t<ParameterLink producerId=\"UID_802\" producerParamId=\"0\" listenerId=\"UID_803\" "
                             "listenerParamId=\"0\"/>\n</BoardLayout>\n";
    std::size_t problems = 99;
    top = loadText(text, &problems);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(problems, 0u) << ::testing::PrintToString(log.messages());
    auto* p = childOfType<PolyphonicVorbel>(*top);
    ASSERT_NE(p, nullptr);
    Vorbel* lead = named(*p->wrappedGroup(), "Lead");
    ASSERT_NE(lead, nullptr);
    ParameterLinkList links;
    lead->getLinks(links);
    // Exactly one link is expected: the one from the list must be made, and made once.
    ASSERT_EQ(links.size(), 1u);
    // The second half of a link pair is the listener. It has to be the Follower in the same first
    // voice, not the one in a copy.
    EXPECT_EQ(links[0].second, named(*p->wrappedGroup(), "Follower")->getParameter(0));

    // Saved in the way of the host state, in which the voice copies count as inside the layout
    // too.
    saveWith(true, "again.vorbel");
    top.reset();
    top = load(folder / "again.vorbel", &problems);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(problems, 0u) << ::testing::PrintToString(log.messages());
    // There is no adapter in this layout, so the three groups are the voices of polyphony 2.
    expectLinkedInEach("saved again", 3);
}

} // namespace container_xml_test
} // namespace kestro::test
