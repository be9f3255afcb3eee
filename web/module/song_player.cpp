/*
 * Implements the player's C interface around one SpPlayer, which owns a copy of the song file, the
 * layout parsed from it, the machine names and a Seeker that drives the engine and its
 * checkpoints. sp_load resets the player, parses the bytes, builds the Seeker and caches the info
 * JSON; most other calls return a neutral value unless loaded(). sp_render pulls frames from the
 * Seeker, converts them to 16-bit WAV bytes and, while measuring, folds each new block into the
 * per-machine and output peaks that sp_take_levels and sp_take_output hand out and reset. Seeking
 * also clears those peaks. Checkpoints can be filled in slices, exported, imported, or taken over
 * from a player holding an earlier version of the song.
 */
#include "song_player.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dsp/pcm16.h"
#include "engine/engine.h"
#include "engine/seeker.h"
#include "engine/song_window.h"
#include "format/engine_snapshot.h"
#include "format/file_read.h"
#include "format/song_changes.h"
#include "format/song_file.h"
#include "format/song_image.h"
#include "format/song_info.h"
#include "json_text.h"
#include "machines/machine_params.h"
#include "machines/machine_types.h"
#include "machines/param_rows.h"
#include "wav/wav_format.h"

using namespace sp;

// All of a player's state; loaded() is the only test of whether a song is there.
struct SpPlayer {
  std::string error;
  std::vector<uint8_t> file;  // the song file; the layout and engine view into it
  // Parsed from `file`, so it is valid only while `file` keeps the same bytes.
  SongLayout song;
  std::vector<std::string> names;  // the machines' names, "master" first
  // The engine and its checkpoints; it renders a tick in blocks of at most
  // MaxBlockFrames frames, as the command line's render does (the blocks'
  // starts are part of the result), and hands a block out frame by frame.
  std::unique_ptr<Seeker> seeker;
  // Frames of the whole song, read from the Seeker at load; seeks, skips and fills clamp to it.
  long long length = 0;
  // Built once per load, so sp_info_json returns the same pointer until the next sp_load clears
  // it.
  std::string infoJson;
  // Outlives loads: each new Seeker is built with it, and sp_set_checkpoint_budget may change it
  // before any song is loaded.
  size_t checkpointBudget = CheckpointSettings{}.memoryBudget;
  std::vector<uint8_t> exported;  // the last sp_checkpoint_export
  long long seekRun = 0;          // frames the last sp_seek ran silently
  std::vector<float> levels;      // peaks since the last sp_take_levels
  std::vector<bool> muted;        // per machine, as sp_set_listening asked (empty: none)
  // The copy sp_take_levels returns, so the caller's pointer stays valid while `levels` keeps
  // accumulating.
  std::vector<float> levelsTaken;
  double outputPeak = 0;  // since the last sp_take_output: 1 is 16-bit full scale
  double clippedSamples = 0;
  // Peak and clipped count as floats, as sp_take_output returns them.
  float outputTaken[2] = {0.0f, 0.0f};
  bool measuring = true;  // sp_set_measuring

  // Every failed load resets `seeker`, so a player is never half loaded.
  bool loaded() const { return seeker != nullptr; }
};

