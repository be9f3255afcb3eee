// Appended to the engine module's loader: its factory as a global as well,
// for the page's module workers, which import the loader for this effect.
globalThis.createSongEngine = createSongEngine;
