'use strict';
// norvane-channels -- the channel service beside norvane-relay. A browser
// cannot send UDP, and a WebSocket stalls on a lossy link; so a page in a
// room offers a pair of data channels ("control": reliable and in order;
// "inputs": unordered, never resent), and they end here. The service holds
// one WebSocket to the relay on loopback: the relay hands it each page's
// signalling under the page's link number, and the page's Delivers once its
// channels are open; the service answers the offers, and hands back what the
// page sends on its channels. It trusts nothing it reads, from the relay or a
// page: whatever does not fit is dropped and counted, never thrown.
//
//   node channels.js [--port PORT] [--links N]
//
// PORT: the relay's --channels port on 127.0.0.1 (27317). N: pages at once (1000).

const WebSocket = require('ws');
const datachannel = require('node-datachannel');

// The relay's frames (src/relay_wire.h): the service's own kinds.
const Protocol = 2;
const KindServiceHello = 32;
const KindChannelSignal = 33;
const KindChannelOpen = 34;
const KindChannelClose = 35;
const KindChannelFrame = 36;
const KindChannelDeliver = 37;
const FlagReliable = 1;
const SignalMax = 2048;
const GameFrameMax = 3 + 1024;
const FrameMax = 1 + 4 + SignalMax;
// A page whose channels do not open by then is let go: it plays on its WebSocket.
const OpenMs = 15000;
// Unsequenced frames queued on a slow page's "inputs" past this are dropped,
// as a lossy link would: the next one counts.
const InputsBufferedMax = 64 * 1024;
const RetryMs = 1000;

function Usage(to) {
  to.write('usage: node channels.js [--port PORT] [--links N]\n' +
           'defaults: the relay\'s channel service port 27317 on 127.0.0.1, 1000 links\n');
}

function Options(argv) {
  const o = { port: 27317, links: 1000 };
  for (let k = 0; k < argv.length; k += 2) {
    const name = argv[k], value = argv[k + 1];
    if (name === '--help' || name === '-h') {
      Usage(process.stdout);
      process.exit(0);
    }
    const n = /^[0-9]+$/.test(value || '') ? Number(value) : NaN;
    if (name === '--port' && n >= 1 && n <= 65535) o.port = n;
    else if (name === '--links' && n >= 1 && n <= 100000) o.links = n;
    else {
      process.stderr.write('norvane-channels: ' + (value === undefined ? name + ' needs a value' :
                                                   'cannot use ' + name + ' ' + value) + '\n');
      Usage(process.stderr);
      process.exit(2);
    }
  }
  return o;
}

function Log(line) {
  process.stderr.write('norvane-channels: ' + line + '\n');
}

// What was dropped, by why: told in one line when the service stops.
const dropped = {};
function Drop(why) {
  dropped[why] = (dropped[why] || 0) + 1;
}

function Frame(kind, link, head, body) {
  const out = Buffer.alloc(5 + head.length + (body ? body.length : 0));
  out[0] = kind;
  out.writeUInt32BE(link >>> 0, 1);
  head.copy(out, 5);
  if (body) Buffer.from(body).copy(out, 5 + head.length);
  return out;
}

// Signalling text as the relay carries it: printable ASCII, 1..SignalMax.
function SignalText(text) {
  return typeof text === 'string' && text.length >= 1 && text.length <= SignalMax && /^[\x20-\x7e]*$/.test(text);
}

const links = new Map();  // link number -> its page's state
const spent = new Set();  // links whose one offer was taken: the relay's ChannelClose forgets them
let relay = null;
let served = 0;

function RelaySend(bytes) {
  if (relay && relay.readyState === WebSocket.OPEN) relay.send(bytes, { binary: true });
}

function SignalPage(link, message) {
  const text = JSON.stringify(message);
  if (!SignalText(text)) {
    Drop('own_signal_too_long');
    return;
  }
  RelaySend(Frame(KindChannelSignal, link, Buffer.alloc(0), Buffer.from(text, 'latin1')));
}

// Ends the page's channels. told: the relay said so (its machine left), so
// it is not told back.
function LinkClose(link, why, told) {
  const l = links.get(link);
  if (!l) return;
  links.delete(link);
  clearTimeout(l.timer);
  for (const c of [l.control, l.inputs]) {
    try { if (c) c.close(); } catch (e) { }
  }
  try { l.pc.close(); } catch (e) { }
  if (!told) RelaySend(Frame(KindChannelClose, link, Buffer.alloc(0)));
  if (l.open) Log('link ' + link + ' closed: ' + why);
}

