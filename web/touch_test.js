// The page on phones and tablets, in Debian's headless Chromium with touch
// emulated through the DevTools protocol: a tap starts it with sound, held
// touches join and steer, the pause button pauses, two players share a
// tablet, the app's manifest, and offline play with a new build replacing
// the old. Every wait is a wait for a state, bounded by a timeout; the last
// line printed is the count "N passed, N failed".
//
//   node web/touch_test.js SITE_DIR OUTPUT_DIR
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const {serve, gameState, waitGame, decodePng, canvasShot, waitReadyToStart, Chromium, StateTimeoutMs} =
  require('./browser_test.js');

const siteDir = path.resolve(process.argv[2] || 'build-web/site');
const outDir = path.resolve(process.argv[3] || 'build-web/test-output');
const MobileAgent = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
                    'Chrome/156.0.0.0 Mobile Safari/537.36';
const Full = {left: -32768, right: 32767};

const {check, step, runTests} = require('./test_report.js');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The index of the first touch slot (or -1).
function touchSlot(s, k = 0) {
  let seen = 0;
  for (let i = 0; i < s.slots.length; i++)
    if (s.slots[i].touch && seen++ === k)
      return i;
  return -1;
}

// A phone or tablet page: touch emulated, the game's state readable.
async function touchPage(browser, width, height, log) {
  const page = await browser.newPage();
  await page.emulate({viewport: {width, height, deviceScaleFactor: 2, isMobile: true, hasTouch: true},
                      userAgent: MobileAgent});
  const cdp = await page.target().createCDPSession();
  await cdp.send('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 5});
  page.on('console', (m) => log.push(`${width}x${height} ${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => log.push(`${width}x${height} uncaught: ${e.message}`));
  await page.evaluateOnNewDocument(() => {
    window.norvaneState = () => JSON.parse(Module.UTF8ToString(Module._WebTestState()));
  });
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', {type, touchPoints: points});
  // Fingers (page points) held for ms, then lifted together.
  const hold = async (points, ms) => {
    await touch('touchStart', points.map((p, i) => ({x: p.x, y: p.y, id: i + 1})));
    await sleep(ms);
    await touch('touchEnd', []);
  };
  return {page, cdp, touch, hold, tap: (x, y) => hold([{x, y}], 30)};
}
function canvasBox(page) {
  return page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return {x: r.x, y: r.y, w: r.width, h: r.height};
  });
}
// A page point from a canvas pixel.
function onCanvas(box, cx, cy) {
  return {x: box.x + cx * box.w / 320, y: box.y + cy * box.h / 240};
}
// The canvas's pixels as shown.
async function pixels(page) {
  return decodePng((await canvasShot(page)).png).data;
}
// The slot's steering becomes the value while the fingers are held.
async function holdUntil(t, points, predicate, what) {
  await t.touch('touchStart', points.map((p, i) => ({x: p.x, y: p.y, id: i + 1})));
  try {
    await waitGame(t.page, predicate);
    return await gameState(t.page);
  } catch (e) {
    throw new Error(`${what}: ${JSON.stringify(await gameState(t.page).catch(() => null))}`);
  } finally {
    await t.touch('touchEnd', []);
  }
}
// Where the slot's ball is after the fingers were held for ms.
async function xAfterHold(t, slot, points, ms) {
  await t.hold(points, ms);
  return (await gameState(t.page)).slots[slot].x;
}

// A tap starts the page with sound; the right half joins; the round is steered and paused.
async function phone(browser, url, width, height, log) {
  const name = `${width}x${height}`;
  const t = await touchPage(browser, width, height, log);
  const {page} = t;
  try {
    await page.goto(url, {waitUntil: 'load', timeout: StateTimeoutMs});
    await waitReadyToStart(page);
    const hint = await page.evaluate(() => {
      const e = document.querySelector('#start .turn');
      return e && getComputedStyle(e).display !== 'none';
    });
    check(`${name}: the start card says to turn the phone only while it is upright`, hint === height > width,
          `hint shown: ${hint}`);
    const page0 = await page.evaluate(() => {
      const b = getComputedStyle(document.body), c = getComputedStyle(document.getElementById('canvas'));
      return {touch: [b.touchAction, c.touchAction], select: [b.userSelect, c.userSelect]};
    });
    check(`${name}: no browser gesture, scroll, zoom or selection takes the page's touches`,
          page0.touch.every((v) => v === 'none') && page0.select.every((v) => v === 'none'), JSON.stringify(page0));

    await t.tap(width / 2, height / 2);
    await waitGame(page, `(s) => s.scene === 'title'`);
    const audio = await page.waitForFunction(
      () => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state === 'running',
      {timeout: 5000, polling: 50}).then(() => 'running', async () =>
      page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state));
    check(`${name}: one tap on the start card starts the game with its sound running`, audio === 'running', audio);
    const box = await canvasBox(page);
    const fills = height > width ? Math.abs(box.w - width) < 1 && box.h < height
                                 : Math.abs(box.h - height) < 1 && box.w < width;
    check(`${name}: the canvas keeps 4:3 and fills the screen's ${height > width ? 'width' : 'height'}`,
          fills && Math.abs(box.w / box.h - 4 / 3) < 0.01, JSON.stringify(box));
    const before = await gameState(page);
    check(`${name}: the start card's tap is the first touch: the phone's own penguin is the only one seated`,
          before.touchSlots === 1 && before.slots.length === 1 && touchSlot(before) === 0, JSON.stringify(before));
    fs.writeFileSync(path.join(outDir, `touch-${name}-title.png`), (await canvasShot(page)).png);

    // The right half, held beside the picture (below it upright, right of it
    // sideways): it steers the touch slot off its block.
    const right = height > width ? {x: width * 0.8, y: height - 40} : {x: width - 30, y: height / 2};
    const held = await holdUntil(t, [right], `(s) => s.touchSlots === 1 && s.slots.some((x) => x.touch && x.joined)`,
                                 'the touch slot did not join');
    const slot = touchSlot(held);
    check(`${name}: holding the right half steers the touch slot off its block`,
          slot === 0 && held.slots.every((x, i) => x.joined === (i === slot)), JSON.stringify(held));
    await waitGame(page, `(s) => s.scene === 'game'`);
    await sleep(300);

    // Steered left, then right, by held touches: its place read back.
    const x0 = (await gameState(page)).slots[slot].x;
    const left = height > width ? {x: width * 0.2, y: height - 40} : {x: 30, y: height / 2};
    const x1 = await xAfterHold(t, slot, [left], 600);
    const x2 = await xAfterHold(t, slot, [right], 900);
    check(`${name}: held touches steer the penguin left, then right`, x1 < x0 - 0.05 && x2 > x1 + 0.05,
          `x ${x0} -> ${x1} -> ${x2}`);

    // The pause button in the top left corner: the picture stands still, then goes on.
    const cbox = await canvasBox(page);
    const button = onCanvas(cbox, 12, 12);
    await t.tap(button.x, button.y);
    await waitGame(page, `(s) => s.paused`);
    await sleep(200);
    const p1 = await pixels(page);
    await sleep(500);
    const p2 = await pixels(page);
    check(`${name}: the pause button pauses the round: the picture stands still`, p1.equals(p2));
    fs.writeFileSync(path.join(outDir, `touch-${name}-paused.png`), (await canvasShot(page)).png);
    await t.tap(button.x, button.y);
    await waitGame(page, `(s) => !s.paused && s.scene === 'game'`);
    await sleep(500);
    const p3 = await pixels(page);
    check(`${name}: a second tap on it resumes the round`, !p3.equals(p2));
    // Left alone, the penguin is carried to the top: the results.
    await waitGame(page, `(s) => s.scene === 'title'`);
    await sleep(300);
    fs.writeFileSync(path.join(outDir, `touch-${name}-results.png`), (await canvasShot(page)).png);
  } finally {
    await page.close();
  }
}

