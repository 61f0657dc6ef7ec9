#pragma once

#include "editing/CommandHistory.h"
#include "editing/EditScript.h"
#include "engine/group/VorbelGroup.h"
#include "persistence/VorbelDocument.h"
#include "tools/vorbelctl/HeadlessSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace kestro::test {

using vorbelctl::HeadlessSession;

// The layout as written, with every run of Link lines and the run of
// ParameterLink, SyncLink and MIDIFeedback lines each sorted: the order in
// which cables and links are made again carries no meaning.
std::string canonicalLayout(const std::string& text);
// Empty when a equals b; else the first line that differs in each.
std::string textDifference(const std::string& a, const std::string& b);

// The process's headless session (one engine instance with its document
// and history), made before the first test and released after the last.
HeadlessSession& editingSession();

// A test on a layout opened in the session's document, edited through a
// script runner on the instance's history.
class EditingTest : public ::testing::Test {
protected:
    static std::string richLayout();
    static std::string dataFile(const std::string& name);

    void SetUp() override { open(richLayout()); }
    void TearDown() override { script.reset(); }

    void open(const std::string& path);
    // Runs the lines; the test fails at a bad line. Answers the output.
    std::string run(const std::string& lines);
    // The canonical text of the layout as it is now.
    std::string text();
    // Empty when the view mirrors the shown group.
    std::string mirror() { return script->view().mismatch(); }

    VorbelDocument& document() { return *editingSession().document(); }
    VorbelInstance& instance() { return *editingSession().instance(); }
    CommandHistory& history();
    VorbelGroup* top() { return document().getLayout(); }
    // Links parameter p of the module producer to parameter l of listener,
    // by their UIDs; false when the pool refuses or a module is missing.
    static bool linkByUID(const char* producer, std::int32_t p, const char* listener, std::int32_t l);

    std::ostringstream out;
    std::unique_ptr<EditScript> script;
};

} // namespace kestro::test
