'use strict';
// A browser's page in a room, as the relay and its channel service see one:
// a WebSocket to the relay's HTTP port for Join and signalling, and two
// negotiated data channels offered from here with node-datachannel, as a
// page's RTCPeerConnection offers them. test_relay drives it line by line:
//
//   node channels_page.js --ws PORT --from ADDRESS --code CODE|host [--channels off]
//
// It prints what the page hears, one line each:
//   room CODE | site PORT FLAGS | joined PEER | link PEER VIA | signalled TYPE | open | closed
//   deliver PEER FLAGS WAY HEX (WAY: ws, control or inputs) | ended REASON | refused REASON | gone
// and takes commands on its standard input:
//   send TO FLAGS HEX    a Send frame, on the channels when they are open (by its flag), else the WebSocket
//   sendws TO FLAGS HEX  a Send frame on the WebSocket
//   raw HEX              these bytes on "control" as they are (what a page must not send there)
//   text STRING          a text message on "control"
//   signal TEXT          a Signal frame of this text on the WebSocket
//   close                the channels and their connection close (the page falls back to its WebSocket)
//   quit
const WebSocket = require('ws');
const datachannel = require('node-datachannel');
const readline = require('readline');

const o = {};
for (let k = 2; k + 1 < process.argv.length; k += 2) o[process.argv[k].replace(/^--/, '')] = process.argv[k + 1];

function Say(line) {
  process.stdout.write(line + '\n');
}

const Kind = { Host: 1, Join: 2, Send: 3, Signal: 4, Room: 16, Joined: 17, Refused: 18, Deliver: 19, Ended: 22, Signalled: 23, Link: 24, Site: 25 };

const ws = new WebSocket('ws://127.0.0.1:' + o.ws + '/', 'norvane-relay', { localAddress: o.from || '127.0.0.1' });
let pc = null, control = null, inputs = null, open = false;

function SendFrame(to, flags, hex) {
  return Buffer.concat([Buffer.from([Kind.Send, flags, to]), Buffer.from(hex, 'hex')]);
}

function Signal(text) {
  ws.send(Buffer.concat([Buffer.from([Kind.Signal]), Buffer.from(text, 'latin1')]));
}

function Offer() {
  pc = new datachannel.PeerConnection('page', { iceServers: [] });
  pc.onLocalDescription((sdp, type) => Signal(JSON.stringify({ type: String(type).toLowerCase(), sdp })));
  pc.onLocalCandidate((candidate, mid) => Signal(JSON.stringify({ type: 'candidate', candidate, mid })));
  let opened = 0;
  const channel = (label, id, unordered) => {
    const c = pc.createDataChannel(label, unordered ? { negotiated: true, id, unordered: true, maxRetransmits: 0 }
                                                    : { negotiated: true, id });
    c.onOpen(() => {
      if (++opened === 2) {
        open = true;
        Say('open');
      }
    });
    c.onClosed(() => {
      if (open) {
        open = false;
        Say('closed');
      }
    });
    c.onMessage((m) => {
      if (!Buffer.isBuffer(m) || m[0] !== Kind.Deliver) return Say('junk ' + label);
      Say('deliver ' + m[2] + ' ' + m[1] + ' ' + label + ' ' + m.subarray(3).toString('hex'));
    });
    return c;
  };
  control = channel('control', 0, false);
  inputs = channel('inputs', 1, true);
}

ws.on('open', () => {
  if (o.code === 'host') ws.send(Buffer.from([Kind.Host, 0, 2]));
  else ws.send(Buffer.concat([Buffer.from([Kind.Join, 0, 2]), Buffer.from(o.code, 'latin1')]));
});
ws.on('message', (m) => {
  const kind = m[0];
  if (kind === Kind.Joined || kind === Kind.Room) {
    Say(kind === Kind.Room ? 'room ' + m.subarray(3, 8).toString('latin1') : 'joined ' + m[8]);
    if (o.channels !== 'off') setImmediate(Offer);
  } else if (kind === Kind.Site) {
    Say('site ' + m.readUInt16BE(1) + ' ' + m[3]);
  } else if (kind === Kind.Link) {
    Say('link ' + m[1] + ' ' + m[2]);
  } else if (kind === Kind.Signalled) {
    let s;
    try {
      s = JSON.parse(m.subarray(1).toString('latin1'));
    } catch (e) {
      return Say('signalled junk');
    }
    Say('signalled ' + s.type);
    // As a page does: the answer and candidates go to its connection, a
    // step later (never inside one of its own callbacks).
    setImmediate(() => {
      try {
        if (s.type === 'answer') pc.setRemoteDescription(s.sdp, 'answer');
        else if (s.type === 'candidate') pc.addRemoteCandidate(s.candidate, s.mid);
      } catch (e) {
        Say('signal refused ' + e.message);
      }
    });
  } else if (kind === Kind.Deliver) {
    Say('deliver ' + m[2] + ' ' + m[1] + ' ws ' + m.subarray(3).toString('hex'));
  } else if (kind === Kind.Ended || kind === Kind.Refused) {
    Say((kind === Kind.Ended ? 'ended ' : 'refused ') + m[m.length - 1]);
  }
});
ws.on('close', () => {
  Say('gone');
  process.exit(0);
});
ws.on('error', (e) => Say('error ' + e.message));

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const [command, ...words] = line.split(' ');
  try {
    if (command === 'send' || command === 'sendws') {
      const frame = SendFrame(Number(words[0]), Number(words[1]), words[2]);
      if (command === 'send' && open) ((Number(words[1]) & 1) ? control : inputs).sendMessageBinary(frame);
      else ws.send(frame);
    } else if (command === 'raw') {
      control.sendMessageBinary(Buffer.from(words[0], 'hex'));
    } else if (command === 'text') {
      control.sendMessage(words.join(' '));
    } else if (command === 'signal') {
      Signal(words.join(' '));
    } else if (command === 'close') {
      pc.close();
    } else if (command === 'quit') {
      if (pc) pc.close();
      datachannel.cleanup();
      process.exit(0);
    }
  } catch (e) {
    Say('error ' + e.message);
  }
});
process.stdin.on('end', () => process.exit(0));
