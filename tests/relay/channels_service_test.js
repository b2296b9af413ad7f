'use strict';
// The channel service (relay/channels/channels.js) against a relay played
// here: a WebSocket server of the service's protocol on a free port of
// 127.0.0.1, which sends it what a relay sends and what none should, and a
// page's connection made here with node-datachannel. The service must answer
// good offers, carry frames both ways, drop everything else and keep running.
//
//   node channels_service_test.js CHANNELS_JS
//
// Run by CTest with NODE_PATH at the service's npm packages.
const { spawn } = require('child_process');
const WebSocket = require('ws');
const datachannel = require('node-datachannel');

const script = process.argv[2];
const Kind = { Hello: 32, Signal: 33, Open: 34, Close: 35, Frame: 36, Deliver: 37 };
let passed = 0, failed = 0;

function Check(ok, what) {
  if (ok) passed++;
  else failed++;
  process.stdout.write((ok ? 'ok   ' : 'FAIL ') + what + '\n');
}

function Frame(kind, link, rest) {
  const head = Buffer.alloc(5);
  head[0] = kind;
  head.writeUInt32BE(link, 1);
  return Buffer.concat([head, Buffer.from(rest || [])]);
}

function SignalFrame(link, text) {
  return Frame(Kind.Signal, link, Buffer.from(text, 'latin1'));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The relay's side: the service's frames as they come, and ways to wait for one.
const relay = { socket: null, frames: [], hellos: 0, texts: 0 };
async function Next(test, ms = 5000) {
  for (const until = Date.now() + ms; Date.now() < until; await sleep(10)) {
    const k = relay.frames.findIndex(test);
    if (k >= 0) return relay.frames.splice(k, 1)[0];
  }
  return null;
}
const Of = (kind, link) => (f) => f[0] === kind && f.readUInt32BE(1) === link;
function Send(bytes) {
  relay.socket.send(bytes, { binary: true });
}

// A page's PeerConnection on the link, offering as a page does; its answer
// and candidates are taken from the service's ChannelSignals for the link.
function Page(link) {
  const page = { link, pc: new datachannel.PeerConnection('page' + link, { iceServers: [] }), got: [], open: 0,
                 closed: false, answers: 0 };
  page.pc.onLocalDescription((sdp, type) =>
    setImmediate(() => Send(SignalFrame(link, JSON.stringify({ type: String(type).toLowerCase(), sdp })))));
  page.pc.onLocalCandidate((candidate, mid) =>
    setImmediate(() => Send(SignalFrame(link, JSON.stringify({ type: 'candidate', candidate, mid })))));
  const channel = (label, id, options) => {
    const c = page.pc.createDataChannel(label, Object.assign({ negotiated: true, id }, options));
    c.onOpen(() => page.open++);
    c.onClosed(() => { page.closed = true; });
    c.onMessage((m) => page.got.push([label, Buffer.from(m).toString('hex')]));
    return c;
  };
  page.control = channel('control', 0, {});
  page.inputs = channel('inputs', 1, { unordered: true, maxRetransmits: 0 });
  return page;
}

// The service's signals for the page's link go to its connection.
function Answering(page) {
  page.timer = setInterval(() => {
    for (let k = 0; k < relay.frames.length; k++) {
      const f = relay.frames[k];
      if (f[0] !== Kind.Signal || f.readUInt32BE(1) !== page.link) continue;
      relay.frames.splice(k--, 1);
      const s = JSON.parse(f.subarray(5).toString('latin1'));
      if (s.type === 'candidate') page.candidates = (page.candidates || []).concat(s.candidate);
      setImmediate(() => {
        try {
          if (s.type === 'answer') {
            page.answers++;
            page.pc.setRemoteDescription(s.sdp, 'answer');
          } else if (s.type === 'candidate') {
            page.pc.addRemoteCandidate(s.candidate, s.mid);
          }
        } catch (e) { }
      });
    }
  }, 5);
}

async function Main() {
  const server = new WebSocket.Server({ host: '127.0.0.1', port: 0, handleProtocols: (p) => p.has('norvane-channels') ? 'norvane-channels' : false });
  await new Promise((resolve) => server.on('listening', resolve));
  const port = server.address().port;
  server.on('connection', (socket) => {
    relay.socket = socket;
    socket.on('message', (data, binary) => {
      if (!binary) relay.texts++;
      else if (data[0] === Kind.Hello) relay.hellos++;
      else relay.frames.push(Buffer.from(data));
    });
  });
  const child = spawn(process.execPath, [script, '--port', String(port), '--links', '2'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (d) => { log += d; });
  let exited = null;
  child.on('exit', (code, signal) => { exited = { code, signal }; });
  const alive = () => exited === null;

  for (const until = Date.now() + 5000; relay.hellos === 0 && Date.now() < until;) await sleep(20);
  Check(relay.hellos === 1 && relay.texts === 0, 'the service says hello first, in binary');

  // What no relay should send, and signalling that is not a page's.
  const junk = [
    Buffer.from([Kind.Signal]),                             // too short
    Buffer.from([99, 0, 0, 0, 1, 2]),                       // unknown kind
    Frame(Kind.Hello, 0),                                   // the service's own
    Frame(Kind.Open, 1),                                    // not the relay's to send
    Frame(Kind.Frame, 1, [3, 0, 1, 5]),                     // nor this
    Frame(Kind.Deliver, 77, [1, 19, 0, 0, 1]),              // for a link it has not
    Frame(Kind.Deliver, 77, [6, 19, 0, 0, 1]),              // flags it has not
    Frame(Kind.Close, 78),                                  // a link it has not
    SignalFrame(5, 'not json'),
    SignalFrame(5, '[]'),
    SignalFrame(5, 'null'),
    SignalFrame(5, '{"type":"offer"}'),
    SignalFrame(5, '{"type":"offer","sdp":7}'),
    SignalFrame(5, '{"type":"offer","sdp":"not an sdp"}'),  // a PeerConnection refuses it
    SignalFrame(6, '{"type":"candidate","candidate":"a=candidate:1 1 UDP 1 127.0.0.1 9 typ host","mid":"0"}'),
    SignalFrame(6, '{"type":"answer","sdp":"v=0"}'),
    SignalFrame(6, '{"type":"offer","sdp":"v=0\u0001"}'),  // a control character
    SignalFrame(6, '{"type":"' + 'x'.repeat(2100) + '"}'),   // longer than any signal
  ];
  relay.socket.send('{"type":"offer","sdp":"v=0"}');  // text where binary belongs
  for (const bytes of junk) Send(bytes);
  await sleep(300);
  Check(alive(), 'the service runs on after junk from the relay');
  const refused = await Next((f) => f[0] === Kind.Signal && f.readUInt32BE(1) === 5 &&
                             !/unavailable/.test(f.subarray(5).toString()), 300);
  Check(refused === null, 'no answer to a bad offer');

  // A good offer: an answer, the channels open, and ChannelOpen for the link.
  const page = Page(9);
  Answering(page);
  const opened = await Next(Of(Kind.Open, 9), 10000);
  Check(opened !== null && page.open === 2, 'a page\'s offer is answered and both channels open');
  Check(page.answers === 1, 'one answer');
  // As a browser's RTCIceCandidate has them, without the SDP line's "a=".
  Check(page.candidates && page.candidates.every((c) => /^candidate:/.test(c)),
        'its candidates are written as a page takes them: ' + (page.candidates || []).join(' | '));
  // A second offer for the link is not answered.
  Send(SignalFrame(9, JSON.stringify({ type: 'offer', sdp: 'v=0\r\n' })));
  await sleep(300);
  Check(page.answers === 1 && alive(), 'a second offer for a link is dropped');

  // The page's frames reach the relay as ChannelFrame, binary only, whole.
  page.control.sendMessageBinary(Buffer.from([3, 1, 1, 0xaa]));
  page.inputs.sendMessageBinary(Buffer.from([3, 0, 1, 0xbb]));
  page.control.sendMessage('text is no frame');
  page.control.sendMessageBinary(Buffer.alloc(1100, 3));
  const a = await Next(Of(Kind.Frame, 9));
  const b = await Next(Of(Kind.Frame, 9));
  const seen = [a, b].filter(Boolean).map((f) => f.subarray(5).toString('hex')).sort();
  Check(seen.join() === '030001bb,030101aa', 'the page\'s frames go to the relay under its link: ' + seen.join());
  Check(await Next(Of(Kind.Frame, 9), 300) === null, 'text and oversized messages from a page are dropped');

  // The relay's Delivers go on the channel their flag says.
  Send(Frame(Kind.Deliver, 9, [1, 19, 1, 0, 0x11]));
  Send(Frame(Kind.Deliver, 9, [0, 19, 0, 0, 0x22]));
  Send(Frame(Kind.Deliver, 9, [2, 19, 0, 0, 0x33]));  // no such flag
  for (const until = Date.now() + 5000; page.got.length < 2 && Date.now() < until;) await sleep(20);
  await sleep(200);
  const got = page.got.map((g) => g.join(' ')).sort().join();
  Check(got === 'control 13010011,inputs 13000022', 'Delivers go on control or inputs by their flag: ' + got);

  // The service's cap: a third link is told to stay on its WebSocket.
  const second = Page(10);
  Answering(second);
  Check(await Next(Of(Kind.Open, 10), 10000) !== null, 'a second page opens its channels');
  Send(SignalFrame(11, JSON.stringify({ type: 'offer', sdp: 'v=0\r\n' })));
  const full = await Next((f) => f[0] === Kind.Signal && f.readUInt32BE(1) === 11, 1000);
  Check(full !== null && full.subarray(5).toString() === '{"type":"unavailable"}', 'a page past the cap is told unavailable');

  // The relay says a page left: its connection closes, nothing is said back.
  Send(Frame(Kind.Close, 9));
  for (const until = Date.now() + 5000; !page.closed && Date.now() < until;) await sleep(20);
  Check(page.closed, 'the page\'s channels close when the relay says it left');
  Check(await Next(Of(Kind.Close, 9), 300) === null, 'and the service does not say it back');
  // A page whose connection goes: the relay hears ChannelClose for it.
  second.pc.close();
  Check(await Next(Of(Kind.Close, 10), 5000) !== null, 'a page\'s channels that close are told to the relay');

  // The relay goes: the service comes back to it, and says hello again.
  relay.socket.terminate();
  for (const until = Date.now() + 5000; relay.hellos < 2 && Date.now() < until;) await sleep(20);
  Check(relay.hellos === 2, 'the service connects again after the relay went');

  child.kill('SIGTERM');
  for (const until = Date.now() + 5000; alive() && Date.now() < until;) await sleep(20);
  Check(exited && exited.code === 0, 'SIGTERM stops it with status 0');
  Check(/link 9 open/.test(log) && /link 9 closed: page left/.test(log) && /link 10 closed/.test(log),
        'one line for each link opened and closed');
  Check(!/sdp|ice-|fingerprint|a=candidate|127\.0\.0\.1 9/.test(log.replace(/relay at 127\.0\.0\.1:\d+/g, '')),
        'nothing of the signalling in its log');
  Check(!/uncaught|error:/.test(log), 'nothing slipped through to the last line of defence');
  process.stdout.write(log);
  clearInterval(page.timer);
  clearInterval(second.timer);
  try { page.pc.close(); } catch (e) { }
  datachannel.cleanup();
  server.close();
  process.stdout.write(passed + ' passed, ' + failed + ' failed\n');
  process.exit(failed === 0 ? 0 : 1);
}

Main().catch((e) => {
  process.stdout.write('FAIL ' + e.stack + '\n0 passed, 1 failed\n');
  process.exit(1);
});
