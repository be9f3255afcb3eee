#pragma once
// A small C interface over the engine, for callers outside C++: the web
// player's WebAssembly module (its worker renders through it), and any other
// host. A player holds one loaded song and renders it in whole 16-bit WAV
// frames, the same bytes as the command line's render. Frame counts and
// positions are doubles (whole numbers, exact below 2^53), so that they pass
// through JavaScript without 64-bit integers. Not thread-safe: one player is
// used by one thread at a time.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SpPlayer SpPlayer;

// A player with no song. Null when out of memory.
SpPlayer* sp_create(void);
void sp_destroy(SpPlayer* player);

// Checks the size of a song file before it is read: 1 when `bytes` lies
// within the command line's limit for song image files (64 MiB); otherwise 0,
// with sp_error set to the command line's message ("error: cannot read NAME:
// larger than 64 MiB, the limit for song image files").
int sp_check_file_size(SpPlayer* player, double bytes, const char* name);

// Loads a song file (the raw image followed by its length as a 32-bit
// little-endian integer) from `bytes` bytes at `file`, copying them; `name`
// names the file in messages. Returns 1 when the song is loaded and at frame
// 0; otherwise 0, with no song loaded and sp_error set to the command line's
// message ("error: NAME: at byte N: ...", or sp_check_file_size's).
int sp_load(SpPlayer* player, const uint8_t* file, size_t bytes, const char* name);

// The message of the last failed call ("" after a success).
const char* sp_error(const SpPlayer* player);

// The loaded song as JSON (null without a song): tempo, length in ticks and
// frames, the frame at which each tick starts (totalTicks + 1 entries), the
// machines (index, type code, name: the song file's names chunk's or one made
// of the type, "polySynth2"; typeName, generator, tick range, rows, tracks), the
// processing order, the connections (source, destination, amount 0..255,
// whether the signal is lost) and the command line's --info text.
const char* sp_info_json(SpPlayer* player);

// Frames of the whole song.
double sp_length(const SpPlayer* player);
// Frames rendered (handed out or skipped) since the start: the next frame's index.
double sp_position(const SpPlayer* player);
// The tick being played: 0..totalTicks-1 (-1 before the first frame).
int sp_tick(const SpPlayer* player);

// Renders up to `frames` frames from the position into `out` as 16-bit
// little-endian stereo WAV data (4 bytes per frame). Returns the frames
// written: fewer only at the end of the song, 0 there (or without a song).
int sp_render(SpPlayer* player, uint8_t* out, int frames);

// Moves on up to `frames` frames without producing them (the engine runs as
// when rendering: exact, but without conversion or levels). Returns the
// frames skipped.
double sp_skip(SpPlayer* player, double frames);

// Moves to `frame` (0..length): restores the latest checkpoint at or before
// it (unless the position is nearer), then skips forward to it, leaving
// checkpoints. Returns the new position.
double sp_seek(SpPlayer* player, double frame);

// --- Checkpoints: engine snapshots every few seconds of the song, left
// wherever it has been rendered, skipped or filled, within a memory budget
// (64 MiB unless set).

// The background pass, in slices: runs a second engine silently for up to
// `maxFrames` frames (whole ticks) beyond the stretch checkpoints cover,
// without moving the position. Returns the frames covered now: the song's
// length when it is done (the second engine is then freed). A slice of a
// second of song takes a few tens of milliseconds.
double sp_fill_checkpoints(SpPlayer* player, double maxFrames);
// The frames covered by checkpoints (0..length).
double sp_checkpoint_coverage(const SpPlayer* player);
// The number of checkpoints and the memory they hold, bytes.
int sp_checkpoint_count(const SpPlayer* player);
double sp_checkpoint_bytes(const SpPlayer* player);
// Sets the memory budget, bytes (at least the first checkpoint is kept),
// thinning at once; it stays for later loads.
void sp_set_checkpoint_budget(SpPlayer* player, double bytes);
// The song frame of checkpoint `index` (0..count-1); -1 outside.
double sp_checkpoint_frame(const SpPlayer* player, int index);
// Checkpoint `index` as bytes, for another player of the same song (another
// worker): its size, the bytes at sp_exported_data until the next export; 0
// for an index outside.
double sp_checkpoint_export(SpPlayer* player, int index);
const uint8_t* sp_exported_data(const SpPlayer* player);
// Keeps a checkpoint exported by another player of the same song (`size`
// bytes at `bytes`). Returns 1, or 0 with sp_error set for bytes that are no
// snapshot, are damaged, or are of another song.
int sp_checkpoint_import(SpPlayer* player, const uint8_t* bytes, size_t size);

