#!/usr/bin/env node
// Measures a built web edition in headless Chromium, each run with its own content server and a fresh
// browser profile (so every picture comes from the network and is written to the cache):
//   startup  time from navigation to the first rest after the last picture the home screen fetched was
//            served (the server's log shows it; the page sets Module.mcResting when it rests)
//   fling    frame times (gaps between the page's animation frames, taken by an injected
//            requestAnimationFrame loop) during mouse flings over the first category's cards while
//            their pictures load, at 360x800, deviceScaleFactor 2
// One JSON line per run on standard output, then a summary line (median, p99, max).
//
//   node bench/web/measure_threads.mjs --site DIR [--isolate] [--mode startup|fling] [--runs N]
//        [--flings K] [--big N] [--server BIN] [--app-folder DIR] [--label TEXT] [--frame-stats]
//
// --site is a built site (build/web/site or build/web-threads/site); --isolate serves it cross-origin
// isolated (the threaded page needs it). --big N replaces the first category with N generated cards,
// each with a picture of its own name (hard links to the sample's pictures).
// --frame-stats opens the page with ?frame-stats and keeps the summaries it logs during the flings.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
// The browser tests' copy of puppeteer-core (scripts/setup.sh installs it).
const puppeteer = createRequire(new URL('../../tests/web/package.json', import.meta.url))('puppeteer-core');

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const options = {
  site: null,
  isolate: false,
  mode: 'startup',
  runs: 5,
  flings: 6,
  big: 0,
  server: path.join(repo, 'build/release/tools/content-server/content-server'),
  appFolder: path.join(repo, 'samples/appfolder'),
  label: '',
  chromium: process.env.CHROMIUM || '/usr/bin/chromium',
};
for (let i = 2; i < process.argv.length; ++i) {
  const flag = process.argv[i];
  const value = () => process.argv[++i];
  if (flag === '--site') options.site = path.resolve(value());
  else if (flag === '--isolate') options.isolate = true;
  else if (flag === '--mode') options.mode = value();
  else if (flag === '--runs') options.runs = Number(value());
  else if (flag === '--flings') options.flings = Number(value());
  else if (flag === '--big') options.big = Number(value());
  else if (flag === '--server') options.server = path.resolve(value());
  else if (flag === '--app-folder') options.appFolder = path.resolve(value());
  else if (flag === '--label') options.label = value();
  else if (flag === '--frame-stats') options.frameStats = true;
  else if (flag === '--out') options.out = path.resolve(value());
  else if (flag === '--summarize') options.summarize = path.resolve(value());
  else throw new Error(`unknown option ${flag}`);
}
if (options.summarize) {
  // Summaries by label of the runs in a file that --out wrote (runs of several invocations, interleaved).
  const all = fs.readFileSync(options.summarize, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  for (const label of [...new Set(all.map((r) => r.label))]) {
    console.log(JSON.stringify({ summary: summarize(label, all.filter((r) => r.label === label)) }));
  }
  process.exit(0);
}
if (!options.site || !['startup', 'fling'].includes(options.mode)) {
  console.error('usage: measure_threads.mjs --site DIR [--isolate] [--mode startup|fling] [--runs N] ...');
  process.exit(2);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'mc-measure-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

// The sample's folder with its first category replaced by `count` cards, each picture a name of its own.
function makeBigFolder(count) {
  const folder = path.join(scratch, 'big-folder');
  fs.cpSync(options.appFolder, folder, { recursive: true });
  const contentPath = path.join(folder, 'content.json');
  const content = JSON.parse(fs.readFileSync(contentPath, 'utf8'));
  const root = Object.keys(content)[0];
  const categories = content[root];
  const first = Object.keys(categories)[0];
  const samples = Object.values(categories).flat().filter((item) => Object.values(item).some(
    (v) => typeof v === 'string' && /^images\/.+\.(png|jpg)$/.test(v)));
  const pictureKey = Object.keys(samples[0]).find((k) => /^images\//.test(samples[0][k]));
  fs.mkdirSync(path.join(folder, 'images/big'));
  const items = [];
  for (let i = 0; i < count; ++i) {
    const sample = samples[i % samples.length];
    const extension = path.extname(sample[pictureKey]);
    const picture = `images/big/${String(i).padStart(5, '0')}${extension}`;
    fs.linkSync(path.join(folder, sample[pictureKey]), path.join(folder, picture));
    items.push({ ...sample, [pictureKey]: picture });
  }
  categories[first] = items;
  fs.writeFileSync(contentPath, JSON.stringify(content));
  return folder;
}

// A content server of its own for one run, its log lines with their arrival times (epoch ms).
async function startServer(appFolder) {
  const dir = fs.mkdtempSync(path.join(scratch, 'run-'));
  const settings = path.join(dir, 'settings.json');
  fs.copyFileSync(path.join(repo, 'samples/settings.json'), settings);
  fs.chmodSync(settings, 0o600);
  const site = path.join(dir, 'site');
  fs.cpSync(options.site, site, { recursive: true });
  const args = ['--site', site, '--settings', settings, '--port', '0'];
  if (options.isolate) args.push('--isolate');
  const child = spawn(options.server, [...args, appFolder], { stdio: ['ignore', 'pipe', 'pipe'] });
  const log = [];
  readline.createInterface({ input: child.stderr }).on('line', (text) => log.push({ at: Date.now(), text }));
  const port = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`content server exited (${code})`)));
  });
  const template = fs.readFileSync(path.join(repo, 'samples/settings.json'), 'utf8');
  fs.writeFileSync(path.join(site, 'settings.json'), template.replaceAll('PORT', port));
  return { child, log, url: `http://127.0.0.1:${port}/` };
}

