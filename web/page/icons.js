// The page's icons as inline SVG (no font glyphs: the same shapes on every
// system). Each is a 20x20 drawing in the current text colour.
const svg = (body) =>
  `<svg class="icon" viewBox="0 0 20 20" width="20" height="20" aria-hidden="true" focusable="false">${body}</svg>`;

export const ICONS = {
  play: svg('<path d="M6 3.5v13l11-6.5z" fill="currentColor"/>'),
  pause: svg('<rect x="4.5" y="3.5" width="4" height="13" rx="1" fill="currentColor"/>' +
             '<rect x="11.5" y="3.5" width="4" height="13" rx="1" fill="currentColor"/>'),
  stop: svg('<rect x="4.5" y="4.5" width="11" height="11" rx="1.5" fill="currentColor"/>'),
  loop: svg('<path d="M4 9V8a3 3 0 0 1 3-3h8M13 2.5 15.5 5 13 7.5M16 11v1a3 3 0 0 1-3 3H5M7 17.5 4.5 15 7 12.5" ' +
            'fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>'),
  download: svg('<path d="M10 3v9M6 8.5l4 4 4-4M4 16.5h12" fill="none" stroke="currentColor" stroke-width="1.8" ' +
                'stroke-linecap="round" stroke-linejoin="round"/>'),
  open: svg('<path d="M2.5 5.5v10h13l2-7h-13l-2 7M2.5 5.5V4h5l1.5 1.5h6v3" fill="none" stroke="currentColor" ' +
            'stroke-width="1.6" stroke-linejoin="round"/>'),
  zoomIn: svg('<circle cx="8.5" cy="8.5" r="5" fill="none" stroke="currentColor" stroke-width="1.8"/>' +
              '<path d="M12.3 12.3 17 17M6 8.5h5M8.5 6v5" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>'),
  zoomOut: svg('<circle cx="8.5" cy="8.5" r="5" fill="none" stroke="currentColor" stroke-width="1.8"/>' +
               '<path d="M12.3 12.3 17 17M6 8.5h5" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>'),
  fit: svg('<path d="M3 7V3h4M13 3h4v4M17 13v4h-4M7 17H3v-4" fill="none" stroke="currentColor" stroke-width="1.8" ' +
           'stroke-linecap="round" stroke-linejoin="round"/>'),
  volume: svg('<path d="M3 7.5h3l4-3.5v12l-4-3.5H3z" fill="currentColor"/>' +
              '<path d="M13 7a4 4 0 0 1 0 6M15 4.5a7.5 7.5 0 0 1 0 11" fill="none" stroke="currentColor" ' +
              'stroke-width="1.6" stroke-linecap="round"/>'),
};

// Puts icon `name` into `element` (a button), before its text if it has one.
export function setIcon(element, name) {
  const old = element.querySelector('svg.icon');
  const template = document.createElement('template');
  template.innerHTML = ICONS[name];
  if (old) old.replaceWith(template.content); else element.prepend(template.content);
}
