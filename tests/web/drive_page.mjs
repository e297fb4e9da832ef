#!/usr/bin/env node
// Opens a page in the system's headless Chromium the way a phone shows it, records what the page says,
// and waits for one console line. For the tests of the web edition.
//
//   node drive_page.mjs --url URL [--wait-for REGEX] [--timeout SECONDS] [--screenshot FILE.png]
//                       [--reload-wait-for REGEX] [--console FILE.jsonl] [--profile DIR]
//                       [--viewport WxH] [--dpr N] [--chromium PATH] [--wait-until EXPRESSION]
//                       [--rotated-screenshot FILE.png] [--shots DIR] [--actions FILE.json]
//                       [--downloads DIR]
//
// Every console message, uncaught page error, failed request and HTTP error response becomes one JSON line
// in the console file (standard output without --console), written as it happens:
//   {"kind":"console","load":1,"level":"info","text":"...","ms":812}
//   {"kind":"pageerror","load":1,"text":"..."}          an uncaught exception
//   {"kind":"requestfailed","load":1,"url":"...","text":"net::ERR_..."}
//   {"kind":"httperror","load":1,"url":"...","status":404}
//   {"kind":"driver","load":1,"text":"..."}             the driver's own steps (browser, match, timeout)
//   {"kind":"shot","load":1,"text":"NAME","bytes":N}    a script's shot, saved in --shots DIR
// `load` counts navigations: 1 for the first, 2 after --reload-wait-for's reload; `ms` is real time since
// the driver started.
//
// --shots DIR: a page's script hands each shot over as console lines "script shot NAME PART/COUNT
// BASE64" (NAME URI-encoded); they are joined, saved as DIR/NAME and recorded as one "shot" record, not
// as console lines. Without --shots the record says the shot was not saved; a NAME with a folder in it
// is refused.
// --rotated-screenshot FILE turns the phone after the first screenshot (width and height swap), waits
// for --wait-until again and takes a second one.
// --wait-until names a JavaScript expression evaluated in the page after each wait (the first load's and
// the reload's) until it is true, such as a settled state the page announces; it is polled every 50 ms
// and bounded by --timeout like the rest.
// --actions FILE runs the steps in FILE (a JSON array) after everything else, in order, each bounded by
// --timeout; points are in CSS pixels from the top-left, gestures are real touch events:
//   {"tap": [x, y]}                          a finger down and up
//   {"drag": [x0, y0, x1, y1], "ms": N, "hold": H}
//                                            a finger moved over N ms (short: a fling), held still H ms
//                                            (default 0; long enough: no fling), then lifted
//   {"back": true}                           the browser's back button (its history, one entry back)
//   {"reload": true}                         reload; `load` counts on
//   {"waitFor": REGEX}                       a console line from now on
//   {"waitUntil": EXPRESSION}                as --wait-until
//   {"value": EXPRESSION, "name": NAME}      records {"kind":"value","name":NAME,"value":...}
//   {"shot": FILE.png}                       a screenshot
//   {"downloaded": NAME}                     a file the browser saved as NAME in --downloads DIR
// --downloads DIR lets the page's downloads land in DIR (each under its own name).
// Without --wait-for the driver waits for the page's load event. --timeout bounds the whole run (start-up,
// loads, waits, screenshot) in real time. The profile is a fresh folder, removed at the end, unless
// --profile names one to keep (run again with it to see what survives a browser restart).
//
// Exit status: 0 every wait matched (and the screenshot is written), 1 the browser or page failed (start-up,
// navigation, crash, screenshot), 2 bad arguments, 3 the time ran out first, 128+N stopped by signal N.
// The browser is closed in every case.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const EXIT_OK = 0;
const EXIT_FAILED = 1;
const EXIT_USAGE = 2;
const EXIT_TIMEOUT = 3;

const started = Date.now();

