// "Control from MIDI" on a module of a layout with a CC To Params module:
// the menu's entry opens the learn dialog at once (one source, no
// question), controller 7 on channel 1 links the source's parameter 7 to
// the chosen parameter, the layout saves the link, and the controller's
// later values move the target.

#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "gui/patchbay/PatchbayCanvas.h"
#include "modules/midiconv/MIDICCToParams.h"
#include "persistence/XMLSerializer.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/gui/mainwindow/PatchbayWindowFixture.h"

#include <fstream>
#include <sstream>

namespace kestro::test::control_from_midi_test {

using namespace gui_support;

class RecordedMessages : public MessageBox {
public:
    void show(const std::string&, const std::string& text, int) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

class ControlFromMIDI : public PatchbayWindowFixture {
protected:
    Vorbel* add(const wxPoint& at, const char* type) {
        const std::set<std::string> before = moduleIds();
        if (!canvas->addModuleAt(type, at))
            return nullptr;
        for (const std::string& uid : moduleIds())
            if (!before.count(uid))
                return top()->findChild(uid);
        return nullptr;
    }
};

TEST_F(ControlFromMIDI, TheMenusLearnLinksControllerSevenAndItsValuesMoveTheTarget) {
    RecordedMessages messages;
    setMessageBox(&messages);
    auto* source = dynamic_cast<MIDICCToParams*>(add(wxPoint(200, 150), "com.kestro.MIDICCToParams"));
    Vorbel* target = add(wxPoint(400, 300), "com.kestro.Constant");
    ASSERT_TRUE(source && target);
    canvas->unselectAll();
    canvas->selectBodies(target->getUID());
    // The menu lists the exported parameters in order: the entry of "Value" (id 1).
    ParameterList exported;
    target->getExportedParameters(exported);
    int entry = -1;
    for (std::size_t i = 0; i < exported.size(); ++i)
        if (exported[i]->getId() == 1)
            entry = static_cast<int>(i);
    ASSERT_GE(entry, 0);
    Parameter* value = target->getParameter(1);
    Parameter* controller = source->getParameter(source->getCCParameterBaseId() + 7);

    // Once the dialog has armed the source, controller 7 arrives on channel 1.
    auto* timer = new wxTimer;
    bool sent = false;
    timer->Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (sent || !source->isLearning())
            return;
        sent = true;
        source->applyCCEvents({makeMIDIEvent(0xB0, 7, 10, 0)});
    });
    timer->Start(20);
    wxCommandEvent chosen(wxEVT_MENU, PatchbayCanvas::kLearnFirst + entry);
    canvas->GetEventHandler()->ProcessEvent(chosen);
    timer->Stop();
    delete timer;
    setMessageBox(nullptr);

    EXPECT_TRUE(sent) << "the learn dialog armed the source";
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], "MIDI Learn\nParameter " + value->getName() + " controlled by " + controller->getName());
    EXPECT_FALSE(source->isLearning());
    ParameterLinkList links;
    ParameterPool::instance().getLinksOfParameter(controller, links);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].first, controller);
    EXPECT_EQ(links[0].second, value);

    // The layout keeps the link.
    TempFolder folder;
    const std::string path = folder / "learned.vorbel";
    XMLSerializer serializer;
    ASSERT_TRUE(serializer.save(top(), path, instance, false));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string link = "<ParameterLink producerId=\"" + source->getUID() + "\" producerParamId=\"" +
                             std::to_string(controller->getId()) + "\" listenerId=\"" + target->getUID() +
                             "\" listenerParamId=\"1\"/>";
    EXPECT_NE(text.str().find(link), std::string::npos) << text.str();

    // Later values of controller 7 move the target over its range.
    for (const std::uint8_t v : {127, 0}) {
        source->applyCCEvents({makeMIDIEvent(0xB0, 7, v, 0)});
        EXPECT_DOUBLE_EQ(value->valueToNormalized(), v / 127.0) << int(v);
    }
    ParameterPool::instance().unlinkParameters(controller, value, nullptr);
}

} // namespace kestro::test::control_from_midi_test
