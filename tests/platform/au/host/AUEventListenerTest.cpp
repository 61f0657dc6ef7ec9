/*
 * Drives event listeners through the whole path of a notification. The tests register events on a
 * listener, post them through AUEventListenerNotify or the unit's own PropertyChanged, then call
 * dispatch, which runs the record callback and returns the number of deliveries. Posting only
 * queues: nothing reaches the log until dispatch runs. The cases cover matching, removal, a full
 * queue, a unit closed with events still queued, and posting from a second thread.
 */
#include "platform/au/AUEventNotify.h"
#include "platform/au/host/AUEventHub.h"
#include "platform/au/host/AUEventListener.h"
#include "tests/platform/au/TestUnits.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestro::au::test {
namespace au_event_listener_test {

// One delivery as the callback saw it. The event is held by value, so a test can read it after
// dispatch has returned.
struct Heard {
    void* object;
    AudioUnitEvent event;
    AudioUnitParameterValue value;
};

// The first argument is the pointer given to the listener's constructor, and it must be a
// std::vector<Heard>: the cast checks nothing. The time argument is ignored.
void record(void* log, void* object, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value) {
    static_cast<std::vector<Heard>*>(log)->push_back({object, *event, value});
}

// Builds both the registrations and the posted events, so a test varies just the field whose
// matching it checks. The element stays 0. The type must be one of the parameter kinds, because
// mParameter is the union member filled in here.
AudioUnitEvent parameterEvent(AudioUnit unit, AudioUnitEventType type, AudioUnitParameterID id,
                              AudioUnitScope scope = kAudioUnitScope_Global) {
    AudioUnitEvent e{};
    e.mEventType = type;
    e.mArgument.mParameter = {unit, id, scope, 0};
    return e;
}

// A null sender means that no listener is passed over as the source of the event.
OSStatus notify(const AudioUnitEvent& event) { return AUEventListenerNotify(nullptr, nullptr, &event); }

class AUEventListenerTest : public ::testing::Test {
protected:
    // Declaration order matters here: unit and object are taken from hosted, and listener keeps a
    // pointer to heard. Destruction runs in reverse, so the listener goes before its log and
    // before the unit.
    std::unique_ptr<HostedUnit> hosted = openUnit<PlainUnit>(kPlainDesc);
    AudioUnit unit = hosted->unit();
    PlainUnit& object = objectOf<PlainUnit>(*hosted);
    std::vector<Heard> heard;
    AUEventListener listener{&record, &heard};
    // Only the address is used, as the object pointer that a registration hands back to the
    // callback.
    int tag = 0;
};

TEST_F(AUEventListenerTest, GesturesAndValuesArriveInOrderWithTheValueAtDelivery) {
    for (AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_ParameterValueChange,
                                    kAudioUnitEvent_EndParameterChangeGesture})
        ASSERT_EQ(listener.addEventType(&tag, parameterEvent(unit, type, 1)), noErr);
    for (AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_ParameterValueChange,
                                    kAudioUnitEvent_EndParameterChangeGesture})
        ASSERT_EQ(notify(parameterEvent(unit, type, 1)), noErr);
    // Set after the three events were posted. The 0.875 expected in heard[1] therefore shows that
    // the value is read at dispatch, not stored at posting.
    AudioUnitSetParameter(unit, 1, 0, 0, 0.875f, 0);
    EXPECT_TRUE(heard.empty()) << "nothing is delivered before dispatch";
    EXPECT_EQ(listener.dispatch(), 3u);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].event.mEventType, kAudioUnitEvent_BeginParameterChangeGesture);
    EXPECT_EQ(heard[1].event.mEventType, kAudioUnitEvent_ParameterValueChange);
    EXPECT_EQ(heard[1].value, 0.875f);
    EXPECT_EQ(heard[2].event.mEventType, kAudioUnitEvent_EndParameterChangeGesture);
    EXPECT_EQ(heard[0].object, &tag);
    // Delivered events leave the queue, so a second dispatch finds none.
    EXPECT_EQ(listener.dispatch(), 0u);
}

TEST_F(AUEventListenerTest, OnlyMatchingRegistrationsHear) {
    listener.addEventType(&tag, parameterEvent(unit, kAudioUnitEvent_ParameterValueChange, 2));
    std::vector<Heard> any;
    AUEventListener anyListener(&record, &any);
    anyListener.addEventType(nullptr, parameterEvent(unit, kAudioUnitEvent_ParameterValueChange,
                                                     AUEventListener::kAnyParameter));
    // The first event matches the registration for parameter 2 exactly; the others differ from it
    // in one field each: id, scope, type and unit. Hence the listener's count of 1.
    const AudioUnitEvent posted[] = {
        parameterEvent(unit, kAudioUnitEvent_ParameterValueChange, 2),
        parameterEvent(unit, kAudioUnitEvent_ParameterValueChange, 1),
        parameterEvent(unit, kAudioUnitEvent_ParameterValueChange, 2, kAudioUnitScope_Output),
        parameterEvent(unit, kAudioUnitEvent_BeginParameterChangeGesture, 2),
        parameterEvent(nullptr, kAudioUnitEvent_ParameterValueChange, 2),
    };
    for (const auto& e : posted)
        AUEventListenerNotify(nullptr, nullptr, &e);
    // Repeats the first event with listener as the sender. It adds nothing to that listener's
    // count but does add one to anyListener's.
    AUEventListenerNotify(&listener, nullptr, &posted[0]);
    EXPECT_EQ(listener.dispatch(), 1u) << "its own notification does not come back to the sender";
    EXPECT_EQ(anyListener.dispatch(), 4u);
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, nullptr), kAudio_ParamError);

    // Removal names the same object and the same event description as the registration did.
    listener.removeEventType(&tag, parameterEvent(unit, kAudioUnitEvent_ParameterValueChange, 2));
    AUEventListenerNotify(nullptr, nullptr, &posted[0]);
    EXPECT_EQ(listener.dispatch(), 0u);
}

