// The speech unit ('ttsp') as an instrument that sings: its own parameters,
// the phrase list cut from the phoneme text, and the job that speaks.

#include "hosting/au/VorbelAU.h"

#include "engine/parameters/Parameter.h"
#include "engine/workers/DSPWorkerThreadPool.h"
#include "engine/workers/WorkerThread.h"

namespace kestro {

void VorbelAU::makeSpeechParameters() {}
void VorbelAU::postSpeechJob() {
    if (WorkerThread* worker = DSPWorkerThreadPool::instance().worker())
        worker->postWorkUnit(this);
}
void VorbelAU::preparePhrases() {}
void VorbelAU::speakText() {}

} // namespace kestro