class Failure extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function parseArgs(argv) {
  const options = {
    url: null,
    waitFor: null,
    reloadWaitFor: null,
    waitUntil: null,
    rotatedScreenshot: null,
    shots: null,
    actions: null,
    downloads: null,
    timeout: 90,
    screenshot: null,
    console: null,
    profile: null,
    width: 360,
    height: 800,
    dpr: 2,
    chromium: process.env.CHROMIUM || '/usr/bin/chromium',
  };
  const valued = {
    '--url': (v) => (options.url = v),
    '--wait-for': (v) => (options.waitFor = regex(v, '--wait-for')),
    '--reload-wait-for': (v) => (options.reloadWaitFor = regex(v, '--reload-wait-for')),
    '--timeout': (v) => (options.timeout = positive(v, '--timeout')),
    '--screenshot': (v) => (options.screenshot = v),
    '--console': (v) => (options.console = v),
    '--profile': (v) => (options.profile = v),
    '--viewport': (v) => {
      const m = /^(\d+)x(\d+)$/.exec(v);
      if (!m || +m[1] === 0 || +m[2] === 0) throw new Failure(EXIT_USAGE, `--viewport wants WxH, not "${v}"`);
      options.width = +m[1];
      options.height = +m[2];
    },
    '--dpr': (v) => (options.dpr = positive(v, '--dpr')),
    '--chromium': (v) => (options.chromium = v),
    '--wait-until': (v) => (options.waitUntil = v),
    '--rotated-screenshot': (v) => (options.rotatedScreenshot = v),
    '--shots': (v) => (options.shots = v),
    '--actions': (v) => (options.actions = v),
    '--downloads': (v) => (options.downloads = path.resolve(v)),
  };
  for (let i = 0; i < argv.length; i += 2) {
    const set = valued[argv[i]];
    if (!set) throw new Failure(EXIT_USAGE, `unknown option "${argv[i]}"`);
    if (i + 1 >= argv.length) throw new Failure(EXIT_USAGE, `${argv[i]} wants a value`);
    set(argv[i + 1]);
  }
  if (!options.url) throw new Failure(EXIT_USAGE, '--url is required');
  return options;
}

function regex(text, flag) {
  try {
    return new RegExp(text);
  } catch (e) {
    throw new Failure(EXIT_USAGE, `${flag}: ${e.message}`);
  }
}

function positive(text, flag) {
  const n = Number(text);
  if (!Number.isFinite(n) || n <= 0) throw new Failure(EXIT_USAGE, `${flag} wants a positive number, not "${text}"`);
  return n;
}

// Lines are written at once and synchronously, so that a driver that is killed leaves what it saw.
class Recorder {
  constructor(file) {
    this.fd = file ? fs.openSync(file, 'w') : 1;
    this.load = 1;
    this.listeners = new Set();
  }

  write(record) {
    const line = { kind: record.kind, load: this.load, ...record, ms: Date.now() - started };
    fs.writeSync(this.fd, JSON.stringify(line) + '\n');
    for (const listener of this.listeners) listener(line);
  }

  driver(text) {
    this.write({ kind: 'driver', text });
  }
}

// Settles with the first console line of the current load that matches, or rejects when the page crashes.
function lineMatching(recorder, pattern) {
  const load = recorder.load;
  let listener;
  const promise = new Promise((resolve, reject) => {
    listener = (line) => {
      if (line.load !== load) return;
      if (line.kind === 'console' && pattern.test(line.text)) resolve(line);
      if (line.kind === 'crash') reject(new Failure(EXIT_FAILED, `the page crashed: ${line.text}`));
    };
    recorder.listeners.add(listener);
  });
  return promise.finally(() => recorder.listeners.delete(listener));
}

// Runs `work` against the run's deadline; `what` says in the message what was being waited for.
async function beforeDeadline(deadline, what, work) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(
      () => reject(new Failure(EXIT_TIMEOUT, `timed out waiting for ${what}`)),
      Math.max(0, deadline - Date.now()),
    );
  });
  try {
    return await Promise.race([work, expired]);
  } finally {
    clearTimeout(timer);
  }
}

