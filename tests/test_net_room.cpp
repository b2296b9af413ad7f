// A room's place as both room transports keep it, driven with the relay's
// frames and no connection: what the game hears of the room's machines.
#include "net_room.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// What a test remembers of one frame the room sent: the link's Write callback drops the payload
// and the remaining fields, so tests judge only the kind, the order and the reliable flag.
struct Written {
    RelayKind kind;
    bool reliable;
};

// GoogleTest builds a new fixture for each test, so the site, the room, the written frames and the
// count start fresh. Time is whatever a test passes as now, so no test waits on a clock.
struct RoomFixture : ::testing::Test {
    NetRelaySite site;
    NetRoom room;
    std::vector<Written> written;
    int overs = 0;

    // Static, so it fits a plain callback; the fixture comes back through context, which is the
    // this that Start puts into NetRoomLink.
    static void Write(void* context, const RelayFrame* f, const uint8_t*, size_t, bool reliable)
    {
        static_cast<RoomFixture*>(context)->written.push_back(Written{f->kind, reliable});
    }
    static void Over(void* context)
    {
        // A count rather than a flag, so a test can tell an end reported once from one reported
        // twice.
        static_cast<RoomFixture*>(context)->overs++;
    }

    // Leaves the room started but the relay not yet reached; the tests call NetRoomReached
    // themselves. The host flag goes into the site alone, and decides whether the first frame
    // written is a Host or a Join.
    void Start(bool host)
    {
        ASSERT_TRUE(NetRelaySiteMake("127.0.0.1:27316", host, &site));
        NetRoomStart(&room, &site, 27316, NetRoomLink{Write, Over, this});
    }

    // A member at place me of room ABCDE, its host's Connect taken.
    void JoinAs(int me)
    {
        Start(false);
        char error[64];
        ASSERT_EQ(NetRoomConnect(&room, "ABCDE", 0, error, sizeof error), RelayHostPeer);
        NetRoomReached(&room);
        RelayFrame f = Frame(RelayKindJoined, static_cast<uint8_t>(me));
        snprintf(f.code, sizeof f.code, "ABCDE");
        NetEvent ev;
        // False means that ev was not filled: the Connect waits in the room's queue, and
        // NetRoomTake fetches it. Taking it here keeps it out of the lists that the tests drain
        // later.
        EXPECT_FALSE(NetRoomOnFrame(&room, f, 0, &ev));
        ASSERT_TRUE(NetRoomTake(&room, &ev));
        ASSERT_EQ(ev.kind, NetEventConnect);
    }

    static RelayFrame Frame(RelayKind kind, uint8_t peer)
    {
        // Zeroed, so a frame has no flags, code or payload until a test sets them.
        RelayFrame f = {};
        f.kind = kind;
        f.peer = peer;
        return f;
    }

    // Takes everything due at now, in order. Unlike NetRoomTake this looks at the time as well, so
    // a peer whose timeout has run out shows up here as a Disconnect.
    std::vector<NetEvent> Drain(uint32_t now)
    {
        std::vector<NetEvent> events;
        NetEvent ev;
        while (NetRoomTakeDue(&room, now, &ev))
            events.push_back(ev);
        return events;
    }
};

