// test_relay_wire -- the relay's frames as bytes: every kind reads back as
// written, and a frame with a field out of range, a byte missing or a byte
// too many is never read; room codes as players type them.
#include "relay_wire.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// An empty result means the writer refused the frame, since RelayFrameWrite returns 0 then; the
// tests below read it that way. The buffer starts at RelayFrameMax, the longest frame there is,
// and is cut to the bytes written.
std::vector<uint8_t> Bytes(const RelayFrame& f)
{
    std::vector<uint8_t> out(RelayFrameMax);
    out.resize(RelayFrameWrite(&f, out.data(), out.size()));
    return out;
}

// Fields not set here stay zero, so a caller must fill in whatever its kind may not leave at zero,
// such as the peer of a Joined or the reason of a Refused. The code is made of letters from the
// alphabet, as a frame that carries one is refused otherwise.
RelayFrame Frame(RelayKind kind)
{
    RelayFrame f = {};
    f.kind = kind;
    f.protocol = RelayProtocol;
    strcpy(f.code, "HJKMN");
    return f;
}

const uint8_t Payload[] = {9, 8, 7, 6, 5};
const char SignalText[] = "{\"type\":\"offer\"}";

// Keeps only the pointer, so the bytes must outlive the frame. The frame itself is taken by value:
// the caller's own copy stays without a payload and can be used again.
RelayFrame WithPayload(RelayFrame f, const void* bytes, size_t n)
{
    f.payload = static_cast<const uint8_t*>(bytes);
    f.payloadSize = n;
    return f;
}

// One valid frame for each kind, also used by FieldsOutOfRangeAreNotRead as the bytes it spoils.
// The payload pointers stay good after the return because they point at the constants above.
std::vector<RelayFrame> EveryKind()
{
    std::vector<RelayFrame> all;
    all.push_back(Frame(RelayKindHost));
    all.push_back(Frame(RelayKindJoin));
    RelayFrame send = Frame(RelayKindSend);
    // One bit for each peer: bits 1 and 3 are set, so this goes to peers 1 and 3.
    send.to = 0b1010;
    send.flags = RelayFlagReliable;
    send.payload = Payload;
    send.payloadSize = sizeof Payload;
    all.push_back(send);
    all.push_back(Frame(RelayKindRoom));
    RelayFrame joined = Frame(RelayKindJoined);
    joined.peer = 3;
    all.push_back(joined);
    RelayFrame refused = Frame(RelayKindRefused);
    refused.reason = RelayRefuseFull;
    all.push_back(refused);
    RelayFrame deliver = Frame(RelayKindDeliver);
    deliver.peer = 2;
    deliver.payload = Payload;
    deliver.payloadSize = sizeof Payload;
    all.push_back(deliver);
    RelayFrame arrived = Frame(RelayKindArrived);
    arrived.peer = 1;
    all.push_back(arrived);
    RelayFrame left = Frame(RelayKindLeft);
    left.peer = 3;
    all.push_back(left);
    RelayFrame ended = Frame(RelayKindEnded);
    ended.reason = RelayEndHostLeft;
    all.push_back(ended);
    // strlen leaves out the closing NUL, which is not printable text and would get the signal
    // refused.
    all.push_back(WithPayload(Frame(RelayKindSignal), SignalText, strlen(SignalText)));
    all.push_back(WithPayload(Frame(RelayKindSignalled), SignalText, strlen(SignalText)));
    RelayFrame link = Frame(RelayKindLink);
    link.peer = 2;
    link.via = RelayViaChannel;
    all.push_back(link);
    RelayFrame site = Frame(RelayKindSite);
    site.port = 8443;
    site.site = RelaySiteTls | RelaySiteServed;
    all.push_back(site);
    all.push_back(Frame(RelayKindServiceHello));
    RelayFrame channel = Frame(RelayKindChannelSignal);
    // Four different bytes, so that one lost or put in the wrong place shows when the link is
    // compared after reading.
    channel.link = 0x01020304;
    all.push_back(WithPayload(channel, SignalText, strlen(SignalText)));
    // The same frame serves the remaining service kinds and keeps its link. It still has no
    // payload here, because WithPayload filled in a copy, and opening and closing carry none.
    channel.kind = RelayKindChannelOpen;
    all.push_back(channel);
    channel.kind = RelayKindChannelClose;
    all.push_back(channel);
    channel.kind = RelayKindChannelFrame;
    all.push_back(WithPayload(channel, Payload, sizeof Payload));
    channel.kind = RelayKindChannelDeliver;
    // Set only now, so the ChannelFrame pushed before it went without flags.
    channel.flags = RelayFlagReliable;
    all.push_back(WithPayload(channel, Payload, sizeof Payload));
    return all;
}

