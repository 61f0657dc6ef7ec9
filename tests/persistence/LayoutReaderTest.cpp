/*
 * Feeds small layouts, whole and damaged, to the reader and checks the resulting group, the count
 * of problems, the log lines and, where it matters, the text of the next save. Most layouts are
 * put together by layout(), which wraps fragments in a top group UID_500. The loaded group usually
 * lands in the fixture's top; tests that load several times reset it in between, because an id
 * still in use is not given out again. Fakes for the media pool and the dialogs are made before
 * the load that should meet them.
 */
#include "tests/persistence/LayoutFixture.h"

namespace kestro::test {
namespace layout_reader_test {

constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout scaleFactor=\"1\">\n"
    "\t<VorbelGroup id=\"UID_500\" displayName=\"Top\">\n";
// Puts inside into the top group and after behind it, at the level where parameter, sync and
// feedback links stand. layout("") is a complete layout whose top group is empty.
std::string layout(const std::string& inside, const std::string& after = std::string()) {
    return kHead + inside + "\t</VorbelGroup>\n" + after + "</BoardLayout>\n";
}

class LayoutReaderTest : public LayoutFixture {
protected:
    // Being a member, it is in place for the whole test, so messages of all loads and saves gather
    // in one list.
    RecordingMessageBox box;
};

// A file that is no readable layout gives no group; the layout that was
// open stays as it was.
TEST_F(LayoutReaderTest, AnUnreadableFileLeavesTheOpenLayoutAlone) {
    top = loadText(layout("\t\t<Vorbel id=\"UID_501\" type=\"com.kestro.Gain\" displayName=\"Kept\"/>\n"));
    ASSERT_NE(top, nullptr);
    Vorbel* kept = top->findChild("UID_501");
    ASSERT_NE(kept, nullptr);

    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    // The truncated text ends at character 90, which is inside the start tag of the top group,
    // right behind the attribute name id.
    const Case cases[] = {
        {"empty", "", "XMLSerializer::load cannot read"},
        {"not XML", "this is not a layout", "XMLSerializer::load cannot read"},
        {"truncated", layout("").substr(0, 90), "XMLSerializer::load cannot read"},
        {"mismatched tags", "<BoardLayout><VorbelGroup id=\"x\"></BoardLayout>", "XMLSerializer::load cannot read"},
        {"other root", "<VorbelSelection><Vorbel id=\"UID_9\" type=\"com.kestro.Gain\"/></VorbelSelection>",
         "is no layout"},
        {"no group", "<BoardLayout><Automation id=\"Automation\"/></BoardLayout>", "found no group"},
        // Deep enough to overflow the parser's stack if it were handed over.
        {"nested 100000 deep", "<BoardLayout>" + nestedText("<a>", "</a>", 100000) + "</BoardLayout>", "nests elements deeper"},
    };
    for (const Case& c : cases) {
        log.clear();
        std::size_t problems = 0;
        // The result is not stored in top, so the open layout could only be changed by the load
        // itself.
        EXPECT_EQ(loadText(c.text, &problems), nullptr) << c.what;
        EXPECT_GT(problems, 0u) << c.what;
        EXPECT_TRUE(log.mentions(c.error)) << c.what << ": " << ::testing::PrintToString(log.messages());
        // Looked up by id and compared by address before its name is read: the open module must be
        // the same object, neither freed nor replaced.
        EXPECT_EQ(findVorbelByUID("UID_501"), kept) << c.what;
        EXPECT_EQ(kept->getName(), "Kept") << c.what;
    }
}

// Damaged parts are logged and counted; everything else is read.
TEST_F(LayoutReaderTest, DamagedPartsAreLoggedAndTheRestIsRead) {
    struct Case {
        const char* what;
        std::string inside;
        std::string after;
        const char* error;
    };
    // Cases fill inside for faults within the top group and after for links behind it. The zoom
    // case leaves both empty, since its fault sits in the start tag of the group and is put there
    // in the loop.
    const Case cases[] = {
        {"zoom not a number", "", "", "XML zoom decoding error"},
        {"port count absurd",
         "\t\t<Vorbel id=\"UID_502\" type=\"com.vendor.X\"><ChannelConfig numSampleIn=\"4000000000\"/></Vorbel>\n", "",
         "numSampleIn of UID_502 out of range"},
        {"cable to nothing", "\t\t<Link producerId=\"UID_501\" producerChannel=\"0\" listenerId=\"UID_999\"/>\n", "",
         "buildVorbelGroup - can't find link listener : UID_999"},
        {"cable from nothing", "\t\t<Link producerId=\"UID_998\" listenerId=\"UID_501\"/>\n", "",
         "buildVorbelGroup - can't find link producer : UID_998"},
        {"cable to a missing port", "\t\t<Link producerId=\"UID_501\" producerChannel=\"77\" listenerId=\"UID_500\"/>\n",
         "", "linkVorbels - invalid channel index"},
        {"parameter link to nothing", "", "\t<ParameterLink producerId=\"UID_501\" listenerId=\"UID_404\"/>\n",
         "Cannot find either the producer or the listener of this paramlink"},
        {"sync to a module that cannot follow", "",
         "\t<SyncLink source=\"UID_501\" destination=\"UID_501\"/>\n", "buildSyncLink, source is NOT a Master!"},
        {"user range not a number",
         "\t\t<Vorbel id=\"UID_503\" type=\"com.kestro.Gain\"><Parameter id=\"0\" userMin=\"low\">1.0</Parameter>"
         "</Vorbel>\n",
         "", "XML KStringToDouble uMin"},
        {"parameter the module lacks",
         "\t\t<Vorbel id=\"UID_504\" type=\"com.kestro.Gain\"><Parameter id=\"99\">1.0</Parameter></Vorbel>\n", "",
         "Failed to setParameter(99, 1.0)"},
        {"preset block that lies",
         "\t\t<Vorbel id=\"UID_505\" type=\"com.kestro.Gain\"><Presets uSize=\"5\" checkSum=\"1\">QUJD</Presets>"
         "</Vorbel>\n",
         "", "Presets checksum mismatch for UID_505"},
        {"container without its group", "\t\t<PolyphonyAdapter id=\"UID_506\" polyphony=\"4\"/>\n", "",
         "PolyphonyAdapter UID_506 holds no VorbelGroup, left out"},
    };
    for (const Case& c : cases) {
        log.clear();
        std::string text = layout("\t\t<Vorbel id=\"UID_501\" type=\"com.kestro.Gain\" displayName=\"Kept\"/>\n" +
                                      c.inside,
                                  c.after);
        // 17 is the length of the text displayName="Top", which is written back with the zoom
        // attribute added.
        if (std::string(c.what) == "zoom not a number")
            text.replace(text.find("displayName=\"Top\""), 17, "displayName=\"Top\" zoom=\"abc\"");
        std::size_t problems = 0;
        top = loadText(text, &problems);
        ASSERT_NE(top, nullptr) << c.what;
        EXPECT_GT(problems, 0u) << c.what;
        EXPECT_TRUE(log.mentions(c.error)) << c.what << ": " << ::testing::PrintToString(log.messages());
        // The intact module beside the damaged part must have been read under its own id.
        EXPECT_NE(top->findChild("UID_501"), nullptr) << c.what;
        // Frees UID_501 before the next case. Assigning the next layout to top would come too
        // late, as the old group would still hold the id during the load, and the lookup of
        // UID_501 would fail.
        top.reset();
    }
}

// The patchbay divides by a group's zoom: only a finite number above 0 is kept.
TEST_F(LayoutReaderTest, ZoomThatIsNoPositiveNumberIsOne) {
    // Pairs of the text stored in the file and the zoom the group must end up with; 1.0 is the
    // value used for a refused one.
    const std::pair<const char*, double> cases[] = {{"1.5", 1.5}, {"0.25", 0.25}, {"0", 1.0}, {"-2", 1.0},
                                                    {"nan", 1.0}, {"inf", 1.0}};
    for (const auto& [text, zoom] : cases) {
        log.clear();
        std::string layoutText = layout("", "");
        layoutText.replace(layoutText.find("displayName=\"Top\""), 17,
                           std::string("displayName=\"Top\" zoom=\"") + text + "\"");
        top = loadText(layoutText);
        ASSERT_NE(top, nullptr) << text;
        EXPECT_DOUBLE_EQ(top->getZoom(), zoom) << text;
        // A refusal may show in either of two lines: the text was no number at all, or it was a
        // number but not a usable one.
        const bool refused = log.contains("XML zoom decoding error") ||
                             log.contains(std::string("XML zoom ") + text + " is not a positive number, using 1");
        // A refusal is due exactly where the zoom differs from the plain number. For "0" that is
        // 1.0 against 0, for "1.5" both are 1.5 and nothing may be logged. "nan" works too, since
        // a comparison with NaN by != is true.
        EXPECT_EQ(refused, zoom != std::atof(text)) << text;
        top.reset();
    }
}

TEST_F(LayoutReaderTest, UnknownElementsAndAttributesAreLoggedAndSkipped) {
    // The unknown attribute and the unknown child sit in a module that must still be read; the
    // unknown element beside the group must also leave a log line.
    top = loadText(layout("\t\t<Vorbel id=\"UID_501\" type=\"com.kestro.Gain\" colour=\"red\"><Future/></Vorbel>\n",
                          "\t<Hologram id=\"x\"/>\n"));
    ASSERT_NE(top, nullptr);
    EXPECT_NE(top->findChild("UID_501"), nullptr);
    EXPECT_TRUE(log.contains("XMLSerializer::build ignores the unknown element Hologram"));
}

TEST_F(LayoutReaderTest, MissingAttributesTakeTheirDefaults) {
    top = loadText(layout("\t\t<Vorbel id=\"UID_501\" type=\"com.kestro.Gain\">\n"
                          "\t\t\t<Geometry x=\"5\" w=\"20000\"/>\n"
                          "\t\t\t<Parameter>3.0</Parameter>\n"
                          "\t\t\t<Parameter id=\"1\"/>\n"
                          "\t\t</Vorbel>\n"
                          "\t\t<VorbelGroup id=\"UID_600\" version=\"3.x\"><Channel/><Channel direction=\"Input\"/>"
                          "</VorbelGroup>\n"));
    ASSERT_NE(top, nullptr);
    Vorbel* kit = top->findChild("UID_501");
    ASSERT_NE(kit, nullptr);
    ASSERT_EQ(kit->getGeometries().size(), 1u);
    // y and h are absent and become 0. The width 20000 is stored but becomes 0 as well, so a size
    // that large is treated like an absent one.
    EXPECT_EQ(kit->getGeometries()[0], (Geometry{5.f, 0.f, 0.f, 0.f}));
    // The parameter starts out as "hello"; an element without text therefore sets it to the empty
    // text and does not leave the default.
    EXPECT_EQ(kit->getParameter(1)->getStringValue(), "");
    auto* inner = dynamic_cast<VorbelGroup*>(top->findChild("UID_600"));
    ASSERT_NE(inner, nullptr);
    // In "3.x" the major part is read and the minor part, being no number, becomes 0.
    EXPECT_EQ(inner->getVersionMajor(), 3);
    EXPECT_EQ(inner->getVersionMinor(), 0);
    EXPECT_EQ(inner->getChannels(DirectionOutput).size(), 2u);  // "Input" is no input
    EXPECT_EQ(inner->getChannels(DirectionInput).size(), 0u);
}

TEST_F(LayoutReaderTest, ATakenIdGetsAFreshOneAndItsCablesAndLinksFollow) {
    const std::string text = layout(
        "\t\t<Vorbel id=\"UID_501\" type=\"com.kestro.Gain\"/>\n"
        "\t\t<Vorbel id=\"UID_502\" type=\"com.kestro.Gain\"/>\n"
        "\t\t<Link producerId=\"UID_501\" producerChannel=\"0\" listenerId=\"UID_502\" listenerChannel=\"0\"/>\n",
        "\t<ParameterLink producerId=\"UID_501\" producerParamId=\"0\" listenerId=\"UID_502\" listenerParamId=\"0\"/>\n");
    top = loadText(text);
    ASSERT_NE(top, nullptr);
    // The same text is read while the first layout is still open, so all its ids are taken. Being
    // a local, this group is freed before TearDown releases the parameter pool.
    std::unique_ptr<VorbelGroup> second = loadText(text);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->getUID(), "UID_500");
    ASSERT_EQ(second->getLinks().size(), 1u);
    const LinkInfo& cable = second->getLinks()[0];
    EXPECT_NE(cable.producerId, "UID_501");
    // The new ids in the cable must lead to modules of the second group, not to those of the
    // first.
    EXPECT_NE(second->findChild(cable.producerId), nullptr);
    EXPECT_NE(second->findChild(cable.listenerId), nullptr);
    ParameterLinkList links;
    // In the text the parameter link joins the same two modules as the cable. After renaming they
    // must still agree, so the owner of the linked parameter is compared with the listener of the
    // cable.
    second->findChild(cable.producerId)->getLinks(links);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].second->getOwner()->getUID(), cable.listenerId);
}