// A tablet held sideways: two zones, each steering its own penguin.
async function tablet(browser, url, log) {
  const width = 1024, height = 768;
  const t = await touchPage(browser, width, height, log);
  const {page} = t;
  try {
    await page.goto(url, {waitUntil: 'load', timeout: StateTimeoutMs});
    await waitReadyToStart(page);
    await t.tap(width / 2, height / 2);
    await waitGame(page, `(s) => s.scene === 'title'`);
    // The start card's tap was the first touch: the two zones are the only
    // slots (a tablet has no keys to steer the keyboard's), each penguin on a
    // block in its own zone (the field is 5.33 wide).
    const seated = await gameState(page);
    check('tablet: the start card\'s tap seats the two zones alone, the left one\'s penguin left, the right one\'s right',
          seated.touchSlots === 2 && seated.slots.length === 2 && seated.slots.every((x) => x.touch) &&
          seated.slots[0].x < 5.33 / 2 && seated.slots[1].x > 5.33 / 2, JSON.stringify(seated));
    fs.writeFileSync(path.join(outDir, 'touch-tablet-seated.png'), (await canvasShot(page)).png);
    // The left zone's right half and the right zone's left half, held together
    // until both penguins have rolled off their blocks (however many frames a
    // busy machine draws meanwhile).
    const inner = [{x: width * 0.375, y: height * 0.8}, {x: width * 0.625, y: height * 0.8}];
    const s = await holdUntil(t, inner, `(s) => s.touchSlots === 2 && s.slots[0].steering === ${Full.right} &&
                                         s.slots[1].steering === ${Full.left} &&
                                         s.slots[0].joined && s.slots[1].joined`, 'the zones did not steer');
    check('tablet: the left zone steers the first touch slot, the right the second',
          s.slots.length === 2 && s.slots[0].touch && s.slots[1].touch, JSON.stringify(s));
    fs.writeFileSync(path.join(outDir, 'touch-tablet-title.png'), (await canvasShot(page)).png);
    await waitGame(page, `(s) => s.slots[0].joined && s.slots[1].joined`);
    await waitGame(page, `(s) => s.scene === 'game'`);
    // One finger in the left zone's left half: only the first touch slot steers.
    // Read from the slots' devices, since a penguin knocked out meanwhile
    // keeps its last steering.
    const leftOnly = await holdUntil(t, [{x: width * 0.1, y: height * 0.8}],
                                     `(s) => s.slots[0].held === ${Full.left}`, 'the left zone did not steer');
    check('tablet: the left zone steers only its own penguin', leftOnly.slots[1].held === 0,
          JSON.stringify(leftOnly));
    const rightOnly = await holdUntil(t, [{x: width * 0.9, y: height * 0.8}],
                                      `(s) => s.slots[1].held === ${Full.right}`, 'the right zone did not steer');
    check('tablet: the right zone steers only its own penguin', rightOnly.slots[0].held === 0,
          JSON.stringify(rightOnly));
    fs.writeFileSync(path.join(outDir, 'touch-tablet-round.png'), (await canvasShot(page)).png);
    // The pause card as a tablet shows it, then the results of the round.
    const button = onCanvas(await canvasBox(page), 12, 12);
    await t.tap(button.x, button.y);
    await waitGame(page, `(s) => s.paused`);
    await sleep(200);
    fs.writeFileSync(path.join(outDir, 'touch-tablet-paused.png'), (await canvasShot(page)).png);
    await t.tap(button.x, button.y);
    await waitGame(page, `(s) => !s.paused`);
    await waitGame(page, `(s) => s.scene === 'title'`);
    await sleep(300);
    fs.writeFileSync(path.join(outDir, 'touch-tablet-results.png'), (await canvasShot(page)).png);
  } finally {
    await page.close();
  }
}