TEST(RelayWireTest, EveryKindReadsBackAsWrittenAndNotCutOrExtended)
{
    for (const RelayFrame& f : EveryKind()) {
        SCOPED_TRACE(int(f.kind));
        std::vector<uint8_t> bytes = Bytes(f);
        ASSERT_GT(bytes.size(), 0u);
        RelayFrame back;
        ASSERT_TRUE(RelayFrameRead(bytes.data(), bytes.size(), &back));
        EXPECT_EQ(back.kind, f.kind);
        // Writing the frame again compares every field its kind puts on the wire without naming
        // them; a field the kind does not carry goes unnoticed.
        EXPECT_EQ(Bytes(back), bytes);
        // Checked for kinds without a link too: theirs is 0 in f, so the reader has to leave 0
        // there and not whatever back held before.
        EXPECT_EQ(back.link, f.link);
        if (f.payload) {
            EXPECT_EQ(back.payloadSize, f.payloadSize);
            EXPECT_EQ(memcmp(back.payload, f.payload, f.payloadSize), 0);
            // The payload is read where it lies, not copied, after the head.
            EXPECT_EQ(back.payload, bytes.data() + bytes.size() - f.payloadSize);
        }
        // A payload frame cut short is still a frame, with less payload:
        // only the head may not be cut.
        size_t shortest = f.payload ? bytes.size() - f.payloadSize : bytes.size() - 1;
        for (size_t n = 0; n < shortest; n++)
            EXPECT_FALSE(RelayFrameRead(bytes.data(), n, &back)) << n << " bytes";
        // Only frames without a payload can be too long by one byte; after a payload the extra
        // byte would simply count as more of it.
        if (!f.payload) {
            bytes.push_back(0);
            EXPECT_FALSE(RelayFrameRead(bytes.data(), bytes.size(), &back)) << "a byte too many";
        }
    }
}

TEST(RelayWireTest, PayloadsFromOneByteToTheMaximum)
{
    // One byte more than may be sent, so that the attempt at RelayPayloadMax + 1 below still
    // points at real memory.
    std::vector<uint8_t> payload(RelayPayloadMax + 1, 0xab);
    RelayFrame f = Frame(RelayKindSend);
    f.to = 1;
    f.payload = payload.data();
    f.payloadSize = RelayPayloadMax;
    std::vector<uint8_t> bytes = Bytes(f);
    ASSERT_EQ(bytes.size(), RelayGameFrameMax);
    RelayFrame back;
    EXPECT_TRUE(RelayFrameRead(bytes.data(), bytes.size(), &back));
    f.payloadSize = RelayPayloadMax + 1;
    // The limit on the payload refuses this, not a lack of room: the buffer in Bytes also holds a
    // whole game frame with a service head before it.
    EXPECT_TRUE(Bytes(f).empty()) << "no frame longer than the maximum is written";
    // The bytes are still those of the longest game frame, so one more makes its payload
    // RelayPayloadMax + 1.
    bytes.push_back(0);
    EXPECT_FALSE(RelayFrameRead(bytes.data(), bytes.size(), &back)) << "nor read";
    f.payloadSize = 0;
    EXPECT_TRUE(Bytes(f).empty()) << "a frame carries something";
    // A buffer too small for the frame takes nothing.
    f.payloadSize = 10;
    // The kind, the flags and the receivers take a byte each before the 10 of payload, so the
    // frame needs at least 13 and 12 will not do.
    uint8_t small[12];
    EXPECT_EQ(RelayFrameWrite(&f, small, sizeof small), 0u);

    // Signalling: printable text up to its own maximum, the longest frame of all.
    std::string text(RelaySignalMax, 'a');
    RelayFrame signal = WithPayload(Frame(RelayKindChannelSignal), text.data(), text.size());
    bytes = Bytes(signal);
    ASSERT_EQ(bytes.size(), RelayFrameMax);
    EXPECT_TRUE(RelayFrameRead(bytes.data(), bytes.size(), &back));
    signal.payloadSize = RelaySignalMax + 1;
    text.push_back('a');
    // Growing the string may have moved its text, so the pointer has to be taken again.
    signal.payload = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_TRUE(Bytes(signal).empty());
    // A game frame through the service is never longer than a game frame.
    std::vector<uint8_t> inner(RelayGameFrameMax + 1, 1);
    // The payload here is a whole game frame, head included, so its limit is RelayGameFrameMax and
    // not RelayPayloadMax.
    RelayFrame through = WithPayload(Frame(RelayKindChannelFrame), inner.data(), RelayGameFrameMax);
    EXPECT_FALSE(Bytes(through).empty());
    through.payloadSize = RelayGameFrameMax + 1;
    EXPECT_TRUE(Bytes(through).empty());
}