TEST_F(LayoutReaderTest, PlaceholdersTakeParameterLinksAndMIDIFeedback) {
    top = loadText(layout("\t\t<Vorbel id=\"UID_501\" type=\"com.kestro.MIDIMonitor\"/>\n"
                          "\t\t<Vorbel id=\"UID_502\" type=\"com.vendor.Gone\"/>\n",
                          "\t<ParameterLink producerId=\"UID_501\" producerParamId=\"0\" listenerId=\"UID_502\" "
                          "listenerParamId=\"42\"/>\n"
                          "\t<MIDIFeedback source=\"UID_501\" destination=\"UID_502\"/>\n"));
    ASSERT_NE(top, nullptr);
    auto* gone = dynamic_cast<UnknownVorbel*>(top->findChild("UID_502"));
    ASSERT_NE(gone, nullptr);
    // Nothing in the layout gives the placeholder a parameter 42 apart from the link, so reading
    // the link must have made it, with the text "0.0".
    ASSERT_NE(gone->getParameter(42), nullptr);
    EXPECT_EQ(gone->getParameter(42)->getStringValue(), "0.0");
    const std::string saved = save(*top, "saved.vorbel");
    EXPECT_NE(saved.find("\t<ParameterLink producerId=\"UID_501\" producerParamId=\"0\" listenerId=\"UID_502\" "
                         "listenerParamId=\"42\"/>\n"),
              std::string::npos);
    EXPECT_NE(saved.find("\t<MIDIFeedback source=\"UID_501\" destination=\"UID_502\"/>\n"), std::string::npos);
}