TEST_F(RoomFixture, AMemberAsksToJoinOnlyOnceTheRelayAnswersAndIsInTheRoomWhenJoined)
{
    Start(false);
    char error[64];
    ASSERT_EQ(NetRoomConnect(&room, "ABCDE", 0, error, sizeof error), RelayHostPeer);
    EXPECT_TRUE(written.empty());
    NetRoomReached(&room);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].kind, RelayKindJoin);
    EXPECT_TRUE(site.reached);
    RelayFrame f = Frame(RelayKindJoined, 2);
    snprintf(f.code, sizeof f.code, "ABCDE");
    NetEvent ev;
    NetRoomOnFrame(&room, f, 0, &ev);
    EXPECT_STREQ(site.code, "ABCDE");
    // The peer in a Joined frame is this machine's own place. That is why ABCDE/2 is turned down
    // below while ABCDE/1 gives 1.
    EXPECT_EQ(site.me, 2);
    ASSERT_TRUE(NetRoomTake(&room, &ev));
    EXPECT_EQ(ev.kind, NetEventConnect);
    EXPECT_EQ(ev.peer, RelayHostPeer);
    // The room's other machines by their places; never itself, never a stranger's name.
    EXPECT_EQ(NetRoomConnect(&room, "ABCDE/1", 0, error, sizeof error), 1);
    EXPECT_EQ(NetRoomConnect(&room, "ABCDE/2", 0, error, sizeof error), -1);
    EXPECT_EQ(NetRoomConnect(&room, "FGHJK/3", 0, error, sizeof error), -1);
}

TEST_F(RoomFixture, AnotherMembersFirstDatagramComesAfterItsConnectAsItWasSent)
{
    JoinAs(1);
    const uint8_t bytes[] = {7, 8, 9};
    RelayFrame f = Frame(RelayKindDeliver, 2);
    f.flags = RelayFlagReliable;
    f.payload = bytes;
    f.payloadSize = sizeof bytes;
    NetEvent ev;
    // One datagram makes two events here, as peer 2 was not open yet. Both are queued, Connect
    // first, and ev is left alone.
    EXPECT_FALSE(NetRoomOnFrame(&room, f, 5, &ev));
    EXPECT_TRUE(NetRoomPending(&room));
    std::vector<NetEvent> events = Drain(5);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, NetEventConnect);
    EXPECT_EQ(events[0].peer, 2);
    EXPECT_EQ(events[1].kind, NetEventReceive);
    EXPECT_EQ(events[1].peer, 2);
    EXPECT_TRUE(events[1].reliable);
    ASSERT_EQ(events[1].size, sizeof bytes);
    EXPECT_EQ(memcmp(events[1].data, bytes, sizeof bytes), 0);
    // The next comes at once, unreliable as sent.
    f.flags = 0;
    // Peer 2 is open and the queue drained, so the event comes straight back in ev, with true.
    ASSERT_TRUE(NetRoomOnFrame(&room, f, 6, &ev));
    EXPECT_FALSE(ev.reliable);
    // What comes from this machine's own place is not a datagram of another's.
    f.peer = 1;
    EXPECT_FALSE(NetRoomOnFrame(&room, f, 6, &ev));
    EXPECT_FALSE(NetRoomPending(&room));
}

TEST_F(RoomFixture, ARefusalEndsTheRoomWithItsReasonAndEveryPeerGoesOnce)
{
    JoinAs(1);
    char error[64];
    ASSERT_EQ(NetRoomConnect(&room, "ABCDE/2", 0, error, sizeof error), 2);
    // Empties the queue, so that the list taken after the refusal holds the disconnects alone.
    Drain(0);
    RelayFrame f = Frame(RelayKindEnded, 0);
    f.reason = RelayEndHostLeft;
    NetEvent ev;
    EXPECT_FALSE(NetRoomOnFrame(&room, f, 0, &ev));
    EXPECT_TRUE(site.failed);
    EXPECT_EQ(site.end, NetRelayEndRefused);
    EXPECT_EQ(site.reason, RelayEndHostLeft);
    EXPECT_EQ(overs, 1);
    std::vector<NetEvent> events = Drain(0);
    // The two open peers, the host at 0 and the member at 2; this machine's own place, 1, gets no
    // event.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, NetEventDisconnect);
    EXPECT_EQ(events[0].peer, 0);
    EXPECT_EQ(events[1].peer, 2);
    // The relay going afterwards changes nothing.
    NetRoomLost(&room, NetRelayEndLost);
    // The first end stands: a later loss neither replaces Refused nor calls Over again.
    EXPECT_EQ(site.end, NetRelayEndRefused);
    EXPECT_EQ(overs, 1);
    EXPECT_TRUE(Drain(0).empty());
}

