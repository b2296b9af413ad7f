// The browser tests of the web build: the page is served on 127.0.0.1 and
// played in Debian's headless Chromium through puppeteer-core. Every wait is a
// wait for a state of the game or the page, bounded by a timeout; the last
// line printed is the count "N passed, N failed".
//
//   node web/browser_test.js SITE_DIR OUTPUT_DIR
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const puppeteer = require('puppeteer-core');
const zlib = require('zlib');

const siteDir = path.resolve(process.argv[2] || 'build-web/site');
const outDir = path.resolve(process.argv[3] || 'build-web/test-output');
const Chromium = process.env.NORVANE_CHROMIUM || '/usr/bin/chromium';
// Generous bounds: a hang fails, a slow machine only waits longer.
const StateTimeoutMs = 60000;
const RoundTimeoutMs = 180000;
const ScoreLine = /^\d+ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/;
const ScorePath = '/home/web_user/norvane_high_scores.conf';

const {check, step, runTests} = require('./test_report.js');

const Types = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.png': 'image/png', '.webmanifest': 'application/manifest+json',
};
// A static server over a folder on loopback. A test that plays offline
// passes state: while state.down every request fails as with no network, and
// state.requests counts those served. Idle connections close soon, so a
// server taken down is soon unreachable.
function serve(dir, state = {down: false, requests: 0}) {
  const server = http.createServer((req, res) => {
    if (state.down) {
      req.socket.destroy();
      return;
    }
    state.requests++;
    const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {'Content-Type': Types[path.extname(file)] || 'application/octet-stream',
                        'Cache-Control': 'no-store'});
    fs.createReadStream(file).pipe(res);
  });
  server.keepAliveTimeout = 100;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The game's state as its platform module reports it (window.norvaneState,
// installed in every page before its scripts run).
function gameState(page) {
  return page.evaluate(() => window.norvaneState());
}
function waitGame(page, predicate, timeout = StateTimeoutMs) {
  return page.waitForFunction(
    `(function () {
       if (typeof Module === 'undefined' || !Module.calledRun || !Module._WebTestState) return false;
       return (${predicate})(window.norvaneState());
     })()`,
    {timeout, polling: 50});
}
// The pixels of a PNG screenshot (8-bit RGB or RGBA, not interlaced, as
// Chromium writes them): the canvas is WebGL, whose drawing buffer a page
// cannot read back after the frame.
function decodePng(buf) {
  let pos = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    const body = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6))
        throw new Error(`unexpected PNG format (depth ${body[8]}, colour type ${body[9]})`);
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 255;
    }
  }
  return {width, height, channels, data: out};
}
// A screenshot of the canvas as shown, and its number of distinct colours.
async function canvasShot(page) {
  const canvas = await page.$('#canvas');
  const png = Buffer.from(await canvas.screenshot());
  const img = decodePng(png);
  const seen = new Set();
  for (let i = 0; i < img.data.length; i += img.channels)
    seen.add((img.data[i] << 16) | (img.data[i + 1] << 8) | img.data[i + 2]);
  return {png, colours: seen.size};
}
function readScores(page) {
  return page.evaluate((p) => {
    try {
      return Module.FS.readFile(p, {encoding: 'utf8'});
    } catch (e) {
      return null;
    }
  }, ScorePath);
}
// The page has loaded its saved scores and waits behind the start overlay.
async function waitReadyToStart(page) {
  await page.waitForFunction(() => typeof Module !== 'undefined' && Module.norvaneScoresLoaded === true &&
                                   !document.getElementById('start').hidden,
                             {timeout: StateTimeoutMs, polling: 50});
}
// CPU time of the browser and all its descendants (renderer, GPU, audio), in clock ticks.
function browserCpuTicks(rootPid) {
  const stats = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d))
      continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(d), {ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12])});
    } catch (e) {
      // gone meanwhile
    }
  }
  let ticks = 0;
  const todo = [rootPid];
  const seen = new Set(todo);
  while (todo.length) {
    const p = todo.pop();
    ticks += stats.has(p) ? stats.get(p).ticks : 0;
    for (const [pid, st] of stats) {
      if (st.ppid === p && !seen.has(pid)) {
        seen.add(pid);
        todo.push(pid);
      }
    }
  }
  return ticks;
}

