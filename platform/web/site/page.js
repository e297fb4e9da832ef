// What the page does before the module runs: the data folder comes back from the browser's persistent
// storage (IndexedDB, see mcLoadData), and the fonts and the settings are fetched from beside the page. The module's main starts
// only when all three are there (a run dependency), so it reads them as files and one string.
"use strict";
var Module = {
  canvas: document.getElementById("canvas"),
  print: (text) => console.info(text),
  printErr: (text) => console.warn(text),
  preRun: [() => {
    addRunDependency("mc-page");
    const fonts = ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf"];
    FS.mkdir("/fonts");
    const fontsLoaded = fonts.map((name) =>
      fetch(name).then((response) => {
        if (!response.ok) {
          throw new Error("HTTP " + response.status);
        }
        return response.arrayBuffer();
      }).then((bytes) => FS.writeFile("/fonts/" + name, new Uint8Array(bytes)))
        // The module logs a missing font in its own words; the text then stays undrawn.
        .catch((error) => console.error("cannot fetch the font " + name + ": " + error.message)));
    // Credentials: never from the HTTP cache, never logged.
    const settingsRead = fetch("settings.json", {cache: "no-store", credentials: "same-origin"})
      .then(async (response) => {
        Module.mcSettings = response.ok ? {text: await response.text()}
                                        : {error: "settings.json: HTTP " + response.status + " " + response.statusText};
      })
      .catch((error) => { Module.mcSettings = {error: "settings.json cannot be fetched: " + error.message}; });
    FS.mkdir("/data");
    const dataLoaded = mcLoadData("/data").then(() => mcLoadDownloads()).catch((error) => {
      console.warn("the data folder could not be read back from the browser's storage: " + error);
    });
    const scriptRead = mcFetchScript();
    Promise.all([...fontsLoaded, settingsRead, dataLoaded, scriptRead]).then(() => removeRunDependency("mc-page"));
  }],
};

// Scripted input: ?script=NAME names a file of input steps beside the page, which the module replays
// (src/web_script.h). Only a plain file name is fetched; the module logs why another cannot run.
function mcFetchScript() {
  const name = new URLSearchParams(location.search).get("script");
  if (name === null) {
    return Promise.resolve();
  }
  Module.mcScript = {name: name || "(no name)"};
  if (!/^[A-Za-z0-9][A-Za-z0-9._-]*$/.test(name) || name.includes("..")) {
    Module.mcScript.error = "the script " + JSON.stringify(name) + " is refused: ?script= names a plain file " +
                            "beside the page (letters, digits, \".\", \"_\" and \"-\"; no folder, no \"..\")";
    return Promise.resolve();
  }
  return fetch(name, {cache: "no-store"})
    .then(async (response) => {
      if (response.ok) {
        Module.mcScript.text = await response.text();
      } else {
        Module.mcScript.error = name + ": HTTP " + response.status + " " + response.statusText;
      }
    })
    .catch((error) => { Module.mcScript.error = name + " cannot be fetched: " + error.message; });
}

// Persistence of the data folder. The folder lives in the module's memory file system; each file in it
// is also a record of its own in IndexedDB (key: its path under the folder), read back at start. A file
// counts as written when it is renamed into place, which is how the file service ends every write (a
// temporary beside it, then the rename), and a removal removes its record. After each file job the
// module calls mcPersist, which stores what changed since the last call in one transaction of strict
// durability (on disk when it completes), one transaction at a time: a write costs its own bytes, not
// the whole folder's.
const mcData = {root: "", db: null, changed: new Map(), busy: false, count: 0, lastMs: 0, loadMs: 0, error: ""};
Module.mcPersistence = mcData;

function mcOpenStore() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open("mod-catalog-data", 1);
    request.onupgradeneeded = () => request.result.createObjectStore("files");
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

async function mcLoadData(root) {
  const started = performance.now();
  mcData.root = root;
  mcData.db = await mcOpenStore();
  await new Promise((resolve, reject) => {
    const cursor = mcData.db.transaction("files", "readonly").objectStore("files").openCursor();
    cursor.onsuccess = () => {
      const at = cursor.result;
      if (!at) {
        resolve();
        return;
      }
      const path = root + "/" + at.key;
      FS.mkdirTree(path.slice(0, path.lastIndexOf("/")));
      FS.writeFile(path, at.value);
      at.continue();
    };
    cursor.onerror = () => reject(cursor.error);
  });
  mcData.loadMs = performance.now() - started;
  mcTrackChanges();
}