TEST_F(AUEventListenerTest, PropertyChangesArriveThroughTheUnitsListeners) {
    AudioUnitEvent latency{};
    latency.mEventType = kAudioUnitEvent_PropertyChange;
    latency.mArgument.mProperty = {unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0};
    ASSERT_EQ(listener.addEventType(&tag, latency), noErr);
    // The repeated registration is kept, not merged, so one latency change is delivered twice. The
    // tail time change matches neither.
    ASSERT_EQ(listener.addEventType(&tag, latency), noErr);
    // Raised by the unit itself instead of AUEventListenerNotify, so the event has to come by way
    // of the unit's property listeners.
    object.PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    object.PropertyChanged(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0);
    EXPECT_EQ(listener.dispatch(), 2u) << "two registrations, one change";
    EXPECT_EQ(heard[0].event.mArgument.mProperty.mPropertyID, kAudioUnitProperty_Latency);

    // One call clears both of the equal registrations.
    listener.removeEventType(&tag, latency);
    object.PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    EXPECT_EQ(listener.dispatch(), 0u);
}

TEST_F(AUEventListenerTest, AFullQueueDropsAndCounts) {
    std::vector<Heard> few;
    // The third argument bounds the queue: of six posts, 4 are delivered and 2 counted as dropped.
    // The posts are identical, so the test fixes how many are lost, not which.
    AUEventListener small(&record, &few, 4);
    small.addEventType(nullptr, parameterEvent(unit, kAudioUnitEvent_BeginParameterChangeGesture, 0));
    for (int i = 0; i < 6; ++i)
        notify(parameterEvent(unit, kAudioUnitEvent_BeginParameterChangeGesture, 0));
    EXPECT_EQ(small.dispatch(), 4u);
    EXPECT_EQ(small.droppedEvents(), 2u);
}

TEST_F(AUEventListenerTest, ClosingAUnitDropsItsQueuedEvents) {
    auto other = openUnit<PlainUnit>(kPlainDesc);
    listener.addEventType(nullptr, parameterEvent(unit, kAudioUnitEvent_BeginParameterChangeGesture, 0));
    listener.addEventType(nullptr, parameterEvent(other->unit(), kAudioUnitEvent_BeginParameterChangeGesture, 0));
    notify(parameterEvent(unit, kAudioUnitEvent_BeginParameterChangeGesture, 0));
    notify(parameterEvent(other->unit(), kAudioUnitEvent_BeginParameterChangeGesture, 0));
    // Closes the unit while its event is still queued. If the event stayed, dispatch would hand
    // the callback an event naming a unit that is gone.
    other.reset();
    EXPECT_EQ(listener.dispatch(), 1u);
    EXPECT_EQ(heard[0].event.mArgument.mParameter.mAudioUnit, unit);
}

TEST_F(AUEventListenerTest, AUnitWithoutAHookReachesNobody) {
    // An instance record with nothing but its size set. Registering and posting for it are
    // allowed, and the post returns noErr although nobody hears it.
    OpaqueAudioComponentInstance bare{};
    bare.recordSize = sizeof bare;
    listener.addEventType(nullptr, parameterEvent(&bare, kAudioUnitEvent_ParameterValueChange, 0));
    EXPECT_EQ(notify(parameterEvent(&bare, kAudioUnitEvent_ParameterValueChange, 0)),
              noErr);
    EXPECT_EQ(listener.dispatch(), 0u);
}

TEST_F(AUEventListenerTest, PostingFromAnotherThreadLosesNothingUncounted) {
    listener.addEventType(nullptr, parameterEvent(unit, kAudioUnitEvent_BeginParameterChangeGesture, 0));
    constexpr int kEvents = 20000;
    std::thread poster([&] {
        const AudioUnitEvent e = parameterEvent(unit, kAudioUnitEvent_BeginParameterChangeGesture, 0);
        for (int i = 0; i < kEvents; ++i)
            AUEventListenerNotify(nullptr, nullptr, &e);
    });
    std::size_t delivered = 0;
    // Drains while the other thread is still posting, so the queue is filled and emptied at once.
    // Drops are allowed as long as droppedEvents counts them, and the loop ends when both sums
    // reach kEvents.
    while (delivered + listener.droppedEvents() < kEvents)
        delivered += listener.dispatch();
    poster.join();
    // Run after the join, when no more posts can come. An event delivered twice would push the
    // total past kEvents here.
    delivered += listener.dispatch();
    EXPECT_EQ(delivered + listener.droppedEvents(), static_cast<std::size_t>(kEvents));
}

} // namespace au_event_listener_test
} // namespace kestro::au::test
