// The exported entry points of the test bundle: a factory and a component
// entry per unit.

#include "platform/au/AUPlugInFactory.h"
#include "platform/au/ComponentEntryPoint.h"
#include "tests/bundles/VorbelTestAU/TestGain.h"
#include "tests/bundles/VorbelTestAU/TestMidiCounter.h"

using namespace kestro;
using namespace kestro::au;
using kestro::testau::TestGain;
using kestro::testau::TestMidiCounter;

extern "C" {

// C linkage keeps the exported name unmangled, so it can be looked up by that plain name.
AudioComponentPlugInInterface* TestGainFactory(const AudioComponentDescription* description) {
    return AUPlugInFactory<TestGain, &AUDispatch::LookupBase>::Factory(description);
}

// Uses the same lookup as TestGainFactory, so the unit answers the same set of calls whichever
// entry point opened it.
OSStatus TestGainEntry(ComponentParameters* params, TestGain* object) {
    return ComponentEntryPoint<TestGain, &AUDispatch::LookupBase>::Dispatch(params, object);
}

// Takes LookupMusicDevice where the gain takes LookupBase, because this unit derives from
// MusicDeviceBase and receives MIDI events besides rendering.
AudioComponentPlugInInterface* TestMidiCounterFactory(const AudioComponentDescription* description) {
    return AUPlugInFactory<TestMidiCounter, &AUDispatch::LookupMusicDevice>::Factory(description);
}

OSStatus TestMidiCounterEntry(ComponentParameters* params, TestMidiCounter* object) {
    return ComponentEntryPoint<TestMidiCounter, &AUDispatch::LookupMusicDevice>::Dispatch(params, object);
}

} // extern "C"
