// The engine module (songengine.js / songengine.wasm) behind a small class,
// for the page's workers and for Node. Frames are stereo; rendered frames are
// 16-bit little-endian WAV data, the command line's bytes.
export const WAV_FRAME_BYTES = 4;
export const WAV_HEADER_BYTES = 44;

export class SongEngine {
  // `createModule` is emscripten's factory (createSongEngine); `moduleOptions`
  // go to it (e.g. wasmBinary under Node).
  static async create(createModule, moduleOptions = {}) {
    const m = await createModule(moduleOptions);
    return new SongEngine(m);
  }

  constructor(m) {
    this.m = m;
    this.player = 0;          // the loaded song's player; 0 before the first load
    this.outPointer = 0;      // the render buffer in the module's memory
    this.outFrames = 0;
    this.info = null;
    this.paramTableCache = null;
  }

  // Loads the built-in song. Returns null, or the command line's error message.
  loadBuiltin() {
    const data = this.m._sp_builtin_song_data();
    const size = this.m._sp_builtin_song_size();
    return this.loadFromModuleMemory(data, size, 'built-in song');
  }

  // Null when a song file of `bytes` bytes may be read, or the command line's
  // message for one over its limit (checked before reading the file).
  checkFileSize(bytes, name) {
    const m = this.m;
    const player = this.player || m._sp_create();
    const ok = this.withString(name, (namePointer) => m._sp_check_file_size(player, bytes, namePointer));
    const error = ok ? null : m.UTF8ToString(m._sp_error(player));
    if (player !== this.player) m._sp_destroy(player);
    return error;
  }

  // Loads a song file (Uint8Array) named `name` in messages. On an error the
  // song loaded before stays. Returns null, or the command line's message.
  // `prepare` as loadFromModuleMemory's.
  load(bytes, name, prepare = null) {
    const m = this.m;
    const p = m._malloc(Math.max(1, bytes.length));
    if (!p) return `error: ${name}: not enough memory to read the song`;
    m.HEAPU8.set(bytes, p);
    try {
      return this.loadFromModuleMemory(p, bytes.length, name, prepare);
    } finally {
      m._free(p);
    }
  }

  // Loads a new version of the song loaded now (the studio's edit), heard
  // with `solo` and `mute` (as setListening), keeping the checkpoints of the
  // version before that hold for it: those before the first tick at which
  // the two may sound different. On an error the song loaded before stays.
  // Returns null, or the command line's message.
  loadVersion(bytes, name, solo = [], mute = []) {
    return this.load(bytes, name, (earlier) => {
      this.setListening(solo, mute);
      if (earlier) this.m._sp_keep_checkpoints_of(this.player, earlier);
    });
  }

  // `prepare(earlier)`, when given, runs once the new song is the loaded one
  // and before the player of the song before (0 if none) is let go.
  loadFromModuleMemory(pointer, size, name, prepare = null) {
    const m = this.m;
    const player = m._sp_create();
    if (!player) return `error: ${name}: not enough memory to read the song`;
    const ok = this.withString(name, (namePointer) => m._sp_load(player, pointer, size, namePointer));
    if (!ok) {
      const error = m.UTF8ToString(m._sp_error(player));
      m._sp_destroy(player);
      return error;
    }
    const earlier = this.player;
    this.player = player;
    this.info = JSON.parse(m.UTF8ToString(m._sp_info_json(player)));
    prepare?.(earlier);
    if (earlier) m._sp_destroy(earlier);
    return null;
  }

  // Calls `use` with `text` as a C string in the module's memory.
  withString(text, use) {
    const m = this.m;
    const bytes = m.lengthBytesUTF8(text) + 1;
    const pointer = m._malloc(bytes);
    m.stringToUTF8(text, pointer, bytes);
    try {
      return use(pointer);
    } finally {
      m._free(pointer);
    }
  }

  // The built-in song's title and the name the command line gives its WAV file.
  get builtinTitle() { return this.m.UTF8ToString(this.m._sp_builtin_song_title()); }
  get builtinWavName() { return this.m.UTF8ToString(this.m._sp_builtin_wav_name()); }

  get length() { return this.m._sp_length(this.player); }
  get position() { return this.m._sp_position(this.player); }
  get machineCount() { return this.m._sp_machine_count(this.player); }

