// Song times as the page shows them.
export const SONG_RATE = 44100;
const FRAMES_PER_TENTH = SONG_RATE / 10;

// "m:ss.t" for a position or length in frames, to the nearest tenth of a
// second: 59.96 s is "1:00.0" (the tenths are rounded before the minutes are
// taken). Negative frames count as 0.
export function formatTime(frames) {
  const tenths = Math.round(Math.max(0, frames) / FRAMES_PER_TENTH);
  const minutes = Math.floor(tenths / 600);
  const rest = tenths - minutes * 600;
  return `${minutes}:${String(Math.floor(rest / 10)).padStart(2, '0')}.${rest % 10}`;
}

// "m:ss" for a whole number of seconds (the spectrogram's time axis).
export function formatSeconds(seconds) {
  const s = Math.max(0, Math.round(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
