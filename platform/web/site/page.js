// What the page does before the module runs: the data folder comes back from the browser's persistent
// storage, and the fonts and the settings are fetched from beside the page. The module's main starts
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
    FS.mount(IDBFS, {}, "/data");
    const dataLoaded = new Promise((resolve) => FS.syncfs(true, (error) => {
      if (error) {
        console.warn("the data folder could not be read back from the browser's storage: " + error);
      }
      resolve();
    }));
    mcTrackChanges("/data/");
    Promise.all([...fontsLoaded, settingsRead, dataLoaded]).then(() => removeRunDependency("mc-page"));
  }],
};

// Persistence of the data folder. IDBFS keeps the folder in memory and writes it back to IndexedDB as a
// whole tree (only changed files are stored); a write-back runs after each file job that changed the
// folder, one at a time, so a write is on disk moments after it completes, not only at exit.
function mcTrackChanges(root) {
  const state = Module.mcPersistence = {dirty: false, busy: false, count: 0, lastMs: 0, error: ""};
  const under = (path) => typeof path === "string" && (path + "/").startsWith(root);
  const mark = (name, pathOf) => {
    const original = FS[name];
    FS[name] = function () {
      const result = original.apply(this, arguments);
      if (pathOf(arguments)) {
        state.dirty = true;
      }
      return result;
    };
  };
  mark("rename", (a) => under(a[0]) || under(a[1]));
  mark("unlink", (a) => under(a[0]));
  mark("rmdir", (a) => under(a[0]));
  mark("mkdir", (a) => under(a[0]));
  mark("truncate", (a) => under(a[0]));
  mark("close", (a) => a[0] && under(a[0].path) && (a[0].flags & 3) !== 0);
}

function mcPersist() {
  const state = Module.mcPersistence;
  if (!state || !state.dirty || state.busy) {
    return;
  }
  state.dirty = false;
  state.busy = true;
  const started = performance.now();
  FS.syncfs(false, (error) => {
    state.busy = false;
    state.count += 1;
    state.lastMs = performance.now() - started;
    if (error) {
      state.error = String(error);
      console.error("the data folder could not be saved to the browser's storage: " + error);
    }
    mcPersist();  // what changed meanwhile
  });
}