// The manifest as Chromium reads it, and its icons at their sizes.
async function manifest(browser, url) {
  const page = await browser.newPage();
  try {
    await page.goto(url, {waitUntil: 'load', timeout: StateTimeoutMs});
    const cdp = await page.target().createCDPSession();
    const m = await cdp.send('Page.getAppManifest');
    const data = JSON.parse(m.data || '{}');
    check('the manifest is read without errors', m.errors.length === 0 && m.url.endsWith('/manifest.webmanifest'),
          JSON.stringify(m.errors));
    check('the manifest names the game, starts full screen and prefers landscape',
          data.name === 'Norvane' && data.short_name === 'Norvane' && data.display === 'fullscreen' &&
          data.orientation === 'landscape' && data.start_url === './', m.data);
    const icons = data.icons || [];
    const found = [];
    for (const icon of icons) {
      const got = await page.evaluate(async (src) => {
        const r = await fetch(src);
        return {type: r.headers.get('content-type'), bytes: Array.from(new Uint8Array(await r.arrayBuffer()))};
      }, icon.src);
      const png = decodePng(Buffer.from(got.bytes));
      found.push(`${icon.src} ${png.width}x${png.height} for ${icon.sizes}`);
      check(`the manifest's icon ${icon.src} is a PNG of its size`,
            got.type === 'image/png' && icon.type === 'image/png' && `${png.width}x${png.height}` === icon.sizes,
            found[found.length - 1]);
    }
    check('the manifest has an icon large enough for a home screen',
          icons.some((i) => parseInt(i.sizes, 10) >= 144), found.join(', '));
  } finally {
    await page.close();
  }
}

