/*
 * Loads a layout holding one hosted unit, checks what its parameters became, then saves the group
 * and looks for the same parameter and link lines in the text. The fixture fills the factory's
 * Audio Unit slot with a fake sub-factory whose maker returns a real VorbelAU, so the type name in
 * the layout leads to a unit of the test bundle. Both directions go through files in a temporary
 * folder, so the real reader and writer are exercised.
 */
#include "engine/factory/Factory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "hosting/au/VorbelAU.h"
#include "persistence/XMLSerializer.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/FakeSubFactory.h"
#include "tests/fixtures/LayoutFiles.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/hosting/au/AUFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Layouts of hosted Audio Units read and written through the layout files.

namespace kestro::vorbelau_layout_test {

class VorbelAULayoutTest : public test::FactoryFixture {
protected:
    void SetUp() override {
        FactoryFixture::SetUp();
        Factory::setProvider(FactorySlot::AU, {[] {
                                                   auto* f = new test::FakeSubFactory("plug-ins", nullptr);
                                                   // The name test_hlst has to agree with the type
                                                   // attribute in the layout text and with the key that
                                                   // makeTestAU builds from the subtype.
                                                   f->entries = {VorbelInfo("test_hlst", "Lists", "Plug-ins\tLists",
                                                                            "", false)};
                                                   f->maker = [](const std::string&) {
                                                       // The maker hands back a raw pointer, so ownership
                                                       // is released to whoever asked for the module.
                                                       return test::makeTestAU("aufx", "hlst", 2, 2, "Lists")
                                                           .release();
                                                   };
                                                   return static_cast<VorbelFactory*>(f);
                                               },
                                               {},
                                               {}});
        // Comes after setProvider, so that the slot is already filled when the factory is built.
        buildFactory();
    }
    void TearDown() override {
        // The loaded group is a local of the test body and is already destroyed here, so the pool
        // goes after the parameters' owner.
        ParameterPool::release();
        FactoryFixture::TearDown();
    }

    std::unique_ptr<VorbelGroup> load(const std::string& text) {
        const std::string path = folder / "lists.vorbel";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before it is loaded. Binary mode keeps the line ends as written.
        std::ofstream(path, std::ios::binary) << text;
        return test::loadLayoutFile(path, &engine, &windows);
    }
    std::string save(VorbelGroup& group) {
        const std::string path = folder / "saved.vorbel";
        group.prepareSave();
        XMLSerializer serializer;
        // An EXPECT and not an ASSERT, because a fatal check cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(serializer.save(&group, path, &engine, false));
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Built before SetUp runs and destroyed after TearDown, so the bundle stays reachable for as
    // long as modules may exist.
    test::AUFolders folders;
    test::FakeEngineContext engine;
    test::TempFolder folder;
    std::vector<Vorbel*> windows;
};

// The unit lists parameter C (3) only while "Pages" (2) is on: the layout's
// value of Pages brings C while the layout is read, so C takes its stored
// value, range and lock, and the link to it comes back and is saved again.
TEST_F(VorbelAULayoutTest, AParameterTheStoredValuesBringBackKeepsItsSettingsAndLinks) {
    // The value 1 switches Pages on. This line goes before the one for C in the layout, so C can
    // appear before its own settings are read.
    const std::string pages = "\t\t\t<Parameter id=\"2\" userMin=\"0\" userMax=\"1\" lockedForRandom=\"false\" "
                              "mutationFactor=\"0.1\">1</Parameter>\n";
    const std::string c = "\t\t\t<Parameter id=\"3\" userMin=\"0.25\" userMax=\"0.75\" lockedForRandom=\"true\" "
                          "mutationFactor=\"0.3\">0.5</Parameter>\n";
    // Links parameter 0 of the module to parameter 3 of the same module. The line stands after the
    // group, so C has to exist by the time it is read.
    const std::string link =
        "\t<ParameterLink producerId=\"UID_502\" producerParamId=\"0\" listenerId=\"UID_502\" listenerParamId=\"3\"/>\n";
    std::unique_ptr<VorbelGroup> top =
        load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout scaleFactor=\"1\">\n"
             "\t<VorbelGroup id=\"UID_500\" displayName=\"Top\">\n"
             "\t\t<Vorbel id=\"UID_502\" type=\"test_hlst\" displayName=\"Lists\" processingMode=\"process\">\n" +
             pages + c + "\t\t</Vorbel>\n\t</VorbelGroup>\n" + link + "</BoardLayout>\n");
    ASSERT_NE(top, nullptr);
    auto* m = dynamic_cast<VorbelAU*>(top->findChild("UID_502"));
    ASSERT_NE(m, nullptr);
    // Without an opened unit there would be no parameter list to check, so the test stops here.
    ASSERT_TRUE(m->isActive());
    Parameter* p = m->getParameter(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "C");
    double value = 0;
    p->getValue(value);
    EXPECT_EQ(value, 0.5);
    EXPECT_EQ(p->getUserMin(), 0.25);
    EXPECT_EQ(p->getUserMax(), 0.75);
    EXPECT_TRUE(p->isLockedForRandom());
    EXPECT_TRUE(ParameterPool::instance().isLinkedTo(m->getParameter(0), p));
    const std::string saved = save(*top);
    // The value is written with six decimals, so 0.5 comes back as 0.500000, while the range and
    // the mutation factor keep their short form.
    EXPECT_NE(saved.find("\t\t\t<Parameter id=\"3\" userMin=\"0.25\" userMax=\"0.75\" lockedForRandom=\"true\" "
                         "mutationFactor=\"0.3\">0.500000</Parameter>\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find(link), std::string::npos) << saved;
}

} // namespace kestro::vorbelau_layout_test