// A placeholder writes its missing module's element back as it was read:
// the window and the user ranges of its parameters are the module's, even
// though a placeholder has no window and its parameters are texts.
TEST_F(LayoutReaderTest, APlaceholderWritesBackItsWindowAndUserRanges) {
    const std::string stored = readFile(dataFile("missing-module.vorbel"));
    // readFile gives an empty text for a file it cannot open, so this stops the test before that
    // could pass for stored content.
    ASSERT_FALSE(stored.empty());
    top = load(dataFile("missing-module.vorbel"));
    ASSERT_NE(top, nullptr);
    ASSERT_NE(dynamic_cast<UnknownVorbel*>(top->findChild("UID_502")), nullptr);
    // Compares the whole file byte for byte. The last argument asks for the media pool block as
    // well, so the stored file has to contain it.
    EXPECT_EQ(save(*top, "saved.vorbel", true), stored);
}

TEST_F(LayoutReaderTest, BoxesFollowTheDisplayScale) {
    // Has to exist before the load, which asks it for the scale of the display.
    ScriptedUI ui;
    ui.scale = 2.0;
    top = loadText(layout("\t\t<Vorbel id=\"UID_501\" type=\"com.kestro.Gain\">"
                          "<Geometry x=\"10\" y=\"20\" w=\"30\" h=\"40\"/></Vorbel>\n"));
    ASSERT_NE(top, nullptr);
    // The layout was stored at scale 1 and the display has 2, so the position doubles from 10, 20
    // to 20, 40. Width and height stay 30 and 40.
    EXPECT_EQ(top->findChild("UID_501")->getGeometries().at(0), (Geometry{20.f, 40.f, 30.f, 40.f}));
    EXPECT_NE(save(*top, "scaled.vorbel").find("scaleFactor=\"2\""), std::string::npos);
}

