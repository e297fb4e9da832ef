#!/usr/bin/env node
// What one persisted write costs in the web edition's data folder (IDBFS: the folder in memory, written
// back to IndexedDB after each change), against the number of files already cached, and what the cache
// costs the tab's memory. Runs in headless Chromium against a built site:
//
//   node bench/web/persist_bench.mjs --url http://127.0.0.1:PORT/ [--counts 0,100,1000,3000] [--kb 60]
//
// For each count it fills /data/bench with that many files of --kb KB (one write-back), then times
// write-backs of one changed file (median of 9) and reads the JS heap; the site's own page does the work
// through its write-back function (page.js).
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { rendererMb } from './renderer_memory.mjs';

const require = createRequire(new URL('../../tests/web/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) =>
  (a.startsWith('--') ? pairs.concat([[a.slice(2), all[i + 1]]]) : pairs), []));
const url = args.url;
const counts = (args.counts || '0,100,1000,3000').split(',').map(Number);
const kb = Number(args.kb || 60);
if (!url) {
  console.error('usage: persist_bench.mjs --url URL [--counts 0,100,1000] [--kb 60]');
  process.exit(2);
}


const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'mc-persist-'));
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  userDataDir: profile,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--enable-precise-memory-info'],
});
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => typeof FS !== 'undefined' && Module.mcPersistence, { timeout: 60000 });
  console.log(`files of ${kb} KB; write-back of one changed file, median of 9`);
  for (const count of counts) {
    const row = await page.evaluate(async (count, kb) => {
      const settle = () => new Promise((resolve) => {
        const wait = () => (Module.mcPersistence.busy || Module.mcPersistence.changed.size > 0 ? setTimeout(wait, 1) : resolve());
        wait();
      });
      const bytes = new Uint8Array(kb * 1024).map((_, i) => (i * 31) & 255);
      try { FS.mkdir('/data/bench'); } catch (e) { /* there already */ }
      // As the file service writes: a temporary beside the file, renamed into place.
      const fillStarted = performance.now();
      for (let i = 0; i < count; ++i) {
        FS.writeFile('/data/bench/f' + i + '.tmp', bytes);
        FS.rename('/data/bench/f' + i + '.tmp', '/data/bench/f' + i);
      }
      mcPersist();
      await settle();
      const fillMs = performance.now() - fillStarted;
      await new Promise((resolve) => setTimeout(resolve, 0));
      window.mcBenchPhase = 'filled';
      const times = [];
      for (let run = 0; run < 9; ++run) {
        FS.writeFile('/data/bench/changed', bytes);
        FS.rename('/data/bench/changed', '/data/bench/changed.done');
        const started = performance.now();
        mcPersist();
        await settle();
        times.push(performance.now() - started);
      }
      times.sort((a, b) => a - b);
      return { count, fillMs, median: times[4] };
    }, count, kb);
    row.rss = rendererMb(browser.process().pid);
    // What a start with that cache costs: the page reads every record back before the module starts.
    await page.reload();
    await page.waitForFunction(() => typeof FS !== 'undefined' && Module.mcPersistence && Module.mcPersistence.loadMs > 0 &&
                               typeof Module._main === 'function', { timeout: 120000 });
    row.loadMs = await page.evaluate(() => Module.mcPersistence.loadMs);
    await page.evaluate(async (count) => {
      for (let i = 0; i < count; ++i) {
        FS.unlink('/data/bench/f' + i);
      }
      mcPersist();
      await new Promise((resolve) => {
        const wait = () => (Module.mcPersistence.busy || Module.mcPersistence.changed.size > 0 ? setTimeout(wait, 1) : resolve());
        wait();
      });
    }, count);
    console.log(`${String(row.count).padStart(6)} files (${(row.count * kb / 1024).toFixed(0).padStart(4)} MB): ` +
      `write-back ${row.median.toFixed(1)} ms (first fill ${row.fillMs.toFixed(0)} ms), ` +
      `renderer memory with them ${row.rss.toFixed(0)} MB, read back at the next start ${row.loadMs.toFixed(0)} ms`);
  }
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
