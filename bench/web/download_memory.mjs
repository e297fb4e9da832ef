#!/usr/bin/env node
// The page's memory around one mod download: the module's heap, the JavaScript heap (after a collection)
// and the resident size of the page's renderer, before the download, after it, and after a reload.
// Serve an app folder whose first card's mod is large, with the site beside it, then:
//   node bench/web/download_memory.mjs --url http://127.0.0.1:PORT/ [--name friendly-dragons.mcaddon]
// Points are the phone's CSS pixels (360x800): the first card, then the item screen's download button.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { rendererMb } from './renderer_memory.mjs';

const require = createRequire(new URL('../../tests/web/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');
const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) =>
  (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const name = args.name || 'friendly-dragons.mcaddon';

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'download-memory-'));
const downloads = path.join(profile, 'downloads');
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, userDataDir: profile, pipe: true,
  args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
  defaultViewport: { width: 360, height: 800, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
});
const [page] = await browser.pages();
const browserSession = await browser.target().createCDPSession();
await browserSession.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
const saved = new Promise((resolve) => browserSession.on('Browser.downloadProgress', (e) => e.state === 'completed' && resolve(e)));
const session = await page.target().createCDPSession();


async function measure(label) {
  await session.send('HeapProfiler.collectGarbage');
  const m = await page.evaluate(() => ({ heap: Module.HEAP8.length / 2 ** 20, js: performance.memory.usedJSHeapSize / 2 ** 20 }));
  const row = { label, wasmMiB: +m.heap.toFixed(1), jsHeapMiB: +m.js.toFixed(1), rendererRssMB: +rendererMb(browser.process().pid).toFixed(1) };
  console.log(JSON.stringify(row));
  return row;
}

const rested = () => page.waitForFunction('Module.mcResting === true', { polling: 50, timeout: 120000 });
async function tap(x, y) {
  await session.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
  await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

await page.goto(args.url, { waitUntil: 'load' });
await page.waitForFunction('Module.mcResting === true && typeof Module.mcHistory === "object"', { polling: 50, timeout: 120000 });
await tap(180, 200);
await page.waitForFunction('Module.mcResting === true && Module.mcHistory.entries === 1', { polling: 50, timeout: 120000 });
await measure('before');
await tap(255, 780);
const done = await saved;
await page.waitForFunction((n) => Module.mcDownloads.handed.includes(n), { polling: 50, timeout: 120000 }, name);
await rested();
await measure(`after (${(done.receivedBytes / 2 ** 20).toFixed(0)} MiB saved by the browser)`);
await page.reload({ waitUntil: 'load' });
await rested();
await measure('after a reload');
await browser.close();
fs.rmSync(profile, { recursive: true, force: true });
