// The figures of web/bench.sh: for each site given, its download sizes, and
// over RUNS fresh page loads in headless Chromium (the window of the browser
// tests, 1000x600) the medians of: navigation to the start card being ready,
// the start key to the first frame drawn, and the main thread's time per
// drawn frame while the title screen idles (Chromium's own ScriptDuration, the
// game's code, and TaskDuration, all of the main thread's work, over 4 s,
// divided by the frames drawn in it: each frame starts with one clear).
//
//   node web/bench.js RUNS "NAME=SITE_DIR" ...
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const zlib = require('zlib');
const {serve, waitReadyToStart, Chromium} = require('./browser_test.js');

const runs = Number(process.argv[2]) || 5;
const sites = process.argv.slice(3).map((a) => {
  const i = a.indexOf('=');
  return {name: a.slice(0, i), dir: path.resolve(a.slice(i + 1))};
});
const IdleMs = 4000;

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const kb = (n) => `${(n / 1024).toFixed(0)} KB`;

function sizes(dir) {
  const out = {};
  for (const f of ['norvane.wasm', 'norvane.js', 'norvane.data']) {
    const b = fs.readFileSync(path.join(dir, f));
    out[f] = {plain: b.length, gzip: zlib.gzipSync(b, {level: 9}).length};
  }
  return out;
}

async function measure(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({width: 1000, height: 600});
  await page.evaluateOnNewDocument(() => {
    window.norvaneClears = 0;
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (...a) {
      const ctx = getContext.apply(this, a);
      if (ctx && typeof ctx.clear === 'function' && !ctx.clear.norvaneCounted) {
        const clear = ctx.clear;
        ctx.clear = function (...b) {
          if (window.norvaneFirstDrawAt === undefined)
            window.norvaneFirstDrawAt = performance.now();
          window.norvaneClears++;
          return clear.apply(this, b);
        };
        ctx.clear.norvaneCounted = true;
      }
      return ctx;
    };
  });
  const cdp = await page.target().createCDPSession();
  await cdp.send('Performance.enable');
  await page.goto(url, {waitUntil: 'load'});
  await waitReadyToStart(page);
  const readyAt = await page.evaluate(() => performance.now());
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.norvaneFirstDrawAt !== undefined, {timeout: 60000, polling: 5});
  const firstAt = await page.evaluate(() => window.norvaneFirstDrawAt);
  await new Promise((r) => setTimeout(r, 1000));
  const metrics = async () => {
    const m = (await cdp.send('Performance.getMetrics')).metrics;
    return {task: m.find((x) => x.name === 'TaskDuration').value, script: m.find((x) => x.name === 'ScriptDuration').value};
  };
  const t0 = await metrics();
  const c0 = await page.evaluate(() => window.norvaneClears);
  await new Promise((r) => setTimeout(r, IdleMs));
  const t1 = await metrics();
  const c1 = await page.evaluate(() => window.norvaneClears);
  await page.close();
  const frames = c1 - c0;
  return {readyMs: readyAt, firstFrameMs: firstAt - readyAt, frames: frames / (IdleMs / 1000),
          frameUs: frames > 0 ? (t1.task - t0.task) * 1e6 / frames : NaN,
          scriptUs: frames > 0 ? (t1.script - t0.script) * 1e6 / frames : NaN,
          busyPercent: (t1.task - t0.task) / (IdleMs / 1000) * 100};
}

async function main() {
  const rows = [];
  for (const site of sites) {
    const server = await serve(site.dir);
    const url = `http://127.0.0.1:${server.address().port}/`;
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'norvane-bench-'));
    const args = ['--window-size=1000,600'];
    if (process.getuid && process.getuid() === 0)
      args.push('--no-sandbox');
    const browser = await puppeteer.launch({executablePath: Chromium, headless: true, args, userDataDir: profile});
    const got = [];
    try {
      for (let i = 0; i < runs; i++)
        got.push(await measure(browser, url));
    } finally {
      await browser.close();
      server.close();
      fs.rmSync(profile, {recursive: true, force: true});
    }
    const m = (k) => median(got.map((g) => g[k]));
    rows.push({name: site.name, sizes: sizes(site.dir), ready: m('readyMs'), first: m('firstFrameMs'),
               fps: m('frames'), frameUs: m('frameUs'), scriptUs: m('scriptUs'), busy: m('busyPercent'),
               scriptRange: [Math.min(...got.map((g) => g.scriptUs)), Math.max(...got.map((g) => g.scriptUs))],
               frameRange: [Math.min(...got.map((g) => g.frameUs)), Math.max(...got.map((g) => g.frameUs))]});
  }
  for (const r of rows) {
    const s = r.sizes;
    console.log(`${r.name}:`);
    console.log(`  download: wasm ${kb(s['norvane.wasm'].plain)} (${kb(s['norvane.wasm'].gzip)} gzip'd), ` +
                `js ${kb(s['norvane.js'].plain)} (${kb(s['norvane.js'].gzip)}), ` +
                `data ${kb(s['norvane.data'].plain)} (${kb(s['norvane.data'].gzip)})`);
    console.log(`  navigation to the start card ready ${r.ready.toFixed(0)} ms; start key to first frame ` +
                `${r.first.toFixed(0)} ms; navigation to first frame (key at once) ${(r.ready + r.first).toFixed(0)} ms`);
    console.log(`  idle title: ${r.fps.toFixed(1)} frames drawn/s; per frame: script (the game's wasm and JS) ` +
                `${r.scriptUs.toFixed(0)} us (${r.scriptRange.map((v) => v.toFixed(0)).join('-')} over ${runs} loads), ` +
                `main thread in all ${r.frameUs.toFixed(0)} us (${r.frameRange.map((v) => v.toFixed(0)).join('-')}); ` +
                `main thread ${r.busy.toFixed(1)}% busy`);
  }
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : e);
  process.exitCode = 1;
});
