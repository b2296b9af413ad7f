// Pages in rooms of the real relay and its channel service, in Debian's
// headless Chromium: a native host (the scripted machine of the native
// tests, tests/online_player) and two pages, one a desktop's played by keys
// and one a phone's played by touch, meet by the room's code and play over
// their data channels to the same state at a frame of their game, each page
// saying on its title screen how each machine reaches the relay; a page
// hosts a room that a native machine joins. With the channels blocked
// (turned off, no RTCPeerConnection, a relay without its service) a page
// plays over its WebSocket to the same state, and so does a page whose
// channels go mid-game (the service stops). A stand-in relay that answers
// with malformed frames and signalling leaves the page running, on its
// WebSocket. Every wait is a wait for a state, bounded by a timeout; the
// last line printed is the count "N passed, N failed".
//
//   node web/room_test.js SITE_DIR OUTPUT_DIR LINUX_BUILD_DIR
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const WebSocket = require('ws');
const {serve, gameState, waitGame, waitReadyToStart, Chromium, StateTimeoutMs} = require('./browser_test.js');
const {check, step: stepAlways, runTests} = require('./test_report.js');

const siteDir = path.resolve(process.argv[2] || 'build-web/site');
const outDir = path.resolve(process.argv[3] || 'build-web/test-output');
const linuxBuild = path.resolve(process.argv[4] || 'build');
const RelayBinary = path.join(linuxBuild, 'relay', 'norvane-relay');
const PlayerBinary = path.join(linuxBuild, 'tests', 'online_player');
const ServiceScript = path.join(linuxBuild, 'relay', 'channels', 'channels.js');
const MobileAgent = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
                    'Chrome/156.0.0.0 Mobile Safari/537.36';
const Full = {left: -32768, right: 32767};
// The frame of the three machines' game whose state every machine gives:
// long enough for the host's scripted players to play a round or more.
const Frames = 2400;
const FallbackFrames = 900;
// Long enough for a page to be hidden past the silence limit and the room to go on.
const HiddenFrames = 7200;
const PlayTimeoutMs = 240000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// NORVANE_ROOM_STEPS=REGEX runs only the steps whose names match (when working on one).
const only = process.env.NORVANE_ROOM_STEPS ? new RegExp(process.env.NORVANE_ROOM_STEPS) : null;
const step = (name, fn) => (only && !only.test(name) ? Promise.resolve(true) : stepAlways(name, fn));

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const port = s.address().port;
      s.close(() => resolve(port));
    });
  });
}
function listening(port) {
  return new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1');
    c.on('connect', () => { c.destroy(); resolve(true); });
    c.on('error', () => resolve(false));
  });
}
async function until(what, predicate, timeout = StateTimeoutMs) {
  const t0 = Date.now();
  for (;;) {
    const v = await predicate();
    if (v)
      return v;
    if (Date.now() - t0 > timeout)
      throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Processes started here, each logged to a file of the output folder, all
// ended when the test ends.
const processes = [];
function start(name, command, args, options = {}) {
  const log = fs.openSync(path.join(outDir, `room-${name}.log`), 'w');
  const p = childProcess.spawn(command, args, {stdio: ['ignore', log, log], ...options});
  p.exitCodeSeen = null;
  p.on('exit', (code, signal) => { p.exitCodeSeen = code === null ? signal : code; });
  processes.push(p);
  return p;
}
function stopAll() {
  for (const p of processes)
    if (p.exitCodeSeen === null)
      p.kill('SIGTERM');
}

// The relay's counters (its /metrics), by name and labels.
function metrics(relay) {
  return new Promise((resolve) => {
    require('http').get(`http://127.0.0.1:${relay.ws}/metrics`, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => {
        const m = {};
        for (const line of body.split('\n')) {
          const f = /^norvane_relay_(\S+) (\d+)$/.exec(line);
          if (f)
            m[f[1]] = Number(f[2]);
        }
        resolve(m);
      });
    }).on('error', () => resolve({}));
  });
}