TEST_F(LayoutReaderTest, OpenWindowsAreListedForReopening) {
    top = loadText(layout("\t\t<Vorbel id=\"UID_501\" type=\"com.kestro.Gain\"><Gui hidden=\"false\">"
                          "<Geometry x=\"1\" y=\"2\" w=\"3\" h=\"4\"/></Gui></Vorbel>\n"
                          "\t\t<Vorbel id=\"UID_502\" type=\"com.kestro.Gain\"><Gui hidden=\"FALSE\">"
                          "<Geometry x=\"1\" y=\"2\" w=\"3\" h=\"4\"/></Gui></Vorbel>\n"));
    ASSERT_NE(top, nullptr);
    // Only the exact text "false" marks a window as open; the module with "FALSE" is not listed.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->getUID(), "UID_501");
    EXPECT_EQ(windows[0]->getWindowGeometry(), (Geometry{1.f, 2.f, 3.f, 4.f}));
}

// The blanks before the equals sign and before the closing slash matter: a later test searches the
// saved text for this very block.
constexpr char kPoolBlock[] = "\t<MediaPool>\n\t\t<MediaEntry filename =\"/gone/a.wav\" />\n"
                             "\t\t<MediaEntry filename =\"/gone/b.wav\" />\n"
                             "\t\t<MediaEntry filename =\"/here/c.wav\" />\n\t</MediaPool>\n";
