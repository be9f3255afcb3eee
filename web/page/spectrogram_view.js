// The master spectrogram: the output through an analyser, a column of
// colours per FRAMES_PER_PIXEL song frames heard, scrolling to the left, with
// a frequency axis (log scale) and a song time axis.
import { hzAtRow, frequencyMarks, timeMarks, HIGH_HZ, LOW_HZ } from './spectrogram_axes.js';
import { SONG_RATE, formatSeconds } from './time_format.js';

const AXIS_LEFT = 34;     // CSS pixels for the frequency labels
const AXIS_BOTTOM = 14;   // CSS pixels for the time labels
const FRAMES_PER_PIXEL = 441;  // 10 ms of song per CSS pixel
const FONT = '10px system-ui, sans-serif';

// The colour of a magnitude 0..1: dark blue through red to yellow.
function colour(v) {
  return [Math.round(255 * Math.min(1, v * 1.6)), Math.round(255 * Math.max(0, v * 1.6 - 0.5)),
          Math.round(255 * Math.min(1, 0.25 + v) * (1 - v * 0.6))];
}

export class SpectrogramView {
  constructor(canvas) {
    this.canvas = canvas;
    this.image = document.createElement('canvas');  // the scrolling image, device pixels
    this.data = null;
    this.column = -1;      // the image's rightmost column: stream frame / frames per device pixel
    this.firstFrame = 0;   // where the image starts (after a clear)
    this.songFrames = 0;   // the song's length: time labels wrap when looping
    this.sized = '';
  }

  // Starts afresh at stream frame `frame` (a seek, a new song).
  clear(frame, songFrames = this.songFrames) {
    this.songFrames = songFrames;
    this.firstFrame = frame;
    this.column = -1;
    const g = this.image.getContext('2d');
    g.fillStyle = '#111318';
    g.fillRect(0, 0, this.image.width, this.image.height);
  }

  // One animation frame: the columns heard since the last one from
  // `analyser` (or none without sound), then the axes at stream frame `frame`.
  update(analyser, frame, playing) {
    const canvas = this.canvas;
    const scale = window.devicePixelRatio || 1;
    const cssWidth = canvas.clientWidth, cssHeight = canvas.clientHeight;
    const key = `${cssWidth}x${cssHeight}@${scale}`;
    if (key !== this.sized) {
      this.sized = key;
      canvas.width = Math.round(cssWidth * scale);
      canvas.height = Math.round(cssHeight * scale);
      this.image.width = Math.max(1, Math.round((cssWidth - AXIS_LEFT) * scale));
      this.image.height = Math.max(1, Math.round((cssHeight - AXIS_BOTTOM) * scale));
      this.clear(frame);
    }
    const framesPerColumn = FRAMES_PER_PIXEL / scale;
    const column = Math.floor(frame / framesPerColumn);
    if (analyser && playing && column > this.column) this.addColumns(analyser, this.column < 0 ? 1 : column - this.column);
    if (column > this.column || this.column < 0) this.column = column;
    this.compose(frame, scale);
  }

  addColumns(analyser, count) {
    const g = this.image.getContext('2d');
    const w = this.image.width, h = this.image.height;
    const n = Math.min(count, w);
    if (n < w) g.drawImage(this.image, -n, 0); else g.clearRect(0, 0, w, h);
    if (!this.data || this.data.length !== analyser.frequencyBinCount) this.data = new Uint8Array(analyser.frequencyBinCount);
    analyser.getByteFrequencyData(this.data);
    const nyquist = analyser.context.sampleRate / 2;
    const high = Math.min(HIGH_HZ, nyquist);
    const column = g.createImageData(n, h);
    const px = column.data;
    for (let y = 0; y < h; ++y) {
      const hz = hzAtRow(y, h, LOW_HZ, high);
      const [r, gg, b] = colour(this.data[Math.min(this.data.length - 1, Math.round(hz / nyquist * this.data.length))] / 255);
      for (let x = 0; x < n; ++x) {
        const k = (y * n + x) * 4;
        px[k] = r; px[k + 1] = gg; px[k + 2] = b; px[k + 3] = 255;
      }
    }
    g.putImageData(column, w - n, 0);
  }

  compose(frame, scale) {
    const canvas = this.canvas;
    const g = canvas.getContext('2d');
    const cssWidth = canvas.width / scale, cssHeight = canvas.height / scale;
    const imageWidth = cssWidth - AXIS_LEFT, imageHeight = cssHeight - AXIS_BOTTOM;
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.fillStyle = '#1e2128';
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.drawImage(this.image, Math.round(AXIS_LEFT * scale), 0);
    g.setTransform(scale, 0, 0, scale, 0, 0);
    g.font = FONT;
    g.fillStyle = '#9aa0ab';
    g.strokeStyle = '#9aa0ab80';
    g.textAlign = 'right';
    g.textBaseline = 'middle';
    for (const m of frequencyMarks(imageHeight)) {
      g.fillText(m.label, AXIS_LEFT - 5, Math.max(5, Math.min(imageHeight - 5, m.y)));
      g.fillRect(AXIS_LEFT - 3, m.y, 3, 1);
    }
    g.fillText('Hz', AXIS_LEFT - 5, cssHeight - AXIS_BOTTOM / 2);
    g.textAlign = 'center';
    const rightSeconds = frame / SONG_RATE;
    const wrap = this.songFrames > 0 ? this.songFrames / SONG_RATE : Infinity;
    for (const m of timeMarks(rightSeconds, FRAMES_PER_PIXEL / SONG_RATE, imageWidth, this.firstFrame / SONG_RATE)) {
      const x = AXIS_LEFT + m.x;
      g.fillRect(x, imageHeight, 1, 3);
      g.fillText(formatSeconds(m.seconds % wrap), Math.min(cssWidth - 14, x), imageHeight + AXIS_BOTTOM / 2 + 1);
    }
  }
}