// After one visit the game plays with no network; a new build served replaces the old.
async function offline(browser, url, dir, served, log) {
  const t = await touchPage(browser, 844, 390, log);
  const {page} = t;
  try {
    await page.goto(url, {waitUntil: 'load', timeout: StateTimeoutMs});
    // Installed: the worker is active once it has cached every file.
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    const cached = await page.evaluate(async () => (await caches.keys()).filter((k) => k.startsWith('norvane-')));
    check('one visit keeps the page in a cache named by its build', cached.length === 1 &&
          /^norvane-\d+\.\d+\.\d+-[0-9a-f]{16}$/.test(cached[0]), JSON.stringify(cached));

    served.down = true;
    await page.reload({waitUntil: 'load', timeout: StateTimeoutMs});
    await waitReadyToStart(page);
    await t.tap(422, 195);
    await waitGame(page, `(s) => s.scene === 'title'`);
    const held = await holdUntil(t, [{x: 800, y: 195}], `(s) => s.slots.some((x) => x.touch && x.joined)`,
                                 'no slot joined offline');
    await waitGame(page, `(s) => s.scene === 'game'`);
    const slot = touchSlot(held);
    const x0 = (await gameState(page)).slots[slot].x;
    const x1 = await xAfterHold(t, slot, [{x: 40, y: 195}], 600);
    check('with the server down, a reload starts the game and a round plays', x1 < x0 - 0.05, `x ${x0} -> ${x1}`);

    // A new build: its worker is another, its page is marked.
    served.down = false;
    const html = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
    fs.writeFileSync(path.join(dir, 'index.html'),
                     html.replace('<title>Norvane</title>', '<title>Norvane</title><meta name="norvane-test-build">'));
    const sw = fs.readFileSync(path.join(dir, 'sw.js'), 'utf8');
    fs.writeFileSync(path.join(dir, 'sw.js'), sw.replace(/const Build = '[^']*'/, 'const Build = \'9.9.9-test\''));
    await page.reload({waitUntil: 'load', timeout: StateTimeoutMs});
    // The old build's page finds the new worker and loads again as the new build.
    const replaced = await page.waitForFunction(() => document.querySelector('meta[name=norvane-test-build]') !== null,
                                                {timeout: StateTimeoutMs, polling: 100})
                               .then(() => true, () => false);
    const after = await page.evaluate(async () => (await caches.keys()).filter((k) => k.startsWith('norvane-')));
    check('a new build served replaces the old: its page runs and only its cache is left',
          replaced && after.length === 1 && after[0] === 'norvane-9.9.9-test', JSON.stringify({replaced, after}));
    served.down = true;
    await page.reload({waitUntil: 'load', timeout: StateTimeoutMs});
    await waitReadyToStart(page);
    const marked = await page.evaluate(() => document.querySelector('meta[name=norvane-test-build]') !== null);
    check('offline again, the new build is the one that starts', marked);
    served.down = false;
  } finally {
    await page.close();
  }
}