const pictureServed = /GET \/2\/files\/download "\/images\/.+\.(png|jpg)" 200/;

// Injected before the page's scripts: when the page starts and stops resting, in page time.
function recordRests() {
  window.__mc = { rests: [], wakes: [], frames: [], longTasks: [], fsCalls: 0, fsMs: 0 };
  // Main-thread time in the file system's calls: file jobs on the main thread make them there, and so
  // do a worker's file calls, which are proxied to the main thread.
  const timeFileSystem = () => {
    for (const name of ['open', 'close', 'read', 'write', 'rename', 'stat', 'lstat', 'mkdir', 'unlink', 'readdir', 'llseek', 'truncate', 'ftruncate']) {
      const original = FS[name];
      if (typeof original !== 'function') continue;
      FS[name] = function () {
        const started = performance.now();
        try {
          return original.apply(this, arguments);
        } finally {
          window.__mc.fsCalls += 1;
          window.__mc.fsMs += performance.now() - started;
        }
      };
    }
  };
  let module;
  Object.defineProperty(window, 'Module', {
    configurable: true,
    get: () => module,
    set: (value) => {
      module = value;
      if (Array.isArray(value.preRun)) value.preRun.push(timeFileSystem);
      let resting = value.mcResting;
      Object.defineProperty(value, 'mcResting', {
        configurable: true,
        get: () => resting,
        set: (now) => {
          if (now && !resting) window.__mc.rests.push(performance.now());
          if (!now && resting) window.__mc.wakes.push(performance.now());
          resting = now;
        },
      });
    },
  });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__mc.longTasks.push([e.startTime, e.duration]);
  }).observe({ type: 'longtask', buffered: true });
}

// Waits until the server has logged nothing (no picture, with `picturesOnly`) for `quietMs` and, with
// `rest`, the page rests; bounded by `limitMs`.
async function settle(page, server, { quietMs, limitMs, rest = true, picturesOnly = false }) {
  const until = Date.now() + limitMs;
  const since = Date.now();
  while (Date.now() < until) {
    const resting = !rest || (await page.evaluate(() => !!(window.Module && window.Module.mcResting)));
    const lines = picturesOnly ? server.log.filter((l) => pictureServed.test(l.text)) : server.log;
    const last = Math.max(since, lines.length ? lines[lines.length - 1].at : 0);
    if (resting && Date.now() - last >= quietMs) return true;
    await sleep(50);
  }
  return false;
}