// The relay on free loopback ports, with its channel service or without
// one; {ws, udp, service}.
async function startRelay(name, withService) {
  const udp = await freePort(), ws = await freePort(), channels = await freePort();
  const args = ['--udp', String(udp), '--ws', String(ws), '--bind', '127.0.0.1', '--rate', '1000000',
                '--channels', withService ? String(channels) : '0'];
  const relay = start(`${name}-relay`, RelayBinary, args);
  await until('the relay to listen', async () => relay.exitCodeSeen === null && await listening(ws), 10000);
  let service = null;
  if (withService) {
    service = start(`${name}-service`, process.execPath, [ServiceScript, '--port', String(channels)]);
    await until('the channel service to reach the relay',
                async () => (await metrics({ws}))['service_connected'] === 1, 15000);
  }
  return {udp, ws, service};
}

// The native host of a room of machines playing to frames; {code, result}.
async function startHost(name, relay, machines, frames) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `norvane-room-${name}-`));
  const codeFile = path.join(home, 'code');
  const result = path.join(home, 'result');
  const host = start(`${name}-host`, PlayerBinary,
                     ['--relay', `127.0.0.1:${relay.udp}`, '--code-file', codeFile, '--machines', String(machines),
                      '--seed', '1', '--frames', String(frames), '--linger', '8000', '--paced', '--home', home,
                      '--result', result]);
  const code = await until('the host\'s room', () => {
    if (host.exitCodeSeen !== null)
      throw new Error(`the host ended (${host.exitCodeSeen}) without a room`);
    return fs.existsSync(codeFile) && fs.readFileSync(codeFile, 'utf8').trim();
  }, 15000);
  return {code, result, host};
}
// The host's state at the frame: {hash, rounds}.
async function hostResult(h) {
  const text = await until('the host\'s result', () => fs.existsSync(h.result) && fs.readFileSync(h.result, 'utf8'),
                           PlayTimeoutMs);
  const hash = /^hash ([0-9a-f]{16})$/m.exec(text);
  const rounds = /^rounds (\d+)$/m.exec(text);
  return {hash: hash && hash[1], rounds: rounds ? Number(rounds[1]) : -1, text};
}