function mcTrackChanges() {
  // The path under the folder, or null: the parent resolved (links, "..", a relative path), the name kept.
  const key = (path) => {
    let full = "";
    try {
      full = FS.lookupPath(path, {parent: true}).path + "/" + path.slice(path.lastIndexOf("/") + 1);
    } catch (e) {
      return null;
    }
    return full.startsWith(mcData.root + "/") ? full.slice(mcData.root.length + 1) : null;
  };
  const note = (path, what) => {
    const name = key(path);
    if (name !== null) {
      mcData.changed.set(name, what);
    }
  };
  const rename = FS.rename;
  FS.rename = function (from, to) {
    rename.apply(this, arguments);
    mcStreamRenamed(from, key(to));
    note(from, "remove");
    note(to, "store");
  };
  const unlink = FS.unlink;
  FS.unlink = function (path) {
    unlink.apply(this, arguments);
    mcStreamDropped(path);
    note(path, "remove");
  };
}

function mcPersist() {
  if (!mcData.db || mcData.busy || mcData.changed.size === 0) {
    return;
  }
  const changes = mcData.changed;
  mcData.changed = new Map();
  mcData.busy = true;
  const started = performance.now();
  const transaction = mcData.db.transaction("files", "readwrite", {durability: "strict"});
  const store = transaction.objectStore("files");
  for (const [name, what] of changes) {
    const path = mcData.root + "/" + name;
    let stat = null;
    try {
      stat = FS.stat(path);
    } catch (e) {
      // gone again: nothing to store
    }
    if (what === "store" && stat && FS.isFile(stat.mode) && mcIsDownload(name)) {
      mcKeepDownload(name, path);  // on disk, not in IndexedDB
    } else if (what === "store" && stat && FS.isFile(stat.mode)) {
      store.put(FS.readFile(path), name);
    } else if (what === "store" && stat && FS.isDir(stat.mode)) {
      mcStoreFolder(store, path, name);
    } else {
      store.delete(name);
      store.delete(IDBKeyRange.bound(name + "/", name + "/\uffff"));  // a folder's files
      if (mcIsDownload(name)) {
        mcForgetDownload(name);
      }
    }
  }
  const done = (error) => {
    mcData.busy = false;
    mcData.count += 1;
    mcData.lastMs = performance.now() - started;
    if (error) {
      mcData.error = String(error);
      console.error("the data folder could not be saved to the browser's storage: " + error);
    }
    mcPersist();  // what changed meanwhile
  };
  transaction.oncomplete = () => done(null);
  transaction.onerror = () => done(transaction.error);
  transaction.onabort = () => done(transaction.error || "aborted");
}

// A folder renamed into place: every file under it.
function mcStoreFolder(store, path, name) {
  for (const entry of FS.readdir(path)) {
    if (entry === "." || entry === "..") {
      continue;
    }
    const stat = FS.stat(path + "/" + entry);
    if (FS.isDir(stat.mode)) {
      mcStoreFolder(store, path + "/" + entry, name + "/" + entry);
    } else {
      store.put(FS.readFile(path + "/" + entry), name + "/" + entry);
    }
  }
}

// The downloaded mods (the data folder's Downloads/). A mod may be hundreds of megabytes, so it is kept
// whole neither in the module's memory file system nor in IndexedDB: its body is written into the
// origin-private file system (on disk) as it arrives (Module.mcKeepBody), the file service's staged file
// staying empty, and once that is renamed into place the disk's copy takes the mod's name; a mod
// written to the memory file system otherwise is copied there once renamed into place. Either way it is
// handed to the browser as a file download, and its file in the memory file system is an empty
// placeholder, which is what the item screen's "already there" check reads. At start the placeholders
// come back from the disk's listing. The host's install call hands the disk's copy to the browser again
// (mcHandToBrowser).
const mcDownloads = {folder: "Downloads", staging: ".incomplete-downloads", kept: 0, handed: [], streamed: 0,
                     dropped: 0, error: "", streams: new Map(), committed: new Map()};
Module.mcDownloads = mcDownloads;

function mcIsDownload(name) {
  const rest = name.startsWith(mcDownloads.folder + "/") ? name.slice(mcDownloads.folder.length + 1) : "";
  // Without an origin-private file system that can be written from the page (an insecure page, an older
  // Safari), a mod stays a record like any file.
  return rest !== "" && !rest.includes("/") && typeof navigator.storage?.getDirectory === "function" &&
         typeof FileSystemFileHandle !== "undefined" && typeof FileSystemFileHandle.prototype.createWritable === "function";
}

async function mcDownloadsFolder() {
  const root = await navigator.storage.getDirectory();
  return root.getDirectoryHandle(mcDownloads.folder, {create: true});
}

async function mcStagingFolder() {
  const root = await navigator.storage.getDirectory();
  return root.getDirectoryHandle(mcDownloads.staging, {create: true});
}