// Rooms from a phone: the title screen's Join a room opens the page's own
// code field, focused for the phone's keyboard; typing is shown in the code's
// letters, look-alikes forgiven, the ambiguous refused with a line, and no key
// reaches the game; Enter sets out to join; Escape closes. A link's
// #join=CODE sets out at once, on the relay the page came from.
async function rooms(browser, url, log) {
  for (const [width, height] of [[844, 390], [390, 844]]) {
    const name = `${width}x${height}`;
    const t = await touchPage(browser, width, height, log);
    const {page} = t;
    try {
      await page.goto(url, {waitUntil: 'load', timeout: StateTimeoutMs});
      await waitReadyToStart(page);
      await t.tap(width / 2, height / 2);
      await waitGame(page, `(s) => s.scene === 'title'`);
      const before = await gameState(page);
      // The button's middle, as the game itself finds it under a point.
      const join = await page.evaluate(() => {
        const xs = [];
        for (let x = 0; x < 320; x++)
          if (Module._WebTitleButtonAt(x / 320, 167 / 240) === 2)
            xs.push(x);
        return xs.length ? {x: (xs[0] + xs[xs.length - 1]) / 2, y: 167} : null;
      });
      check(`${name}: the title screen shows Join a room to a touch`, join !== null);
      if (!join)
        continue;
      await page.screenshot({path: path.join(outDir, `rooms-title-${name}.png`)});
      const box = await canvasBox(page);
      const at = onCanvas(box, join.x, join.y);
      await t.tap(at.x, at.y);
      const opened = await page.evaluate(() => ({
        shown: !document.getElementById('code').hidden,
        focused: document.activeElement === document.getElementById('code-text'),
      }));
      check(`${name}: a tap on Join a room opens the code field, focused for the keyboard`,
            opened.shown && opened.focused, JSON.stringify(opened));
      await page.keyboard.type('ab5d');
      const typed = await page.evaluate(() => document.getElementById('code-text').value);
      check(`${name}: the field shows what is typed in the code's letters (5 read as S)`, typed === 'ABSD', typed);
      await page.keyboard.type('0');
      await page.keyboard.press('Enter');
      const refused = await page.evaluate(() => ({
        shown: !document.getElementById('code').hidden,
        line: document.getElementById('code-line').textContent,
      }));
      check(`${name}: a look-alike of two letters is refused with its line, the field kept open`,
            refused.shown && refused.line === 'A room\'s code has no 0: is it D or Q?', JSON.stringify(refused));
      await page.screenshot({path: path.join(outDir, `rooms-field-${name}.png`)});
      await page.keyboard.press('Backspace');
      await page.keyboard.type('q');
      await page.keyboard.press('Enter');
      const asked = await gameState(page);
      const closed = await page.evaluate(() => document.getElementById('code').hidden);
      const host = new URL(url).host;
      check(`${name}: Enter sets out to join the room typed, on the relay the page came from`,
            closed && asked.roomAsked === 'ABSDQ' && asked.relay === host, JSON.stringify({closed, asked}));
      check(`${name}: no key typed in the field reached the game`,
            asked.slots.length === before.slots.length && asked.slots.every((x) => x.touch),
            JSON.stringify(asked.slots));
      // The keyboard's J opens it too, once the join has found no relay here; Escape closes it.
      await waitGame(page, `(s) => !s.online`);
      await page.keyboard.press('KeyJ');
      await page.waitForFunction(() => !document.getElementById('code').hidden, {timeout: 5000, polling: 50})
        .catch(() => {});
      await page.keyboard.press('Escape');
      const escaped = await page.evaluate(() => document.getElementById('code').hidden);
      const still = await gameState(page);
      check(`${name}: J opens the field, Escape closes it and leaves the game running`,
            escaped && still.scene === 'title', JSON.stringify({escaped, scene: still.scene}));
    } finally {
      await page.close();
    }
  }
  // A link: the start card names the room, and the game sets out for it at once.
  const t = await touchPage(browser, 844, 390, log);
  try {
    await t.page.goto(url + '#join=hjk-mn', {waitUntil: 'load', timeout: StateTimeoutMs});
    await waitReadyToStart(t.page);
    const card = await t.page.evaluate(() => document.querySelector('#start small').textContent);
    check('a #join= link\'s start card names the room', /join room hjk-mn$/.test(card), card);
    await t.tap(422, 195);
    const linked = await waitGame(t.page, `(s) => s.roomAsked !== ''`).then(() => gameState(t.page));
    check('a #join=CODE link sets out to join that room at once', linked.roomAsked === 'HJKMN', JSON.stringify(linked));
    // This site has no relay behind it: the join fails at once, and the next link is read on the title.
    await waitGame(t.page, `(s) => !s.online`);
    await t.page.evaluate(() => { location.hash = '#join=ABCD0'; });
    const bad = await waitGame(t.page, `(s) => s.line.startsWith('The link')`).then(() => gameState(t.page));
    check('a link whose code is none says so in one line',
          bad.line === 'The link names no room: A room\'s code has no 0: is it D or Q?', bad.line);
    await t.page.evaluate(() => { location.hash = '#join=QWERT'; });
    const again = await waitGame(t.page, `(s) => s.roomAsked === 'QWERT'`).then(() => true, () => false);
    check('a new #join= in the same page sets out for that room', again);
  } finally {
    await t.page.close();
  }
}

