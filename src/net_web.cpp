// net_web -- the transport of play in a room in the browser: a WebSocket to
// the relay, and the page's data channels beside it.
#include "net_web.h"

#include "net_packet.h"
#include "net_relay.h"
#include "relay_wire.h"

#include <emscripten.h>
#include <emscripten/websocket.h>

#include <cstdio>
#include <cstring>
#include <vector>

// The page's side (web/net_web.js): a peer connection with two negotiated
// data channels per end, by the end's number. Every text and frame that
// crosses is checked on the side that reads it.
extern "C" {
// "ws://RELAY/", or wss:// on a page loaded over https; the length written.
int NetWebRelayUrl(const char* relay, char* out, int cap);
// Makes the connection and the offer: false when the page has no
// RTCPeerConnection or its channels are turned off.
int NetWebChannelsStart(int id);
// The next signalling text to go to the relay (NUL-terminated, at most cap
// bytes with the NUL): its length, 0 when there is none.
int NetWebChannelsSignal(int id, char* out, int cap);
// The channel service's signalling, as the relay passed it on.
void NetWebChannelsSignalled(int id, const char* text);
// ChannelsOpening, ChannelsOpen, or ChannelsOver once they closed and what came on them was taken.
int NetWebChannelsState(int id);
void NetWebChannelsSend(int id, const uint8_t* data, int size, int reliable);
// The next frame that came on either channel into out: its length (0: none),
// and on which channel it came.
int NetWebChannelsTake(int id, uint8_t* out, int cap, int* reliable);
void NetWebChannelsClose(int id);
}

enum ChannelsState { ChannelsOpening = 0, ChannelsOpen = 1, ChannelsOver = 2 };

// A relay that never answers: its line comes after this long (ms).
constexpr uint32_t ReachMs = 3000;
constexpr int QueueMax = 16;
// What the WebSocket brought since the last poll may not grow past this
// (a hidden page still hears the relay): beyond it the room is lost.
constexpr size_t InboxMax = 4u << 20;

enum EndState { StateCalling, StateAsking, StateInRoom, StateOver };
// The page's channels: not tried yet, opening, carrying the game, or given
// up for the WebSocket (never tried again for this end).
enum Channels { ChannelsUntried, ChannelsTrying, ChannelsCarrying, ChannelsGivenUp };

struct RoomPeer {
    bool open;
    bool calling;
    bool closing;
    uint32_t lastHeard;
    uint32_t timeoutMs;
};

struct NetEnd {
    int id;
    EMSCRIPTEN_WEBSOCKET_T socket;
    NetRelaySite* site;
    uint16_t relayPort;
    EndState state;
    uint32_t started;
    bool joinAsked;
    char joinCode[RelayCodeLength + 1];
    RoomPeer peers[RelayRoomMax];
    uint8_t via[RelayRoomMax];
    // Set by the WebSocket's events, which come between frames; taken in at the next poll.
    bool socketOpened;
    bool socketClosed;
    bool inboxFull;
    // The frames that came, each after its length (two bytes), from inboxHead on.
    std::vector<uint8_t> inbox;
    size_t inboxHead;
    Channels channels;
    uint32_t channelsSince;
    // The relay said it reaches this page over its WebSocket again.
    bool channelsLeft;
    NetEvent queue[QueueMax];
    int queueHead, queueCount;
    uint8_t kept[RelayPayloadMax];
    bool stashed;
    int stashPeer;
    bool stashReliable;
    size_t stashSize;
    uint8_t stash[RelayPayloadMax];
};

static int ends;

static uint32_t Now(void)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now()));
}

static EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent*, void* user)
{
    static_cast<NetEnd*>(user)->socketOpened = true;
    return EM_TRUE;
}

static EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent*, void* user)
{
    static_cast<NetEnd*>(user)->socketClosed = true;
    return EM_TRUE;
}

static EM_BOOL OnError(int, const EmscriptenWebSocketErrorEvent*, void* user)
{
    static_cast<NetEnd*>(user)->socketClosed = true;
    return EM_TRUE;
}

static EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* m, void* user)
{
    NetEnd* e = static_cast<NetEnd*>(user);
    // The relay speaks in binary frames only; anything else is not its.
    if (m->isText || m->numBytes == 0 || m->numBytes > RelayFrameMax)
        return EM_TRUE;
    if (e->inbox.size() - e->inboxHead + m->numBytes + 2 > InboxMax) {
        e->inboxFull = true;
        return EM_TRUE;
    }
    e->inbox.push_back(static_cast<uint8_t>(m->numBytes >> 8));
    e->inbox.push_back(static_cast<uint8_t>(m->numBytes));
    e->inbox.insert(e->inbox.end(), m->data, m->data + m->numBytes);
    return EM_TRUE;
}