TEST(RelayWireTest, OnlyTheServiceKindsAreTheServices)
{
    // All values of a byte, also those that name no kind. The counter is an int because a uint8_t
    // would wrap from 255 to 0 and never end the loop.
    for (int kind = 0; kind < 256; kind++) {
        // This takes the service's kinds to be one unbroken run, so a new one has to be numbered
        // between these two.
        bool service = kind >= RelayKindServiceHello && kind <= RelayKindChannelDeliver;
        EXPECT_EQ(RelayKindIsService(uint8_t(kind)), service) << kind;
    }
}

// Each: a valid frame's bytes with one byte changed, which must not read.
TEST(RelayWireTest, FieldsOutOfRangeAreNotRead)
{
    // The position counts from the frame's first byte, which is the kind. In a Join the five
    // letters lie at 3 to 7, so the cases at 3 and 7 spoil the first and the last; in a Room or
    // Joined the peer follows at 8.
    struct Case {
        const char* what;
        RelayKind kind;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"unknown kind", RelayKindHost, 0, 99},
        {"kind 0", RelayKindHost, 0, 0},
        {"a look-alike in the code", RelayKindJoin, 3, 'I'},
        {"a zero in the code", RelayKindJoin, 7, '0'},
        {"lower case on the wire", RelayKindJoin, 3, 'h'},
        {"a host that is not peer 0", RelayKindRoom, 8, 1},
        {"a member as peer 0", RelayKindJoined, 8, 0},
        {"peer 4", RelayKindJoined, 8, 4},
        {"no reason", RelayKindRefused, 3, 0},
        {"an end as a refusal", RelayKindRefused, 3, RelayEndIdle},
        {"a refusal as an end", RelayKindEnded, 1, RelayRefuseFull},
        {"unknown flags", RelayKindSend, 1, 2},
        {"to nobody", RelayKindSend, 2, 0},
        {"to a fifth peer", RelayKindSend, 2, 0x10},
        {"from peer 4", RelayKindDeliver, 2, 4},
        {"the host arriving", RelayKindArrived, 1, 0},
        {"the host leaving", RelayKindLeft, 1, 0},
        {"a control character in a signal", RelayKindSignal, 3, '\n'},
        {"a byte past ASCII in a signal", RelayKindSignalled, 1, 0x80},
        {"an unknown way to the relay", RelayKindLink, 2, 4},
        {"no way to the relay", RelayKindLink, 2, 0},
        {"a fifth peer's way", RelayKindLink, 1, 4},
        {"unknown site flags", RelayKindSite, 3, 4},
        {"a service's signal with a NUL", RelayKindChannelSignal, 6, 0},
        {"unknown flags to a page", RelayKindChannelDeliver, 5, 2},
    };
    std::vector<RelayFrame> all = EveryKind();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RelayFrame* f = nullptr;
        for (const RelayFrame& each : all)
            if (each.kind == c.kind)
                f = &each;
        // A case for a kind that EveryKind does not make stops here.
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> bytes = Bytes(*f);
        RelayFrame back;
        // The untouched bytes must read first, or a refusal below could come from something other
        // than the changed byte.
        ASSERT_TRUE(RelayFrameRead(bytes.data(), bytes.size(), &back));
        ASSERT_LT(c.at, bytes.size());
        bytes[c.at] = c.value;
        EXPECT_FALSE(RelayFrameRead(bytes.data(), bytes.size(), &back));
    }
}

