// What the listener opened or dropped: a song source with the files it
// names (several files, or a folder), or a song image. Names are paths as
// the browser gives them ("songs/a/song.yaml" for a folder's files); the
// source's files are kept by their paths relative to the source's folder.

const isSource = (name) => /\.ya?ml$/i.test(name);
const isImage = (name) => /\.img$/i.test(name);
const folderOf = (path) => path.slice(0, path.lastIndexOf('/') + 1);
const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);

// [{name, bytes}] -> {source: {name, bytes}, files: [{name, bytes}]} with the
// source's name without its folder and the other files relative to that
// folder (those outside it dropped); or {image: {name, bytes}}; or {error}.
export function classifyOpened(files) {
  const sources = files.filter((f) => isSource(f.name));
  if (sources.length === 0) {
    const images = files.filter((f) => isImage(f.name));
    if (images.length === 1 && files.length === 1) return { image: { name: baseName(images[0].name), bytes: images[0].bytes } };
    if (images.length > 0) return { error: 'open one song image at a time (or a source with its wave files)' };
    return { error: 'no song source (.yaml) or song image (.img) among the files opened' };
  }
  // The source nearest the top of a dropped folder.
  sources.sort((a, b) => a.name.split('/').length - b.name.split('/').length || a.name.localeCompare(b.name));
  const source = sources[0];
  const folder = folderOf(source.name);
  const others = files.filter((f) => f !== source && !isSource(f.name) && f.name.startsWith(folder))
    .map((f) => ({ name: f.name.slice(folder.length), bytes: f.bytes }));
  return { source: { name: baseName(source.name), bytes: source.bytes }, files: others };
}

// "song.yaml" -> "song.img"; "x.img" -> "x.yaml".
export const imageNameFor = (sourceName) => sourceName.replace(/\.ya?ml$/i, '') + '.img';
export const sourceNameFor = (imageName) => imageName.replace(/\.img$/i, '') + '.yaml';

// The files of a drop, folders walked: [{name (path), bytes}].
export async function filesFromDrop(dataTransfer) {
  const entries = [...dataTransfer.items].map((i) => i.webkitGetAsEntry?.()).filter(Boolean);
  if (entries.length === 0) {
    return Promise.all([...dataTransfer.files].map(async (f) => ({ name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) })));
  }
  const out = [];
  const walk = async (entry, prefix) => {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      out.push({ name: prefix + entry.name, bytes: new Uint8Array(await file.arrayBuffer()) });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const e of batch) await walk(e, `${prefix}${entry.name}/`);
      }
    }
  };
  for (const e of entries) await walk(e, '');
  return out;
}