static void Queue(NetEnd* e, NetEventKind kind, int peer)
{
    if (e->queueCount == QueueMax)
        return;
    NetEvent& q = e->queue[(e->queueHead + e->queueCount++) % QueueMax];
    q = NetEvent{kind, peer, false, nullptr, 0};
}

static void SendBytes(NetEnd* e, uint8_t* bytes, size_t n)
{
    unsigned short ready = 0;
    if (e->socket > 0 && emscripten_websocket_get_ready_state(e->socket, &ready) == EMSCRIPTEN_RESULT_SUCCESS &&
        ready == 1)
        emscripten_websocket_send_binary(e->socket, bytes, static_cast<uint32_t>(n));
}

// Host, Join and Signal, and Sends while the channels do not carry the game.
static void SendFrame(NetEnd* e, const RelayFrame* f)
{
    uint8_t bytes[RelayFrameMax];
    size_t n = RelayFrameWrite(f, bytes, sizeof bytes);
    if (n > 0)
        SendBytes(e, bytes, n);
}

static void AskJoin(NetEnd* e)
{
    RelayFrame f = {};
    f.kind = RelayKindJoin;
    f.protocol = RelayProtocol;
    memcpy(f.code, e->joinCode, sizeof f.code);
    SendFrame(e, &f);
}

static void ChannelsGiveUp(NetEnd* e)
{
    if (e->channels == ChannelsTrying || e->channels == ChannelsCarrying)
        NetWebChannelsClose(e->id);
    e->channels = ChannelsGivenUp;
}

static void SocketClose(NetEnd* e)
{
    if (e->socket <= 0)
        return;
    emscripten_websocket_close(e->socket, 1000, "");
    // The handlers go too: no event comes to an end that is gone.
    emscripten_websocket_delete(e->socket);
    e->socket = 0;
}

static void Fail(NetEnd* e, NetRelayEnd why, uint8_t reason)
{
    if (e->state == StateOver)
        return;
    e->state = StateOver;
    e->site->failed = true;
    e->site->end = why;
    e->site->reason = reason;
    for (int p = 0; p < RelayRoomMax; p++) {
        RoomPeer& r = e->peers[p];
        if (r.open || r.calling || r.closing)
            Queue(e, NetEventDisconnect, p);
        r = RoomPeer{};
    }
    e->stashed = false;
    ChannelsGiveUp(e);
    SocketClose(e);
}

static NetEnd* WebListen(void* context, uint16_t, int, char* error, size_t cap)
{
    NetRelaySite* site = static_cast<NetRelaySite*>(context);
    char name[NetTextMax + 1];
    uint16_t port;
    if (!site || !NetParseAddress(site->relay, name, sizeof name, &port)) {
        snprintf(error, cap, "Not a relay address: %s", site ? site->relay : "");
        return nullptr;
    }
    if (!emscripten_websocket_is_supported()) {
        snprintf(error, cap, "This browser has no WebSockets to reach the relay");
        return nullptr;
    }
    char url[128];
    NetWebRelayUrl(site->relay, url, sizeof url);
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    attributes.url = url;
    attributes.protocols = "norvane-relay";
    EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
    if (socket <= 0) {
        snprintf(error, cap, "Cannot call the relay %s", site->relay);
        return nullptr;
    }
    NetEnd* e = new NetEnd{};
    e->id = ++ends;
    e->socket = socket;
    e->site = site;
    e->relayPort = port;
    e->state = StateCalling;
    e->started = Now();
    emscripten_websocket_set_onopen_callback(socket, e, OnOpen);
    emscripten_websocket_set_onclose_callback(socket, e, OnClose);
    emscripten_websocket_set_onerror_callback(socket, e, OnError);
    emscripten_websocket_set_onmessage_callback(socket, e, OnMessage);
    site->code[0] = '\0';
    site->me = -1;
    site->failed = false;
    site->reached = false;
    site->end = NetRelayEndNone;
    site->reason = 0;
    return e;
}

static void WebClose(NetEnd* e)
{
    ChannelsGiveUp(e);
    // The browser sends what is queued (a host's end of the game) before it closes.
    SocketClose(e);
    delete e;
}

static uint16_t WebPort(const NetEnd* e)
{
    return e->relayPort;
}

