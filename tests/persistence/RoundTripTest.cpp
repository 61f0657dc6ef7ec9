/*
 * Builds one layout with many kinds of content, saves it, destroys it, loads the file again and
 * compares. buildLayout fills top and the two fakes, and two tests start from it: one compares the
 * text of two saves, the other reads values from the loaded objects. The third test uses a single
 * module and checks that range bounds survive exactly. Strings in memory are UTF-8, while the file
 * holds Latin-1 where a text can be converted, so \xc3\xa9 in a setter becomes \xe9 in the
 * expected file text.
 */
#include "tests/persistence/LayoutFixture.h"

#include "engine/parameters/VirtualParameter.h"

namespace kestro::test {
namespace round_trip_test {

class RoundTripTest : public LayoutFixture {
protected:
    // A layout with nested groups, every port kind, cables, parameter
    // links, a sync link, MIDI feedback, OSC exports, presets, custom data
    // and a placeholder.
    void buildLayout() {
        top = newTop();
        VorbelGroup& t = *top;
#if VORBEL_HAS_DISCRETE
        ASSERT_TRUE(t.setChannels(1, 1, 1, 0, 1, 0, 0, 1, 1, 0));
#else
        ASSERT_TRUE(t.setChannels(1, 1, 1, 0, 0, 1, 1, 0));
#endif
        t.getChannels(DirectionInput)[0].name = "Left <in> & \"more\"";
        t.applyName("Top");
        auto* a = add<KitModule>(t, "com.kestro.Gain", "A caf\xc3\xa9 & <co>");
        auto* d = add<KitModule>(t, "com.kestro.Gain", "D");
        auto* clock = add<ClockModule>(t, "com.kestro.Constant", "Clock");
        auto* f1 = add<FeedbackModule>(t, "com.kestro.MIDIMonitor", "F1");
        auto* f2 = add<FeedbackModule>(t, "com.kestro.MIDIMonitor", "F2");
        ASSERT_TRUE(a && d && clock && f1 && f2);

        a->addGeometry({10.5f, 20.f, 120.f, 40.f});
        a->addGeometry({-1.f, -1.f, 0.f, 0.f});
        a->setWindowGeometry({100.f, 200.f, 300.f, 150.f});
        // The carriage return has to reach the file as &#13;, because an XML parser turns a plain
        // \r\n into \n and the text would come back one byte shorter.
        a->setAttribute("State", "line one\nline two\twith tab 'quoted' & <tag> \"x\"\r\n");
        // An empty value is expected to leave no entry in the file; the first test searches for
        // its name and must not find it.
        a->setAttribute("Empty", "");
        // The euro sign has no Latin-1 equivalent, so the whole text stays UTF-8 in the file, the
        // \xc3\xa9 included, and loading must not convert it a second time.
        a->setAttribute("Price", "5 \xe2\x82\xac, caf\xc3\xa9");
        a->setProcessingMode(ModeBypass, false);
        a->setParameter(0, std::string("0.123456789012"));
        a->setParameter(1, std::string("  spaced  text  "));
        a->setParameter(4, std::string("/tmp/caf\xc3\xa9 files/take.wav"));
        a->getParameter(0)->setUserMax(5.0);
        // Six significant digits write this bound as 1e-05, the form the first test looks for in
        // userMin.
        a->getParameter(0)->setUserMin(0.00001);
        a->getParameter(3)->setLockedForRandom(true);
        a->getParameter(3)->setMutationFactor(0.25);
        // Set before the first preset is added, because that preset is expected to hold Colour
        // among its attributes after loading.
        a->setAttribute("Colour", "red & blue");
        // The returned number is one above the index of the new preset: 1 here means preset 0 in
        // the rename below.
        ASSERT_EQ(a->addPreset(false, true), 1);
        a->renamePreset(0, "Soft \xc3\xa9");
        // This preset, at index 1, is the one expected to be read-only after loading.
        ASSERT_EQ(a->addPreset(true, false), 2);
        a->setPresetParameterRange(1, 0, a->getParameter(0), "2.5", true, 1.0, 3.0, 0.5);
        d->setProcessingMode(ModeMute, false);

        auto nested = std::make_unique<VorbelGroup>(&t);
        nested->init(&engine, t.getDSPInfo());
        nested->applyName("Inner");
        nested->setZoom(1.5);
        nested->setAuthor("Me & you");
        nested->setDisplayPath("Mine\\tStuff");
        nested->setVersion(2, 3);
        nested->addGeometry({300.f, 40.f, 80.f, 60.f});
#if VORBEL_HAS_DISCRETE
        ASSERT_TRUE(nested->setChannels(1, 1, 1, 1, 0, 0, 0, 0, 0, 0));
#else
        ASSERT_TRUE(nested->setChannels(1, 1, 1, 1, 0, 0, 0, 0));
#endif
        auto* b = add<KitModule>(*nested, "com.kestro.Gain", "B");
        ASSERT_TRUE(b);
        // The group's own UID stands for its connectors: the signal enters Inner at input 0, runs
        // through B and leaves at Inner's output 0.
        ASSERT_TRUE(nested->linkVorbels({nested->getUID(), 0, b->getUID(), 0}, true));
        ASSERT_TRUE(nested->linkVorbels({b->getUID(), 0, nested->getUID(), 0}, true));
        ASSERT_TRUE(nested->addVirtualParameter(
            new VirtualParameter(nested.get(), 0, b->getParameter(0), "Inner level", GuiKnob)));
        ASSERT_TRUE(nested->addVirtualParameter(new VirtualParameter(nested.get(), 1, b->getParameter(3))));
        // Taken before the move below, which leaves nested null; the cables and parameter links
        // further down still need the group.
        VorbelGroup* inner = nested.get();
        ASSERT_TRUE(t.addChild(std::unique_ptr<Vorbel>(std::move(nested))));

        Vorbel* unknown = Factory::newUnknownInstance(&engine, "com.vendor.Missing", std::string());
        auto* placeholder = static_cast<UnknownVorbel*>(unknown);
        // The port counts are set before createChannels, and the cables below need the
        // placeholder's sample input 0 and output 0. The 3 discrete outputs show up in the file as
        // numDiscOut="3".
        placeholder->setPortCounts({.sampleIn = 1, .sampleOut = 2, .midiIn = 1, .discreteOut = 3});
        placeholder->init(&engine, t.getDSPInfo());
        ASSERT_TRUE(placeholder->createChannels());
        placeholder->setParameter(5, std::string("0.750000"));
        placeholder->applyName("Lost one");
        ASSERT_TRUE(t.addChild(std::unique_ptr<Vorbel>(unknown)));

        // Cables of every kind, the group's connectors included.
        const auto link = [&](Vorbel* p, int out, Vorbel* l, int in) {
            // A failure reports this same line whichever cable was refused, so the message names
            // both ends and their ports.
            ASSERT_TRUE(t.linkVorbels({p->getUID(), out, l->getUID(), in}, true))
                << p->getName() << " " << out << " -> " << l->getName() << " " << in;
        };
        link(&t, 0, a, 0);
        link(a, 0, &t, 0);
        link(a, 1, d, 1);
        link(a, 2, d, 2);  // MIDI
        link(a, 3, d, 3);  // frequency
        link(a, 4, d, 4);  // magnitude
#if VORBEL_HAS_DISCRETE
        link(a, 5, d, 5);  // discrete
#endif
        // These three cables close a loop from D through Inner and the placeholder back to D, so
        // no order of the modules puts every producer before its listener.
        link(d, 0, inner, 0);
        link(inner, 0, placeholder, 0);
        link(placeholder, 0, d, 0);
        link(f1, 0, f2, 0);

        ParameterPool& pool = ParameterPool::instance();
        // The source parameter comes first, the driven one second.
        ASSERT_TRUE(pool.linkParameters(a->getParameter(0), d->getParameter(0), nullptr, true));
        ASSERT_TRUE(pool.linkParameters(clock->getParameter(0), a->getParameter(3), nullptr, true));
        ASSERT_TRUE(pool.linkParameters(inner->getParameter(0), placeholder->getParameter(5), nullptr, true));

        // A sync relation has two halves, the source known to A and A registered as a listener of
        // the clock; both are set here. The MIDI feedback below is paired the same way.
        a->setSyncSource(clock);
        clock->addListener(a);
        f1->addMIDIFeedback(f2);
        f2->addFeedbackSource(f1);

        std::int32_t server = 0;
        ASSERT_TRUE(osc.addServer("Desk \"1\"", "127.0.0.1", 9000, server));
        osc.addVorbelToServer(server, a->getUID());
        // No module has this UID, and the first test expects the save to leave it out of the file.
        osc.addVorbelToServer(server, "UID_outside_the_layout");
        pool_.files = {"/media/one.wav", "/media/caf\xc3\xa9.mid"};
    }

