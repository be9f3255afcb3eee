// The spectrogram's axes: frequency up the side on a logarithmic scale, song
// time along the bottom. Pixel positions are CSS pixels in the image area.
export const LOW_HZ = 30;
export const HIGH_HZ = 20000;
const FREQUENCY_MARKS = [50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
const TIME_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300];  // seconds between two time marks

// The frequency at row y of an image `height` rows tall: HIGH_HZ at the top
// row, LOW_HZ at the bottom one, evenly spaced in log frequency.
export function hzAtRow(y, height, low = LOW_HZ, high = HIGH_HZ) {
  return low * (high / low) ** (1 - y / Math.max(1, height - 1));
}

// The row of frequency `hz` (the inverse of hzAtRow, not rounded).
export function rowOfHz(hz, height, low = LOW_HZ, high = HIGH_HZ) {
  return (1 - Math.log(hz / low) / Math.log(high / low)) * Math.max(1, height - 1);
}

export const hzLabel = (hz) => (hz >= 1000 ? `${hz / 1000}k` : String(hz));

// The frequency marks that fit: {y, label} for each mark within low..high,
// leaving out marks closer than `spacing` pixels to the one kept before.
export function frequencyMarks(height, high = HIGH_HZ, spacing = 14) {
  const marks = [];
  for (const hz of FREQUENCY_MARKS) {
    if (hz < LOW_HZ || hz > high) continue;
    const y = rowOfHz(hz, height, LOW_HZ, high);
    if (marks.length && marks[marks.length - 1].y - y < spacing) continue;
    marks.push({ y, label: hzLabel(hz) });
  }
  return marks;
}

// The time marks of an image whose right edge shows song second `rightSeconds`
// and each pixel `secondsPerPixel`, `width` pixels wide, none before
// `firstSeconds` (where the image starts after a clear): {x, seconds} at whole
// multiples of a step chosen so marks stand at least `spacing` pixels apart.
export function timeMarks(rightSeconds, secondsPerPixel, width, firstSeconds = 0, spacing = 56) {
  const step = TIME_STEPS.find((s) => s / secondsPerPixel >= spacing) ?? TIME_STEPS[TIME_STEPS.length - 1];
  const leftSeconds = Math.max(firstSeconds, rightSeconds - width * secondsPerPixel);
  const marks = [];
  for (let t = Math.ceil(leftSeconds / step) * step; t <= rightSeconds; t += step) {
    marks.push({ x: width - (rightSeconds - t) / secondsPerPixel, seconds: t });
  }
  return marks;
}