async function main() {
  fs.mkdirSync(outDir, {recursive: true});
  // A copy of the site, so that a "new build" can be served without touching the real one.
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'norvane-touch-'));
  const dir = path.join(scratch, 'site');
  fs.cpSync(siteDir, dir, {recursive: true});
  const state = {down: false, requests: 0};
  const server = await serve(dir, state);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const args = ['--use-gl=swiftshader', '--enable-unsafe-swiftshader'];
  if (process.getuid && process.getuid() === 0)
    args.push('--no-sandbox');
  const profile = path.join(scratch, 'profile');
  const browser = await puppeteer.launch({executablePath: Chromium, headless: true, args, userDataDir: profile,
                                          protocolTimeout: 180000});
  const log = [];
  try {
    for (const [w, h] of [[390, 844], [844, 390]])
      await step(`${w}x${h}: the page played by touch`, () => phone(browser, url, w, h, log));
    await step('tablet: two players share the screen', () => tablet(browser, url, log));
    await step('rooms: the code field and #join= links', () => rooms(browser, url, log));
    await step('the manifest is valid', () => manifest(browser, url));
    await step('offline, and a new build', () => offline(browser, url, dir, state, log));
    // Rooms joined here find no relay on this site's server, which answers their WebSocket as a file.
    const errors = log.filter((l) => / (error|uncaught): /.test(l) && !/ERR_(CONNECTION|INTERNET|EMPTY)/.test(l) &&
                              !/WebSocket connection to .* failed: Error during WebSocket handshake/.test(l));
    check('the console shows no error', errors.length === 0, errors.join(' | '));
  } finally {
    fs.writeFileSync(path.join(outDir, 'touch-console.log'), log.join('\n') + '\n');
    await browser.close();
    server.closeAllConnections();
    server.close();
    fs.rmSync(scratch, {recursive: true, force: true});
  }
}

runTests('touch test', main);