  // Renders up to `frames` frames from the position: a Uint8Array of WAV data
  // (4 bytes per frame; shorter only at the end of the song). The view lies in
  // the module's memory and is valid until the next call: copy what is kept.
  render(frames) {
    const m = this.m;
    if (frames > this.outFrames) {
      if (this.outPointer) m._free(this.outPointer);
      this.outPointer = m._malloc(frames * WAV_FRAME_BYTES);
      this.outFrames = frames;
    }
    const n = m._sp_render(this.player, this.outPointer, frames);
    return m.HEAPU8.subarray(this.outPointer, this.outPointer + n * WAV_FRAME_BYTES);
  }

  // Moves on up to `frames` frames silently (exact); returns the frames skipped.
  skip(frames) { return this.m._sp_skip(this.player, frames); }
  // Moves to `frame` (from the latest checkpoint at or before it, unless the
  // position is nearer); returns the position.
  seek(frame) { return this.m._sp_seek(this.player, frame); }
  // The frames the last seek ran silently.
  get seekRunFrames() { return this.m._sp_seek_run_frames(this.player); }

  // Checkpoints. fillCheckpoints runs a second engine for up to `maxFrames`
  // frames beyond what checkpoints cover, leaving checkpoints, without moving
  // the position; returns the frames covered (the length when done).
  fillCheckpoints(maxFrames) { return this.m._sp_fill_checkpoints(this.player, maxFrames); }
  get checkpointCoverage() { return this.m._sp_checkpoint_coverage(this.player); }
  get checkpointCount() { return this.m._sp_checkpoint_count(this.player); }
  get checkpointBytes() { return this.m._sp_checkpoint_bytes(this.player); }
  setCheckpointBudget(bytes) { this.m._sp_set_checkpoint_budget(this.player, bytes); }
  checkpointFrame(index) { return this.m._sp_checkpoint_frame(this.player, index); }
  // Checkpoint `index` as bytes (a copy: transferable to another worker), or null.
  exportCheckpoint(index) {
    const n = this.m._sp_checkpoint_export(this.player, index);
    if (!n) return null;
    const p = this.m._sp_exported_data(this.player);
    return this.m.HEAPU8.slice(p, p + n);
  }
  // Keeps a checkpoint another engine of the same song exported. Returns
  // null, or the message why it was refused.
  importCheckpoint(bytes) {
    const m = this.m;
    const p = m._malloc(Math.max(1, bytes.length));
    if (!p) return 'error: checkpoint: not enough memory';
    m.HEAPU8.set(bytes, p);
    try {
      return m._sp_checkpoint_import(this.player, p, bytes.length) ? null : m.UTF8ToString(m._sp_error(this.player));
    } finally {
      m._free(p);
    }
  }
  // The song frames of the checkpoints kept, in order.
  checkpointFrames() { return Array.from({ length: this.checkpointCount }, (_, i) => this.checkpointFrame(i)); }

  // What is heard, as the command line's --solo and --mute: machine indices
  // (1..count-1). Returns the number of machines muted.
  setListening(solo, mute) {
    const m = this.m;
    const p = m._malloc(4 * Math.max(1, solo.length + mute.length));
    const words = new Int32Array(m.HEAPU8.buffer, p, solo.length + mute.length);
    words.set([...solo, ...mute]);
    try {
      return m._sp_set_listening(this.player, p, solo.length, p + 4 * solo.length, mute.length);
    } finally {
      m._free(p);
    }
  }

  // Whether render() measures the levels and the output (on at first).
  setMeasuring(on) { this.m._sp_set_measuring(this.player, on ? 1 : 0); }

  // Each machine's peak level over the frames rendered since the last call
  // (a Float32Array, one per machine, the master first).
  takeLevels() {
    const p = this.m._sp_take_levels(this.player);
    return new Float32Array(this.m.HEAPF32.buffer, p, this.machineCount).slice();
  }

  // The master output since the last call as its 16-bit conversion sees it:
  // {peak (1 is full scale; above it clips), clipped (samples)}.
  takeOutput() {
    const p = this.m._sp_take_output(this.player) >> 2;
    return { peak: this.m.HEAPF32[p], clipped: this.m.HEAPF32[p + 1] };
  }

  // The parameter table of every machine type (sp_param_table_json): the
  // same for every song, parsed once.
  get paramTable() {
    if (!this.paramTableCache) this.paramTableCache = JSON.parse(this.m.UTF8ToString(this.m._sp_param_table_json()));
    return this.paramTableCache;
  }

  // The 44-byte WAV header for `dataBytes` bytes of data.
  wavHeader(dataBytes) {
    const m = this.m;
    const p = m._malloc(WAV_HEADER_BYTES);
    m._sp_wav_header(dataBytes, p);
    const header = m.HEAPU8.slice(p, p + WAV_HEADER_BYTES);
    m._free(p);
    return header;
  }
}