TEST_F(RoomFixture, AMemberLeavingItsHostGracefullyHearsItsDisconnectsWhenTheRelayLetsItGo)
{
    JoinAs(1);
    EXPECT_TRUE(NetRoomDisconnect(&room, RelayHostPeer, true, true));
    // Nothing is heard at the request itself; the Disconnect comes with NetRoomLost below.
    EXPECT_TRUE(Drain(0).empty());
    NetRoomLost(&room, NetRelayEndLost);
    // The same NetRelayEndLost counts as a failure when nobody asked to leave; after a requested
    // leave it does not, and Over stays uncalled.
    EXPECT_FALSE(site.failed);
    EXPECT_EQ(overs, 0);
    std::vector<NetEvent> events = Drain(0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, NetEventDisconnect);
    EXPECT_EQ(events[0].peer, RelayHostPeer);
}

TEST_F(RoomFixture, AMachineSilentPastItsTimeoutIsGivenUpAndTheRelayLostEndsTheRoom)
{
    JoinAs(1);
    EXPECT_EQ(NetRoomSetTimeout(&room, RelayHostPeer, 100), 100u);
    // The host was last heard at 0, in JoinAs. At 100 the silence equals the timeout and is still
    // allowed; at 101 it is past it.
    EXPECT_TRUE(Drain(100).empty());
    std::vector<NetEvent> events = Drain(101);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, NetEventDisconnect);
    EXPECT_EQ(events[0].peer, RelayHostPeer);
    NetRoomLost(&room, NetRelayEndLost);
    EXPECT_TRUE(site.failed);
    EXPECT_EQ(site.end, NetRelayEndLost);
    EXPECT_EQ(overs, 1);
    // The host's Disconnect was already given at 101, so losing the relay adds no second one.
    EXPECT_TRUE(Drain(101).empty());
}

TEST_F(RoomFixture, AHostHearsArrivalsAndLeavesAndSendsOnlyToOpenPeers)
{
    Start(true);
    NetRoomReached(&room);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].kind, RelayKindHost);
    RelayFrame f = Frame(RelayKindRoom, 0);
    snprintf(f.code, sizeof f.code, "ABCDE");
    NetEvent ev;
    NetRoomOnFrame(&room, f, 0, &ev);
    EXPECT_EQ(site.me, RelayHostPeer);
    const uint8_t byte = 1;
    NetRoomSend(&room, 3, &byte, 1, false);
    // Place 3 has not arrived, so the send wrote nothing and the Host frame is still the only one.
    // After Arrived the same call writes a Send.
    EXPECT_EQ(written.size(), 1u);
    NetRoomOnFrame(&room, Frame(RelayKindArrived, 3), 0, &ev);
    NetRoomSend(&room, 3, &byte, 1, false);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].kind, RelayKindSend);
    EXPECT_FALSE(written[1].reliable);
    RelayFrame link = Frame(RelayKindLink, 3);
    link.via = RelayViaWebSocket;
    NetRoomOnFrame(&room, link, 0, &ev);
    EXPECT_EQ(NetRoomVia(&room, 3), NetViaWebSocket);
    NetRoomOnFrame(&room, Frame(RelayKindLeft, 3), 0, &ev);
    // Leaving clears the route that the Link frame had set, so whoever takes place 3 next does not
    // inherit it.
    EXPECT_EQ(NetRoomVia(&room, 3), NetViaUnknown);
    std::vector<NetEvent> events = Drain(0);
    // Nothing was drained until now, so the queue still holds the arrival and the departure in
    // order; the Room and Link frames queued no event.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, NetEventConnect);
    EXPECT_EQ(events[1].kind, NetEventDisconnect);
    EXPECT_EQ(events[1].peer, 3);
}

}  // namespace