// Proportional set size of the browser's processes, in MB (the page's renderer and its workers included).
function browserPssMb(rootPid) {
  const children = (pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
    } catch {
      return [];
    }
  };
  let total = 0;
  const stack = [String(rootPid)];
  while (stack.length) {
    const pid = stack.pop();
    stack.push(...children(pid));
    try {
      const m = /Pss:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) total += Number(m[1]);
    } catch {}
  }
  return Math.round(total / 1024);
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  const round = (v) => Math.round(v * 10) / 10;
  return { n: sorted.length, median: round(at(0.5)), p99: round(at(0.99)), max: round(sorted[sorted.length - 1]) };
}

// What the page's file system did: calls and main-thread time in them, write-backs to the browser's
// storage, cached pictures in the data folder.
function fileFigures(page) {
  return page.evaluate(() => {
    const count = (dir) => {
      let n = 0;
      for (const name of FS.readdir(dir)) {
        if (name === '.' || name === '..') continue;
        const full = dir + '/' + name;
        n += FS.isDir(FS.stat(full).mode) ? count(full) : /\.(png|jpg)$/.test(name) ? 1 : 0;
      }
      return n;
    };
    return {
      fsCalls: window.__mc.fsCalls,
      fsMainThreadMs: Math.round(window.__mc.fsMs),
      writeBacks: Module.mcPersistence ? Module.mcPersistence.count : -1,
      cachedPictures: count('/data'),
    };
  });
}

function summarize(label, records) {
  const summary = { label, runs: records.length, startupMs: stats(records.map((r) => r.startupMs)) };
  if (records[0].gaps) {
    summary.frames = stats(records.flatMap((r) => r.gaps));
    summary.callbacks = stats(records.flatMap((r) => r.callbackGaps));
    summary.framesOver50Ms = records.reduce((s, r) => s + r.framesOver50Ms, 0);
    summary.longTasks = records.reduce((s, r) => s + r.longTasks, 0);
    summary.flingPictures = stats(records.map((r) => r.flingPictures));
    summary.fsMainThreadMsAfterFling = stats(records.map((r) => r.fsMainThreadMsAfterFling));
    summary.pssMbAfterFling = stats(records.map((r) => r.pssMbAfterFling));
    summary.wasmHeapMbAfterFling = stats(records.map((r) => r.wasmHeapMbAfterFling));
  }
  summary.pssMb = stats(records.map((r) => r.pssMb));
  summary.fsMainThreadMs = stats(records.map((r) => r.fsMainThreadMs));
  summary.runsWithErrors = records.filter((r) => r.errors.some((e) => !/404/.test(e))).length;
  return summary;
}

async function flingOnce(page) {
  // A quick upward drag on the card list, let go while moving: the list flings on.
  await page.mouse.move(180, 650);
  await page.mouse.down();
  for (let i = 1; i <= 8; ++i) {
    await page.mouse.move(180, 650 - 60 * i);
    await sleep(12);
  }
  await page.mouse.up();
}

