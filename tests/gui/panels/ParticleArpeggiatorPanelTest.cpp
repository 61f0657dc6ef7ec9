// The particle arpeggiator's panel on a display: its seven rows, the scene
// stepped from the window's idle tick making notes, and the notes that were
// sounding when the window goes away staying on.

#include "gui/panels/MIDIParticleArpegiatorGLCanvas.h"
#include "gui/panels/MIDIParticleArpegiatorGUI.h"
#include "modules/stepseq/MIDIParticleArpegiator.h"
#include "plugin/app/SharedTables.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/filename.h>
#include <wx/sizer.h>

#include <set>
#include <vector>

namespace kestro::test {
namespace particle_panel_test {

using namespace gui_support;
using A = MIDIParticleArpegiator;

TEST(ParticleArpeggiatorPanelTest, NotesWhileTheWindowLivesAndSoundingOnesStayWhenItGoes) {
    buildSharedTables();  // the note colours of the points
    MIDIDriven<A> module;
    // About one particle a step into a ring of 40: each lands (0.9 s) before
    // the ring takes its record again (1.7 s).
    module.set(A::NumParticlesId, 40.0);
    module.set(A::FlowId, 30.0);
    auto* frame = new TestFrame("particles", wxSize(700, 400));
    frame->CreateStatusBar(1);
    auto* panel = new MIDIParticleArpegiatorGUI(frame, module, frame, 221);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->showNow();

    // One row per parameter, in id order, from the window's counter.
    for (std::int32_t id = A::NumParticlesId; id <= A::PointSizeId; ++id)
        EXPECT_EQ(panel->controlOf(id), 221 + id) << id;
    EXPECT_EQ(panel->controlOf(-1), -1);

    // The window's idle tick steps the scene; each block sends what changed.
    std::set<int> sounding;
    std::vector<Msg> sent;
    auto block = [&] {
        module.run(std::vector<Msg>{});
        for (const Msg& m : module.outMsgs()) {
            sent.push_back(m);
            if (m.status == 0x90)
                sounding.insert(m.data1);
            else
                sounding.erase(m.data1);
        }
    };
    bool offSeen = false;
    EXPECT_TRUE(pumpUntil(
        [&] {
            panel->onIdle(20.0);
            block();
            for (const Msg& m : sent)
                offSeen = offSeen || m.status == 0x80;
            return offSeen && !sounding.empty();
        },
        60000))
        << sent.size() << " events";
    for (const Msg& m : sent) {
        EXPECT_TRUE((m.status == 0x90 && m.data2 == 127) || (m.status == 0x80 && m.data2 == 0)) << int(m.status);
        EXPECT_LT(m.data1, 40) << "notes below \"Num Particles\"";
        EXPECT_EQ(m.offset, 0);
    }
    const wxImage shot = grabWindow(panel->canvas());
    if (shot.IsOk())
        shot.SaveFile(wxFileName::GetTempDir() + "/particle_arpeggiator.png", wxBITMAP_TYPE_PNG);

    // The window goes: the scene with it. Nothing more is sent, and the
    // notes that were on keep their state.
    const std::set<int> held = sounding;
    const std::size_t before = sent.size();
    frame->Destroy();
    pump(100);
    for (int k = 0; k < 20; ++k)
        block();
    EXPECT_EQ(sent.size(), before);
    for (int note : held)
        EXPECT_EQ(module.noteState(note), 127) << note;
}

} // namespace particle_panel_test
} // namespace kestro::test
