/*
 * Each table is a ParamInfo array built with designated initializers, one entry per row byte, and
 * each entry's byte field is taken from the machine's own enum. Entries not marked perTrack form
 * the global part and come first. The perTrack entries after them repeat once per track. A
 * static_assert after each table pins its length to the machine's count, and tablesAreSound checks
 * order and warning text for every listed table at compile time. The name arrays spell the values
 * of an enumeration byte, indexed by that byte.
 */
#pragma once
// The parameter table of every machine type: the one place that says which
// byte of a row is which parameter, what a song source may write there, how
// it spells it and what the byte does. The row layout of the machine-type
// table, the song compiler and dumper, the warnings about parameters left at
// 0, the format's reference and the web player all read these. Each table
// lists the machine's own enum in its order (static_assert below).
#include <iterator>

#include "dsp/biquad.h"
#include "dsp/state_variable_filter.h"
#include "machines/effects/chorus.h"
#include "machines/effects/clipper.h"
#include "machines/effects/filter_chain.h"
#include "machines/effects/foldback.h"
#include "machines/effects/ratio_shaper.h"
#include "machines/effects/reverb.h"
#include "machines/effects/stereo_delay.h"
#include "machines/effects/stereo_filter.h"
#include "machines/generators/drum_synth.h"
#include "machines/generators/oscillator_table.h"
#include "machines/generators/poly_synth.h"
#include "machines/generators/poly_voice.h"
#include "machines/generators/sampler.h"
#include "machines/param_info.h"

