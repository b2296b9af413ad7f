// One page of bench/net_web_rooms.sh: a member of a room in headless
// Chromium, joining the code as a player does (J, the code, Enter) and
// playing its game of two machines to a frame; prints what it measured as
// one line of JSON: the state hash at the frame, the milliseconds a frame
// took from the first one it saw, and how each machine reaches the relay.
// The page is served beside the browser (its download is not what is
// measured), and ?relay= names the relay.
//
//   node web/bench_room.js SITE_DIR RELAY CODE FRAMES [QUERY]   # QUERY: e.g. "&channels=off"
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const {serve, waitGame, waitReadyToStart, Chromium, StateTimeoutMs} = require('./browser_test.js');

async function main() {
  const [siteDir, relay, code, framesText, query] = process.argv.slice(2);
  const frames = Number(framesText);
  const server = await serve(path.resolve(siteDir));
  const url = `http://127.0.0.1:${server.address().port}/?relay=${relay}${query || ''}`;
  const args = ['--window-size=1000,600'];
  if (process.getuid && process.getuid() === 0)
    args.push('--no-sandbox');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'norvane-bench-page-'));
  const browser = await puppeteer.launch({executablePath: Chromium, headless: true, args, userDataDir: profile,
                                          protocolTimeout: frames * 100 + 60000});
  try {
    const page = await browser.newPage();
    page.on('console', (m) => process.stderr.write(`${m.type()}: ${m.text()}\n`));
    await page.setViewport({width: 1000, height: 600});
    await page.evaluateOnNewDocument(() => {
      window.norvaneState = () => JSON.parse(Module.UTF8ToString(Module._WebTestState()));
    });
    await page.goto(url, {waitUntil: 'load', timeout: StateTimeoutMs});
    await waitReadyToStart(page);
    await page.keyboard.press('Space');
    await waitGame(page, `(s) => s.scene === 'title'`);
    await page.keyboard.press('KeyJ');
    await page.waitForFunction(() => !document.getElementById('code').hidden, {timeout: StateTimeoutMs, polling: 20});
    await page.keyboard.type(code);
    await page.keyboard.press('Enter');
    await waitGame(page, `(s) => s.online && s.machines === 2`, StateTimeoutMs * 2);
    await page.evaluate((f) => Module._WebTestWatchFrame(f, 2), frames);
    await waitGame(page, `(s) => s.watched || !s.online`, frames * 100);
    const s = await page.evaluate(() => window.norvaneState());
    console.log(JSON.stringify({hash: s.hash, msPerFrame: s.msPerFrame, ways: s.ways, watched: s.watched}));
    // The host writes its own figures a frame later: the room stays until it has.
    await new Promise((r) => setTimeout(r, 3000));
  } finally {
    await browser.close();
    server.closeAllConnections();
    server.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

main().catch((e) => {
  console.log(JSON.stringify({error: String(e && e.message ? e.message.split('\n')[0] : e)}));
  process.exitCode = 1;
});