async function main() {
  fs.mkdirSync(outDir, {recursive: true});
  const server = await serve(siteDir);
  const url = `http://127.0.0.1:${server.address().port}/`;
  // A window wider than 4:3, so the kept aspect shows as bars at the sides.
  const args = ['--window-size=1000,600'];
  // Extra browser flags for measuring (for instance --disable-webgl, which
  // makes SDL draw with its software renderer).
  if (process.env.NORVANE_CHROMIUM_ARGS)
    args.push(...process.env.NORVANE_CHROMIUM_ARGS.split(' ').filter(Boolean));
  // Chromium's sandbox refuses to run as root.
  if (process.getuid && process.getuid() === 0)
    args.push('--no-sandbox');
  // A fresh profile: no scores saved by an earlier run.
  const profile = fs.mkdtempSync(path.join(require('os').tmpdir(), 'norvane-web-'));
  const browser = await puppeteer.launch({
    executablePath: Chromium, headless: true, args,
    userDataDir: profile, protocolTimeout: RoundTimeoutMs,
  });
  const consoleErrors = [];
  const log = [];
  const figures = {};
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1000, height: 600});
    page.on('console', (m) => {
      log.push(`${m.type()}: ${m.text()}`);
      if (m.type() === 'error')
        consoleErrors.push(m.text());
    });
    await page.evaluateOnNewDocument(() => {
      window.norvaneState = () => JSON.parse(Module.UTF8ToString(Module._WebTestState()));
      // Timing only: the moment of the first draw call on the canvas, counted
      // from the navigation (performance.now()).
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (...a) {
        const ctx = getContext.apply(this, a);
        for (const fn of ['drawArrays', 'drawElements', 'putImageData']) {
          if (ctx && typeof ctx[fn] === 'function' && !ctx[fn].norvaneTimed) {
            const orig = ctx[fn];
            ctx[fn] = function (...b) {
              if (window.norvaneFirstDrawAt === undefined)
                window.norvaneFirstDrawAt = performance.now();
              return orig.apply(this, b);
            };
            ctx[fn].norvaneTimed = true;
          }
        }
        return ctx;
      };
    });
    page.on('pageerror', (e) => consoleErrors.push(`uncaught: ${e.message}`));

    // The start overlay: nothing of the game runs behind it.
    const started = await step('the page loads to its start overlay', async () => {
      await page.goto(url, {waitUntil: 'load', timeout: StateTimeoutMs});
      await waitReadyToStart(page);
      // Loaded and waiting: the data is in, but main has not been called.
      const calledRun = await page.evaluate(() => Module.calledRun === true);
      check('the game waits behind the start overlay', !calledRun && !log.some((l) => l.includes('SDL initialisation')),
            calledRun ? 'main has run' : 'start-up logged');
      // The favicon is the very icon.png the game packs in its data.
      const icon = await page.evaluate(async () => {
        const r = await fetch(document.querySelector('link[rel=icon]').href);
        const got = new Uint8Array(await r.arrayBuffer());
        const packed = Module.FS.readFile('/data/graphics/icon.png');
        return {type: r.headers.get('content-type'), same: got.length === packed.length &&
                got.every((b, i) => b === packed[i]), size: got.length};
      });
      check('the favicon is the game\'s icon', icon.type === 'image/png' && icon.same && icon.size > 0,
            JSON.stringify(icon));
    });

    if (started)
      await step('a key press starts the game', async () => {
        figures.gestureAt = await page.evaluate(() => performance.now());
        await page.keyboard.press('Space');
        await page.waitForFunction(() => document.getElementById('start').hidden, {timeout: StateTimeoutMs});
        await waitGame(page, `(s) => s.scene === 'title'`);
      });
    // The one value every build the project makes must share (see the file).
    await step('the page simulates as every other build', async () => {
      const expected = fs.readFileSync(path.join(__dirname, '..', 'tests', 'simulation_fingerprint.txt'), 'utf8')
                         .split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('#')).pop();
      const s = await gameState(page);
      console.log(`fingerprint ${s.fingerprint}, taken at start-up in ${s.fingerprintMs} ms`);
      check('the simulation\'s fingerprint is the one every build shares', s.fingerprint === expected,
            `this page ${s.fingerprint}, tests/simulation_fingerprint.txt ${expected}: a build that simulates ` +
            'differently, or the simulation changed on purpose (then put the new value in that file)');
    });
    // The first frame: the canvas, uncovered, holds more than a cleared background.
    await step('the title screen draws', async () => {
      if (!(await page.evaluate(() => document.getElementById('start').hidden)))
        throw new Error('the start overlay still covers the canvas');
      const t0 = Date.now();
      let shot;
      for (;;) {
        shot = await canvasShot(page);
        if (shot.colours > 16 || Date.now() - t0 > StateTimeoutMs)
          break;
        await new Promise((r) => setTimeout(r, 10));
      }
      figures.firstFrameMs = await page.evaluate(() => window.norvaneFirstDrawAt);
      fs.writeFileSync(path.join(outDir, 'web-title.png'), shot.png);
      check('the title screen draws (screenshot web-title.png)', shot.colours > 16, `${shot.colours} colours`);
      const box = await page.evaluate(() => {
        const r = document.getElementById('canvas').getBoundingClientRect();
        return {w: r.width, h: r.height, x: r.x, y: r.y};
      });
      check('the canvas fills the window\'s height at 4:3, centred', box.h === 600 && Math.abs(box.w - 800) < 1 &&
            Math.abs(box.x - 100) < 1 && box.y === 0,
            JSON.stringify(box));
      const audio = await page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state);
      check('the start key press let the sound start', audio === 'running', audio);
    });

    // The page's visibility handlers call into the game within the event (an
    // online game's others are told from there: a hidden page may get no
    // frame more). This page plays alone: the game only takes note.
    await step('the page tells the game at once when it is hidden and shown', async () => {
      const seen = await page.evaluate(() => {
        const states = [window.norvaneState().pageHidden];
        Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => 'hidden'});
        document.dispatchEvent(new Event('visibilitychange'));
        states.push(window.norvaneState().pageHidden);
        delete document.visibilityState;
        document.dispatchEvent(new Event('visibilitychange'));
        states.push(window.norvaneState().pageHidden);
        return states;
      });
      check('the game hears the page hidden and shown within the event', seen.join() === 'false,true,false',
            JSON.stringify(seen));
    });

    // The CPU the browser uses while the title idles (a figure, not asserted).
    await step('idle CPU measured', async () => {
      const pid = browser.process().pid;
      const hz = 100;
      const c0 = browserCpuTicks(pid);
      const w0 = Date.now();
      await new Promise((r) => setTimeout(r, 3000));
      figures.idleCpuPercent = Math.round((browserCpuTicks(pid) - c0) / hz / ((Date.now() - w0) / 1000) * 100);
    });

    // Joining and the countdown, with the page hidden for a while during it.
    await step('Right makes slot 1 join', async () => {
      const before = await gameState(page);
      check('the title screen starts with no slot joined', before.countdown === -1 && before.slots.length === 2 &&
            before.slots.every((slot) => !slot.joined), JSON.stringify(before));
      await page.keyboard.down('ArrowRight');
      await waitGame(page, `(s) => s.slots[0].joined`);
      await page.keyboard.up('ArrowRight');
      const s = await gameState(page);
      check('Right makes slot 1 join and starts the countdown', s.slots[0].joined && !s.slots[1].joined &&
            s.scene === 'title' && s.countdown > 0, JSON.stringify(s));
    });
    await step('the round starts after the countdown, a hidden page standing still', async () => {
      // Hidden for 6 s with its timers stopped (the page's thread is held), as
      // a browser does with a background tab: longer than the countdown.
      const before = await page.evaluate(() => {
        const s = window.norvaneState();
        Object.defineProperty(document, 'hidden', {configurable: true, get: () => true});
        document.dispatchEvent(new Event('visibilitychange'));
        const until = performance.now() + 6000;
        while (performance.now() < until) {
          // held
        }
        delete document.hidden;
        document.dispatchEvent(new Event('visibilitychange'));
        return s;
      });
      const shown = Date.now();
      await waitGame(page, `(s) => s.scene === 'game'`);
      // Steps follow real time, so what was left of the countdown cannot pass
      // sooner; a clock that caught up the hidden time would race through it.
      const waited = Date.now() - shown;
      check('the round starts after the countdown, the hidden time not caught up',
            before.scene === 'title' && waited >= before.countdown - 250,
            `${waited} ms after the page was shown, with ${before.countdown} ms of the countdown left`);
      await page.screenshot({path: path.join(outDir, 'web-round.png')});
    });

    // The round ends by itself (nobody steers); its score goes to IndexedDB.
    let firstTable = null;
    await step('the round ends and its score is stored', async () => {
      await waitGame(page, `(s) => s.scene === 'title'`, RoundTimeoutMs);
      await page.waitForFunction(() => Module.norvaneSyncs >= 1, {timeout: StateTimeoutMs, polling: 50});
      firstTable = await readScores(page);
      const lines = (firstTable || '').split('\n');
      check('the score table holds one well-formed line', firstTable !== null && lines.length === 2 &&
            ScoreLine.test(lines[0]) && lines[1] === '', JSON.stringify(firstTable));
      // Nor a lock nor a file written on the way is left beside it: only the
      // round, kept as the last and the best.
      const home = await page.evaluate(() => Module.FS.readdir('/home/web_user').filter((n) => n[0] !== '.'));
      check('the save leaves only the table and the round in the home folder',
            home.sort().join() === 'norvane_best_round.replay,norvane_high_scores.conf,norvane_round_1.replay',
            JSON.stringify(home));
      await page.screenshot({path: path.join(outDir, 'web-result.png')});
    });
    await step('the score table survives a reload', async () => {
      await page.reload({waitUntil: 'load', timeout: StateTimeoutMs});
      await waitReadyToStart(page);
      const table = await readScores(page);
      check('the score table survives a reload', table !== null && table === firstTable, JSON.stringify(table));
    });

    // A gamepad the page learns of only now, on the title screen.
    await step('a late gamepad gets its slot on the title screen', async () => {
      await page.keyboard.press('Space');
      await waitGame(page, `(s) => s.scene === 'title' && s.slots.length === 2`);
      await page.evaluate(() => {
        const buttons = [];
        for (let i = 0; i < 16; i++)
          buttons.push({pressed: i === 0, touched: i === 0, value: i === 0 ? 1 : 0});
        const pad = {id: 'Test pad', index: 0, connected: true, mapping: 'standard',
                     timestamp: performance.now(), axes: [0, 0, 0, 0], buttons};
        window.norvaneTestPad = pad;
        navigator.getGamepads = () => [pad];
        const e = new Event('gamepadconnected');
        e.gamepad = pad;
        window.dispatchEvent(e);
      });
      await waitGame(page, `(s) => s.pads === 1 && s.slots.length === 3`);
      const s = await gameState(page);
      check('a late gamepad gets a slot of its own at once', s.slots.length === 3 && s.countdown === -1,
            JSON.stringify(s));
      // Its stick, pushed right, steers the penguin of slot 1 off its block.
      // Half way first, as a hand does: SDL takes an axis's first reported
      // value as its rest position.
      const push = (v) => page.evaluate((x) => {
        const pad = window.norvaneTestPad;
        pad.buttons[0] = {pressed: false, touched: false, value: 0};
        pad.axes[0] = x;
        pad.timestamp = performance.now();
      }, v);
      // The half-way value sends no event of its own, so the push is made
      // again until the game reads the full one.
      let steered = false;
      for (let attempt = 0; attempt < 20 && !steered; attempt++) {
        await push(0.5);
        await new Promise((r) => setTimeout(r, 100));
        await push(1);
        steered = await waitGame(page, `(s) => s.slots[0].steering === 32767`, 1000).then(() => true, () => false);
      }
      check('the gamepad\'s stick steers its slot', steered);
      await waitGame(page, `(s) => s.slots[0].joined`);
      const j = await gameState(page);
      check('the gamepad steers its own penguin', j.slots[0].joined && !j.slots[1].joined && !j.slots[2].joined,
            JSON.stringify(j));
      await page.screenshot({path: path.join(outDir, 'web-gamepad.png')});
    });

    // Escape ends the game: the end card, and a key plays again.
    await step('Escape shows the end card', async () => {
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => Module.norvaneEnded === true && !document.getElementById('end').hidden,
                                 {timeout: StateTimeoutMs, polling: 50});
      const text = await page.evaluate(() => document.getElementById('end').innerText);
      check('Escape shows the "Thanks for playing" end card', /Thanks for playing/.test(text), text);
      await page.screenshot({path: path.join(outDir, 'web-end.png')});
      // Its listener comes after a short grace; a key then reloads to the start overlay.
      await page.waitForFunction(() => Module.norvaneEndReady === true, {timeout: StateTimeoutMs, polling: 50});
      const again = await Promise.all([page.waitForNavigation({waitUntil: 'load', timeout: StateTimeoutMs}),
                                       page.keyboard.press('Space')])
                          .then(() => waitReadyToStart(page))
                          .then(() => null, (e) => e.message.split('\n')[0]);
      check('a key on the end card plays again, back to the start overlay', again === null, again);
    });

    // More tabs of the same page, each its own game, sharing the stored table.
    const tabs = [];
    async function openTab(name, setup) {
      const tab = await browser.newPage();
      tabs.push(tab);
      await tab.setViewport({width: 1000, height: 600});
      tab.on('console', (m) => {
        log.push(`${name} ${m.type()}: ${m.text()}`);
        if (m.type() === 'error')
          consoleErrors.push(`${name}: ${m.text()}`);
      });
      tab.on('pageerror', (e) => consoleErrors.push(`${name} uncaught: ${e.message}`));
      await tab.evaluateOnNewDocument(() => {
        window.norvaneState = () => JSON.parse(Module.UTF8ToString(Module._WebTestState()));
      });
      if (setup)
        await tab.evaluateOnNewDocument(setup);
      await tab.goto(url, {waitUntil: 'load', timeout: StateTimeoutMs});
      await waitReadyToStart(tab);
      await tab.keyboard.press('Space');
      await waitGame(tab, `(s) => s.scene === 'title'`);
      return tab;
    }
    // Slot 1 joins, nobody steers, and the round ends by itself; then its save.
    async function playRound(tab) {
      await tab.bringToFront();
      const syncs = await tab.evaluate(() => Module.norvaneSyncs);
      await tab.keyboard.down('ArrowRight');
      await waitGame(tab, `(s) => s.slots[0].joined`);
      await tab.keyboard.up('ArrowRight');
      await waitGame(tab, `(s) => s.scene === 'game'`);
      await waitGame(tab, `(s) => s.scene === 'title'`, RoundTimeoutMs);
      await tab.waitForFunction((n) => Module.norvaneSyncs > n, {timeout: StateTimeoutMs, polling: 50}, syncs);
    }
    const lines = (text) => (text || '').split('\n').filter((l) => l !== '');
    const note = (tab) => tab.evaluate(() => {
      const n = document.getElementById('note');
      return n.hidden ? null : n.textContent;
    });

    await step('two tabs playing in turn keep every round, past records the game did not write', async () => {
      // Records of other forms, there before the tabs load: a folder's at
      // the table's path, and one elsewhere whose time is no date.
      await page.evaluate((p) => new Promise((resolve, reject) => {
        const open = indexedDB.open('/home/web_user', 21);
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const t = open.result.transaction(['FILE_DATA'], 'readwrite');
          t.objectStore('FILE_DATA').put({timestamp: new Date(), mode: 16877}, p);
          t.objectStore('FILE_DATA').put({timestamp: 'not a date', mode: 33188, contents: 'x'}, '/home/web_user/odd');
          t.oncomplete = () => {
            open.result.close();
            resolve();
          };
          t.onerror = () => reject(t.error);
        };
      }), ScorePath);
      const a = await openTab('tab A');
      const b = await openTab('tab B');
      const before = lines(await readScores(a));
      await playRound(a);
      check('a save goes past records the game did not write', (await note(a)) === null &&
            lines(await readScores(a)).length === before.length + 1, `${await note(a)} ${await readScores(a)}`);
      await playRound(b);
      await playRound(a);
      const c = await openTab('tab C');
      const seen = lines(await readScores(c));
      const rounds = seen.filter((l) => !before.includes(l));
      check('a new tab sees every round of both tabs', rounds.length === 3 && seen.length === before.length + 3 &&
            seen.every((l) => ScoreLine.test(l)), JSON.stringify(seen));
      check('the tab that played last shows the table of both', lines(await readScores(a)).length === seen.length,
            await readScores(a));
      // A save that fails (the store refuses once) is said on the page, and
      // the next one, after the next round, stores the table again.
      const save = () => c.evaluate(() => new Promise((resolve) => {
        const n = Module.norvaneSyncs;
        Module.norvaneSync();
        const wait = () => (Module.norvaneSyncs > n ? resolve() : setTimeout(wait, 20));
        wait();
      }));
      await c.evaluate(() => {
        const put = IDBObjectStore.prototype.put;
        IDBObjectStore.prototype.put = function () {
          IDBObjectStore.prototype.put = put;
          throw new DOMException('refused for the test', 'QuotaExceededError');
        };
      });
      await save();
      const failedNote = await note(c);
      await save();
      check('a failed save is said on the page and the next one stores the table', /could not be saved/.test(failedNote || '') &&
            (await note(c)) === null, `${failedNote} / ${await note(c)}`);
    });

    // A save reads the stored table and then writes: a page that goes away in
    // between never writes. The closing page puts its file aside, and the next
    // visit stores it with the rest.
    await step('a page that goes away before its save is done loses no round', async () => {
      const d = await openTab('tab D');
      const before = lines(await readScores(d));
      const added = '4242 2026-12-31 23:59:59';
      await d.evaluate((p, line) => {
        // Every save fails from now on, as one cut short by the page going away.
        IDBDatabase.prototype.transaction = function () {
          throw new DOMException('held for the test', 'InvalidStateError');
        };
        // A round's line, as another tab's: the game merges it and rewrites the file.
        const text = Module.FS.readFile(p, {encoding: 'utf8'});
        Module.FS.writeFile(p, text + line + '\n');
        Module._PlatformWebScoresStored();
      }, ScorePath, added);
      const unsaved = lines(await readScores(d));
      await d.reload({waitUntil: 'load', timeout: StateTimeoutMs});
      await waitReadyToStart(d);
      const syncs = await d.evaluate(() => Module.norvaneSyncs);
      await d.keyboard.press('Space');
      await waitGame(d, `(s) => s.scene === 'title'`);
      await d.waitForFunction((n) => Module.norvaneSyncs > n, {timeout: StateTimeoutMs, polling: 50}, syncs);
      const after = lines(await readScores(d));
      const aside = await d.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('norvane-scores-aside-')));
      check('the round the closing page could not store is in the table of the next visit',
            unsaved.includes(added) && after.includes(added) && after.length === before.length + 1,
            `before ${JSON.stringify(before)}, after ${JSON.stringify(after)}`);
      check('what the page put aside goes once it is stored', aside.length === 0, JSON.stringify(aside));
    });

    // Storage that never answers (its open, or its reads), and a browser
    // without it: the game starts within a few seconds, plays, and the page
    // says the scores may not be kept.
    const noStorage = {
      'storage that never opens': () => {
        IDBFactory.prototype.open = function () {
          return {};
        };
      },
      'storage whose reads never answer': () => {
        IDBObjectStore.prototype.get = function () {
          return {};
        };
      },
      'no storage at all': () => {
        Object.defineProperty(window, 'indexedDB', {configurable: true, value: undefined});
      },
    };
    for (const [what, setup] of Object.entries(noStorage)) {
      await step(`with ${what} the game starts and plays`, async () => {
        const t0 = Date.now();
        const tab = await openTab(what, setup);
        const startMs = Date.now() - t0;
        const said = await note(tab);
        check(`with ${what} the page says the scores are not kept`, /not be kept/.test(said || ''), said);
        await playRound(tab);
        check(`with ${what} the game starts within seconds and plays a round`, startMs < 15000 &&
              lines(await readScores(tab)).length === 1, `${startMs} ms to start, table ${await readScores(tab)}`);
      });
    }
    for (const tab of tabs)
      await tab.close();

    check('the console shows no error', consoleErrors.length === 0, consoleErrors.join(' | '));
  } finally {
    fs.writeFileSync(path.join(outDir, 'web-console.log'), log.join('\n') + '\n');
    await browser.close();
    server.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  const ms = (v) => (v === undefined ? '?' : Math.round(v));
  console.log(`figures: first frame ${ms(figures.firstFrameMs)} ms after navigation, ` +
              `${ms(figures.firstFrameMs - figures.gestureAt)} ms after the start key (pressed at ` +
              `${ms(figures.gestureAt)} ms, as soon as the overlay was ready); ` +
              `browser CPU while the title idles ${figures.idleCpuPercent}% of one core`);
}

// The touch tests (web/touch_test.js) share the server, the game state's reading and the picture reading.
module.exports = {serve, gameState, waitGame, decodePng, canvasShot, waitReadyToStart, Chromium, StateTimeoutMs};

if (require.main === module)
  runTests('browser test', main);