async function run(appFolder, index) {
  const server = await startServer(appFolder);
  const profile = fs.mkdtempSync(path.join(scratch, 'profile-'));
  const browser = await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  const errors = [];
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 360, height: 800, deviceScaleFactor: 2 });
    page.on('pageerror', (e) => errors.push(e.message));
    // The page's own figures (?frame-stats): the summary line it logs each time it comes to rest.
    const pageSummaries = [];
    page.on('console', (m) => {
      if (m.type() === 'error' && !/409|picture "" was not downloaded/.test(m.text())) errors.push(m.text());
      const summary = / frame-stats: (\d+ frames: .*)$/.exec(m.text());
      if (summary) pageSummaries.push(summary[1]);
    });
    await page.evaluateOnNewDocument(recordRests);
    await page.goto(server.url + (options.frameStats ? '?frame-stats' : ''));
    if (!(await settle(page, server, { quietMs: 1500, limitMs: 60000 }))) throw new Error('the page did not settle');
    const timeOrigin = await page.evaluate(() => performance.timeOrigin);
    const pictures = server.log.filter((l) => pictureServed.test(l.text));
    const lastPicture = pictures.length ? pictures[pictures.length - 1].at - timeOrigin : 0;
    const mc = await page.evaluate(() => window.__mc);
    const startup = mc.rests.find((t) => t > lastPicture);
    const record = {
      label: options.label,
      run: index,
      startupMs: Math.round(startup),
      firstRestMs: Math.round(mc.rests[0]),
      pictures: pictures.length,
      lastPictureServedMs: Math.round(lastPicture),
      wasmHeapMb: await page.evaluate(() => Math.round(Module.HEAP8.buffer.byteLength / 1048576)),
      crossOriginIsolated: await page.evaluate(() => self.crossOriginIsolated),
      pssMb: browserPssMb(browser.process().pid),
      ...(await fileFigures(page)),
    };
    if (options.mode === 'fling') {
      const before = server.log.length;
      pageSummaries.length = 0;
      await page.evaluate(() => {
        const mc = window.__mc;
        mc.frames = [];
        mc.callbacks = [];
        mc.collect = true;
        const frame = (t) => {
          mc.frames.push(t);
          mc.callbacks.push(performance.now());
          if (mc.collect) requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
      for (let i = 0; i < options.flings; ++i) {
        await flingOnce(page);
        await sleep(350);
      }
      if (!(await settle(page, server, { quietMs: 1500, limitMs: 120000, rest: false, picturesOnly: true }))) {
        const resting = await page.evaluate(() => window.Module.mcResting);
        throw new Error(`pictures were still loading after the fling (resting ${resting}; the server's last lines: ${server.log.slice(-3).map((l) => l.text).join(' | ')})`);
      }
      if (options.frameStats) {
        // The page's summary of the frames so far, at its next frame.
        await page.evaluate(() => (Module.mcFrameStatsSummaryWanted = true));
        const deadline = Date.now() + 5000;
        while (!pageSummaries.length && Date.now() < deadline) await sleep(20);
      }
      const result = await page.evaluate(() => {
        window.__mc.collect = false;
        const f = window.__mc.frames;
        const c = window.__mc.callbacks;
        const start = f[0];
        return { gaps: f.slice(1).map((t, i) => t - f[i]), callbackGaps: c.slice(1).map((t, i) => t - c[i]), start, longTasks: window.__mc.longTasks.filter((l) => l[0] >= start) };
      });
      // A card without a picture asks for one again and again (answered 409), which keeps the page awake.
      record.pictureless409PerSecond = Math.round(server.log.filter((l) => / 409 /.test(l.text) && l.at > Date.now() - 1000).length);
      record.flingPictures = server.log.slice(before).filter((l) => pictureServed.test(l.text)).length;
      record.frames = stats(result.gaps);
      // When the callbacks ran (the frame's timestamp is its vsync): a busy main thread shows here too.
      record.callbackGaps = result.callbackGaps;
      record.callbacks = stats(result.callbackGaps);
      record.framesOver50Ms = result.gaps.filter((g) => g > 50).length;
      record.longTasks = result.longTasks.length;
      record.longTaskMsTotal = Math.round(result.longTasks.reduce((s, l) => s + l[1], 0));
      record.gaps = result.gaps.map((g) => Math.round(g * 10) / 10);
      record.pssMbAfterFling = browserPssMb(browser.process().pid);
      Object.assign(record, Object.fromEntries(Object.entries(await fileFigures(page)).map(([k, v]) => [k + 'AfterFling', v])));
      record.wasmHeapMbAfterFling = await page.evaluate(() => Math.round(Module.HEAP8.buffer.byteLength / 1048576));
    }
    if (options.frameStats) record.pageFrameStats = pageSummaries;
    record.errors = errors.slice(0, 5);
    return record;
  } finally {
    await browser.close();
    server.child.kill('SIGTERM');
  }
}

const appFolder = options.big ? makeBigFolder(options.big) : options.appFolder;
const records = [];
for (let i = 0; i < options.runs; ++i) {
  const record = await run(appFolder, i);
  records.push(record);
  if (options.out) fs.appendFileSync(options.out, JSON.stringify(record) + '\n');
  const { gaps, callbackGaps, ...shown } = record;
  console.log(JSON.stringify(shown));
}
console.log(JSON.stringify({ summary: summarize(options.label, records) }));
process.exit(0);
