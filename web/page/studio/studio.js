// The studio: the song's source in an editor beside the player. The source
// compiles in the compiler's worker when typing pauses; a version that
// compiles is played on from the bar being heard, one that does not leaves
// the last good version playing and its errors marked. The step grid and
// the machine panel write their changes into the text (source_edits.js);
// the work is kept in the browser (work_store.js), opened from and saved to
// files.
import { SourceEditor } from './editor.js';
import { CompilerClient } from './compiler_client.js';
import { outlineSource, patternAtLine, patternAtTick } from './source_outline.js';
import { setGridCell, setParam, setAutomationPoint } from './source_edits.js';
import { messageList, compileStatus } from './messages.js';
import { MachinePanel } from './machine_panel.js';
import { StepGrid } from './step_grid.js';
import { zipFiles } from './zip_writer.js';
import { loadWork, saveWork } from './work_store.js';
import { classifyOpened, imageNameFor, sourceNameFor, filesFromDrop } from './opened_files.js';
import { barBeat, tempoAt } from './transport_text.js';
import { DragEdits } from './drag_edits.js';

export const COMPILE_PAUSE_MS = 300;
const BUILTIN_SOURCE = { dir: 'studio/builtin/', name: 'builtin.yaml', waves: ['clap.wav', 'voice.wav'] };
const POSITION_EVERY_MS = 100;
const KEEP_AFTER_MS = 100;

const $ = (id) => document.getElementById(id);
const sameBytes = (a, b) => a && b && a.length === b.length && a.every((v, i) => v === b[i]);