// A page of its own browser (a machine of its own: shown, never a
// background tab), started to its title screen.
async function openPage(name, url, {phone = false, setup = null} = {}) {
  const args = phone ? ['--use-gl=swiftshader', '--enable-unsafe-swiftshader'] : ['--window-size=1000,600'];
  if (process.getuid && process.getuid() === 0)
    args.push('--no-sandbox');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'norvane-room-page-'));
  const browser = await puppeteer.launch({executablePath: Chromium, headless: true, args, userDataDir: profile,
                                          protocolTimeout: PlayTimeoutMs});
  const page = await browser.newPage();
  const log = [];
  page.on('console', (m) => log.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => log.push(`uncaught: ${e.message}`));
  let touch = null;
  if (phone) {
    await page.emulate({viewport: {width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true},
                        userAgent: MobileAgent});
    const cdp = await page.target().createCDPSession();
    await cdp.send('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 5});
    touch = (type, points) => cdp.send('Input.dispatchTouchEvent', {type, touchPoints: points});
  } else {
    await page.setViewport({width: 1000, height: 600});
  }
  await page.evaluateOnNewDocument(() => {
    window.norvaneState = () => JSON.parse(Module.UTF8ToString(Module._WebTestState()));
  });
  if (setup)
    await page.evaluateOnNewDocument(setup);
  await page.goto(url, {waitUntil: 'load', timeout: StateTimeoutMs});
  await waitReadyToStart(page);
  if (phone) {
    await touch('touchStart', [{x: 195, y: 422, id: 1}]);
    await touch('touchEnd', []);
  } else {
    await page.keyboard.press('Space');
  }
  await waitGame(page, `(s) => s.scene === 'title'`);
  const close = async () => {
    fs.writeFileSync(path.join(outDir, `room-${name}-console.log`), log.join('\n') + '\n');
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return {name, page, touch, log, close};
}
// What a player does: J, the code in the page's field once it shows, Enter.
async function joinRoom(p, code) {
  await p.page.keyboard.press('KeyJ');
  await p.page.waitForFunction(() => !document.getElementById('code').hidden, {timeout: StateTimeoutMs, polling: 20});
  await p.page.keyboard.type(code);
  await p.page.keyboard.press('Enter');
  await waitGame(p.page, `(s) => s.online && s.room === '${code}'`);
}
// In the game of machines: the page's state is taken after the frame.
async function watch(p, machines, frames) {
  await waitGame(p.page, `(s) => s.online && s.machines === ${machines}`, PlayTimeoutMs);
  const ok = await p.page.evaluate((f, m) => Module._WebTestWatchFrame(f, m), frames, machines);
  if (!ok)
    throw new Error(`${p.name} is in no online game`);
}
function watched(p) {
  return waitGame(p.page, `(s) => s.watched`, PlayTimeoutMs).then(() => gameState(p.page));
}
function pageErrors(p) {
  return p.log.filter((l) => /^(error|uncaught)/.test(l));
}

// The relay's frames as the stand-in writes them (src/relay_wire.h).
const Kind = {join: 2, send: 3, signal: 4, joined: 17, deliver: 19, ended: 22, signalled: 23, link: 24};
const Via = {udp: 1, webSocket: 2};
const frame = (...bytes) => Buffer.from(bytes.flat());
const text = (t) => [...Buffer.from(t, 'latin1')];

// A stand-in relay on a free port: it lets the page into room ABCDE as
// machine 2, reads its offer, and answers with every kind of nonsense.
async function standInRelay() {
  const port = await freePort();
  const server = new WebSocket.Server({host: '127.0.0.1', port, handleProtocols: () => 'norvane-relay'});
  const seen = {join: null, offer: null, sends: 0, bad: []};
  server.on('connection', (socket) => {
    socket.on('message', (data, isBinary) => {
      const b = Buffer.from(data);
      if (!isBinary || b.length === 0) {
        seen.bad.push(`a ${isBinary ? 'empty' : 'text'} message`);
        return;
      }
      if (b[0] === Kind.join) {
        seen.join = b.subarray(3).toString('latin1');
        socket.send(frame(Kind.joined, 0, 2, text(seen.join), 1));
        socket.send(frame(Kind.link, 0, Via.udp));
        socket.send(frame(Kind.link, 1, Via.webSocket));
      } else if (b[0] === Kind.signal) {
        let m = null;
        try {
          m = JSON.parse(b.subarray(1).toString('latin1'));
        } catch (e) {
          seen.bad.push(`a signal that is not JSON: ${b.subarray(1)}`);
        }
        if (m && m.type === 'offer' && typeof m.sdp === 'string' && !seen.offer) {
          seen.offer = m;
          nonsense(socket);
        }
      } else if (b[0] === Kind.send) {
        seen.sends++;
      } else {
        seen.bad.push(`a frame of kind ${b[0]}`);
      }
    });
  });
  await new Promise((r) => server.on('listening', r));
  return {port, server, seen};
}
function nonsense(socket) {
  const signalled = (t) => frame(Kind.signalled, text(t));
  const texts = ['not json', '{"type":5}', '[]', 'null', '"answer"', '{"type":"candidate","candidate":{}}',
                 '{"type":"candidate","candidate":"candidate:garbage","mid":7}',
                 '{"type":"candidate","candidate":"candidate:1 1 udp 1 192.0.2.1 9 typ host","mid":"0"}',
                 '{"type":"answer"}', '{"type":"answer","sdp":["v=0"]}', '{"type":"unknown"}',
                 '{"type":"answer","sdp":"v=0 this is no session description"}',
                 '{"type":"answer","sdp":"v=0 a second answer"}'];
  for (const t of texts)
    socket.send(signalled(t));
  const frames = [[], [0], [255, 1, 2], [Kind.deliver], [Kind.deliver, 0, 0], [Kind.deliver, 4, 0, 1],
                  [Kind.deliver, 0, 9, 1], [Kind.link, 7, 1], [Kind.link, 0, 9], [Kind.joined, 0, 2, text('ZZZZZ'), 2],
                  [32, 0, 2], [34, 0, 0, 0, 1], [36, 0, 0, 0, 1, Kind.deliver, 0, 0, 1], [37, 0, 0, 0, 1, 0, 1],
                  [Kind.signalled], [Kind.signalled, 1, 2, 3], new Array(3000).fill(Kind.deliver)];
  for (const f of frames)
    socket.send(frame(f));
  socket.send('a text message');
  // Game packets that are no game packets, from the host and from a machine not in the room.
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 8;
  for (let k = 0; k < 300; k++) {
    const payload = Array.from({length: 1 + next() % 1024}, () => next() & 255);
    socket.send(frame(Kind.deliver, next() & 1, k % 2 ? 0 : 3, payload));
  }
}

async function main() {
  fs.mkdirSync(outDir, {recursive: true});
  for (const f of [RelayBinary, PlayerBinary, ServiceScript])
    if (!fs.existsSync(f))
      throw new Error(`${f} is missing: build the Linux tree with its tests first (./test.sh)`);
  const server = await serve(siteDir);
  const site = `http://127.0.0.1:${server.address().port}/`;
  const pages = [];
  try {
    // Two pages and a native host in one room.
    await step('a native host and two pages play in one room to the same state', async () => {
      const relay = await startRelay('three', true);
      const h = await startHost('three', relay, 3, Frames);
      const url = `${site}?relay=127.0.0.1:${relay.ws}`;
      const desk = await openPage('desktop', url);
      pages.push(desk);
      const phone = await openPage('phone', url, {phone: true});
      pages.push(phone);
      await Promise.all([joinRoom(desk, h.code), joinRoom(phone, h.code)]);
      await Promise.all([watch(desk, 3, Frames), watch(phone, 3, Frames)]);

      // The phone's penguin steered by its touches, as the desktop page sees it.
      const phoneSlot = (await gameState(phone.page)).slots.findIndex((s) => s.local);
      check('the phone page has a slot of its own in the game', phoneSlot >= 0,
            JSON.stringify(await gameState(phone.page)));
      for (const [side, x, value] of [['left', 40, Full.left], ['right', 350, Full.right]]) {
        await phone.touch('touchStart', [{x, y: 800, id: 1}]);
        const seen = await waitGame(desk.page, `(s) => s.slots[${phoneSlot}].steering === ${value}`)
                             .then(() => true, () => false);
        await phone.touch('touchEnd', []);
        check(`the phone's touch on the ${side} steers its penguin on the desktop page too`, seen,
              JSON.stringify((await gameState(desk.page)).slots));
      }

      const [d, p] = await Promise.all([watched(desk), watched(phone)]);
      const r = await hostResult(h);
      check(`the host played its scripted rounds (${r.rounds}) to frame ${Frames}`, r.hash && r.rounds >= 1, r.text);
      check('both pages reach the host\'s state at the frame', d.hash === r.hash && p.hash === r.hash &&
            d.hashMachines === 3 && p.hashMachines === 3,
            `host ${r.hash}, desktop ${d.hash} (${d.hashMachines} machines), phone ${p.hash} (${p.hashMachines})`);
      for (const [who, s] of [['desktop', d], ['phone', p]]) {
        check(`the ${who} page says it plays over its data channels, and how every machine of the room plays`,
              s.ways.startsWith('you: data channel') && /host: UDP/.test(s.ways) &&
              (s.ways.match(/data channel/g) || []).length === 2, s.ways);
      }
      // What the relay counted: both pages' frames went over their channels, both ways.
      const m = await metrics(relay);
      check('the relay carried the pages\' frames over their data channels, both ways',
            m.channels_opened_total === 2 && m['channel_frames_total{direction="from_pages"}'] > Frames &&
            m['channel_frames_total{direction="to_pages"}'] > Frames, JSON.stringify(m));
      for (const x of [desk, phone])
        check(`the ${x.name} page shows no error`, pageErrors(x).length === 0, pageErrors(x).join(' | '));
      await Promise.all(pages.splice(0).map((x) => x.close()));
    });

    await step('a stand-in relay\'s nonsense leaves the page running, on its WebSocket', async () => {
      const relay = await standInRelay();
      try {
        const p = await openPage('nonsense', `${site}?relay=127.0.0.1:${relay.port}`);
        pages.push(p);
        await joinRoom(p, 'ABCDE');
        check('the page asks to join the code typed', relay.seen.join === 'ABCDE', relay.seen.join);
        // The page gives its channels up and says so on its console.
        const gaveUp = await until('the page to give its channels up',
                                   () => p.log.some((l) => /goes over the WebSocket/.test(l)), 15000)
                               .then(() => true, () => false);
        const s = await gameState(p.page);
        check('the page sends its offer as the signalling it agreed on', relay.seen.offer !== null &&
              /^v=0/.test(relay.seen.offer.sdp) && /webrtc-datachannel/.test(relay.seen.offer.sdp),
              JSON.stringify(relay.seen.offer));
        check('after a malformed answer the page plays on over its WebSocket, and says so',
              gaveUp && s.online && s.room === 'ABCDE' && s.ways === 'you: WebSocket', JSON.stringify(s));
        check('the page sent the relay nothing malformed', relay.seen.bad.length === 0 && relay.seen.sends > 0,
              `${relay.seen.bad.join(', ')}; ${relay.seen.sends} sends`);
        // It still reads the relay: the room's end takes it back to its own game.
        for (const socket of relay.server.clients)
          socket.send(frame(Kind.ended, 7));
        await waitGame(p.page, `(s) => !s.online && s.scene === 'title'`);
        check('the page shows no error through it all', pageErrors(p).length === 0, pageErrors(p).join(' | '));
        await Promise.all(pages.splice(0).map((x) => x.close()));
      } finally {
        relay.server.close();
      }
    });

    await step('a page hosts a room and a native machine joins it', async () => {
      const relay = await startRelay('page-host', true);
      const p = await openPage('page-host', `${site}?relay=127.0.0.1:${relay.ws}`);
      pages.push(p);
      // H: a page hosts in a room, the only way it has.
      await p.page.keyboard.press('KeyH');
      await waitGame(p.page, `(s) => s.online && /^[A-Z]{5}$/.test(s.room)`);
      const code = (await gameState(p.page)).room;
      const home = fs.mkdtempSync(path.join(os.tmpdir(), 'norvane-room-member-'));
      const result = path.join(home, 'result');
      start('page-host-member', PlayerBinary,
            ['--relay', `127.0.0.1:${relay.udp}`, '--join', code, '--machines', '2', '--seed', '2', '--frames',
             String(FallbackFrames), '--linger', '4000', '--paced', '--home', home, '--result', result]);
      await watch(p, 2, FallbackFrames);
      const s = await watched(p);
      const r = await hostResult({result});
      check('the native member reaches the page\'s state at the frame', s.hash === r.hash,
            `page ${s.hash}, member ${r.hash}`);
      check('the hosting page says it plays over its data channels', s.ways === 'you: data channel, 2: UDP', s.ways);
      check('the hosting page shows no error', pageErrors(p).length === 0, pageErrors(p).join(' | '));
      await Promise.all(pages.splice(0).map((x) => x.close()));
    });

    await step('a page whose channels go mid-game plays on over its WebSocket', async () => {
      const relay = await startRelay('service-stops', true);
      const h = await startHost('service-stops', relay, 2, FallbackFrames * 2);
      const p = await openPage('service-stops', `${site}?relay=127.0.0.1:${relay.ws}`);
      pages.push(p);
      await joinRoom(p, h.code);
      await watch(p, 2, FallbackFrames * 2);
      await waitGame(p.page, `(s) => s.ways.startsWith('you: data channel') && s.frames > 300`, PlayTimeoutMs);
      relay.service.kill('SIGKILL');
      const s = await watched(p);
      const r = await hostResult(h);
      check('with its channels gone mid-game, the page reaches the host\'s state at the frame', s.hash === r.hash,
            `host ${r.hash}, page ${s.hash}`);
      check('with its channels gone, the page says it plays over its WebSocket', s.ways === 'you: WebSocket, host: UDP',
            s.ways);
      check('with its channels gone, the page shows no error', pageErrors(p).length === 0, pageErrors(p).join(' | '));
      await Promise.all(pages.splice(0).map((x) => x.close()));
    });

    // A page hidden (another tab, a phone locked) holds the round for all;
    // shown again within the silence limit the room plays on, hidden past it
    // the page has left and the room plays on without it.
    await step('a hidden page holds the room, and one that stays hidden leaves it', async () => {
      const relay = await startRelay('hidden', true);
      const h = await startHost('hidden', relay, 3, HiddenFrames);
      const url = `${site}?relay=127.0.0.1:${relay.ws}`;
      const desk = await openPage('hidden-desktop', url);
      pages.push(desk);
      const phone = await openPage('hidden-phone', url, {phone: true});
      pages.push(phone);
      await Promise.all([joinRoom(desk, h.code), joinRoom(phone, h.code)]);
      await waitGame(desk.page, `(s) => s.online && s.machines === 3 && s.frames > 120`, PlayTimeoutMs);
      const setHidden = (p, hidden) => p.page.evaluate((hide) => {
        Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => hide ? 'hidden' : 'visible'});
        Object.defineProperty(document, 'hidden', {configurable: true, get: () => hide});
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
      await setHidden(phone, true);
      const held = await waitGame(desk.page, `(s) => s.held`, 5000).then(() => gameState(desk.page), () => null);
      check('a hidden page holds the round on the other page at once', held !== null);
      if (held) {
        await new Promise((r) => setTimeout(r, 1000));
        const still = await gameState(desk.page);
        check('while the page is hidden the others run no frame', still.held && still.frames === held.frames,
              `${held.frames} then ${still.frames}`);
      }
      await setHidden(phone, false);
      const from = (await gameState(desk.page)).frames;
      const resumed = await waitGame(desk.page, `(s) => !s.held && s.frames > ${from + 60}`, 10000)
                            .then(() => true, () => false);
      check('shown again within the limit, the page and the room play on', resumed);
      await setHidden(phone, true);
      const left = await waitGame(desk.page, `(s) => s.online && !s.held && s.machines === 2`, 30000)
                         .then(() => true, () => false);
      check('a page hidden past the limit leaves the room, which plays on without it', left,
            JSON.stringify(await gameState(desk.page)));
      await setHidden(phone, false);
      const out = await waitGame(phone.page, `(s) => !s.online`, 15000).then(() => gameState(phone.page), () => null);
      check('shown again too late, the page is out of the game and says why', out !== null && /hidden/.test(out.line),
            out ? out.line : 'still online');
      h.host.kill('SIGTERM');
      await Promise.all(pages.splice(0).map((x) => x.close()));
    });

    // A friend's link (the host's QR code): a phone opened at .../#join=CODE
    // joins that room as soon as it starts, by touch alone.
    await step('a page opened at a room\'s link joins it at once', async () => {
      const relay = await startRelay('link', true);
      const h = await startHost('link', relay, 2, FallbackFrames);
      const p = await openPage('link', `${site}?relay=127.0.0.1:${relay.ws}#join=${h.code.toLowerCase()}`,
                               {phone: true});
      pages.push(p);
      const joined = await waitGame(p.page, `(s) => s.online && s.room === '${h.code}'`).then(() => true, () => false);
      check('a page opened at a room\'s link joins that room at once', joined);
      if (joined) {
        await watch(p, 2, FallbackFrames);
        const s = await watched(p);
        const r = await hostResult(h);
        check('joined by its link, the page reaches the host\'s state at the frame', s.hash === r.hash,
              `host ${r.hash}, page ${s.hash}`);
      }
      await Promise.all(pages.splice(0).map((x) => x.close()));
    });

    // Data channels blocked: the page plays on over its WebSocket.
    const blocked = {
      'channels turned off': {query: '&channels=off', service: true},
      'no RTCPeerConnection': {setup: () => { delete window.RTCPeerConnection; window.RTCPeerConnection = undefined; },
                               service: true},
      'a relay without its channel service': {service: false},
    };
    for (const [what, how] of Object.entries(blocked)) {
      await step(`with ${what}, a page plays over its WebSocket`, async () => {
        const relay = await startRelay(what.replace(/ /g, '-'), how.service);
        const h = await startHost(what.replace(/ /g, '-'), relay, 2, FallbackFrames);
        const p = await openPage(what.replace(/ /g, '-'), `${site}?relay=127.0.0.1:${relay.ws}${how.query || ''}`,
                                 {setup: how.setup});
        pages.push(p);
        await joinRoom(p, h.code);
        await watch(p, 2, FallbackFrames);
        const s = await watched(p);
        const r = await hostResult(h);
        check(`with ${what}, the page reaches the host's state at the frame`, s.hash === r.hash,
              `host ${r.hash}, page ${s.hash}`);
        check(`with ${what}, the page says it plays over its WebSocket`, s.ways === 'you: WebSocket, host: UDP', s.ways);
        const m = await metrics(relay);
        check(`with ${what}, the relay carried nothing over data channels`, !m.channels_opened_total,
              JSON.stringify(m));
        check(`with ${what}, the page shows no error`, pageErrors(p).length === 0, pageErrors(p).join(' | '));
        await Promise.all(pages.splice(0).map((x) => x.close()));
      });
    }
  } finally {
    await Promise.all(pages.map((x) => x.close().catch(() => {})));
    stopAll();
    server.closeAllConnections();
    server.close();
  }
}

runTests('room test', main);