async function mcLoadDownloads() {
  if (!mcIsDownload(mcDownloads.folder + "/a")) {
    return;
  }
  const folder = await mcDownloadsFolder();
  FS.mkdirTree(mcData.root + "/" + mcDownloads.folder);
  for await (const [name, handle] of folder.entries()) {
    if (handle.kind === "file" && !name.endsWith(".crswap")) {
      FS.writeFile(mcData.root + "/" + mcDownloads.folder + "/" + name, new Uint8Array(0));
    }
  }
  // Bodies of an earlier run that never got whole. One still being written (in another tab) is locked
  // by its writer, and its removal fails.
  const staging = await mcStagingFolder();
  const names = [];
  for await (const name of staging.keys()) {
    names.push(name);
  }
  await Promise.all(names.map((name) => staging.removeEntry(name).catch(() => {})));
}

// A download's body as it arrives (the module's fetch calls this for a request whose body goes to a
// file): written into the origin-private file system under the name of the file service's staged file,
// in a folder of its own, so that nothing at the mod's name hints at it. The writable's swap file holds
// the bytes until its close. The file service then ends the write in the memory file system: its rename
// of the staged file (empty) into place commits the disk's copy too, which moves to the mod's name
// (mcKeepDownload); a removal of the staged file (a cut body, a refused write, a download given up)
// drops it. Without a way to move a file on that disk, the body goes through the module as any file's.
Module.mcKeepBody = (staged, destination) => {
  const key = destination.startsWith(mcData.root + "/") ? destination.slice(mcData.root.length + 1) : "";
  if (!mcIsDownload(key) || typeof FileSystemFileHandle.prototype.move !== "function") {
    return null;
  }
  const opened = mcStagingFolder().then(async (folder) => {
    const handle = await folder.getFileHandle(staged.slice(staged.lastIndexOf("/") + 1), {create: true});
    return {folder, handle, writable: await handle.createWritable()};
  });
  opened.catch(() => {});  // a refusal is told by the write that meets it
  const stream = {name: key.slice(mcDownloads.folder.length + 1), opened, writing: Promise.resolve()};
  mcDownloads.streams.set(staged, stream);
  return {
    write: (bytes) => {
      stream.writing = opened.then((disk) => disk.writable.write(bytes));
      return stream.writing;
    },
  };
};

function mcStreamRenamed(from, to) {
  const stream = mcDownloads.streams.get(from);
  if (stream) {
    mcDownloads.streams.delete(from);
    mcDownloads.committed.set(to, stream);
  }
}

function mcStreamDropped(path) {
  const stream = mcDownloads.streams.get(path);
  if (stream) {
    mcDownloads.streams.delete(path);
    stream.opened.then(async (disk) => {
      await disk.writable.abort().catch(() => {});
      await disk.folder.removeEntry(disk.handle.name);
    }).catch(() => {}).then(() => { mcDownloads.dropped += 1; });
  }
}

// The streamed body is whole and its staged file was renamed into place: the swap file is committed and
// the disk's copy takes the mod's name.
async function mcCommitStream(stream) {
  const disk = await stream.opened;
  await stream.writing;
  await disk.writable.close();
  const folder = await mcDownloadsFolder();
  await folder.removeEntry(stream.name).catch(() => {});  // the name is the new body's
  await disk.handle.move(folder, stream.name);
  mcDownloads.streamed += 1;
}

function mcKeepDownload(key, path) {
  const name = key.slice(mcDownloads.folder.length + 1);
  const node = FS.lookupPath(path).node;
  // MEMFS keeps a file's bytes in one typed array, possibly longer than the file.
  const bytes = node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0);
  const stream = mcDownloads.committed.get(key);
  mcDownloads.committed.delete(key);
  if (!stream && bytes.length === 0) {
    return;  // a placeholder written back at start: the disk has the mod already
  }
  const saved = stream ? mcCommitStream(stream) : (async () => {
    const folder = await mcDownloadsFolder();
    const handle = await folder.getFileHandle(name, {create: true});
    const writable = await handle.createWritable();
    await writable.write(bytes);
    await writable.close();
  })();
  saved.then(() => {
    // Still the file that was saved (not replaced meanwhile): its bytes leave the memory.
    if (bytes.length > 0 && FS.lookupPath(path).node === node && node.usedBytes === bytes.length) {
      FS.truncate(path, 0);
    }
    mcDownloads.kept += 1;
    return mcHandToBrowser(name);
  }).catch((error) => {
    mcDownloads.error = String(error);
    console.error("the mod " + name + " could not be kept on the browser's disk: " + error);
  });
}

function mcForgetDownload(key) {
  const name = key.slice(mcDownloads.folder.length + 1);
  mcDownloadsFolder().then((folder) => folder.removeEntry(name)).catch(() => {});
}

// Hands a kept mod to the browser as a file download under its own name; the browser reads it from disk.
async function mcHandToBrowser(name) {
  const folder = await mcDownloadsFolder();
  const file = await (await folder.getFileHandle(name)).getFile();
  const url = URL.createObjectURL(file);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download holds its own reference to the file; the URL only has to outlive the click.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  mcDownloads.handed.push(name);
  console.info("The mod " + name + " was handed to the browser (" + file.size + " bytes)");
}