static int RoomPeerOf(const NetEnd* e, const char* name)
{
    size_t n = strlen(e->site->code);
    if (n == 0 || strncmp(name, e->site->code, n) != 0 || name[n] != '/' || name[n + 1] < '0' ||
        name[n + 1] >= '0' + RelayRoomMax || name[n + 2] != '\0')
        return -1;
    return name[n + 1] - '0';
}

static int WebConnect(NetEnd* e, const char* name, uint16_t, char* error, size_t cap)
{
    if (e->state == StateInRoom) {
        int p = RoomPeerOf(e, name);
        if (p < 0 || p == e->site->me || e->peers[p].open) {
            snprintf(error, cap, "Not a machine of this room: %s", name);
            return -1;
        }
        e->peers[p] = RoomPeer{true, false, false, Now(), 0};
        Queue(e, NetEventConnect, p);
        return p;
    }
    if (e->site->host || e->joinAsked || e->state == StateOver) {
        snprintf(error, cap, "Cannot join a room from here");
        return -1;
    }
    if (!RelayCodeParse(name, e->joinCode)) {
        snprintf(error, cap, "Not a room code: %s", name);
        return -1;
    }
    e->joinAsked = true;
    e->peers[RelayHostPeer] = RoomPeer{false, true, false, Now(), 0};
    if (e->state == StateAsking)
        AskJoin(e);
    return RelayHostPeer;
}

static void WebSend(NetEnd* e, int peer, const uint8_t* data, size_t size, bool reliable)
{
    if (e->state != StateInRoom || peer < 0 || peer >= RelayRoomMax || !e->peers[peer].open || size == 0 ||
        size > RelayPayloadMax)
        return;
    RelayFrame f = {};
    f.kind = RelayKindSend;
    f.to = static_cast<uint8_t>(1u << peer);
    f.flags = reliable ? RelayFlagReliable : 0;
    f.payload = data;
    f.payloadSize = size;
    uint8_t bytes[RelayGameFrameMax];
    size_t n = RelayFrameWrite(&f, bytes, sizeof bytes);
    if (n == 0)
        return;
    if (e->channels == ChannelsCarrying)
        NetWebChannelsSend(e->id, bytes, static_cast<int>(n), reliable ? 1 : 0);
    else
        SendBytes(e, bytes, n);
}

static bool TakeQueued(NetEnd* e, NetEvent* out)
{
    if (e->queueCount == 0)
        return false;
    *out = e->queue[e->queueHead];
    e->queueHead = (e->queueHead + 1) % QueueMax;
    e->queueCount--;
    return true;
}

// A game frame from the relay, on the WebSocket or a channel.
static bool OnDeliver(NetEnd* e, const RelayFrame& f, NetEvent* out)
{
    if (e->state != StateInRoom || f.peer >= RelayRoomMax || f.peer == e->site->me)
        return false;
    bool reliable = (f.flags & RelayFlagReliable) != 0;
    uint32_t now = Now();
    RoomPeer& r = e->peers[f.peer];
    if (!r.open) {
        // Only another member calls a member; the host's arrivals come from the relay.
        if (e->site->host || f.peer == RelayHostPeer || r.closing)
            return false;
        r = RoomPeer{true, false, false, now, 0};
        Queue(e, NetEventConnect, f.peer);
        memcpy(e->stash, f.payload, f.payloadSize);
        e->stashed = true;
        e->stashPeer = f.peer;
        e->stashReliable = reliable;
        e->stashSize = f.payloadSize;
        return false;
    }
    r.lastHeard = now;
    memcpy(e->kept, f.payload, f.payloadSize);
    *out = NetEvent{NetEventReceive, f.peer, reliable, e->kept, f.payloadSize};
    return true;
}