// Takes over the checkpoints of `earlier`, another player holding the
// version of this song played before an edit, that hold for this version:
// those up to the first tick at which the two may sound different (as
// sp_first_changed_tick), when both hear the same mix (set this player's
// listening first); `earlier` keeps the rest. This player must be fresh
// (loaded, nothing played). Returns the frames covered now
// (sp_checkpoint_coverage): the earlier coverage up to that tick.
double sp_keep_checkpoints_of(SpPlayer* player, SpPlayer* earlier);
// The first tick at which the song `later` holds may sound different from
// the one `earlier` holds (two versions of a song): everything before it
// sounds the same. 0 when their machines, connections, waves or starting
// tempo differ; 2147483647 when nothing differs; -1 when either has no song.
int sp_first_changed_tick(const SpPlayer* earlier, const SpPlayer* later);
// The frames the last sp_seek ran silently (from the checkpoint it restored,
// or from where the player was).
double sp_seek_run_frames(const SpPlayer* player);

// What is heard, as the command line's --solo and --mute: with `soloCount`
// machine indices in `solo`, only those and their way to the master; in any
// case not the `muteCount` machines in `mute` (indices 1..count-1; others are
// ignored). A muted machine runs as before, its connections carry silence.
// Replaces the previous choice and lasts until the next (seeks and restarts
// keep it; a new song starts with nothing muted). Returns the number of
// machines muted.
int sp_set_listening(SpPlayer* player, const int* solo, int soloCount, const int* mute, int muteCount);

// The number of machines (master included); 0 without a song.
int sp_machine_count(const SpPlayer* player);

// Each machine's peak level (absolute sample value of its output, both
// channels, before the master volume) over the blocks rendered since the
// last call: sp_machine_count floats, valid until the next call. Skipped
// and sought frames do not count.
const float* sp_take_levels(SpPlayer* player);

// Whether sp_render measures the levels above and the output below (on by
// default; off, they stay 0: for a render that only wants the bytes, such as
// the page's Download WAV, which saves a few per cent of the time).
void sp_set_measuring(SpPlayer* player, int on);

// The master output as its 16-bit conversion sees it, over the blocks
// rendered since the last call: [0] the peak, after the master volume (1 is
// 16-bit full scale; above it the samples clip), [1] how many samples clipped.
// Valid until the next call. Skipped frames do not count.
const float* sp_take_output(SpPlayer* player);

// The parameter table of every machine type, as JSON (the same for every
// player, valid for the program's life): a list of {type (code), typeName,
// generator, globalBytes, trackBytes, tracksRepeat (false: one track part
// whatever the track count), params}, each parameter {name, byte (its index
// in a row of one track), perTrack, min, max (the bytes a song source
// writes), empty (the byte that leaves it alone), kind ("number", "note",
// "wave"), unit ("", "level", "ms", "Hz", "st"), formula (byte to value, as
// text), values (names of an enumeration's values 0, 1, ...), neutral (a
// cell that sounds plain), neutralGives, atZero (what 0 does, after "0"),
// meaning}. The master is type 0, with its three columns.
const char* sp_param_table_json(void);

// The 44-byte header of a WAV file whose data has `dataBytes` bytes, into `out`.
void sp_wav_header(uint32_t dataBytes, uint8_t* out);

#ifdef __cplusplus
}
#endif