namespace sp::param_tables {

using enum ByteScale;

// --- the names of enumerations ------------------------------------------------

inline constexpr const char* OscillatorWaveNames[] = {"silence", "sine", "saw", "square", "noise", "triangle"};
// Indexed by the filterType byte, from 0 (bypass) to 6 (allpass). Since filterType's max is
// Biquad::AllPass, every byte a source may write there has a name.
inline constexpr const char* PolyFilterNames[] = {"bypass", "lowpass", "highpass", "bandpassSkirt",
                                                  "bandpassPeak", "notch", "allpass"};
// Indexed by the StereoFilter mode byte, whose max is SvfOutput::Notch; 0 is bypass.
inline constexpr const char* StereoFilterNames[] = {"bypass", "lowpass", "highpass", "bandpass", "notch"};
// Indexed by the Chorus mode byte. Byte 0, wetOnly, outputs only the delayed signal, which is why
// an unset mode warns.
inline constexpr const char* ChorusModeNames[] = {"wetOnly", "addWet", "subtractWet", "wetMinusDry", "ringModulate"};
// Each name list must end at the enumerator that its parameter's max also uses, so the names cover
// exactly the bytes a source may write. Adding a waveform, filter or mode without a name fails
// here.
static_assert(std::size(OscillatorWaveNames) == OscTriangle + 1);
static_assert(std::size(PolyFilterNames) == Biquad::AllPass + 1);
static_assert(std::size(StereoFilterNames) == SvfOutput::Notch + 1);
static_assert(std::size(ChorusModeNames) == ChorusMode::RingModulate + 1);

// --- the master's three columns ------------------------------------------------

inline constexpr ParamInfo MasterParams[] = {
    {.name = "volume", .byte = MasterVolume, .neutral = "254",
     .atZero = "silences the song",
     .meaning = "the output level: a sample becomes value × sample × 127 in 16 bits; the player starts at 254"},
    {.name = "ticksPerBeat", .byte = MasterTicksPerBeat, .min = 1,
     .meaning = "a new ticks per beat from this tick on"},
    {.name = "beatsPerMinute", .byte = MasterBeatsPerMinute, .min = 1,
     .meaning = "a new tempo from this tick on"},
};

// --- generators ----------------------------------------------------------------

inline constexpr ParamInfo DrumSynthParams[] = {
    {.name = "toneSweepFrequency", .byte = DrumSynth::ToneSweepFrequency, .scale = DrumFrequency, .neutral = "0",
     .atZero = "starts the tone an octave above its base",
     .meaning = "the tone starts at 2 × base − sweep and glides to the base"},
    {.name = "toneBaseFrequency", .byte = DrumSynth::ToneBaseFrequency, .scale = DrumFrequency, .neutral = "5",
     .neutralGives = "a kick at 54 Hz", .atZero = "lets the tone settle at 0 Hz, where it is silent",
     .meaning = "where the tone's pitch settles", .unset = warnWhenUnsetAnd("toneTrigger")},
    {.name = "tonePitchTime", .byte = DrumSynth::TonePitchTime, .scale = DrumTime, .neutral = "20",
     .atZero = "ends the glide at once", .meaning = "length of the tone's pitch glide (read at a trigger)"},
    {.name = "tonePitchShape", .byte = DrumSynth::TonePitchShape, .neutral = "190",
     .atZero = "makes the glide's curve cubic", .meaning = "curve of the glide, from cubic (0) to a root curve (254)"},
    {.name = "toneDecayTime", .byte = DrumSynth::ToneDecayTime, .scale = DrumTime, .neutral = "50",
     .neutralGives = "a 195 ms decay", .atZero = "ends the tone at once",
     .meaning = "length of the tone's decay (read at a trigger)", .unset = warnWhenUnsetAnd("toneTrigger")},
    {.name = "toneDecayShape", .byte = DrumSynth::ToneDecayShape, .neutral = "110",
     .atZero = "makes the decay's curve cubic", .meaning = "curve of the tone's decay"},
    {.name = "mixedFrequency", .byte = DrumSynth::MixedFrequency, .scale = DrumFrequency, .neutral = "40",
     .neutralGives = "a sine falling from 430 Hz",
     .atZero = "holds the mixed layer's sine at 0 Hz: only its noise sounds",
     .meaning = "the mixed layer's sine starts here and falls to 0",
     .unset = warnWhenUnsetAnd("mixedTrigger mixedBalance")},
    {.name = "mixedBalance", .byte = DrumSynth::MixedBalance, .scale = Level256, .neutral = "70",
     .atZero = "leaves only noise", .meaning = "at a trigger: sine weight value/256, the noise gets the rest"},
    {.name = "mixedPitchTime", .byte = DrumSynth::MixedPitchTime, .scale = DrumTime, .neutral = "40",
     .atZero = "drops the sine to 0 Hz at once", .meaning = "length of the mixed layer's pitch fall"},
    {.name = "mixedPitchShape", .byte = DrumSynth::MixedPitchShape, .neutral = "200",
     .atZero = "makes the fall's curve cubic", .meaning = "curve of the mixed layer's pitch fall"},
    {.name = "mixedDecayTime", .byte = DrumSynth::MixedDecayTime, .scale = DrumTime, .neutral = "24",
     .neutralGives = "a 94 ms decay", .atZero = "ends the mixed layer at once",
     .meaning = "length of the mixed layer's decay", .unset = warnWhenUnsetAnd("mixedTrigger")},
    {.name = "mixedDecayShape", .byte = DrumSynth::MixedDecayShape, .neutral = "170",
     .atZero = "makes the decay's curve cubic", .meaning = "curve of the mixed layer's decay"},
    {.name = "noiseDecayTime", .byte = DrumSynth::NoiseDecayTime, .scale = DrumTime, .neutral = "10",
     .neutralGives = "a 39 ms decay", .atZero = "ends the noise at once",
     .meaning = "length of the noise layer's decay", .unset = warnWhenUnsetAnd("noiseTrigger")},
    {.name = "noiseDecayShape", .byte = DrumSynth::NoiseDecayShape, .neutral = "200",
     .atZero = "makes the decay's curve cubic", .meaning = "curve of the noise layer's decay"},
    {.name = "toneTrigger", .byte = DrumSynth::ToneTrigger, .perTrack = true, .scale = Level255, .lowest = 1,
     .atZero = "cancels a trigger not yet played", .meaning = "1..254 start the tone at level value/255"},
    {.name = "mixedTrigger", .byte = DrumSynth::MixedTrigger, .perTrack = true, .scale = Level255, .lowest = 1,
     .atZero = "cancels a trigger not yet played", .meaning = "1..254 start the mixed layer at level value/255"},
    {.name = "noiseTrigger", .byte = DrumSynth::NoiseTrigger, .perTrack = true, .scale = Level255, .lowest = 1,
     .atZero = "cancels a trigger not yet played", .meaning = "1..254 start the noise at level value/255"},
};
// 17 entries: 14 global bytes, then the three trigger bytes. With the Once rule the row stays 17
// bytes whatever the track count. The neutralGives figures follow from the scales: 5 × 10.75 Hz ≈
// 54 Hz, 50 × 3.906 ms ≈ 195 ms, 40 × 10.75 = 430 Hz and 24 × 3.906 ≈ 94 ms. The triggers have
// lowest 1 because a 0 cancels a pending trigger.
static_assert(std::size(DrumSynthParams) == DrumSynth::ParamCount);

// The first 29 entries are PolyVoice's global parameters. The last entry, note, is the only track
// byte and sits at PolySynth::ParamBytes, so followsRowOrder holds only when that constant is 29.
// osc1Wave warns when unset unless osc2Wave or osc3Wave is set at some tick. Each oscillator's
// level and transpose warn only once its wave is set. filterEnvAmount needs filterType plus any
// one of filterAttack, filterDecay or filterSustain.
inline constexpr ParamInfo PolySynthParams[] = {
    {.name = "unisonCount", .byte = PolyVoice::UnisonCount, .min = 1, .max = PolyVoice::MaxUnison, .neutral = "1",
     .atZero = "is taken as 1", .meaning = "copies of each oscillator"},
    {.name = "osc1Wave", .byte = PolyVoice::Osc1Wave, .max = OscTriangle, .valueNames = OscillatorWaveNames,
     .neutral = "saw", .neutralGives = "a saw wave (or sine, square, triangle, noise)", .atZero = "is silence",
     .meaning = "oscillator 1's waveform", .unset = warnWhenUnsetUnless("osc2Wave osc3Wave")},
    {.name = "osc1Level", .byte = PolyVoice::Osc1Level, .scale = Level255, .neutral = "254",
     .neutralGives = "full level", .atZero = "mutes oscillator 1", .meaning = "oscillator 1's level",
     .unset = warnWhenUnsetAnd("osc1Wave")},
    {.name = "osc1Transpose", .byte = PolyVoice::Osc1Transpose, .scale = Transpose, .neutral = "0st",
     .neutralGives = "the written note (byte 128)", .atZero = "plays oscillator 1 128 semitones down",
     .meaning = "128 plays the note, 140 an octave up", .unset = warnWhenUnsetAnd("osc1Wave")},
    {.name = "osc2Wave", .byte = PolyVoice::Osc2Wave, .max = OscTriangle, .valueNames = OscillatorWaveNames,
     .neutral = "silence", .atZero = "is silence", .meaning = "oscillator 2's waveform"},
    {.name = "osc2Level", .byte = PolyVoice::Osc2Level, .scale = Level255, .neutral = "254",
     .neutralGives = "full level", .atZero = "mutes oscillator 2", .meaning = "oscillator 2's level",
     .unset = warnWhenUnsetAnd("osc2Wave")},
    {.name = "osc2Transpose", .byte = PolyVoice::Osc2Transpose, .scale = Transpose, .neutral = "0st",
     .neutralGives = "the written note (byte 128)", .atZero = "plays oscillator 2 128 semitones down",
     .meaning = "oscillator 2's pitch", .unset = warnWhenUnsetAnd("osc2Wave")},
    {.name = "osc3Wave", .byte = PolyVoice::Osc3Wave, .max = OscTriangle, .valueNames = OscillatorWaveNames,
     .neutral = "silence", .atZero = "is silence", .meaning = "oscillator 3's waveform"},
    {.name = "osc3Level", .byte = PolyVoice::Osc3Level, .scale = Level255, .neutral = "254",
     .neutralGives = "full level", .atZero = "mutes oscillator 3", .meaning = "oscillator 3's level",
     .unset = warnWhenUnsetAnd("osc3Wave")},
    {.name = "osc3Transpose", .byte = PolyVoice::Osc3Transpose, .scale = Transpose, .neutral = "0st",
     .neutralGives = "the written note (byte 128)", .atZero = "plays oscillator 3 128 semitones down",
     .meaning = "oscillator 3's pitch", .unset = warnWhenUnsetAnd("osc3Wave")},
    {.name = "unisonDetune", .byte = PolyVoice::UnisonDetune, .scale = UnisonDetune, .neutral = "0",
     .atZero = "keeps the copies in tune", .meaning = "copy j runs j / count × that many Hz faster"},
    {.name = "filterType", .byte = PolyVoice::FilterType, .max = Biquad::AllPass, .valueNames = PolyFilterNames,
     .neutral = "bypass", .atZero = "bypasses the filter",
     .meaning = "the filter (`bandpassSkirt`: peak gain q, `bandpassPeak`: 0 dB peak)"},
    {.name = "filterCutoff", .byte = PolyVoice::FilterCutoff, .scale = PolyCutoff, .neutral = "254",
     .neutralGives = "the filter open (21.9 kHz)", .atZero = "closes the filter at 10 Hz",
     .meaning = "the cutoff before envelope and LFO (clamped to 10..22000 Hz)", .unset = warnWhenUnsetAnd("filterType")},
    {.name = "filterResonance", .byte = PolyVoice::FilterResonance, .neutral = "18",
     .neutralGives = "q 0.71, no resonance peak",
     .atZero = "acts as 1, a q of 0.04 that damps the filter far below its cutoff",
     .meaning = "the filter's q, value / 255 × 10; above 0.71 a peak at the cutoff",
     .unset = warnWhenUnsetAnd("filterType")},
    {.name = "ampAttack", .byte = PolyVoice::AmpAttack, .scale = PolyStage, .neutral = "0",
     .atZero = "starts notes at full level", .meaning = "the amplitude envelope's attack"},
    {.name = "ampDecay", .byte = PolyVoice::AmpDecay, .scale = PolyStage, .neutral = "0",
     .atZero = "goes from the attack straight to the sustain level", .meaning = "the amplitude envelope's decay"},
    {.name = "ampSustain", .byte = PolyVoice::AmpSustain, .scale = Level255, .neutral = "254",
     .neutralGives = "notes held at full level", .atZero = "lets every note die away after its decay",
     .meaning = "the sustain level", .unset = WarnWhenUnset},
    {.name = "ampSustainTime", .byte = PolyVoice::AmpSustainTime, .scale = PolySustainTime, .neutral = "254",
     .neutralGives = "notes held up to 25.4 s", .atZero = "releases every note as soon as its decay ends",
     .meaning = "how long the sustain lasts before the note releases by itself", .unset = WarnWhenUnset},
    {.name = "ampRelease", .byte = PolyVoice::AmpRelease, .scale = PolyStage, .neutral = "5",
     .neutralGives = "a 50 ms release", .atZero = "cuts every note off at its release, with a click",
     .meaning = "the amplitude envelope's release", .unset = WarnWhenUnset},
    {.name = "filterAttack", .byte = PolyVoice::FilterAttack, .scale = PolyStage, .neutral = "0",
     .atZero = "opens the filter envelope at once", .meaning = "the filter envelope's attack"},
    {.name = "filterDecay", .byte = PolyVoice::FilterDecay, .scale = PolyStage, .neutral = "0",
     .atZero = "goes from the attack straight to the sustain level", .meaning = "the filter envelope's decay"},
    {.name = "filterSustain", .byte = PolyVoice::FilterSustain, .scale = Level255, .neutral = "0",
     .atZero = "lets the filter envelope fall to 0 after its decay", .meaning = "the filter envelope's sustain level"},
    {.name = "filterSustainTime", .byte = PolyVoice::FilterSustainTime, .scale = PolySustainTime, .neutral = "0",
     .atZero = "releases the filter envelope as soon as its decay ends",
     .meaning = "how long the filter envelope's sustain lasts"},
    {.name = "filterRelease", .byte = PolyVoice::FilterRelease, .scale = PolyStage, .neutral = "0",
     .atZero = "ends the filter envelope at its release", .meaning = "the filter envelope's release"},
    {.name = "filterEnvAmount", .byte = PolyVoice::FilterEnvAmount, .scale = CutoffSweep, .neutral = "128",
     .neutralGives = "no sweep", .atZero = "sweeps the cutoff down by up to 22050 Hz as the filter envelope rises",
     .meaning = "how far the filter envelope moves the cutoff (`+1500Hz`, `-300Hz`)",
     .unset = warnWhenUnsetAnd("filterType filterAttack|filterDecay|filterSustain")},
    {.name = "lfoRate", .byte = PolyVoice::LfoRate, .scale = LfoRate, .neutral = "0", .atZero = "stops the LFO",
     .meaning = "speed of the filter LFO"},
    {.name = "lfoAmount", .byte = PolyVoice::LfoAmount, .scale = CutoffSweep, .neutral = "128",
     .neutralGives = "no sweep", .atZero = "sweeps the cutoff down by 11025 Hz on average, which closes the filter",
     .meaning = "depth of the LFO sweep (the LFO moves 0..1)", .unset = warnWhenUnsetAnd("filterType")},
    {.name = "glideTime", .byte = PolyVoice::GlideTime, .scale = GlideTime, .neutral = "0",
     .atZero = "turns gliding off: each note starts on a fresh voice",
     .meaning = "how long a track takes to glide to its next note"},
    {.name = "unisonPan", .byte = PolyVoice::UnisonPan, .neutral = "254",
     .atZero = "spreads the copies hard left and right",
     .meaning = "value / 255: 0 spreads the copies, 254 keeps them near the centre"},
    {.name = "note", .byte = PolySynth::ParamBytes, .perTrack = true, .max = 255, .empty = 0, .kind = CellKind::Note,
     .atZero = "is no new note", .meaning = "a note starts (or glides to) that pitch; `off` releases it"},
};
// The voice's ParamCount entries plus the note make 29 + tracks bytes per row, 39 at the ten-track
// limit. The note's empty byte is 0, not KeepByte, so an empty cell writes "no new note" rather
// than leaving the byte alone, and max 255 keeps every raw byte writable. Neutral values traced:
// filterCutoff 254 gives (254/255)² × 22050 ≈ 21.9 kHz; filterResonance 18 gives 18/255 × 10 ≈
// 0.71; ampSustainTime 254 × 100 ms = 25.4 s; ampRelease 5 × 10 ms = 50 ms.
static_assert(std::size(PolySynthParams) == PolyVoice::ParamCount + 1);

// The sampler copies its five track bytes as they stand every tick, so its
// empty cell is all zeros: no note, wave 0, volume 0 (which plays at 1.0).
inline constexpr ParamInfo SamplerParams[] = {
    {.name = "note", .byte = Sampler::Note, .perTrack = true, .max = 255, .empty = 0, .kind = CellKind::Note,
     .atZero = "is no new note", .meaning = "a note starts the wave; `off` stops the track's voices"},
    {.name = "wave", .byte = Sampler::Wave, .perTrack = true, .max = MaxWaves - 1, .empty = 0, .kind = CellKind::Wave,
     .atZero = "plays wave 0", .meaning = "the wave a note plays"},
    {.name = "volume", .byte = Sampler::Volume, .perTrack = true, .max = 255, .empty = 0, .scale = SamplerVolume,
     .lowest = 1, .atZero = "plays at full volume, as 128", .meaning = "the volume of a note"},
    {.name = "reserved3", .byte = Sampler::Reserved3, .perTrack = true, .max = 255, .empty = 0,
     .meaning = "kept with the note, no effect"},
    {.name = "reserved4", .byte = Sampler::Reserved4, .perTrack = true, .max = 255, .empty = 0,
     .meaning = "kept with the note, no effect"},
};
// Five track bytes and no global ones, so a row is 5 × tracks bytes: 15 for three tracks, 50 at
// the ten-track limit. The wave byte's max is 9, the last of MaxWaves slots. Volume is value / 128
// with 0 read as 128, so 64 plays at 0.5 and 0 at 1.0. Its lowest of 1 keeps a musical value from
// landing on 0, which would mean full volume.
static_assert(std::size(SamplerParams) == Sampler::TrackBytes);

// --- effects -------------------------------------------------------------------

inline constexpr ParamInfo ClipperParams[] = {
    {.name = "gain", .byte = ClipCurve::Gain, .scale = ClipperGain, .neutral = "0", .atZero = "is a gain of 1",
     .meaning = "input gain, up to 10.96"},
    {.name = "level", .byte = ClipCurve::Level, .scale = Level255, .neutral = "254",
     .neutralGives = "clipping at full scale", .atZero = "clips everything to silence",
     .meaning = "clips at ± value/255", .unset = WarnWhenUnset},
};
// Two global bytes and no track part, so the row is 2 bytes. gain 254 gives 1 + 254 / 25.5 ≈
// 10.96, the stated maximum. Only level warns when unset, since its 0 clips everything to silence
// while a gain of 0 is simply 1.
static_assert(std::size(ClipperParams) == ClipCurve::ParamCount);

// cutoff warns only if mode is set to a value other than 0 (bypass) at some tick.
inline constexpr ParamInfo StereoFilterParams[] = {
    {.name = "mode", .byte = StereoFilter::Mode, .max = SvfOutput::Notch, .valueNames = StereoFilterNames,
     .neutral = "bypass", .atZero = "bypasses the filter", .meaning = "the output"},
    {.name = "cutoff", .byte = StereoFilter::Cutoff, .scale = StereoFilterCutoff, .neutral = "254",
     .neutralGives = "the highest cutoff, 7.3 kHz", .atZero = "puts the cutoff at 0 Hz", .meaning = "the cutoff",
     .unset = warnWhenUnsetAnd("mode")},
    {.name = "resonance", .byte = StereoFilter::Resonance, .scale = Level255, .neutral = "0",
     .atZero = "damps the filter most", .meaning = "resonance; also lowers the input by 1 − value/255"},
};
// Three global bytes and no track part. The 172.94 in the cutoff's formula is 44100 / 255, which
// spreads the byte over the whole argument range.
static_assert(std::size(StereoFilterParams) == StereoFilter::ParamCount);

// lengthLeft and lengthRight have min 1 and lowest 1. At 340 frames per step, 1 gives 7.7 ms and
// 254 gives 86360 frames, about 1.96 s. reserved6 and reserved7 hold their places so that the
// feedback bytes stay at 8 and 9, matching StereoDelay's enum.
inline constexpr ParamInfo StereoDelayParams[] = {
    {.name = "dryLeft", .byte = StereoDelay::DryLeft, .scale = Level255, .neutral = "254",
     .neutralGives = "the dry signal at full level", .atZero = "mutes the dry signal on the left",
     .meaning = "input level, left", .unset = WarnWhenUnset},
    {.name = "dryRight", .byte = StereoDelay::DryRight, .scale = Level255, .neutral = "254",
     .neutralGives = "the dry signal at full level", .atZero = "mutes the dry signal on the right",
     .meaning = "input level, right", .unset = WarnWhenUnset},
    {.name = "wetLeft", .byte = StereoDelay::WetLeft, .scale = Level255, .neutral = "0",
     .atZero = "mutes the echo on the left", .meaning = "echo level, left"},
    {.name = "wetRight", .byte = StereoDelay::WetRight, .scale = Level255, .neutral = "0",
     .atZero = "mutes the echo on the right", .meaning = "echo level, right"},
    {.name = "lengthLeft", .byte = StereoDelay::LengthLeft, .min = 1, .scale = DelayLength, .lowest = 1,
     .neutral = "1/8", .neutralGives = "an eighth-note echo", .atZero = "acts as 1: a 7.7 ms echo",
     .meaning = "the left delay, value × 340 frames, up to 1.96 s (or a note value, `1/8`)", .unset = WarnWhenUnset},
    {.name = "lengthRight", .byte = StereoDelay::LengthRight, .min = 1, .scale = DelayLength, .lowest = 1,
     .neutral = "1/8", .neutralGives = "an eighth-note echo", .atZero = "acts as 1: a 7.7 ms echo",
     .meaning = "the right delay, value × 340 frames, up to 1.96 s", .unset = WarnWhenUnset},
    {.name = "reserved6", .byte = StereoDelay::Reserved6, .meaning = "no effect"},
    {.name = "reserved7", .byte = StereoDelay::Reserved7, .meaning = "no effect"},
    {.name = "feedbackLeft", .byte = StereoDelay::FeedbackLeft, .scale = Level255, .neutral = "0",
     .atZero = "gives one echo", .meaning = "the part of each left echo fed back"},
    {.name = "feedbackRight", .byte = StereoDelay::FeedbackRight, .scale = Level255, .neutral = "0",
     .atZero = "gives one echo", .meaning = "the part of each right echo fed back"},
};
// Ten global bytes and no track part, so the row is 10 bytes at any track count.
static_assert(std::size(StereoDelayParams) == StereoDelay::ParamCount);

// gain 13 gives 13 / 255 × 20 ≈ 1.02, the "about 1" of its neutral value. ratio is the divisor,
// has min 1, and a 0 there is taken as 1.
inline constexpr ParamInfo RatioShaperParams[] = {
    {.name = "threshold", .byte = RatioCurve::Threshold, .scale = Level255, .neutral = "254",
     .atZero = "puts every sample above it", .meaning = "the part of a sample above it is divided by the ratio"},
    {.name = "ratio", .byte = RatioCurve::Ratio, .min = 1, .neutral = "1", .atZero = "is taken as 1",
     .meaning = "the divisor"},
    {.name = "gain", .byte = RatioCurve::Gain, .scale = RatioGain, .neutral = "13", .neutralGives = "a gain of about 1",
     .atZero = "silences the output", .meaning = "output gain", .unset = WarnWhenUnset},
};
// The type table gives RatioShaper the PerTrack rule, but no entry here is perTrack. The track
// part is therefore 0 bytes and the row stays 3 bytes at any track count.
static_assert(std::size(RatioShaperParams) == RatioCurve::ParamCount);

// rate 8 gives 8 / 25.5 ≈ 0.31 Hz. depth 20 swings the delay between 0.1 × 20 = 2 and 2.1 × 20 =
// 42 samples, as its neutralGives says.
inline constexpr ParamInfo ChorusParams[] = {
    {.name = "rate", .byte = Chorus::Rate, .scale = ChorusRate, .neutral = "8", .atZero = "stops the sweep",
     .meaning = "sweep speed"},
    {.name = "depth", .byte = Chorus::Depth, .neutral = "20", .neutralGives = "a sweep between 2 and 42 samples",
     .atZero = "delays the signal by a fixed 2 s instead of sweeping it",
     .meaning = "the delay swings between 0.1 and 2.1 × value samples", .unset = WarnWhenUnset},
    {.name = "mode", .byte = Chorus::Mode, .max = ChorusMode::RingModulate, .valueNames = ChorusModeNames,
     .neutral = "addWet", .neutralGives = "the dry signal plus the chorus", .atZero = "outputs only the delayed signal",
     .meaning = "how the delayed signal joins the input", .unset = WarnWhenUnset},
};
// Three global bytes and no track part.
static_assert(std::size(ChorusParams) == Chorus::ParamCount);

// The three mix bytes share one scheme centred on 128 (dry only). They warn when unset, because 0
// keeps only a stage's filter output. The frequency and resonance bytes carry no neutral and no
// warning, which unsetWarningsSayTheFix allows because it checks only warned entries.
inline constexpr ParamInfo FilterChainParams[] = {
    {.name = "mix1", .byte = FilterChain::Mix1, .neutral = "128", .neutralGives = "stage 1 passing its input",
     .atZero = "passes only stage 1's high-pass",
     .meaning = "0 filtered only, 128 dry only, 129..254 adds a boosted filter output", .unset = WarnWhenUnset},
    {.name = "mix2", .byte = FilterChain::Mix2, .neutral = "128", .neutralGives = "stage 2 passing its input",
     .atZero = "passes only stage 2's notch", .meaning = "the same for stage 2", .unset = WarnWhenUnset},
    {.name = "mix3", .byte = FilterChain::Mix3, .neutral = "128", .neutralGives = "stage 3 passing its input",
     .atZero = "passes only stage 3's low-pass, closed unless frequency3 is set", .meaning = "the same for stage 3",
     .unset = WarnWhenUnset},
    {.name = "frequency1", .byte = FilterChain::Frequency1, .scale = ChainCutoff1,
     .atZero = "closes stage 1's filter", .meaning = "stage 1's cutoff (high-pass blend, low-pass boost)"},
    {.name = "resonance1", .byte = FilterChain::Resonance1, .scale = Level255, .atZero = "damps stage 1 most",
     .meaning = "stage 1's resonance"},
    {.name = "frequency2", .byte = FilterChain::Frequency2, .scale = ChainCutoff,
     .atZero = "closes stage 2's filter", .meaning = "stage 2's cutoff (notch blend, band-pass boost)"},
    {.name = "resonance2", .byte = FilterChain::Resonance2, .scale = Level255, .atZero = "damps stage 2 most",
     .meaning = "stage 2's resonance"},
    {.name = "frequency3", .byte = FilterChain::Frequency3, .scale = ChainCutoff,
     .atZero = "closes stage 3's filter", .meaning = "stage 3's cutoff (low-pass blend, high-pass boost)"},
    {.name = "resonance3", .byte = FilterChain::Resonance3, .scale = Level255, .atZero = "damps stage 3 most",
     .meaning = "stage 3's resonance"},
};
// Nine global bytes: the three mixes first, then each stage's frequency and resonance in stage
// order, as FilterChain's enum lists them.
static_assert(std::size(FilterChainParams) == FilterChain::ParamCount);

// drive 254 gives 1 + 254 / 2.55 ≈ 100.6, the stated maximum. threshold has min 1; a 0 there
// silences the output.
inline constexpr ParamInfo FoldbackParams[] = {
    {.name = "drive", .byte = FoldCurve::Drive, .scale = FoldDrive, .neutral = "0", .atZero = "is a gain of 1",
     .meaning = "input gain, up to 100.6"},
    {.name = "threshold", .byte = FoldCurve::Threshold, .min = 1, .scale = Level255, .neutral = "254",
     .neutralGives = "folding at full scale", .atZero = "silences the output",
     .meaning = "the level beyond which the signal folds back", .unset = WarnWhenUnset},
    {.name = "fold", .byte = FoldCurve::Fold, .scale = Level255, .neutral = "0", .atZero = "clips at the threshold",
     .meaning = "how strongly it folds"},
};
// Like the RatioShaper, PerTrack with no perTrack entry, so 3 bytes per row.
static_assert(std::size(FoldbackParams) == FoldCurve::ParamCount);

// feedback per pass is value / 255 × 0.25 + 0.73. That gives 0.73 at 0, about 0.89 at the neutral
// 160, and about 0.98 at 254. wet 60 is 60 / 255 ≈ 0.24 of full level.
inline constexpr ParamInfo ReverbParams[] = {
    {.name = "dry", .byte = Reverb::Dry, .scale = Level255, .neutral = "254",
     .neutralGives = "the dry signal at full level", .atZero = "mutes the dry signal", .meaning = "dry level",
     .unset = WarnWhenUnset},
    {.name = "wet", .byte = Reverb::Wet, .scale = Level255, .neutral = "60", .neutralGives = "a quiet reverb",
     .atZero = "mutes the reverb", .meaning = "reverb level", .unset = WarnWhenUnset},
    {.name = "feedback", .byte = Reverb::Feedback, .neutral = "160", .atZero = "gives the shortest tail",
     .meaning = "tail length: value/255 × 0.25 + 0.73 per pass"},
    {.name = "blend", .byte = Reverb::Blend, .scale = Level255, .neutral = "200", .neutralGives = "mostly echoes",
     .atZero = "passes the combs' input eight times over and no echoes",
     .meaning = "0 keeps the combs' input, 254 almost only their echoes", .unset = WarnWhenUnset},
    {.name = "reserved4", .byte = Reverb::Reserved4, .meaning = "no effect"},
};
// Five global bytes with reserved4 last, and no track part despite the PerTrack rule.
static_assert(std::size(ReverbParams) == Reverb::ParamCount);

// Every table lists its machine's bytes in row order, and every warning
// about a parameter left unset names the fix.
inline constexpr std::span<const ParamInfo> AllTables[] = {
    MasterParams,      DrumSynthParams,   PolySynthParams, SamplerParams,  ClipperParams, StereoFilterParams,
    StereoDelayParams, RatioShaperParams, ChorusParams,    FilterChainParams, FoldbackParams, ReverbParams};
// Runs as a constant expression, so the build stops on a table out of row order or on a warned
// entry lacking atZero, neutral or neutralGives. The error points at the assertion below, not at
// the failing table.
constexpr bool tablesAreSound() {
  for (std::span<const ParamInfo> table : AllTables)
    if (!followsRowOrder(table) || !unsetWarningsSayTheFix(table)) return false;
  return true;
}
// Only tables listed in AllTables are checked, so a new machine's table must be added there.
static_assert(tablesAreSound());

}  // namespace sp::param_tables