// A page's message on one of its channels: a whole frame of the relay's
// (the relay takes only Send from here), binary, once both are open.
function PageMessage(link, l, message) {
  if (!Buffer.isBuffer(message)) {
    Drop('page_text');
    return;
  }
  if (!l.open || links.get(link) !== l) {
    Drop('page_before_open');
    return;
  }
  if (message.length < 1 || message.length > GameFrameMax) {
    Drop('page_size');
    return;
  }
  RelaySend(Frame(KindChannelFrame, link, Buffer.alloc(0), message));
}

function ChannelOpened(link, l) {
  if (links.get(link) !== l || l.open || !l.controlOpen || !l.inputsOpen) return;
  l.open = true;
  clearTimeout(l.timer);
  served++;
  RelaySend(Frame(KindChannelOpen, link, Buffer.alloc(0)));
  Log('link ' + link + ' open');
}

function Channel(link, l, pc, label, id, unordered) {
  const options = unordered ? { negotiated: true, id, unordered: true, maxRetransmits: 0 } : { negotiated: true, id };
  const c = pc.createDataChannel(label, options);
  c.onOpen(() => {
    if (unordered) l.inputsOpen = true;
    else l.controlOpen = true;
    ChannelOpened(link, l);
  });
  c.onClosed(() => setImmediate(() => {
    if (links.get(link) === l) LinkClose(link, label + ' closed', false);
  }));
  c.onError(() => setImmediate(() => {
    if (links.get(link) === l) LinkClose(link, label + ' failed', false);
  }));
  c.onMessage((m) => PageMessage(link, l, m));
  return c;
}

// The page's offer: one PeerConnection for the link, which answers it.
function Offer(link, sdp) {
  if (links.has(link) || spent.has(link)) {
    Drop('second_offer');
    return;
  }
  if (links.size >= options.links) {
    Drop('links_full');
    SignalPage(link, { type: 'unavailable' });
    return;
  }
  spent.add(link);
  const l = { pc: null, control: null, inputs: null, controlOpen: false, inputsOpen: false, open: false, timer: null };
  try {
    // No ICE servers: the relay's host is reachable by the page already,
    // and the page's own address is learnt from what it sends.
    l.pc = new datachannel.PeerConnection('link' + link, { iceServers: [] });
  } catch (e) {
    Drop('peer_connection');
    SignalPage(link, { type: 'unavailable' });
    return;
  }
  links.set(link, l);
  const pc = l.pc;
  // Every callback of the native side runs a step later: one that throws
  // (or closes the connection it runs in) must never do so inside it.
  pc.onLocalDescription((description, type) => setImmediate(() => {
    if (links.get(link) === l) SignalPage(link, { type: String(type).toLowerCase(), sdp: description });
  }));
  pc.onLocalCandidate((candidate, mid) => setImmediate(() => {
    if (links.get(link) === l) SignalPage(link, { type: 'candidate', candidate, mid });
  }));
  pc.onStateChange((state) => setImmediate(() => {
    if ((state === 'failed' || state === 'closed') && links.get(link) === l) LinkClose(link, 'connection ' + state, false);
  }));
  try {
    pc.setRemoteDescription(sdp, 'offer');
    // Negotiated channels, made once the offer is in so that they add
    // nothing to the answer's negotiation.
    l.control = Channel(link, l, pc, 'control', 0, false);
    l.inputs = Channel(link, l, pc, 'inputs', 1, true);
  } catch (e) {
    Drop('bad_offer');
    LinkClose(link, 'bad offer', false);
    return;
  }
  l.timer = setTimeout(() => {
    if (links.get(link) === l && !l.open) {
      Drop('never_opened');
      LinkClose(link, 'never opened', false);
    }
  }, OpenMs);
}

function Candidate(link, candidate, mid) {
  const l = links.get(link);
  if (!l) {
    Drop('candidate_without_offer');
    return;
  }
  // An empty candidate is the page's end of candidates: nothing to add.
  if (candidate === '') return;
  try {
    l.pc.addRemoteCandidate(candidate, mid);
  } catch (e) {
    Drop('bad_candidate');
  }
}