// One of the relay's frames on the WebSocket: a datagram for the caller
// (true, in out), or events queued, or nothing.
static bool OnFrame(NetEnd* e, const RelayFrame& f, NetEvent* out)
{
    uint32_t now = Now();
    switch (f.kind) {
    case RelayKindRoom:
        if (!e->site->host || e->state != StateAsking)
            break;
        e->state = StateInRoom;
        snprintf(e->site->code, sizeof e->site->code, "%s", f.code);
        e->site->me = RelayHostPeer;
        break;
    case RelayKindJoined:
        if (e->site->host || e->state != StateAsking || f.peer >= RelayRoomMax)
            break;
        e->state = StateInRoom;
        snprintf(e->site->code, sizeof e->site->code, "%s", f.code);
        e->site->me = f.peer;
        e->peers[RelayHostPeer] = RoomPeer{true, false, false, now, e->peers[RelayHostPeer].timeoutMs};
        Queue(e, NetEventConnect, RelayHostPeer);
        break;
    case RelayKindRefused:
    case RelayKindEnded:
        Fail(e, NetRelayEndRefused, f.reason);
        break;
    case RelayKindArrived:
        if (e->site->host && e->state == StateInRoom && f.peer < RelayRoomMax && f.peer != RelayHostPeer) {
            e->peers[f.peer] = RoomPeer{true, false, false, now, 0};
            Queue(e, NetEventConnect, f.peer);
        }
        break;
    case RelayKindLeft:
        if (f.peer < RelayRoomMax)
            e->via[f.peer] = 0;
        if (f.peer < RelayRoomMax && e->peers[f.peer].open) {
            e->peers[f.peer] = RoomPeer{};
            Queue(e, NetEventDisconnect, f.peer);
        }
        break;
    case RelayKindLink:
        if (f.peer < RelayRoomMax)
            e->via[f.peer] = f.via;
        // The relay lost this page's channels (its service went): they may
        // not know it for half a minute, and what goes on them is lost.
        if (f.peer == e->site->me && f.via == RelayViaWebSocket && e->channels == ChannelsCarrying)
            e->channelsLeft = true;
        break;
    case RelayKindSignalled:
        if (e->channels == ChannelsTrying) {
            char text[RelaySignalMax + 1];
            memcpy(text, f.payload, f.payloadSize);
            text[f.payloadSize] = '\0';
            NetWebChannelsSignalled(e->id, text);
        }
        break;
    case RelayKindDeliver:
        return OnDeliver(e, f, out);
    default:
        break;
    }
    return false;
}

// The channels once in the room: started, their signalling sent, opened,
// given up when they fail, close or take too long.
static void ChannelsStep(NetEnd* e)
{
    uint32_t now = Now();
    if (e->channels == ChannelsUntried && e->state == StateInRoom) {
        e->channels = NetWebChannelsStart(e->id) ? ChannelsTrying : ChannelsGivenUp;
        e->channelsSince = now;
    }
    if (e->channels == ChannelsTrying) {
        char text[RelaySignalMax + 1];
        int n;
        while ((n = NetWebChannelsSignal(e->id, text, sizeof text)) > 0) {
            RelayFrame f = {};
            f.kind = RelayKindSignal;
            f.payload = reinterpret_cast<const uint8_t*>(text);
            f.payloadSize = static_cast<size_t>(n);
            SendFrame(e, &f);
        }
    }
    int state =
        e->channels == ChannelsTrying || e->channels == ChannelsCarrying ? NetWebChannelsState(e->id) : ChannelsOver;
    if (e->channels == ChannelsTrying && state == ChannelsOpen) {
        e->channels = ChannelsCarrying;
        printf("Online: the game goes over the page's data channels\n");
    } else if ((e->channels == ChannelsTrying || e->channels == ChannelsCarrying) &&
               (state == ChannelsOver ||
                (e->channels == ChannelsTrying && now - e->channelsSince > NetWebChannelWaitMs))) {
        printf("Online: the game goes over the WebSocket (%s)\n",
               e->channels == ChannelsCarrying ? "the data channels closed" : "no data channels");
        ChannelsGiveUp(e);
    }
}

