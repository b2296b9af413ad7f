// The page's side of the room transport (src/net_web.cpp): the relay's
// address as a WebSocket's, and per end one RTCPeerConnection with two
// negotiated data channels to the relay's channel service, whose signalling
// the game carries over its WebSocket. What comes from the service is
// checked here (JSON in try blocks, types, lengths); a malformed text is
// dropped, a failure gives the channels up and the game plays on over the
// WebSocket. Linked into the page with --js-library.

mergeInto(LibraryManager.library, {
  $NetWeb: {
    ends: {},
    // Signalling texts are printable ASCII of at most this many bytes (RelaySignalMax).
    SignalMax: 2048,
    // A whole game frame (RelayGameFrameMax).
    FrameMax: 1027,
    // Frames kept for the game between its frames (a hidden page hears
    // the room but runs no frame): one held long enough to fill it has
    // lost frames it needed, and plays on over the WebSocket, if at all.
    InboxMax: 16384,
    // What the inputs' channel may hold unsent before its datagrams are
    // dropped (they are repeated in the next ones).
    InputsBufferMax: 65536,
    // Channels turned off for this page: ?channels=off, or a page setting.
    off: function () {
      try {
        if (typeof Module.norvaneChannels !== 'undefined' && !Module.norvaneChannels)
          return true;
        return new URLSearchParams(location.search).get('channels') === 'off';
      } catch (e) {
        return false;
      }
    },
    printable: function (text) {
      return typeof text === 'string' && text.length > 0 && text.length <= NetWeb.SignalMax &&
        /^[\x20-\x7e]*$/.test(text);
    },
    signal: function (end, message) {
      var text = JSON.stringify(message);
      if (!NetWeb.printable(text)) {
        NetWeb.over(end, 'a signal too long to send');
        return;
      }
      end.outbox.push(text);
    },
    over: function (end, why) {
      if (end.state === 2)
        return;
      end.state = 2;
      if (why)
        console.log('Norvane: no data channels: ' + why);
      try {
        end.pc.close();
      } catch (e) {
        // closed already
      }
    },
    opened: function (end) {
      if (end.state === 0 && end.control.readyState === 'open' && end.inputs.readyState === 'open')
        end.state = 1;
    },
  },

  NetWebRelayUrl__deps: ['$NetWeb'],
  NetWebRelayUrl: function (relay, out, cap) {
    var secure = typeof location !== 'undefined' && location.protocol === 'https:';
    return stringToUTF8((secure ? 'wss://' : 'ws://') + UTF8ToString(relay) + '/', out, cap);
  },

  NetWebChannelsStart__deps: ['$NetWeb'],
  NetWebChannelsStart: function (id) {
    if (NetWeb.off() || typeof RTCPeerConnection === 'undefined')
      return 0;
    var end = {state: 0, outbox: [], inbox: [], candidates: [], answered: false};
    try {
      // No ICE servers: the relay is public, and the page's own candidates
      // and the address its checks come from reach it.
      end.pc = new RTCPeerConnection({iceServers: []});
      end.control = end.pc.createDataChannel('control', {negotiated: true, id: 0, ordered: true});
      end.inputs = end.pc.createDataChannel('inputs', {negotiated: true, id: 1, ordered: false, maxRetransmits: 0});
    } catch (e) {
      console.log('Norvane: no data channels: ' + e);
      return 0;
    }
    NetWeb.ends[id] = end;
    [end.control, end.inputs].forEach(function (channel) {
      var reliable = channel === end.control;
      channel.binaryType = 'arraybuffer';
      channel.onopen = function () { NetWeb.opened(end); };
      channel.onclose = function () { NetWeb.over(end, 'the ' + channel.label + ' channel closed'); };
      channel.onerror = function () { NetWeb.over(end, 'the ' + channel.label + ' channel failed'); };
      channel.onmessage = function (m) {
        if (!(m.data instanceof ArrayBuffer) || m.data.byteLength < 1 || m.data.byteLength > NetWeb.FrameMax)
          return;
        if (end.inbox.length >= NetWeb.InboxMax) {
          NetWeb.over(end, 'too much came while the game was not reading');
          return;
        }
        end.inbox.push({bytes: new Uint8Array(m.data), reliable: reliable});
      };
    });
    end.pc.onicecandidate = function (e) {
      if (e.candidate && e.candidate.candidate)
        NetWeb.signal(end, {type: 'candidate', candidate: e.candidate.candidate, mid: e.candidate.sdpMid || '0'});
    };
    end.pc.onconnectionstatechange = function () {
      var s = end.pc.connectionState;
      if (s === 'failed' || s === 'closed')
        NetWeb.over(end, 'the connection ' + s);
    };
    end.pc.createOffer().then(function (offer) {
      return end.pc.setLocalDescription(offer);
    }).then(function () {
      NetWeb.signal(end, {type: 'offer', sdp: end.pc.localDescription.sdp});
    }).catch(function (e) {
      NetWeb.over(end, 'no offer: ' + e);
    });
    return 1;
  },

  NetWebChannelsSignal__deps: ['$NetWeb'],
  NetWebChannelsSignal: function (id, out, cap) {
    var end = NetWeb.ends[id];
    if (!end || end.state === 2 || end.outbox.length === 0)
      return 0;
    var text = end.outbox.shift();
    if (text.length + 1 > cap)
      return 0;
    return stringToUTF8(text, out, cap);
  },

  NetWebChannelsSignalled__deps: ['$NetWeb'],
  NetWebChannelsSignalled: function (id, textPtr) {
    var end = NetWeb.ends[id];
    if (!end || end.state === 2)
      return;
    var message;
    try {
      message = JSON.parse(UTF8ToString(textPtr));
    } catch (e) {
      return;  // not JSON: dropped
    }
    if (!message || typeof message !== 'object' || typeof message.type !== 'string')
      return;
    if (message.type === 'unavailable') {
      NetWeb.over(end, 'the relay has no channel service');
    } else if (message.type === 'answer' && typeof message.sdp === 'string' && !end.answered) {
      end.answered = true;
      end.pc.setRemoteDescription({type: 'answer', sdp: message.sdp}).then(function () {
        var waiting = end.candidates;
        end.candidates = [];
        waiting.forEach(function (c) {
          end.pc.addIceCandidate(c).catch(function () {});
        });
      }).catch(function (e) {
        NetWeb.over(end, 'a malformed answer: ' + e);
      });
    } else if (message.type === 'candidate' && typeof message.candidate === 'string' &&
               (message.mid === undefined || typeof message.mid === 'string')) {
      var candidate = {candidate: message.candidate, sdpMid: message.mid === undefined ? '0' : message.mid};
      // Candidates wait for the answer; a malformed one is refused by the browser and dropped.
      if (end.pc.remoteDescription)
        end.pc.addIceCandidate(candidate).catch(function () {});
      else if (end.candidates.length < 64)
        end.candidates.push(candidate);
    }
  },

  NetWebChannelsState__deps: ['$NetWeb'],
  NetWebChannelsState: function (id) {
    var end = NetWeb.ends[id];
    if (!end)
      return 2;
    // Closed channels are open to the game until it has read what came on them.
    return end.state === 2 && end.inbox.length > 0 ? 1 : end.state;
  },

  NetWebChannelsSend__deps: ['$NetWeb'],
  NetWebChannelsSend: function (id, data, size, reliable) {
    var end = NetWeb.ends[id];
    if (!end || end.state !== 1)
      return;
    var channel = reliable ? end.control : end.inputs;
    if (channel.readyState !== 'open' || (!reliable && channel.bufferedAmount > NetWeb.InputsBufferMax))
      return;
    try {
      channel.send(HEAPU8.slice(data, data + size));
    } catch (e) {
      NetWeb.over(end, 'a send failed: ' + e);
    }
  },

  NetWebChannelsTake__deps: ['$NetWeb'],
  NetWebChannelsTake: function (id, out, cap, reliablePtr) {
    var end = NetWeb.ends[id];
    if (!end || end.inbox.length === 0)
      return 0;
    var frame = end.inbox.shift();
    if (frame.bytes.length > cap)
      return 0;
    HEAPU8.set(frame.bytes, out);
    HEAP32[reliablePtr >> 2] = frame.reliable ? 1 : 0;
    return frame.bytes.length;
  },

  NetWebChannelsClose__deps: ['$NetWeb'],
  NetWebChannelsClose: function (id) {
    var end = NetWeb.ends[id];
    if (!end)
      return;
    NetWeb.over(end, null);
    delete NetWeb.ends[id];
  },
});