function download(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

// `player`: the page's side (app.js): loaded() (a promise), replace(song,
// bar, listening), listen(listening), heardTick(), ticksPerBar(), info().
export function startStudio(player) {
  const studio = new Studio(player);
  studio.start();
  return studio;
}

class Studio {
  constructor(player) {
    this.player = player;
    this.client = new CompilerClient();
    this.work = { name: BUILTIN_SOURCE.name, files: [] };
    this.applied = null;        // the song file the player plays
    this.lastResult = null;
    this.outline = null;
    this.table = null;
    this.timer = 0;
    this.compiling = null;      // the running compile's promise
    this.again = false;
    this.lastReplace = null;    // {bar, version}
    this.version = 0;
    this.listening = { solo: [], mute: [] };
    this.drag = new DragEdits();  // a knob being dragged
    this.idleWaiters = [];
    this.editor = new SourceEditor($('editor'), {
      onChange: (text) => this.changed(text),
      onCursor: (line) => this.cursorAt(line),
      paramTable: () => this.table,
    });
    this.panel = new MachinePanel($('machine-panel'), {
      onParam: (machine, name, cell, automate, dragging) => this.writeParam(machine, name, cell, automate, dragging),
      onDragEnd: () => this.endDrag(),
      onListen: (solo, mute) => this.listen(solo, mute),
      onSelect: (name) => this.showMachinePatterns(name),
    });
    this.grid = new StepGrid($('step-grid-box'), {
      onEdit: (row, column, cell) => this.writeCell(row, column, cell),
      kindOf: (column) => this.columnKind(column),
    });
    this.wireControls();
    addEventListener('pagehide', () => this.flushKeep());
  }

  async start() {
    this.client.paramTable().then((t) => { this.table = t; this.refreshViews(); }).catch(() => {});
    let kept = null;
    try { kept = await loadWork(); } catch { /* no storage: a fresh start */ }
    await this.player.loaded();
    if (kept?.text !== undefined) {
      this.work = { name: kept.name, files: kept.files ?? [] };
      this.loading = true;
      this.editor.load(kept.text);
      this.loading = false;
      $('studio-name').textContent = kept.name;
      await this.compileNow({ fromBar: 1 });
    } else {
      await this.openBuiltinSource();
    }
    this.started = true;
    this.settleIdle();
    setInterval(() => this.showPosition(), POSITION_EVERY_MS);
  }

  // Bar:beat being heard and the tempo there.
  showPosition() {
    const info = this.player.info();
    if (!info) return;
    const tick = this.player.heardTick();
    const text = `${barBeat(tick, info.ticksPerBeat)} · ${tempoAt(info, tick)} BPM`;
    const shown = $('studio-position');
    if (shown.textContent !== text) shown.textContent = text;
  }

  // --- typing, compiling, playing
  changed(text) {
    if (this.loading) return;
    this.keep(text);
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.compileNow(), this.studioEdit ? 0 : COMPILE_PAUSE_MS);
  }

  // Keeps the work in the browser's storage shortly after a change.
  keep(text) {
    clearTimeout(this.keepTimer);
    this.keepText = text;
    this.keepTimer = setTimeout(() => this.flushKeep(), KEEP_AFTER_MS);
  }

  // Writes the work not yet kept now; resolves when it is stored.
  flushKeep() {
    clearTimeout(this.keepTimer);
    this.keepTimer = 0;
    if (this.keepText !== undefined) {
      const work = { name: this.work.name, text: this.keepText, files: this.work.files };
      this.keepText = undefined;
      this.keeping = Promise.resolve(this.keeping).then(() => saveWork(work))
        .catch((e) => this.status(`the work could not be kept in this browser: ${e.message}`, 'error'));
    }
    return this.keeping;
  }

  // Compiles the editor's text; a good version that differs from the one
  // playing replaces it, from the bar being heard (or `fromBar`).
  async compileNow({ fromBar } = {}) {
    clearTimeout(this.timer);
    this.timer = 0;
    if (this.compiling) {
      this.again = true;
      return this.compiling;
    }
    const text = this.drag.text(this.editor.text);
    this.compiling = (async () => {
      let result;
      try {
        result = await this.client.compile(text, this.work.name, this.work.files);
      } catch (e) {
        this.status(`the compiler failed: ${e.message}`, 'error');
        return;
      }
      this.lastResult = result;
      const list = messageList(result);
      this.editor.showMessages(list);
      this.showMessageList(list);
      this.status(compileStatus(result), result.ok ? '' : 'error');
      this.outline = outlineSource(text);
      if (result.ok) {
        this.machineNames = result.machineNames;
        if (!sameBytes(result.file, this.applied)) {
          const bar = fromBar ?? this.heardBar();
          this.applied = result.file;
          this.version++;
          this.lastReplace = { bar, version: this.version };
          await this.player.replace({ bytes: result.file, name: imageNameFor(this.work.name) }, bar,
                                    this.listeningIndices());
        }
      }
      this.refreshViews();
    })();
    await this.compiling;
    this.compiling = null;
    if (this.again) {
      this.again = false;
      return this.compileNow();
    }
    this.settleIdle();
  }

  heardBar() {
    const tick = this.player.heardTick();
    return Math.floor(tick / Math.max(1, this.player.ticksPerBar())) + 1;
  }

  // Resolves when no compile is waiting or running, the last version is in
  // the player and the work is kept (for the tests).
  async idle() {
    if (!this.started || this.timer || this.compiling) await new Promise((resolve) => this.idleWaiters.push(resolve));
    await this.flushKeep();
  }

  settleIdle() {
    if (!this.started || this.timer || this.compiling) return;
    for (const w of this.idleWaiters.splice(0)) w();
  }

  status(text, kind = '') {
    const s = $('studio-status');
    s.textContent = text;
    s.className = kind;
  }

  showMessageList(list) {
    const ul = $('studio-messages');
    ul.replaceChildren();
    for (const m of list) {
      const li = document.createElement('li');
      li.className = m.severity;
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = m.line > 0 ? `${m.line}: ${m.message}` : m.message;
      b.title = m.text;
      b.addEventListener('click', () => this.editor.goToLine(m.line));
      li.append(b);
      ul.append(li);
    }
    ul.hidden = list.length === 0;
  }

  // --- the panel and the grid
  refreshViews() {
    if (!this.outline || !this.machineNames) return;
    const machines = this.outline.machines.filter((m) => this.machineNames.includes(m.name))
      .map((m) => ({ name: m.name, type: m.type }));
    this.panel.show(machines, this.outline, this.table);
    if (this.gridTarget) {
      const machine = this.outline.machines.find((m) => m.name === this.gridTarget.machine);
      const pattern = machine?.patterns.find((p) => p.name === this.gridTarget.pattern) ?? null;
      this.grid.show(machine?.name, pattern);
    }
    this.showPatternChoice();
  }

  showPatternChoice() {
    const select = $('step-grid-pattern');
    const machine = this.outline?.machines.find((m) => m.name === this.panel.selected);
    const options = (machine?.patterns ?? []).map((p) => `${machine.name}/${p.name}`);
    const current = this.gridTarget ? `${this.gridTarget.machine}/${this.gridTarget.pattern}` : '';
    if (current && !options.includes(current)) options.unshift(current);
    select.replaceChildren(...options.map((o) => new Option(o.replace('/', ' · '), o, false, o === current)));
    select.disabled = options.length === 0;
  }

  showMachinePatterns(name) {
    const machine = this.outline?.machines.find((m) => m.name === name);
    if (machine?.patterns.length && this.gridTarget?.machine !== name) this.openGrid(name, machine.patterns[0].name);
    this.showPatternChoice();
  }

  openGrid(machine, pattern) {
    this.gridTarget = { machine, pattern };
    this.refreshViews();
  }

  cursorAt(line) {
    if (!this.outline) return;
    const found = patternAtLine(this.outline, line);
    if (found && (found.machine.name !== this.gridTarget?.machine || found.pattern.name !== this.gridTarget?.pattern)) {
      this.openGrid(found.machine.name, found.pattern.name);
    }
  }

  // The pattern heard on `machine` at `tick`, opened in the grid (a click in
  // the arrangement); false when none plays there.
  openGridAt(machine, tick) {
    const found = this.outline && patternAtTick(this.outline, machine, tick);
    if (!found) return false;
    this.panel.select(machine);
    this.openGrid(machine, found.pattern.name);
    this.grid.cursor.row = found.row;
    this.grid.draw();
    return true;
  }

  columnKind(column) {
    const machine = this.outline?.machines.find((m) => m.name === this.gridTarget?.machine);
    const entry = this.table?.find((t) => t.typeName === machine?.type);
    const p = entry?.params.find((q) => q.name === column.replace(/\.\d+$/, ''));
    return p?.kind ?? (/^note(\.\d+)?$/.test(column) ? 'note' : 'number');
  }

  // An edit of the grid or the panel: into the text as one undo step, compiled at once.
  applyEdit(result) {
    if (result.error) {
      this.status(result.error, 'error');
      return false;
    }
    if (!result.change) return true;
    this.studioEdit = true;
    this.editor.applyChange(result.change);
    this.studioEdit = false;
    return true;
  }

  writeCell(row, column, cell) {
    const t = this.gridTarget;
    return this.applyEdit(setGridCell(this.editor.text, t.machine, t.pattern, row, column, cell));
  }

  // A value from the panel: typed (one undo step, compiled at once) or from
  // a knob being dragged (`dragging`: compiled when the drag pauses, as
  // typing is; the whole drag one undo step when it ends). An automation
  // point goes to the bar heard when the drag began.
  writeParam(machine, name, cell, automate, dragging = false) {
    if (!dragging || !this.drag.dragging) this.dragBar = this.heardBar();
    const text = this.drag.text(this.editor.text);
    let result;
    if (automate) {
      const tick = (this.dragBar - 1) * this.player.ticksPerBar();
      result = setAutomationPoint(text, machine, name, tick, cell);
    } else {
      result = setParam(text, machine, name, cell);
    }
    if (!dragging) return this.applyEdit(result);
    if (result.error) {
      this.status(result.error, 'error');
      return false;
    }
    this.drag.move(this.editor.text, result.change);
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.compileNow(), COMPILE_PAUSE_MS);
    return true;
  }

  // The knob let go: the drag's change into the text, one undo step, compiled
  // at once (also when it ended where it began: a pause may have had another
  // value heard).
  endDrag() {
    const change = this.drag.end(this.editor.text);
    if (change) this.applyEdit({ change });
    else this.compileNow();
  }

  listen(solo, mute) {
    this.listening = { solo, mute };
    this.player.listen(this.listeningIndices());
  }

  listeningIndices() {
    const index = (name) => this.machineNames?.indexOf(name) ?? -1;
    const pick = (names) => names.map(index).filter((i) => i > 0);
    return { solo: pick(this.listening.solo), mute: pick(this.listening.mute) };
  }

  // --- opening and saving
  async openBuiltinSource() {
    const fetchBytes = async (name) => new Uint8Array(await (await fetch(BUILTIN_SOURCE.dir + name)).arrayBuffer());
    const [text, ...waves] = await Promise.all([
      fetch(BUILTIN_SOURCE.dir + BUILTIN_SOURCE.name).then((r) => r.text()),
      ...BUILTIN_SOURCE.waves.map(fetchBytes),
    ]);
    await this.openSource(BUILTIN_SOURCE.name, text, BUILTIN_SOURCE.waves.map((name, i) => ({ name, bytes: waves[i] })));
  }

  async openSource(name, text, files) {
    this.work = { name, files };
    $('studio-name').textContent = name;
    this.loading = true;
    this.editor.load(text);
    this.loading = false;
    this.keep(text);
    await this.compileNow({ fromBar: 1 });
  }

  // Files the listener opened or dropped ([{name (path), bytes}]): a source
  // with its waves, or a song image (dumped to a source).
  async openFiles(files) {
    const opened = classifyOpened(files);
    if (opened.error) {
      this.status(opened.error, 'error');
      return false;
    }
    if (opened.image) {
      const dumped = await this.client.dump(opened.image.bytes, opened.image.name);
      if (dumped.error) {
        this.status(dumped.error, 'error');
        return false;
      }
      await this.openSource(sourceNameFor(opened.image.name), dumped.source, dumped.files);
      return true;
    }
    await this.openSource(opened.source.name, new TextDecoder().decode(opened.source.bytes), opened.files);
    return true;
  }

  // A drop on the page: its files and folders (read from `dataTransfer`
  // at once, as the browser allows only during the drop).
  openDrop(dataTransfer) {
    return filesFromDrop(dataTransfer).then((files) => files.length && this.openFiles(files));
  }

  saveSource() { download(new Blob([this.editor.text], { type: 'text/yaml' }), this.work.name); }

  saveZip() {
    const files = [{ name: this.work.name, bytes: new TextEncoder().encode(this.editor.text) }, ...this.work.files];
    download(new Blob([zipFiles(files)], { type: 'application/zip' }), this.work.name.replace(/\.ya?ml$/i, '') + '.zip');
  }

  saveImage() {
    if (!this.lastResult?.ok) {
      this.status('the source does not compile: no image to save', 'error');
      return;
    }
    download(new Blob([this.lastResult.file], { type: 'application/octet-stream' }), imageNameFor(this.work.name));
  }

  wireControls() {
    for (const id of ['studio-open', 'studio-open-folder']) {
      $(id).addEventListener('change', async (e) => {
        const files = await Promise.all([...e.target.files].map(async (f) =>
          ({ name: f.webkitRelativePath || f.name, bytes: new Uint8Array(await f.arrayBuffer()) })));
        e.target.value = '';
        if (files.length) this.openFiles(files);
      });
    }
    $('studio-builtin').addEventListener('click', () => this.openBuiltinSource());
    $('studio-undo').addEventListener('click', () => this.editor.undo());
    $('studio-redo').addEventListener('click', () => this.editor.redo());
    $('studio-save-source').addEventListener('click', () => this.saveSource());
    $('studio-save-zip').addEventListener('click', () => this.saveZip());
    $('studio-save-image').addEventListener('click', () => this.saveImage());
    $('step-grid-pattern').addEventListener('change', (e) => {
      const [machine, pattern] = e.target.value.split('/');
      this.openGrid(machine, pattern);
    });
  }
}