static bool WebPoll(NetEnd* e, NetEvent* out)
{
    if (TakeQueued(e, out))
        return true;
    if (e->stashed) {
        e->stashed = false;
        memcpy(e->kept, e->stash, e->stashSize);
        *out = NetEvent{NetEventReceive, e->stashPeer, e->stashReliable, e->kept, e->stashSize};
        return true;
    }
    uint32_t now = Now();
    for (int p = 0; p < RelayRoomMax; p++) {
        RoomPeer& r = e->peers[p];
        if (r.open && r.timeoutMs > 0 && now - r.lastHeard > r.timeoutMs) {
            r = RoomPeer{};
            *out = NetEvent{NetEventDisconnect, p, false, nullptr, 0};
            return true;
        }
    }
    if (e->state == StateCalling) {
        if (e->socketOpened) {
            e->state = StateAsking;
            e->site->reached = true;
            if (e->site->host) {
                RelayFrame f = {};
                f.kind = RelayKindHost;
                f.protocol = RelayProtocol;
                SendFrame(e, &f);
            } else if (e->joinAsked) {
                AskJoin(e);
            }
        } else if (e->socketClosed || now - e->started > ReachMs) {
            Fail(e, NetRelayEndUnanswered, 0);
            return TakeQueued(e, out);
        }
    }
    while (e->inboxHead < e->inbox.size()) {
        size_t n = static_cast<size_t>(e->inbox[e->inboxHead]) << 8 | e->inbox[e->inboxHead + 1];
        const uint8_t* bytes = e->inbox.data() + e->inboxHead + 2;
        e->inboxHead += 2 + n;
        RelayFrame f;
        if ((RelayFrameRead(bytes, n, &f) && OnFrame(e, f, out)) || TakeQueued(e, out))
            return true;
    }
    e->inbox.clear();
    e->inboxHead = 0;
    if (e->inboxFull || (e->socketClosed && e->state != StateCalling)) {
        e->inboxFull = false;
        bool over = e->state == StateOver;
        e->socketClosed = false;
        if (!over) {
            Fail(e, NetRelayEndLost, 0);
        } else {
            for (int p = 0; p < RelayRoomMax; p++)
                if (e->peers[p].closing) {
                    e->peers[p] = RoomPeer{};
                    Queue(e, NetEventDisconnect, p);
                }
        }
        return TakeQueued(e, out);
    }
    if (e->state == StateOver)
        return false;
    ChannelsStep(e);
    if (e->channels == ChannelsCarrying) {
        uint8_t bytes[RelayGameFrameMax];
        int reliable = 0;
        int n;
        while ((n = NetWebChannelsTake(e->id, bytes, sizeof bytes, &reliable)) > 0) {
            RelayFrame f;
            // Only game frames come this way; the relay's own come on the WebSocket.
            if (RelayFrameRead(bytes, static_cast<size_t>(n), &f) && f.kind == RelayKindDeliver && OnDeliver(e, f, out))
                return true;
            if (TakeQueued(e, out))
                return true;
        }
        if (e->channelsLeft) {
            printf("Online: the game goes over the WebSocket (the relay left the data channels)\n");
            ChannelsGiveUp(e);
        }
    }
    return TakeQueued(e, out);
}

static void WebFlush(NetEnd*) { }

// A page cannot block: it says only whether something is waiting.
static bool WebWait(NetEnd* e, uint32_t)
{
    return e->queueCount > 0 || e->stashed || e->inboxHead < e->inbox.size();
}

static void WebDisconnect(NetEnd* e, int peer, bool gracefully)
{
    if (peer < 0 || peer >= RelayRoomMax)
        return;
    RoomPeer& r = e->peers[peer];
    if (!r.open && !r.calling)
        return;
    if (!e->site->host && peer == RelayHostPeer && e->socket > 0) {
        // A member leaving its host leaves the room: the relay tells the host.
        for (RoomPeer& other : e->peers)
            if (other.open || other.calling)
                other = RoomPeer{false, false, gracefully, 0, 0};
        e->state = StateOver;
        ChannelsGiveUp(e);
        // Closed after what is queued; the Disconnects come when it has.
        emscripten_websocket_close(e->socket, 1000, "");
        if (!gracefully) {
            emscripten_websocket_delete(e->socket);
            e->socket = 0;
        }
        return;
    }
    r = RoomPeer{};
    if (gracefully)
        Queue(e, NetEventDisconnect, peer);
}

static void WebSetTimeout(NetEnd* e, int peer, uint32_t ms)
{
    if (peer >= 0 && peer < RelayRoomMax)
        e->peers[peer].timeoutMs = ms;
}

static void WebPeerHost(const NetEnd* e, int peer, char* out, size_t cap)
{
    snprintf(out, cap, "%s/%d", e->site->code, peer);
}

static void WebPeerAddress(const NetEnd* e, int peer, char* out, size_t cap)
{
    snprintf(out, cap, "%s/%d:%u", e->site->code, peer, e->relayPort);
}

static uint32_t WebClock(const NetEnd*)
{
    return Now();
}

static void WebLocalAddresses(const NetEnd* e, char* out, size_t cap)
{
    snprintf(out, cap, "%s", e ? e->site->code : "");
}

static NetVia WebVia(const NetEnd* e, int peer)
{
    if (peer < 0)
        return e->channels == ChannelsCarrying ? NetViaChannel : NetViaWebSocket;
    return peer < RelayRoomMax ? NetRelayViaOf(e->via[peer]) : NetViaUnknown;
}

const NetTransport NetWebTransport = {
    "web",   WebListen,     WebClose,      WebPort,        WebConnect,  WebSend,  WebPoll,           WebFlush,
    WebWait, WebDisconnect, WebSetTimeout, WebPeerAddress, WebPeerHost, WebClock, WebLocalAddresses, WebVia,
};