    // buildLayout fills both fakes, and the first test looks for their contents in the saved text
    // as OSCServer and MediaEntry elements.
    FakeOSC osc;
    FakeMediaPool pool_;
};

TEST_F(RoundTripTest, ALayoutSavesBackByteIdenticalAfterLoading) {
    buildLayout();
    const std::string first = save(*top, "first.vorbel", true);
    // The old modules have to be gone before the load so that their UIDs are free again. A module
    // loaded beside its original would get a fresh UID, and the second text would differ.
    top.reset();

    // Starts at a value other than 0, so a load that never writes the count fails the check below.
    std::size_t problems = 99;
    top = load(folder / "first.vorbel", &problems);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(problems, 0u) << ::testing::PrintToString(log.messages());
    const std::string second = save(*top, "second.vorbel", true);
    // Equality alone would also hold if both saves dropped the same part, which is why the first
    // text is searched as well.
    EXPECT_EQ(first, second);

    // Every part took part in the trip.
    for (const char* part :
         {"<MediaPool>", "<MediaEntry filename =\"/media/caf\xe9.mid\" />", "<ParameterLink ", "<SyncLink ",
          "<MIDIFeedback ", "<OSCServer name=\"Desk &quot;1&quot;\"", "<OSCExport ", "<Presets uSize=\"",
          "<VirtualParameter ", "GUI=\"knob\"", "<Link ", "type=\"com.vendor.Missing\"", "numDiscOut=\"3\"",
          "processingMode=\"passthrough\"", "processingMode=\"mute\"", "displayName=\"A caf\xe9 &amp; &lt;co&gt;\"",
          "version=\"2.3\"", "zoom=\"1.5\"", "author=\"Me &amp; you\"", "&#13;", "<CustomData name=\"State\">",
          "userMin=\"1e-05\""})
        EXPECT_NE(first.find(part), std::string::npos) << part;
    EXPECT_EQ(first.find("UID_outside_the_layout"), std::string::npos);
    EXPECT_EQ(first.find("name=\"Empty\""), std::string::npos);
}

TEST_F(RoundTripTest, ValuesComeBackAsTheyWere) {
    buildLayout();
    const std::string first = save(*top, "first.vorbel");
    std::vector<std::string> ids;
    top->getChildIds(ids);
    top.reset();
    top = load(folder / "first.vorbel");
    ASSERT_NE(top, nullptr);

    KitModule* a = nullptr;
    for (const auto& [uid, child] : top->getChildren())
        if (child->getName() == "A caf\xc3\xa9 & <co>")
            a = dynamic_cast<KitModule*>(child.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getAttribute("State"), "line one\nline two\twith tab 'quoted' & <tag> \"x\"\r\n");
    EXPECT_EQ(a->getParameter(1)->getStringValue(), "  spaced  text  ");
    EXPECT_EQ(a->getAttribute("Price"), "5 \xe2\x82\xac, caf\xc3\xa9");
    EXPECT_EQ(a->getParameter(4)->getStringValue(), "/tmp/caf\xc3\xa9 files/take.wav");
    EXPECT_EQ(a->getRequestedMode(), ModeBypass);
    ASSERT_EQ(a->getPresets().size(), 2u);
    EXPECT_EQ(a->getPresets()[0]->name, "Soft \xc3\xa9");
    EXPECT_TRUE(a->getPresets()[1]->readOnly);
    EXPECT_EQ(a->getPresets()[0]->attributes.at("Colour"), "red & blue");
    EXPECT_EQ(a->getWindowGeometry(), (Geometry{100.f, 200.f, 300.f, 150.f}));
    ASSERT_EQ(a->getGeometries().size(), 2u);
    EXPECT_EQ(a->getGeometries()[0], (Geometry{10.5f, 20.f, 120.f, 40.f}));
    // A cross-cast from the sync interface to the module, needed to read its name; it gives null
    // if the source is no Vorbel.
    auto* clock = dynamic_cast<Vorbel*>(a->getSyncSource());
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->getName(), "Clock");
    std::vector<std::string> reloaded;
    top->getChildIds(reloaded);
    // Compares the order of the children as well as their UIDs.
    EXPECT_EQ(reloaded, ids);
}

// User bounds come back as they were set; those six significant digits
// keep are written in that form as before (Python's repr gives the others).
TEST_F(RoundTripTest, UserRangesComeBackAsTheyWereSet) {
    // The texts are what the file must contain. One third shows why six digits are not enough:
    // 0.333333 reads back as a different double, while the sixteen digits given here restore the
    // same one.
    const struct {
        double min, max;
        const char* minText;
        const char* maxText;
    } cases[] = {
        {1.2345678, 9.8765432, "1.2345678", "9.8765432"},  // six digits: 1.23457, 9.87654
        {1.0 / 3.0, 2.0 / 3.0, "0.3333333333333333", "0.6666666666666666"},
        {0.00001, 7.5, "1e-05", "7.5"},
        {0.0, 10.0, "0", "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minText);
        top = newTop();
        auto* a = add<KitModule>(*top, "com.kestro.Gain", "A");
        ASSERT_NE(a, nullptr);
        a->getParameter(0)->setUserMax(c.max);
        a->getParameter(0)->setUserMin(c.min);
        const std::string text = save(*top, "range.vorbel");
        // One search string covers both bounds, so userMax has to follow userMin directly in the
        // file.
        EXPECT_NE(text.find(std::string("userMin=\"") + c.minText + "\" userMax=\"" + c.maxText + "\""),
                  std::string::npos);
        // The previous layout still exists while load runs, since the assignment destroys it
        // afterwards. The module is therefore fetched as the single child and not by its UID.
        top = load(folder / "range.vorbel");
        ASSERT_NE(top, nullptr);
        ASSERT_EQ(top->getChildren().size(), 1u);
        const Parameter* p = top->getChildren().begin()->second->getParameter(0);
        EXPECT_EQ(p->getUserMin(), c.min);
        EXPECT_EQ(p->getUserMax(), c.max);
    }
}

} // namespace round_trip_test
} // namespace kestro::test