// Neither the media folder nor the base folder is set: these are where the
// reader looks besides the stored paths.
const std::vector<std::string> kGoneEverywhere = {"/gone/a.wav", "/gone/b.wav",  "/a.wav",
                                                  "/b.wav",      "//gone/a.wav", "//gone/b.wav"};

// Puts the pool block in front of the top group, as the first element of the layout.
std::string withPool() {
    std::string text = layout("");
    text.insert(text.find("\t<VorbelGroup"), kPoolBlock);
    return text;
}

// One No answers for every missing file of the block; one Yes asks once and
// then opens the dialog per file the two folders cannot supply.
TEST_F(LayoutReaderTest, MissingMediaFilesAreAskedForOnce) {
    FakeMediaPool pool;
    ScriptedUI ui;
    // c.wav is not in the list, so it loads and takes no part in the questions.
    pool.missing = kGoneEverywhere;
    top = loadText(withPool());
    ASSERT_NE(top, nullptr);
    // Two files are missing, yet the answer No to the first question holds for both.
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_TRUE(ui.dialogs.empty());

    top.reset();
    // Clears the first load's question, so the count below is that of the second load alone. The
    // pool keeps its entries, but it checks missing before files, so both files are reported
    // missing again.
    ui.questions.clear();
    ui.answerYes = true;
    top = loadText(withPool());
    EXPECT_EQ(ui.questions.size(), 1u);
    // chosen is empty, so both dialogs count as cancelled; cancelling the first must not stop the
    // reader from asking for the second.
    EXPECT_EQ(ui.dialogs, (std::vector<std::string>{"Locate media file: a.wav", "Locate media file: b.wav"}));
}