namespace {

// The 16-bit conversion: a sample times the master volume times 127, and
// 32768 units at full scale.
constexpr double Pcm16UnitsPerVolume = 127.0;
// With these, a master sample s at volume v reaches 16-bit full scale when |s| * v * 127 / 32768 =
// 1; at v = 128 that is |s| of about 2.02.
constexpr double Pcm16FullScale = 32768.0;

// A null name reads as "song" in every message.
std::string nameOr(const char* name) { return name ? name : "song"; }

// Adds a newly rendered block of `frames` frames at master volume `volume`
// to the levels: every machine's peak (its mix buffer), the output's peak
// and clipped samples.
void measureBlock(SpPlayer& p, int frames, int volume) {
  Engine& engine = p.seeker->engine();
  for (int m = 0; m < p.song.machineCount(); ++m) {
    const float* b = engine.mixBuffer(m);
    float peak = p.levels[size_t(m)];
    for (size_t i = 0; i < size_t(frames) * 2; ++i) peak = std::max(peak, std::fabs(b[i]));
    p.levels[size_t(m)] = peak;
  }
  const float* master = engine.mixBuffer(0);
  const double toFullScale = double(volume) * Pcm16UnitsPerVolume / Pcm16FullScale;
  for (size_t i = 0; i < size_t(frames) * 2; ++i) {
    // Scaled so that 1.0 means 16-bit full scale.
    p.outputPeak = std::max(p.outputPeak, std::fabs(double(master[i])) * toFullScale);
    // Clipping is judged by the conversion's own test, once per channel sample, not by the scaled
    // peak above.
    if (clipsInPcm16(master[i], volume)) ++p.clippedSamples;
  }
}

// Returns JSON text ready to paste: a quoted string, or the literal null when no signal is lost.
const char* lossName(SignalLoss loss) {
  switch (loss) {
    case SignalLoss::IntoGenerator: return "\"into generator\"";
    case SignalLoss::Backwards: return "\"backwards\"";
    case SignalLoss::None: break;
  }
  return "null";
}

// Builds the sp_info_json text. Every value is written straight from the layout; names and
// descriptions go through appendJsonString for escaping.
std::string infoJson(const SongLayout& song, const std::vector<std::string>& names, long long length) {
  std::string j = "{";
  j += "\"beatsPerMinute\":" + std::to_string(song.beatsPerMinute);
  j += ",\"ticksPerBeat\":" + std::to_string(song.ticksPerBeat);
  j += ",\"totalTicks\":" + std::to_string(song.totalTicks);
  j += ",\"frames\":" + std::to_string(length);
  j += ",\"sampleRate\":" + std::to_string(SampleRate);
  // The frame at which each tick starts, with the master rows' tempo changes.
  j += ",\"tickFrames\":[0";
  int beatsPerMinute = song.beatsPerMinute, ticksPerBeat = song.ticksPerBeat;
  long long frame = 0;
  for (int i = 0; i < song.totalTicks; ++i) {
    if (i < song.masterRowCount) {
      if (song.ticksPerBeatColumn[size_t(i)] != KeepByte) ticksPerBeat = song.ticksPerBeatColumn[size_t(i)];
      if (song.bpmColumn[size_t(i)] != KeepByte) beatsPerMinute = song.bpmColumn[size_t(i)];
    }
    frame += samplesPerTickFor(beatsPerMinute, ticksPerBeat);
    j += "," + std::to_string(frame);
  }
  j += "],\"machines\":[";
  for (int i = 0; i < song.machineCount(); ++i) {
    const MachineRecord& rec = song.records[size_t(i)];
    // Record 0 is always reported as the master type, whatever its record holds.
    const int type = i == 0 ? int(TypeMaster) : rec.type;
    if (i > 0) j += ",";
    j += "{\"index\":" + std::to_string(i) + ",\"type\":" + std::to_string(type) + ",\"name\":";
    appendJsonString(j, names[size_t(i)]);
    j += ",\"typeName\":";
    appendJsonString(j, machineTypeName(type));
    // The master is never marked as a generator, even if its type code would say so.
    j += std::string(",\"generator\":") + (i > 0 && isGenerator(type) ? "true" : "false");
    j += ",\"startTick\":" + std::to_string(rec.startTick) + ",\"endTick\":" + std::to_string(rec.endTick);
    // The master's row count comes from the master rows; the others come from their records.
    j += ",\"rows\":" + std::to_string(i == 0 ? song.masterRowCount : rec.rowCount);
    j += ",\"tracks\":" + std::to_string(rec.trackCount) + "}";
  }
  j += "],\"order\":[";
  for (size_t k = 0; k < song.processingOrder.size(); ++k) {
    if (k > 0) j += ",";
    j += std::to_string(song.processingOrder[k]);
  }
  j += "],\"connections\":[";
  for (size_t c = 0; c < song.connections.size(); ++c) {
    const Connection& conn = song.connections[c];
    if (c > 0) j += ",";
    j += "{\"source\":" + std::to_string(conn.source) + ",\"destination\":" + std::to_string(conn.destination) +
         ",\"amount\":" + std::to_string(conn.amount) + ",\"lost\":" + lossName(connectionSignalLoss(song, conn)) + "}";
  }
  j += "],\"description\":";
  appendJsonString(j, describeSong(song, names));
  j += "}";
  return j;
}

// Any kind other than note or wave is written as "number".
const char* kindName(CellKind kind) {
  switch (kind) {
    case CellKind::Note: return "note";
    case CellKind::Wave: return "wave";
    case CellKind::Number: break;
  }
  return "number";
}

// A unit with no name gives "", matching the header's list of units.
const char* unitName(ValueUnit unit) {
  switch (unit) {
    case ValueUnit::Level: return "level";
    case ValueUnit::Time: return "ms";
    case ValueUnit::Frequency: return "Hz";
    case ValueUnit::Semitones: return "st";
    case ValueUnit::None: break;
  }
  return "";
}

// Type codes without a parameter table are skipped. The comma test uses the text's length, not the
// loop index, because the first written type need not be code 0.
std::string paramTableJson() {
  std::string j = "[";
  for (int type = 0; type < MachineTypeCodes; ++type) {
    const MachineParams* params = machineParams(type);
    if (!params) continue;
    if (j.size() > 1) j += ",";
    j += "{\"type\":" + std::to_string(type) + ",\"typeName\":";
    appendJsonString(j, params->typeName());
    j += std::string(",\"generator\":") + (type != TypeMaster && params->generator() ? "true" : "false");
    j += ",\"globalBytes\":" + std::to_string(params->globalBytes()) +
         ",\"trackBytes\":" + std::to_string(params->trackBytes()) +
         ",\"tracksRepeat\":" + (params->info().trackRule == TrackRule::PerTrack ? "true" : "false") + ",\"params\":[";
    for (size_t i = 0; i < params->list.size(); ++i) {
      const ParamInfo& p = params->list[i];
      const ByteScaleInfo& scale = byteScaleInfo(p.scale);
      if (i > 0) j += ",";
      j += "{\"name\":";
      appendJsonString(j, p.name);
      j += ",\"byte\":" + std::to_string(p.byte) + ",\"perTrack\":" + (p.perTrack ? "true" : "false") +
           ",\"min\":" + std::to_string(p.min) + ",\"max\":" + std::to_string(p.max) +
           ",\"empty\":" + std::to_string(p.empty) + ",\"kind\":\"" + kindName(p.kind) + "\",\"unit\":\"" +
           unitName(scale.unit) + "\",\"formula\":";
      appendJsonString(j, scale.formula);
      j += ",\"values\":[";
      for (size_t k = 0; k < p.valueNames.size(); ++k) {
        if (k > 0) j += ",";
        appendJsonString(j, p.valueNames[k]);
      }
      j += "],\"neutral\":";
      appendJsonString(j, p.neutral);
      j += ",\"neutralGives\":";
      appendJsonString(j, p.neutralGives);
      j += ",\"atZero\":";
      appendJsonString(j, p.atZero);
      j += ",\"meaning\":";
      appendJsonString(j, p.meaning);
      j += "}";
    }
    j += "]}";
  }
  return j + "]";
}

}  // namespace