// Navigates (or reloads) and waits for the pattern, or for the load event without one. A failed
// navigation fails the wait; a line that matches while the navigation is still going ends it.
async function loadAndWait(recorder, deadline, pattern, navigate) {
  const matched = pattern ? lineMatching(recorder, pattern) : null;
  const navigation = navigate().catch((e) => {
    throw new Failure(EXIT_FAILED, `navigation failed: ${e.message}`);
  });
  const what = pattern ? `a console line matching ${pattern} (load ${recorder.load})` : `the load event`;
  const done = pattern ? Promise.race([matched, navigation.then(() => matched)]) : navigation;
  // Whichever loses the race must not surface later as an unhandled rejection.
  matched?.catch(() => {});
  navigation.catch(() => {});
  const line = await beforeDeadline(deadline, what, done);
  recorder.driver(pattern ? `matched ${pattern}: ${line.text}` : 'loaded');
}

async function settle(page, recorder, deadline, expression) {
  if (!expression) return;
  const what = `${expression} to be true (load ${recorder.load})`;
  // A failed evaluation (the expression throws) means not yet: the page may still be starting.
  const waiting = page.waitForFunction(`(() => { try { return !!(${expression}); } catch (e) { return false; } })()`,
    { polling: 50, timeout: 0 });
  waiting.catch(() => {});
  await beforeDeadline(deadline, what, waiting);
  recorder.driver(`settled: ${expression}`);
}

// Joins a shot's parts; the whole is saved in the shots folder when its last part arrives.
function shotCollector(recorder, folder) {
  const parts = new Map();  // name: the base64 parts so far
  return (line) => {
    const m = /^script shot (\S+) (\d+)\/(\d+) ([A-Za-z0-9+/=]*)$/.exec(line);
    if (!m) return false;
    let name = m[1];
    try {
      name = decodeURIComponent(name);
    } catch (e) {
      // kept as it came; the check below refuses what names a folder
    }
    const [part, count] = [+m[2], +m[3]];
    const got = part === 1 ? [] : parts.get(name) ?? [];
    got.push(m[4]);
    parts.set(name, got);
    if (part < count) return true;
    parts.delete(name);
    const bytes = Buffer.from(got.join(''), 'base64');
    if (got.length !== count) {
      recorder.write({ kind: 'shot', text: `${name}: not saved, ${got.length} of its ${count} parts arrived` });
    } else if (name !== path.basename(name) || name === '.' || name === '..' || name.includes('\0')) {
      recorder.write({ kind: 'shot', text: `${name}: not saved, a shot's name is a plain file name` });
    } else if (!folder) {
      recorder.write({ kind: 'shot', text: `${name}: not saved, no --shots folder`, bytes: bytes.length });
    } else {
      fs.writeFileSync(path.join(folder, name), bytes);
      recorder.write({ kind: 'shot', text: name, bytes: bytes.length });
    }
    return true;
  };
}

function watch(page, recorder, shotsFolder) {
  const shot = shotCollector(recorder, shotsFolder);
  page.on('console', (message) => {
    const text = message.text();
    if (!shot(text)) recorder.write({ kind: 'console', level: message.type(), text });
  });
  page.on('pageerror', (error) => recorder.write({ kind: 'pageerror', text: String(error?.message ?? error) }));
  page.on('requestfailed', (request) =>
    recorder.write({ kind: 'requestfailed', url: request.url(), text: request.failure()?.errorText ?? '' }),
  );
  page.on('response', (response) => {
    if (response.status() >= 400) recorder.write({ kind: 'httperror', url: response.url(), status: response.status() });
  });
  page.on('error', (error) => recorder.write({ kind: 'crash', text: String(error?.message ?? error) }));
}