// A listed file that does not load (the layout on another machine, a drive
// not mounted, no one to answer) stays in the pool in its place, and the
// next save writes the block as it was read.
TEST_F(LayoutReaderTest, MediaFilesThatDoNotLoadStayListedAndSaveBack) {
    struct Case {
        const char* what;
        bool withUI;
        bool answerYes;
        std::string chosen;
        bool unreadable;
        std::size_t messages;
    };
    // messages counts the message boxes. A missing file brings up none, while a file that is there
    // but does not load brings up one, hence 2 for a.wav and b.wav.
    const Case cases[] = {
        {"headless", false, false, "", false, 0},
        {"answered No", true, false, "", false, 0},
        {"locate cancelled", true, true, "", false, 0},
        {"located file missing too", true, true, "/elsewhere/a.wav", false, 0},
        {"stored file unreadable", true, false, "", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMediaPool pool;
        // Stays null in the headless case, so no dialogs are installed at all. In the others it is
        // destroyed at the end of the round, which takes it out again before the next case.
        std::unique_ptr<ScriptedUI> ui;
        if (c.withUI) {
            ui = std::make_unique<ScriptedUI>();
            ui->answerYes = c.answerYes;
            ui->chosen = c.chosen;
        }
        pool.missing = kGoneEverywhere;
        // The located file's folder becomes the media folder of the next.
        pool.missing.insert(pool.missing.end(), {"/elsewhere/a.wav", "/elsewhere/b.wav"});
        // Here the files are found but cannot be read, so they move from missing to unreadable. No
        // question comes up, and answerYes has no effect.
        if (c.unreadable) {
            pool.missing.clear();
            pool.unreadable = {"/gone/a.wav", "/gone/b.wav"};
        }
        // The box outlives the cases, so the messages of the previous one have to go.
        box.shown.clear();
        top = loadText(withPool());
        ASSERT_NE(top, nullptr);
        // a.wav and b.wav stand ahead of c.wav although only c.wav loaded: a failed file must be
        // kept when its turn comes, not added after the rest.
        EXPECT_EQ(pool.files, (std::vector<std::string>{"/gone/a.wav", "/gone/b.wav", "/here/c.wav"}));
        EXPECT_EQ(pool.kept, (std::vector<std::string>{"/gone/a.wav", "/gone/b.wav"}));
        EXPECT_EQ(box.shown.size(), c.messages);
        const std::string saved = save(*top, "saved.vorbel", true);
        EXPECT_NE(saved.find(kPoolBlock), std::string::npos) << saved;
        top.reset();
    }
}

TEST_F(LayoutReaderTest, SavingToAFolderThatDoesNotExistFails) {
    top = newTop();
    XMLSerializer serializer;
    // Calls the serializer directly, because save of the fixture counts a failed save as a test
    // failure.
    EXPECT_FALSE(serializer.save(top.get(), folder / "no/such/folder.vorbel", &engine, false));
    EXPECT_TRUE(log.containsError("XMLSerializer::save failed, filestream is not good: " +
                                  (folder / "no/such/folder.vorbel")));
    EXPECT_EQ(box.shown, std::vector<std::string>{"Major error occurred while trying to save file"});
}

TEST_F(LayoutReaderTest, AnEmptyMediaPoolIsTwoLines) {
    top = newTop();
    // No media pool is installed here, so the block must be written with nothing between its two
    // tags.
    const std::string saved = save(*top, "empty.vorbel", true);
    EXPECT_NE(saved.find("\t<MediaPool>\n\t</MediaPool>\n"), std::string::npos);
    EXPECT_EQ(saved.find("offline"), std::string::npos);
    EXPECT_NE(saved.find("scaleFactor=\"-1\""), std::string::npos);
}

} // namespace layout_reader_test
} // namespace kestro::test

namespace kestro::test {
namespace layout_reader_test {

TEST_F(LayoutReaderTest, GroupsNestedTooDeeplyAreLeftOut) {
    std::string inside;
    std::string closing;
    // Goes five levels past the limit. The opening and closing tags are equal in number, so the
    // text is well-formed and only the depth is at fault; ids from UID_1000 up stay clear of the
    // top group's UID_500.
    for (int i = 0; i < XMLSerializer::kMaxGroupDepth + 5; ++i) {
        inside += "<VorbelGroup id=\"UID_" + std::to_string(1000 + i) + "\">";
        closing += "</VorbelGroup>";
    }
    std::size_t problems = 0;
    top = loadText(layout(inside + closing), &problems);
    ASSERT_NE(top, nullptr);
    // One problem, not one per surplus level: the first group beyond the limit is dropped together
    // with all it holds, and the groups above it are kept.
    EXPECT_EQ(problems, 1u);
    EXPECT_TRUE(log.mentions("groups nested too deeply"));
}

} // namespace layout_reader_test
} // namespace kestro::test
