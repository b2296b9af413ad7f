// net_web -- the transport of play in a room in the browser: a WebSocket to
// the relay, and the page's data channels beside it.
#include "net_web.h"

#include "net_packet.h"
#include "net_relay.h"
#include "net_room.h"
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
// What the WebSocket brought since the last poll may not grow past this
// (a hidden page still hears the relay): beyond it the room is lost.
constexpr size_t InboxMax = 4u << 20;

// The page's channels: not tried yet, opening, carrying the game, or given
// up for the WebSocket (never tried again for this end).
enum Channels { ChannelsUntried, ChannelsTrying, ChannelsCarrying, ChannelsGivenUp };

struct NetEnd {
    int id;
    EMSCRIPTEN_WEBSOCKET_T socket;
    uint32_t started;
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
    NetRoom room;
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

// Host, Join and Signal on the WebSocket, and Sends while the channels do
// not carry the game.
static void WriteFrame(void* context, const RelayFrame* f, const uint8_t* bytes, size_t size, bool reliable)
{
    NetEnd* e = static_cast<NetEnd*>(context);
    if (f->kind == RelayKindSend && e->channels == ChannelsCarrying) {
        NetWebChannelsSend(e->id, bytes, static_cast<int>(size), reliable ? 1 : 0);
        return;
    }
    unsigned short ready = 0;
    if (e->socket > 0 && emscripten_websocket_get_ready_state(e->socket, &ready) == EMSCRIPTEN_RESULT_SUCCESS &&
        ready == 1)
        emscripten_websocket_send_binary(e->socket, const_cast<uint8_t*>(bytes), static_cast<uint32_t>(size));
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

static void RoomOver(void* context)
{
    NetEnd* e = static_cast<NetEnd*>(context);
    ChannelsGiveUp(e);
    SocketClose(e);
}

static NetEnd* WebListen(void* context, uint16_t, int, char* error, size_t cap)
{
    NetRelaySite* site = static_cast<NetRelaySite*>(context);
    char name[NetTextMax + 1];
    uint16_t port;
    if (!NetRoomRelayAddress(site, name, sizeof name, &port, error, cap))
        return nullptr;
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
    e->started = Now();
    NetRoomStart(&e->room, site, port, NetRoomLink{WriteFrame, RoomOver, e});
    emscripten_websocket_set_onopen_callback(socket, e, OnOpen);
    emscripten_websocket_set_onclose_callback(socket, e, OnClose);
    emscripten_websocket_set_onerror_callback(socket, e, OnError);
    emscripten_websocket_set_onmessage_callback(socket, e, OnMessage);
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
    return e->room.relayPort;
}

static int WebConnect(NetEnd* e, const char* name, uint16_t, char* error, size_t cap)
{
    return NetRoomConnect(&e->room, name, Now(), error, cap);
}

static void WebSend(NetEnd* e, int peer, const uint8_t* data, size_t size, bool reliable)
{
    NetRoomSend(&e->room, peer, data, size, reliable);
}

// One of the relay's frames on the WebSocket: the room's, or the channels' signalling.
static bool OnFrame(NetEnd* e, const RelayFrame& f, NetEvent* out)
{
    if (f.kind == RelayKindSignalled) {
        if (e->channels == ChannelsTrying) {
            char text[RelaySignalMax + 1];
            memcpy(text, f.payload, f.payloadSize);
            text[f.payloadSize] = '\0';
            NetWebChannelsSignalled(e->id, text);
        }
        return false;
    }
    // The relay lost this page's channels (its service went): they may not
    // know it for half a minute, and what goes on them is lost.
    if (f.kind == RelayKindLink && f.peer == e->room.site->me && f.via == RelayViaWebSocket &&
        e->channels == ChannelsCarrying)
        e->channelsLeft = true;
    return NetRoomOnFrame(&e->room, f, Now(), out);
}

// The channels once in the room: started, their signalling sent, opened,
// given up when they fail, close or take too long.
static void ChannelsStep(NetEnd* e)
{
    uint32_t now = Now();
    if (e->channels == ChannelsUntried && e->room.state == NetRoomInRoom) {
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
            NetRoomSendFrame(&e->room, &f, true);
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
    NetRoom* r = &e->room;
    uint32_t now = Now();
    if (NetRoomTakeDue(r, now, out))
        return true;
    if (r->state == NetRoomCalling) {
        if (e->socketOpened) {
            NetRoomReached(r);
        } else if (e->socketClosed || now - e->started > ReachMs) {
            NetRoomFail(r, NetRelayEndUnanswered, 0);
            return NetRoomTake(r, out);
        }
    }
    while (e->inboxHead < e->inbox.size()) {
        size_t n = static_cast<size_t>(e->inbox[e->inboxHead]) << 8 | e->inbox[e->inboxHead + 1];
        const uint8_t* bytes = e->inbox.data() + e->inboxHead + 2;
        e->inboxHead += 2 + n;
        RelayFrame f;
        if ((RelayFrameRead(bytes, n, &f) && OnFrame(e, f, out)) || NetRoomTake(r, out))
            return true;
    }
    e->inbox.clear();
    e->inboxHead = 0;
    if (e->inboxFull || (e->socketClosed && r->state != NetRoomCalling)) {
        e->inboxFull = false;
        e->socketClosed = false;
        NetRoomLost(r, NetRelayEndLost);
        return NetRoomTake(r, out);
    }
    if (r->state == NetRoomOver)
        return false;
    ChannelsStep(e);
    if (e->channels == ChannelsCarrying) {
        uint8_t bytes[RelayGameFrameMax];
        int reliable = 0;
        int n;
        while ((n = NetWebChannelsTake(e->id, bytes, sizeof bytes, &reliable)) > 0) {
            RelayFrame f;
            // Only game frames come this way; the relay's own come on the WebSocket.
            if (RelayFrameRead(bytes, static_cast<size_t>(n), &f) && f.kind == RelayKindDeliver &&
                NetRoomOnFrame(r, f, Now(), out))
                return true;
            if (NetRoomTake(r, out))
                return true;
        }
        if (e->channelsLeft) {
            printf("Online: the game goes over the WebSocket (the relay left the data channels)\n");
            ChannelsGiveUp(e);
        }
    }
    return NetRoomTake(r, out);
}

static void WebFlush(NetEnd*) { }

// A page cannot block: it says only whether something is waiting.
static bool WebWait(NetEnd* e, uint32_t)
{
    return NetRoomPending(&e->room) || e->inboxHead < e->inbox.size();
}

static void WebDisconnect(NetEnd* e, int peer, bool gracefully)
{
    if (!NetRoomDisconnect(&e->room, peer, gracefully, e->socket > 0))
        return;
    ChannelsGiveUp(e);
    // Closed after what is queued; the Disconnects come when it has.
    emscripten_websocket_close(e->socket, 1000, "");
    if (!gracefully) {
        emscripten_websocket_delete(e->socket);
        e->socket = 0;
    }
}

static void WebSetTimeout(NetEnd* e, int peer, uint32_t ms)
{
    NetRoomSetTimeout(&e->room, peer, ms);
}

static void WebPeerHost(const NetEnd* e, int peer, char* out, size_t cap)
{
    NetRoomPeerHost(&e->room, peer, out, cap);
}

static void WebPeerAddress(const NetEnd* e, int peer, char* out, size_t cap)
{
    NetRoomPeerAddress(&e->room, peer, out, cap);
}

static uint32_t WebClock(const NetEnd*)
{
    return Now();
}

static void WebLocalAddresses(const NetEnd* e, char* out, size_t cap)
{
    NetRoomLocalAddresses(e ? &e->room : nullptr, out, cap);
}

static NetVia WebVia(const NetEnd* e, int peer)
{
    if (peer < 0)
        return e->channels == ChannelsCarrying ? NetViaChannel : NetViaWebSocket;
    return NetRoomVia(&e->room, peer);
}

const NetTransport NetWebTransport = {
    "web",   WebListen,     WebClose,      WebPort,        WebConnect,  WebSend,  WebPoll,           WebFlush,
    WebWait, WebDisconnect, WebSetTimeout, WebPeerAddress, WebPeerHost, WebClock, WebLocalAddresses, WebVia,
};