async function run(options, recorder, state) {
  const deadline = started + options.timeout * 1000;
  let puppeteer;
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch (e) {
    throw new Failure(EXIT_FAILED, `cannot load puppeteer-core (${e.message}); scripts/setup.sh installs it`);
  }
  if (options.profile) {
    fs.mkdirSync(options.profile, { recursive: true });
  } else {
    state.tempProfile = fs.mkdtempSync(path.join(os.tmpdir(), 'drive-page-'));
  }
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const launching = puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    args,
    userDataDir: options.profile ?? state.tempProfile,
    defaultViewport: {
      width: options.width,
      height: options.height,
      deviceScaleFactor: options.dpr,
      isMobile: true,
      hasTouch: true,
    },
    // Over a pipe, a browser whose driver dies sees the pipe close and quits instead of lingering.
    pipe: true,
    // Signals are handled below, so that the browser is closed and the status says what happened.
    handleSIGINT: false,
    handleSIGTERM: false,
    handleSIGHUP: false,
    timeout: 0,
    protocolTimeout: Math.max(30000, options.timeout * 1000),
  });
  // A launch that loses to the deadline still finishes; its browser must then be closed too.
  launching.then((browser) => (state.browser = browser)).catch(() => {});
  try {
    state.browser = await beforeDeadline(deadline, 'the browser to start', launching);
  } catch (e) {
    if (e instanceof Failure) throw e;
    throw new Failure(EXIT_FAILED, `cannot start ${options.chromium}: ${e.message}`);
  }
  const browser = state.browser;
  recorder.driver(`browser ${await browser.version()}`);
  browser.on('disconnected', () => {
    if (!state.closing) recorder.write({ kind: 'crash', text: 'the browser went away' });
  });
  const [page = await browser.newPage()] = await browser.pages();
  if (options.shots) fs.mkdirSync(options.shots, { recursive: true });
  watch(page, recorder, options.shots);
  const downloads = options.downloads ? await allowDownloads(browser, options.downloads, recorder) : null;

  await loadAndWait(recorder, deadline, options.waitFor, () =>
    page.goto(options.url, { waitUntil: 'load', timeout: 0 }),
  );
  await settle(page, recorder, deadline, options.waitUntil);
  if (options.screenshot) {
    await beforeDeadline(deadline, 'the screenshot', page.screenshot({ path: options.screenshot, type: 'png' }));
    recorder.driver(`screenshot ${options.screenshot}`);
  }
  if (options.rotatedScreenshot) {
    // The phone turned: width and height swap; the page settles again before the second picture.
    await beforeDeadline(deadline, 'the rotation', page.setViewport({
      width: options.height, height: options.width, deviceScaleFactor: options.dpr, isMobile: true, hasTouch: true,
      isLandscape: options.height > options.width,
    }));
    recorder.driver(`rotated to ${options.height}x${options.width}`);
    await settle(page, recorder, deadline, options.waitUntil);
    await beforeDeadline(deadline, 'the rotated screenshot',
      page.screenshot({ path: options.rotatedScreenshot, type: 'png' }));
    recorder.driver(`screenshot ${options.rotatedScreenshot}`);
  }
  if (options.reloadWaitFor) {
    recorder.load += 1;
    recorder.driver('reload');
    await loadAndWait(recorder, deadline, options.reloadWaitFor, () =>
      page.reload({ waitUntil: 'load', timeout: 0 }),
    );
    await settle(page, recorder, deadline, options.waitUntil);
  }
  if (options.actions) {
    await runActions(page, recorder, deadline, JSON.parse(fs.readFileSync(options.actions, 'utf8')), downloads);
  }
}

// Downloads land in `folder`; the returned map settles with each file's name once the browser saved it.
async function allowDownloads(browser, folder, recorder) {
  fs.mkdirSync(folder, { recursive: true });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: folder, eventsEnabled: true });
  const started = new Map();
  const saved = new Map();
  const waiting = new Map();
  session.on('Browser.downloadWillBegin', (e) => started.set(e.guid, e.suggestedFilename));
  session.on('Browser.downloadProgress', (e) => {
    if (e.state !== 'completed' || !started.has(e.guid)) return;
    const name = started.get(e.guid);
    // allowAndName saves under the guid: the file gets its suggested name back here.
    fs.renameSync(path.join(folder, e.guid), path.join(folder, name));
    recorder.write({ kind: 'download', text: name, bytes: e.receivedBytes });
    saved.set(name, true);
    waiting.get(name)?.();
  });
  return { saved, waiting };
}