TEST(RelayWireTest, CodesUseOnlyLettersWithoutLookAlikes)
{
    EXPECT_EQ(std::string(RelayCodeAlphabet).find_first_of("IL1O0"), std::string::npos);
    char code[RelayCodeLength + 1];
    // 22 and 23 lie on either side of the alphabet's length, and 6436342 is 23^5 - 1, the last
    // number before codes repeat. The largest 64-bit number shows that no input is too big.
    for (uint64_t n : {0ull, 1ull, 22ull, 23ull, 6436342ull, ~0ull, 0x123456789abcdefull}) {
        RelayCodeFromNumber(n, code);
        EXPECT_TRUE(RelayCodeValid(code)) << code;
    }
    // Codes come round again only after all 23^5 of them.
    char first[RelayCodeLength + 1];
    RelayCodeFromNumber(1, first);
    // 23^5 is 6436343, so this is number 6436344, which has to give the code of number 1 again.
    RelayCodeFromNumber(1 + 23ull * 23 * 23 * 23 * 23, code);
    EXPECT_STREQ(first, code);
    RelayCodeFromNumber(2, code);
    EXPECT_STRNE(first, code);
    // One letter short, one too many, then the right length with a look-alike at its end.
    EXPECT_FALSE(RelayCodeValid("ABCD"));
    EXPECT_FALSE(RelayCodeValid("ABCDEF"));
    EXPECT_FALSE(RelayCodeValid("ABCDL"));
}

// What a player types from a code on a screen: any case, spaces and dashes
// anywhere, a digit that can be only one letter; what could be two letters,
// or none, is refused with a line that says which character and why.
TEST(RelayWireTest, TypedCodesForgiveWhatCanBeOnlyOneLetterAndSayWhyTheRestIsRefused)
{
    // In 2568a the digits are read as Z, S, G and B. A byte past ASCII is shown as a question
    // mark, and only the first is reported. That literal is split in two because D and E are hex
    // digits and would otherwise be taken into the escape before them.
    struct Case {
        const char* typed;
        const char* code;  // nullptr: not a code
        const char* why;   // the line when refused
    } cases[] = {
        {"HJKMN", "HJKMN", ""},
        {"hjkmn", "HJKMN", ""},
        {"hj-kmn", "HJKMN", ""},
        {" H J K M N ", "HJKMN", ""},
        {"2568a", "ZSGBA", ""},
        {"s5zZ2", "SSZZZ", ""},
        {"HJKM0", nullptr, "A room's code has no 0: is it D or Q?"},
        {"hjkmo", nullptr, "A room's code has no o: is it D or Q?"},
        {"1ABCD", nullptr, "A room's code has no 1: is it J or T?"},
        {"ABCDl", nullptr, "A room's code has no l: is it J or T?"},
        {"ABCDI", nullptr, "A room's code has no I: is it J or T?"},
        {"HJ.KM", nullptr, "A room's code has no ., only letters"},
        {"AB3DE", nullptr, "A room's code has no 3, only letters"},
        {"AB\xc3\xa9"
         "DE",
         nullptr, "A room's code has no ?, only letters"},
        {"HJKM", nullptr, "A room's code has 5 letters, not 4"},
        {"HJKMNP", nullptr, "A room's code has 5 letters, not 6"},
        {"", nullptr, "A room's code has 5 letters, not 0"},
        // The character named is the first that is no letter, whatever the length.
        {"AB0", nullptr, "A room's code has no 0: is it D or Q?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        char code[RelayCodeLength + 1];
        // Filled beforehand, so that a code accepted without clearing the line is noticed: the
        // line expected then is empty.
        char why[96] = "unset";
        bool ok = RelayCodeParse(c.typed, code, why, sizeof why);
        EXPECT_EQ(ok, c.code != nullptr);
        EXPECT_STREQ(why, c.why);
        if (ok && c.code) {
            EXPECT_STREQ(code, c.code);
            // What the parser accepts must also pass the stricter check for codes on the wire,
            // which takes no lower case.
            EXPECT_TRUE(RelayCodeValid(code));
        }
    }
    // Every letter of the alphabet, and nothing else, stands for itself.
    for (int c = 1; c < 128; c++) {
        // Gives 0 for a character that stands for no letter; those are passed over here.
        char letter = RelayCodeLetter(char(c));
        // These four digits stand for a letter other than themselves and are covered by the typed
        // codes above.
        if (letter && strchr("2568", c) == nullptr) {
            // A small letter is expected as its capital, so h (104) gives 104 - 97 + 65 = 72,
            // which is H.
            EXPECT_EQ(letter, c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) << char(c);
        }
    }
}

}  // namespace
