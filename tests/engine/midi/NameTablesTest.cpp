/*
 * Checks two name tables that are read by plain index, one by controller number and one by note
 * number. The controller names can be read at once, while the note names are built by a call
 * first.
 */
#include "engine/midi/ControllerNameTable.h"
#include "engine/midi/NoteNameTable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kestro {
namespace name_tables_test {

TEST(NameTablesTest, ControllerNamesAreTheFixedList) {
    // Numbers 32 to 63 are the fine halves of 0 to 31 and share their names: 7 and 39 = 7 + 32 are
    // both Channel Volume.
    const std::pair<int, const char*> cases[] = {
        {0, "Bank Select"},          {7, "Channel Volume"},       {19, "General Purpose Controller #4"},
        {20, "Undefined"},           {31, "Undefined"},           {32, "Bank Select"},
        {39, "Channel Volume"},      {51, "General Purpose Controller #4"}, {63, "Undefined"},
        {64, "Damper pedal on/off (Sustain)"}, {66, "Sustenuto on/off"}, {84, "Portamento Control"},
        {85, "Undefined"},           {90, "Undefined"},           {91, "Effects 1 Depth"},
        {96, "Data entry"},          {97, "Data entry"},          {99, "Non-Registered Parameter Number"},
        {101, "Registered Parameter"}, {102, "Undefined"},        {119, "Undefined"},
        {120, "All Sound Off"},      {123, "All notes off"},
        {127, "Poly mode on (incl mono=off +all notes off)"},
    };
    for (const auto& [cc, name] : cases)
        EXPECT_STREQ(controllerNames[cc], name) << cc;
    // Strictly less, because the terminating zero needs a place within the fixed size too.
    for (int cc = 0; cc < kControllerCount; ++cc)
        EXPECT_LT(std::strlen(controllerNames[cc]), kControllerNameSize) << cc;
}

TEST(NameTablesTest, NoteNamesAreFilledWhereModulesReadThem) {
    buildNoteNameTable();
    // The octave is the note number divided by 12, with no shift: 70 = 5 × 12 + 10 is A#5, and 127
    // = 10 × 12 + 7 is G10.
    EXPECT_STREQ(noteNames[0], "C0");
    EXPECT_STREQ(noteNames[60], "C5");
    EXPECT_STREQ(noteNames[70], "A#5");
    EXPECT_STREQ(noteNames[127], "G10");
}

} // namespace name_tables_test
} // namespace kestro
