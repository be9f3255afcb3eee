// Zoom and pan of a drawing inside a box: a transform {scale, x, y} puts the
// drawing's point (u, v) at (x + scale * u, y + scale * v) in the box. Sizes
// are {width, height} in CSS pixels.

export const MAX_SCALE = 3;

// The whole drawing in the box, centred, at most at natural size.
export function fitTransform(content, box, margin = 0) {
  const scale = Math.min(1, (box.width - 2 * margin) / content.width, (box.height - 2 * margin) / content.height);
  return {
    scale,
    x: (box.width - content.width * scale) / 2,
    y: (box.height - content.height * scale) / 2,
  };
}

// The smallest scale allowed: the fit's (or less when the fit is natural size).
export const minScale = (content, box) => Math.min(1, fitTransform(content, box).scale);

// Keeps the drawing in reach: it stays centred along an axis where it is
// smaller than the box, and elsewhere covers the box from edge to edge.
export function clampTransform(t, content, box) {
  const axis = (offset, size, room) => {
    const drawn = size * t.scale;
    if (drawn <= room) return (room - drawn) / 2;
    return Math.min(0, Math.max(room - drawn, offset));
  };
  return { scale: t.scale, x: axis(t.x, content.width, box.width), y: axis(t.y, content.height, box.height) };
}

// Zooms by `factor` about the box point `at` (which stays over the same
// point of the drawing), within minScale..MAX_SCALE.
export function zoomAt(t, factor, at, content, box) {
  const scale = Math.max(minScale(content, box), Math.min(MAX_SCALE, t.scale * factor));
  const k = scale / t.scale;
  return clampTransform({ scale, x: at.x - (at.x - t.x) * k, y: at.y - (at.y - t.y) * k }, content, box);
}

// Moves the drawing by (dx, dy) box pixels.
export const panBy = (t, dx, dy, content, box) =>
  clampTransform({ scale: t.scale, x: t.x + dx, y: t.y + dy }, content, box);

// The box height that shows the whole drawing at the box's width: its
// height at the fitting scale, within [low, high].
export function fittingHeight(content, boxWidth, low, high, margin = 0) {
  const scale = Math.min(1, (boxWidth - 2 * margin) / content.width);
  return Math.max(low, Math.min(high, Math.ceil(content.height * scale + 2 * margin)));
}