function wait(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function touch(session, type, x, y) {
  await session.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
}

async function runActions(page, recorder, deadline, actions, downloads) {
  const session = await page.target().createCDPSession();
  for (const step of actions) {
    const what = JSON.stringify(step);
    recorder.driver(`step ${what}`);
    if (step.tap) {
      const [x, y] = step.tap;
      await touch(session, 'touchStart', x, y);
      await wait(30);
      await touch(session, 'touchEnd', x, y);
    } else if (step.drag) {
      const [x0, y0, x1, y1] = step.drag;
      const ms = step.ms ?? 300;
      const moves = Math.max(4, Math.round(ms / 16));
      await touch(session, 'touchStart', x0, y0);
      for (let i = 1; i <= moves; ++i) {
        await wait(ms / moves);
        await touch(session, 'touchMove', x0 + ((x1 - x0) * i) / moves, y0 + ((y1 - y0) * i) / moves);
      }
      if (step.hold) await wait(step.hold);
      await touch(session, 'touchEnd', x1, y1);
    } else if (step.back) {
      const history = await session.send('Page.getNavigationHistory');
      if (history.currentIndex === 0) throw new Failure(EXIT_FAILED, 'back: the history has no entry before this one');
      await session.send('Page.navigateToHistoryEntry', { entryId: history.entries[history.currentIndex - 1].id });
    } else if (step.reload) {
      recorder.load += 1;
      await beforeDeadline(deadline, 'the reload', page.reload({ waitUntil: 'load', timeout: 0 }));
    } else if (step.waitFor) {
      const line = await beforeDeadline(deadline, `a console line matching ${step.waitFor}`,
        lineMatching(recorder, regex(step.waitFor, 'waitFor')));
      recorder.driver(`matched ${step.waitFor}: ${line.text}`);
    } else if (step.waitUntil) {
      await settle(page, recorder, deadline, step.waitUntil);
    } else if (step.value) {
      const value = await beforeDeadline(deadline, `the value of ${step.value}`, page.evaluate(step.value));
      recorder.write({ kind: 'value', text: step.name ?? step.value, value });
    } else if (step.shot) {
      await beforeDeadline(deadline, 'the screenshot', page.screenshot({ path: step.shot, type: 'png' }));
    } else if (step.downloaded) {
      if (!downloads) throw new Failure(EXIT_USAGE, 'a "downloaded" step wants --downloads');
      if (!downloads.saved.has(step.downloaded)) {
        await beforeDeadline(deadline, `the download of ${step.downloaded}`,
          new Promise((resolve) => downloads.waiting.set(step.downloaded, resolve)));
      }
    } else {
      throw new Failure(EXIT_USAGE, `unknown step ${what}`);
    }
  }
}

// Closes the browser within a few seconds, killing it when it does not go, and removes a temporary profile.
async function cleanUp(state) {
  state.closing = true;
  const browser = state.browser;
  if (browser) {
    let timer;
    const closed = browser.close().catch(() => {});
    const late = new Promise((resolve) => (timer = setTimeout(resolve, 10000, 'late')));
    if ((await Promise.race([closed, late])) === 'late') browser.process()?.kill('SIGKILL');
    clearTimeout(timer);
  }
  if (state.tempProfile) fs.rmSync(state.tempProfile, { recursive: true, force: true });
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (e) {
    process.stderr.write(`drive_page: ${e.message}\n`);
    return EXIT_USAGE;
  }
  const recorder = new Recorder(options.console);
  const state = { browser: null, tempProfile: null, closing: false };
  for (const [signal, number] of [
    ['SIGINT', 2],
    ['SIGTERM', 15],
    ['SIGHUP', 1],
  ]) {
    process.once(signal, () => {
      recorder.driver(`stopped by ${signal}`);
      cleanUp(state).finally(() => process.exit(128 + number));
    });
  }
  let status = EXIT_OK;
  try {
    await run(options, recorder, state);
  } catch (e) {
    status = e instanceof Failure ? e.status : EXIT_FAILED;
    recorder.driver(e.message);
    process.stderr.write(`drive_page: ${e.message}\n`);
  }
  await cleanUp(state);
  return status;
}

process.exit(await main());
