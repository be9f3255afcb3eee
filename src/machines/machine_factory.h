/*
 * Declares the per-type builders that the factory's switch dispatches to. Each takes a record by
 * const reference and the synth context by non-const reference, so a builder may add to shared
 * context state while building. Each returns a machine the caller owns.
 */
#pragma once
#include <memory>

#include "engine/machine.h"

namespace sp {

// One builder per machine type, each defined beside its machine.
std::unique_ptr<Machine> makeDrumSynth(const MachineRecord&, SynthContext&);
std::unique_ptr<Machine> makeClipper(const MachineRecord&, SynthContext&);
std::unique_ptr<Machine> makeStereoFilter(const MachineRecord&, SynthContext&);
std::unique_ptr<Machine> makeStereoDelay(const MachineRecord&, SynthContext&);
std::unique_ptr<Machine> makeRatioShaper(const MachineRecord&, SynthContext&);
std::unique_ptr<Machine> makeChorus(const MachineRecord&, SynthContext&);
std::unique_ptr<Machine> makeFilterChain(const MachineRecord&, SynthContext&);
std::unique_ptr<Machine> makeFoldback(const MachineRecord&, SynthContext&);
std::unique_ptr<Machine> makeReverb(const MachineRecord&, SynthContext&);
std::unique_ptr<Machine> makeSampler(const MachineRecord&, SynthContext&);
std::unique_ptr<Machine> makePolySynth(const MachineRecord&, SynthContext&);

}  // namespace sp