extern "C" {

const char* sp_param_table_json(void) {
  // Built once, on the first call, and kept in a function-local static, so the pointer stays valid
  // for the program's life.
  static const std::string json = paramTableJson();
  return json.c_str();
}

// nothrow new gives null on out of memory instead of throwing across the C boundary.
SpPlayer* sp_create(void) { return new (std::nothrow) SpPlayer; }

void sp_destroy(SpPlayer* player) { delete player; }

int sp_check_file_size(SpPlayer* player, double bytes, const char* name) {
  // Compared as doubles, so a JavaScript number of any size is checked without conversion; a file
  // exactly at the limit passes.
  if (bytes <= double(SongImageFileLimit.bytes)) return 1;
  player->error = "error: cannot read " + nameOr(name) + ": " + fileTooLarge(SongImageFileLimit);
  return 0;
}

// The old song is dropped before anything is checked, so any failure below leaves no song loaded.
int sp_load(SpPlayer* player, const uint8_t* file, size_t bytes, const char* name) {
  SpPlayer& p = *player;
  p.seeker.reset();
  p.song = SongLayout{};
  p.infoJson.clear();
  p.muted.clear();
  // The size is checked before the bytes are copied, so an oversized file is never duplicated.
  if (!sp_check_file_size(player, double(bytes), name)) return 0;
  const std::string source = nameOr(name);
  try {
    // The layout views into this copy, so it must stay unchanged until the next load.
    p.file.assign(file, file + bytes);
    p.song = parseSongImage(imageFromSongFile(p.file));
    p.names = songFileMachineNames(p.file, p.song);
  } catch (const SongImageError& e) {
    p.error = "error: " + source + ": " + e.what();
    // The partial layout is dropped so that it never refers to bytes of a failed parse.
    p.song = SongLayout{};
    return 0;
  } catch (const std::bad_alloc&) {
    p.error = "error: " + source + ": not enough memory to read the song";
    p.song = SongLayout{};
    return 0;
  }
  // The second phase builds the engine; only out of memory can fail here, and it undoes the layout
  // too.
  try {
    p.levels.assign(size_t(p.song.machineCount()), 0.0f);
    p.levelsTaken.assign(size_t(p.song.machineCount()), 0.0f);
    // Peaks start from zero for the new song.
    p.outputPeak = p.clippedSamples = 0;
    CheckpointSettings settings;
    settings.memoryBudget = p.checkpointBudget;
    p.seeker = std::make_unique<Seeker>(p.song, settings);
    p.length = p.seeker->length();
    p.infoJson = infoJson(p.song, p.names, p.length);
  } catch (const std::bad_alloc&) {
    p.seeker.reset();
    p.song = SongLayout{};
    p.error = "error: " + source + ": not enough memory to build the song's machines";
    return 0;
  }
  // A success clears any message left by an earlier failure.
  p.error.clear();
  return 1;
}

const char* sp_error(const SpPlayer* player) { return player->error.c_str(); }

const char* sp_info_json(SpPlayer* player) { return player->loaded() ? player->infoJson.c_str() : nullptr; }

double sp_length(const SpPlayer* player) { return player->loaded() ? double(player->length) : 0.0; }

double sp_position(const SpPlayer* player) { return player->loaded() ? double(player->seeker->position()) : 0.0; }

// The engine's position counts ticks started, so one less is the tick now playing; 0 before the
// first frame gives -1.
int sp_tick(const SpPlayer* player) { return player->loaded() ? player->seeker->engine().position() - 1 : -1; }

// Seeker::next may hand out fewer frames than asked, at most what is left of its current block, so
// the loop keeps asking until `frames` are written or it returns 0 at the song's end. A block is
// measured once, in full (blockFrames), when its first frames are handed out, even if it spans
// several calls.
int sp_render(SpPlayer* player, uint8_t* out, int frames) {
  SpPlayer& p = *player;
  if (!p.loaded()) return 0;
  int written = 0;
  while (written < frames) {
    const Seeker::Frames f = p.seeker->next(frames - written);
    if (f.count == 0) break;
    if (f.newBlock && p.measuring) measureBlock(p, f.blockFrames, f.masterVolume);
    pcm16WavBytes(f.samples, size_t(f.count), f.masterVolume, out + size_t(written) * WavFrameBytes);
    written += f.count;
  }
  return written;
}

double sp_skip(SpPlayer* player, double frames) {
  SpPlayer& p = *player;
  // Written as !(frames > 0) so that NaN and non-positive counts skip nothing.
  if (!p.loaded() || !(frames > 0)) return 0;
  const long long want = frames >= double(p.length) ? p.length : (long long)frames;
  return double(p.seeker->skip(want));
}

double sp_seek(SpPlayer* player, double frame) {
  SpPlayer& p = *player;
  if (!p.loaded()) return 0;
  // Clamped to 0..length: with a length of 1000 frames, 1500 seeks to 1000 and -3 to 0.
  const long long target = frame <= 0 ? 0 : frame >= double(p.length) ? p.length : (long long)frame;
  p.seekRun = p.seeker->seek(target);
  // Peaks are cleared so levels from before the jump do not show after it.
  std::fill(p.levels.begin(), p.levels.end(), 0.0f);
  p.outputPeak = p.clippedSamples = 0;
  return double(p.seeker->position());
}

double sp_fill_checkpoints(SpPlayer* player, double maxFrames) {
  SpPlayer& p = *player;
  if (!p.loaded()) return 0;
  // At least one frame per slice: 0.5 asks for 1, and anything at or beyond the length asks for
  // the length.
  const long long frames = maxFrames >= double(p.length) ? p.length : maxFrames > 1 ? (long long)maxFrames : 1;
  return double(p.seeker->fillCheckpoints(frames));
}

double sp_checkpoint_coverage(const SpPlayer* player) {
  return player->loaded() ? double(player->seeker->coveredFrames()) : 0.0;
}

int sp_checkpoint_count(const SpPlayer* player) { return player->loaded() ? player->seeker->checkpointCount() : 0; }

double sp_checkpoint_bytes(const SpPlayer* player) {
  return player->loaded() ? double(player->seeker->checkpointBytes()) : 0.0;
}

void sp_set_checkpoint_budget(SpPlayer* player, double bytes) {
  SpPlayer& p = *player;
  // Clamped to the range of size_t, then applied at once when a song is loaded; otherwise it waits
  // for the next load.
  p.checkpointBudget = bytes <= 0 ? 0 : bytes >= double(SIZE_MAX) ? SIZE_MAX : size_t(bytes);
  if (p.loaded()) p.seeker->setMemoryBudget(p.checkpointBudget);
}

double sp_checkpoint_frame(const SpPlayer* player, int index) {
  if (!player->loaded() || index < 0 || index >= player->seeker->checkpointCount()) return -1;
  return double(player->seeker->checkpointFrame(index));
}

double sp_checkpoint_export(SpPlayer* player, int index) {
  SpPlayer& p = *player;
  if (!p.loaded() || index < 0 || index >= p.seeker->checkpointCount()) return 0;
  try {
    // On out of memory the buffer is emptied, so the call returns 0 as for an index outside.
    p.exported = p.seeker->checkpoint(index).encode();
  } catch (const std::bad_alloc&) {
    p.exported.clear();
  }
  return double(p.exported.size());
}

// Points into `exported`, so it stays valid only until the next export.
const uint8_t* sp_exported_data(const SpPlayer* player) { return player->exported.data(); }

int sp_checkpoint_import(SpPlayer* player, const uint8_t* bytes, size_t size) {
  SpPlayer& p = *player;
  if (!p.loaded()) {
    p.error = "error: no song loaded";
    return 0;
  }
  std::string error;
  EngineSnapshot snapshot;
  try {
    // Either step can fill `error`; decoding fails first on bytes that are no snapshot, and adding
    // fails on one the Seeker refuses.
    if (!EngineSnapshot::decode(std::span<const uint8_t>(bytes, size), snapshot, error) ||
        !p.seeker->addCheckpoint(snapshot, error)) {
      p.error = "error: checkpoint: " + error;
      return 0;
    }
  } catch (const std::bad_alloc&) {
    p.error = "error: checkpoint: not enough memory";
    return 0;
  }
  p.error.clear();
  return 1;
}

double sp_keep_checkpoints_of(SpPlayer* player, SpPlayer* earlier) {
  SpPlayer& p = *player;
  if (!p.loaded()) return 0;
  // The Seeker takes none when the two mute other machines: they are of another mix.
  if (earlier->loaded() && earlier != player && p.seeker->checkpointCount() == 1 && p.seeker->position() == 0) {
    try {
      p.seeker->takeCheckpointsOf(*earlier->seeker, firstChangedTick(earlier->song, p.song));
    } catch (const std::bad_alloc&) {
      // Those taken so far stay; the rest are run again when needed.
    }
  }
  return double(p.seeker->coveredFrames());
}

int sp_first_changed_tick(const SpPlayer* earlier, const SpPlayer* later) {
  if (!earlier->loaded() || !later->loaded()) return -1;
  return firstChangedTick(earlier->song, later->song);
}

double sp_seek_run_frames(const SpPlayer* player) { return double(player->seekRun); }

// Indices outside 1..count-1 are dropped, so the master can never be soloed or muted.
int sp_set_listening(SpPlayer* player, const int* solo, int soloCount, const int* mute, int muteCount) {
  SpPlayer& p = *player;
  if (!p.loaded()) return 0;
  std::vector<int> soloList, muteList;
  for (int i = 0; i < soloCount; ++i)
    if (solo[i] >= 1 && solo[i] < p.song.machineCount()) soloList.push_back(solo[i]);
  for (int i = 0; i < muteCount; ++i)
    if (mute[i] >= 1 && mute[i] < p.song.machineCount()) muteList.push_back(mute[i]);
  p.muted = machinesMutedFor(p.song, soloList, muteList);
  p.seeker->setMuted(p.muted);
  // An empty result means nothing muted and gives 0; otherwise entry 0, the master, is left out of
  // the count.
  return int(std::count(p.muted.begin() + (p.muted.empty() ? 0 : 1), p.muted.end(), true));
}

int sp_machine_count(const SpPlayer* player) { return player->loaded() ? player->song.machineCount() : 0; }

void sp_set_measuring(SpPlayer* player, int on) { player->measuring = on != 0; }

// Copies the peaks out and zeroes them, so each block counts in exactly one call.
const float* sp_take_levels(SpPlayer* player) {
  SpPlayer& p = *player;
  p.levelsTaken = p.levels;
  std::fill(p.levels.begin(), p.levels.end(), 0.0f);
  return p.levelsTaken.data();
}

const float* sp_take_output(SpPlayer* player) {
  SpPlayer& p = *player;
  p.outputTaken[0] = float(p.outputPeak);
  p.outputTaken[1] = float(p.clippedSamples);
  // Both counters restart, so the next call covers only what is rendered after this one.
  p.outputPeak = p.clippedSamples = 0;
  return p.outputTaken;
}

// `out` must hold the whole header that wavHeader returns, 44 bytes as the header says.
void sp_wav_header(uint32_t dataBytes, uint8_t* out) {
  const auto h = wavHeader(dataBytes);
  std::copy(h.begin(), h.end(), out);
}

}  // extern "C"