// A page's signalling, as JSON: an offer, or one of its candidates.
function PageSignal(link, text) {
  if (!SignalText(text)) {
    Drop('signal_text');
    return;
  }
  let m;
  try {
    m = JSON.parse(text);
  } catch (e) {
    Drop('signal_json');
    return;
  }
  if (m === null || typeof m !== 'object' || Array.isArray(m)) {
    Drop('signal_json');
    return;
  }
  if (m.type === 'offer' && typeof m.sdp === 'string' && m.sdp.length > 0) {
    Offer(link, m.sdp);
  } else if (m.type === 'candidate' && typeof m.candidate === 'string' && typeof m.mid === 'string' &&
             m.mid.length <= 64) {
    Candidate(link, m.candidate, m.mid);
  } else {
    Drop('signal_type');
  }
}

function Deliver(link, flags, frame) {
  const l = links.get(link);
  if (!l || !l.open) {
    Drop('deliver_unknown_link');
    return;
  }
  const reliable = (flags & FlagReliable) !== 0;
  const c = reliable ? l.control : l.inputs;
  try {
    if (!reliable && c.bufferedAmount() > InputsBufferedMax) {
      Drop('inputs_backlog');
      return;
    }
    c.sendMessageBinary(frame);
  } catch (e) {
    Drop('deliver_failed');
  }
}

// One frame from the relay.
function RelayMessage(data, binary) {
  if (!binary || !Buffer.isBuffer(data) || data.length < 5 || data.length > FrameMax) {
    Drop('relay_frame');
    return;
  }
  const kind = data[0];
  const link = data.readUInt32BE(1);
  if (kind === KindChannelSignal) {
    PageSignal(link, data.subarray(5).toString('latin1'));
  } else if (kind === KindChannelClose && data.length === 5) {
    spent.delete(link);
    LinkClose(link, 'page left', true);
  } else if (kind === KindChannelDeliver && data.length >= 7 && data.length <= 6 + GameFrameMax &&
             (data[5] & ~FlagReliable) === 0) {
    Deliver(link, data[5], data.subarray(6));
  } else {
    Drop('relay_frame');
  }
}

function CloseAll(why) {
  for (const link of [...links.keys()]) LinkClose(link, why, true);
  spent.clear();
}

let quiet = false;  // a relay that is not up yet is said once, not every second
function Connect() {
  const url = 'ws://127.0.0.1:' + options.port + '/';
  const ws = new WebSocket(url, 'norvane-channels', { maxPayload: FrameMax, perMessageDeflate: false });
  let up = false;
  ws.on('open', () => {
    up = true;
    quiet = false;
    relay = ws;
    const hello = Buffer.from([KindServiceHello, Protocol >> 8, Protocol & 0xff]);
    ws.send(hello, { binary: true });
    Log('connected to the relay at 127.0.0.1:' + options.port);
  });
  ws.on('message', (data, binary) => RelayMessage(data, binary));
  ws.on('error', (e) => {
    // A relay not up yet, or one that has another service already.
    if (!up && !quiet) Log('no relay at 127.0.0.1:' + options.port + ' (' + (e.code || e.message) + '): trying again');
    quiet = true;
  });
  ws.on('close', (code) => {
    if (relay === ws) {
      relay = null;
      // The relay's pages went back to their WebSockets with it.
      CloseAll('relay gone');
      Log('the relay closed the connection (' + code + '): trying again');
      quiet = true;
    }
    if (!stopping) setTimeout(Connect, RetryMs);
  });
}

let stopping = false;
function Stop() {
  if (stopping) return;
  stopping = true;
  CloseAll('service stopped');
  if (relay) relay.close();
  try { datachannel.cleanup(); } catch (e) { }
  const counts = Object.keys(dropped).map((k) => k + ' ' + dropped[k]).join(', ');
  Log('stopped: ' + served + ' links served; dropped: ' + (counts || 'nothing'));
  process.exit(0);
}

const options = Options(process.argv.slice(2));
// The native side's own log is for its developers: errors only.
try { datachannel.initLogger('Error'); } catch (e) { }
// The last line of defence: whatever slipped through is one line and a
// count, and the other pages play on.
process.on('uncaughtException', (e) => {
  Drop('uncaught');
  Log('error: ' + (e && e.message ? e.message.slice(0, 200) : 'unknown'));
});
process.on('SIGTERM', Stop);
process.on('SIGINT', Stop);
Connect();
