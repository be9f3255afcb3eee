// The studio's work kept in the browser's IndexedDB, so that a reload (or a
// closed tab) loses nothing: the source's name and text and the wave files
// opened with it. One record, written after every change.
const DB_NAME = 'songplayer-studio';
const STORE = 'work';
const KEY = 'current';

function openDb() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function run(mode, use) {
  return openDb().then((db) => new Promise((resolve, reject) => {
    const tx = db.transaction(STORE, mode);
    const result = use(tx.objectStore(STORE));
    tx.oncomplete = () => { db.close(); resolve(result.result); };
    tx.onerror = tx.onabort = () => { db.close(); reject(tx.error); };
  }));
}

// The kept work: {name, text, files: [{name, bytes}]}, or undefined.
export const loadWork = () => run('readonly', (store) => store.get(KEY));

// Keeps `work` ({name, text, files}) in place of the work before.
export const saveWork = (work) => run('readwrite', (store) => store.put(work, KEY));
