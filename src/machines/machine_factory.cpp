/*
 * Builds a machine from a record by switching on its type code and passing the record and the
 * shared synth context to that type's builder. Eleven codes have a case. Every other code,
 * including the master's 0, yields null.
 */
#include "machines/machine_factory.h"

#include "engine/song_image.h"

namespace sp {

std::unique_ptr<Machine> createMachine(const MachineRecord& record, SynthContext& context) {
  switch (record.type) {
    case TypeDrumSynth: return makeDrumSynth(record, context);
    case TypeClipper: return makeClipper(record, context);
    case TypeStereoFilter: return makeStereoFilter(record, context);
    case TypeStereoDelay: return makeStereoDelay(record, context);
    case TypeRatioShaper: return makeRatioShaper(record, context);
    case TypeChorus: return makeChorus(record, context);
    case TypeFilterChain: return makeFilterChain(record, context);
    case TypeFoldback: return makeFoldback(record, context);
    case TypeReverb: return makeReverb(record, context);
    case TypeSampler: return makeSampler(record, context);
    case TypePolySynth: return makePolySynth(record, context);
    // Codes 3, 7, 10 to 14, 17 and 19 also land here. They have a row layout but no machine.
    default: return nullptr;
  }
}

}  // namespace sp
