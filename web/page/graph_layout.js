// The machine graph's layout: machines in layers from the generators to the
// master, laid out by ELK's layered algorithm (which orders each layer to
// reduce crossings, routes the connections and places their amount labels
// where they overlap nothing). Plain data in, plain data out; `elk` is an
// ELK instance (the page's runs in a worker of its own, Node's in-process).

export const NODE_HEIGHT = 34;
export const NODE_MIN_WIDTH = 92;
export const NODE_PAD_X = 8;         // text inset in a machine's box
export const LABEL_HEIGHT = 11;
export const LABEL_PAD_X = 2;

const LAYOUT_OPTIONS = {
  'elk.algorithm': 'layered',
  'elk.direction': 'RIGHT',
  'elk.edgeRouting': 'ORTHOGONAL',
  'elk.spacing.nodeNode': '8',
  'elk.layered.spacing.nodeNodeBetweenLayers': '22',
  'elk.layered.spacing.edgeNodeBetweenLayers': '6',
  'elk.spacing.edgeLabel': '2',
  'elk.edgeLabels.placement': 'CENTER',
  'elk.layered.nodePlacement.strategy': 'BRANDES_KOEPF',
  // Ties in the crossing reduction keep the song's order: the same song, the same picture.
  'elk.layered.considerModelOrder.strategy': 'NODES_AND_EDGES',
  'elk.padding': '[top=6,left=6,bottom=6,right=6]',
};

// The text a machine's box shows: "index name" (the name the song's source
// gave it, or its type numbered when the song file carries no names).
export const machineLabel = (machine) => `${machine.index} ${machine.name}`;

// A machine's tooltip: its label and type, where it plays and its tracks.
export const machineTitle = (machine) => (machine.index === 0 ? 'Master' :
  `${machineLabel(machine)} (${machine.typeName}): ticks ${machine.startTick}..${machine.endTick}, ` +
  `${machine.tracks} track${machine.tracks === 1 ? '' : 's'}`);

// The ELK graph of a song's description (the engine's info): a node per
// machine, an edge per connection (a machine's connection to itself left
// out), labelled with its amount. `textWidth(text, size)` measures text in
// pixels at a font size.
export function elkGraph(info, textWidth) {
  const children = info.machines.map((m) => ({
    id: `m${m.index}`,
    width: Math.max(NODE_MIN_WIDTH, Math.ceil(textWidth(machineLabel(m), 11)) + 2 * NODE_PAD_X),
    height: NODE_HEIGHT,
  }));
  const edges = [];
  info.connections.forEach((c, k) => {
    if (c.source === c.destination) return;
    const text = String(c.amount);
    edges.push({
      id: `c${k}`, sources: [`m${c.source}`], targets: [`m${c.destination}`],
      labels: [{ id: `l${k}`, text, width: Math.ceil(textWidth(text, 9)) + 2 * LABEL_PAD_X, height: LABEL_HEIGHT }],
    });
  });
  return { id: 'song', layoutOptions: LAYOUT_OPTIONS, children, edges };
}

// The laid-out graph in plain terms: its size, each machine's box (by
// index), and each drawn connection with its route and its label's box.
export function placedGraph(laidOut, info) {
  const nodes = new Map();
  for (const n of laidOut.children) {
    nodes.set(Number(n.id.slice(1)), { x: n.x, y: n.y, width: n.width, height: n.height });
  }
  const edges = laidOut.edges.map((e) => {
    const connection = info.connections[Number(e.id.slice(1))];
    const points = [];
    for (const s of e.sections || []) points.push(s.startPoint, ...(s.bendPoints || []), s.endPoint);
    const l = e.labels?.[0];
    const label = l ? { x: l.x, y: l.y, width: l.width, height: l.height, text: l.text } : null;
    return { connection, points, label };
  });
  return { width: laidOut.width, height: laidOut.height, nodes, edges };
}

// Lays out a song's graph: a promise of placedGraph's result.
export async function layoutGraph(elk, info, textWidth) {
  return placedGraph(await elk.layout(elkGraph(info, textWidth)), info);
}

// True when two boxes ({x, y, width, height}) share any area.
export const boxesOverlap = (a, b) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// An SVG path through a connection's route, its corners rounded by `radius`.
export function routePath(points, radius = 4) {
  if (points.length === 0) return '';
  let d = `M${points[0].x},${points[0].y}`;
  for (let i = 1; i < points.length - 1; ++i) {
    const p = points[i], a = points[i - 1], b = points[i + 1];
    const r = Math.min(radius, Math.hypot(p.x - a.x, p.y - a.y) / 2, Math.hypot(b.x - p.x, b.y - p.y) / 2);
    const towards = (q, dist) => {
      const len = Math.hypot(q.x - p.x, q.y - p.y) || 1;
      return { x: p.x + (q.x - p.x) * dist / len, y: p.y + (q.y - p.y) * dist / len };
    };
    const s = towards(a, r), e = towards(b, r);
    d += ` L${s.x},${s.y} Q${p.x},${p.y} ${e.x},${e.y}`;
  }
  const last = points[points.length - 1];
  return `${d} L${last.x},${last.y}`;
}
