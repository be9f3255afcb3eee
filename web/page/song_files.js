// Songs as the page's workers get them: the built-in song ({builtin: true}),
// a file the listener opened ({file: File, name}) or its bytes ({bytes, name}).

// Loads `song` into `engine` (a SongEngine). A file's size is checked before
// any of it is read. Returns null, or the command line's message.
export async function loadSong(engine, song) {
  if (song.builtin) return engine.loadBuiltin();
  if (song.file) {
    const tooLarge = engine.checkFileSize(song.file.size, song.name);
    if (tooLarge) return tooLarge;
    let bytes;
    try {
      bytes = new Uint8Array(await song.file.arrayBuffer());
    } catch (e) {
      return `error: cannot read ${song.name}: ${e.message}`;
    }
    return engine.load(bytes, song.name);
  }
  return engine.load(new Uint8Array(song.bytes), song.name);
}

// The title the page shows for a loaded song.
export const songTitle = (engine, song) => (song.builtin ? engine.builtinTitle : song.name);

// The command line's WAV name for a song: a file's name without its extension, .wav.
export function wavNameFor(engine, song) {
  if (song.builtin) return engine.builtinWavName;
  const dot = song.name.lastIndexOf('.');
  return (dot > 0 ? song.name.slice(0, dot) : song.name) + '.wav';
}
