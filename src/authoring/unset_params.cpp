/*
 * Holds the fixed table that unsetRules() hands out, with one row per parameter whose 0 silences
 * or strongly colours a machine, grouped by machine type. Each row names the type, the parameter,
 * the `needs` groups that must all be set before a warning applies, and the `unless` parameters
 * that cancel it. It also gives three texts for the message: what 0 does, the neutral cell to
 * write instead, and what that cell gives. The table is constexpr with static storage, so the span
 * handed out never dangles.
 */
#include "authoring/unset_params.h"

#include "machines/machine_types.h"

namespace sp {

namespace {

// Rows keep the header's field order: type, param, needs, unless, zero, neutral, result. For
// example, filterEnvAmount's `needs` "filterType filterAttack|filterDecay|filterSustain" is two
// groups: filterType must be set, and at least one of the three envelope parameters must be set at
// some tick. A null `needs` sets no condition. osc1Wave's `unless` "osc2Wave osc3Wave" cancels its
// warning as soon as either other oscillator's wave is set.
constexpr UnsetRule Rules[] = {
    // DrumSynth: each layer's rules hold once its trigger is used.
    {TypeDrumSynth, "toneBaseFrequency", "toneTrigger", nullptr, "0 lets the tone settle at 0 Hz, where it is silent", "5",
     "a kick at 54 Hz"},
    {TypeDrumSynth, "toneDecayTime", "toneTrigger", nullptr, "0 ends the tone at once", "50", "a 195 ms decay"},
    {TypeDrumSynth, "mixedFrequency", "mixedTrigger mixedBalance", nullptr,
     "0 holds the mixed layer's sine at 0 Hz: only its noise sounds", "40", "a sine falling from 430 Hz"},
    {TypeDrumSynth, "mixedDecayTime", "mixedTrigger", nullptr, "0 ends the mixed layer at once", "24", "a 94 ms decay"},
    {TypeDrumSynth, "noiseDecayTime", "noiseTrigger", nullptr, "0 ends the noise at once", "10", "a 39 ms decay"},

    // PolySynth: rules hold once it plays a note.
    {TypePolySynth, "osc1Wave", nullptr, "osc2Wave osc3Wave", "0 is silence: no oscillator sounds", "saw",
     "a saw wave (or sine, square, triangle, noise)"},
    {TypePolySynth, "osc1Level", "osc1Wave", nullptr, "0 mutes oscillator 1", "254", "full level"},
    {TypePolySynth, "osc2Level", "osc2Wave", nullptr, "0 mutes oscillator 2", "254", "full level"},
    {TypePolySynth, "osc3Level", "osc3Wave", nullptr, "0 mutes oscillator 3", "254", "full level"},
    {TypePolySynth, "osc1Transpose", "osc1Wave", nullptr, "0 plays oscillator 1 128 semitones down", "0st",
     "the written note (byte 128)"},
    {TypePolySynth, "osc2Transpose", "osc2Wave", nullptr, "0 plays oscillator 2 128 semitones down", "0st",
     "the written note (byte 128)"},
    {TypePolySynth, "osc3Transpose", "osc3Wave", nullptr, "0 plays oscillator 3 128 semitones down", "0st",
     "the written note (byte 128)"},
    {TypePolySynth, "filterCutoff", "filterType", nullptr, "0 closes the filter at 10 Hz", "254",
     "the filter open (21.9 kHz)"},
    {TypePolySynth, "filterResonance", "filterType", nullptr,
     "0 acts as 1, a q of 0.04 that damps the filter far below its cutoff", "18", "q 0.71, no resonance peak"},
    {TypePolySynth, "ampSustain", nullptr, nullptr, "0 lets every note die away after its decay", "254",
     "notes held at full level"},
    {TypePolySynth, "ampSustainTime", nullptr, nullptr, "0 releases every note as soon as its decay ends", "254",
     "notes held up to 25.4 s"},
    {TypePolySynth, "ampRelease", nullptr, nullptr, "0 cuts every note off at its release, with a click", "5",
     "a 50 ms release"},
    {TypePolySynth, "filterEnvAmount", "filterType filterAttack|filterDecay|filterSustain", nullptr,
     "0 sweeps the cutoff down by up to 22050 Hz as the filter envelope rises", "128", "no sweep"},
    {TypePolySynth, "lfoAmount", "filterType", nullptr,
     "0 sweeps the cutoff down by 11025 Hz on average, which closes the filter", "128", "no sweep"},

    // Effects: rules hold once something is connected into them.
    {TypeClipper, "level", nullptr, nullptr, "0 clips everything to silence", "254", "clipping at full scale"},
    {TypeRatioShaper, "gain", nullptr, nullptr, "0 silences the output", "13", "a gain of about 1"},
    {TypeFoldback, "threshold", nullptr, nullptr, "0 silences the output", "254", "folding at full scale"},
    {TypeStereoFilter, "cutoff", "mode", nullptr, "0 puts the cutoff at 0 Hz", "254", "the highest cutoff, 7.3 kHz"},
    {TypeFilterChain, "mix1", nullptr, nullptr, "0 passes only stage 1's high-pass", "128", "stage 1 passing its input"},
    {TypeFilterChain, "mix2", nullptr, nullptr, "0 passes only stage 2's notch", "128", "stage 2 passing its input"},
    {TypeFilterChain, "mix3", nullptr, nullptr, "0 passes only stage 3's low-pass, closed unless frequency3 is set", "128",
     "stage 3 passing its input"},
    {TypeStereoDelay, "dryLeft", nullptr, nullptr, "0 mutes the dry signal on the left", "254",
     "the dry signal at full level"},
    {TypeStereoDelay, "dryRight", nullptr, nullptr, "0 mutes the dry signal on the right", "254",
     "the dry signal at full level"},
    {TypeStereoDelay, "lengthLeft", nullptr, nullptr, "0 acts as 1: a 7.7 ms echo", "1/8", "an eighth-note echo"},
    {TypeStereoDelay, "lengthRight", nullptr, nullptr, "0 acts as 1: a 7.7 ms echo", "1/8", "an eighth-note echo"},
    {TypeChorus, "depth", nullptr, nullptr, "0 delays the signal by a fixed 2 s instead of sweeping it", "20",
     "a sweep between 2 and 42 samples"},
    {TypeChorus, "mode", nullptr, nullptr, "0 outputs only the delayed signal", "addWet", "the dry signal plus the chorus"},
    {TypeReverb, "dry", nullptr, nullptr, "0 mutes the dry signal", "254", "the dry signal at full level"},
    {TypeReverb, "wet", nullptr, nullptr, "0 mutes the reverb", "60", "a quiet reverb"},
    {TypeReverb, "blend", nullptr, nullptr, "0 passes the combs' input eight times over and no echoes", "200",
     "mostly echoes"},
};

}  // namespace

// The array converts to a span of its full extent, so every row above is included and a new row
// needs no other change.
std::span<const UnsetRule> unsetRules() { return Rules; }

}  // namespace sp
