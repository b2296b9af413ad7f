// test_relay_wire -- the relay's frames as bytes: every kind reads back as
// written, and a frame with a field out of range, a byte missing or a byte
// too many is never read; room codes as players type them.
#include "relay_wire.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const RelayFrame& f)
{
    std::vector<uint8_t> out(RelayFrameMax);
    out.resize(RelayFrameWrite(&f, out.data(), out.size()));
    return out;
}

RelayFrame Frame(RelayKind kind)
{
    RelayFrame f = {};
    f.kind = kind;
    f.protocol = RelayProtocol;
    strcpy(f.code, "HJKMN");
    return f;
}

const uint8_t Payload[] = {9, 8, 7, 6, 5};

std::vector<RelayFrame> EveryKind()
{
    std::vector<RelayFrame> all;
    all.push_back(Frame(RelayKindHost));
    all.push_back(Frame(RelayKindJoin));
    RelayFrame send = Frame(RelayKindSend);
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
        EXPECT_EQ(Bytes(back), bytes);
        if (f.payload) {
            EXPECT_EQ(back.payloadSize, sizeof Payload);
            EXPECT_EQ(memcmp(back.payload, Payload, sizeof Payload), 0);
            // The payload is read where it lies, not copied.
            EXPECT_EQ(back.payload, bytes.data() + 3);
        }
        // A payload frame cut short is still a frame, with less payload:
        // only the header may not be cut.
        size_t shortest = f.payload ? 3 : bytes.size() - 1;
        for (size_t n = 0; n < shortest; n++)
            EXPECT_FALSE(RelayFrameRead(bytes.data(), n, &back)) << n << " bytes";
        if (!f.payload) {
            bytes.push_back(0);
            EXPECT_FALSE(RelayFrameRead(bytes.data(), bytes.size(), &back)) << "a byte too many";
        }
    }
}

TEST(RelayWireTest, PayloadsFromOneByteToTheMaximum)
{
    std::vector<uint8_t> payload(RelayPayloadMax + 1, 0xab);
    RelayFrame f = Frame(RelayKindSend);
    f.to = 1;
    f.payload = payload.data();
    f.payloadSize = RelayPayloadMax;
    std::vector<uint8_t> bytes = Bytes(f);
    ASSERT_EQ(bytes.size(), RelayFrameMax);
    RelayFrame back;
    EXPECT_TRUE(RelayFrameRead(bytes.data(), bytes.size(), &back));
    f.payloadSize = RelayPayloadMax + 1;
    EXPECT_TRUE(Bytes(f).empty()) << "no frame longer than the maximum is written";
    bytes.push_back(0);
    EXPECT_FALSE(RelayFrameRead(bytes.data(), bytes.size(), &back)) << "nor read";
    f.payloadSize = 0;
    EXPECT_TRUE(Bytes(f).empty()) << "a frame carries something";
    // A buffer too small for the frame takes nothing.
    f.payloadSize = 10;
    uint8_t small[12];
    EXPECT_EQ(RelayFrameWrite(&f, small, sizeof small), 0u);
}

// Each: a valid frame's bytes with one byte changed, which must not read.
TEST(RelayWireTest, FieldsOutOfRangeAreNotRead)
{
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
    };
    std::vector<RelayFrame> all = EveryKind();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RelayFrame* f = nullptr;
        for (const RelayFrame& each : all)
            if (each.kind == c.kind)
                f = &each;
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> bytes = Bytes(*f);
        RelayFrame back;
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
    for (uint64_t n : {0ull, 1ull, 22ull, 23ull, 6436342ull, ~0ull, 0x123456789abcdefull}) {
        RelayCodeFromNumber(n, code);
        EXPECT_TRUE(RelayCodeValid(code)) << code;
    }
    // Codes come round again only after all 23^5 of them.
    char first[RelayCodeLength + 1];
    RelayCodeFromNumber(1, first);
    RelayCodeFromNumber(1 + 23ull * 23 * 23 * 23 * 23, code);
    EXPECT_STREQ(first, code);
    RelayCodeFromNumber(2, code);
    EXPECT_STRNE(first, code);
    EXPECT_FALSE(RelayCodeValid("ABCD"));
    EXPECT_FALSE(RelayCodeValid("ABCDEF"));
    EXPECT_FALSE(RelayCodeValid("ABCDL"));
}

TEST(RelayWireTest, TypedCodesAreReadAsPlayersWriteThem)
{
    struct Case {
        const char* typed;
        const char* code;  // nullptr: not a code
    } cases[] = {
        {"HJKMN", "HJKMN"}, {"hjkmn", "HJKMN"},  {"hj-kmn", "HJKMN"}, {" H J K M N ", "HJKMN"},
        {"HJKM", nullptr},  {"HJKMNP", nullptr}, {"HJKM0", nullptr},  {"HJKMO", nullptr},
        {"", nullptr},      {"HJ.KM", nullptr},
    };
    for (const Case& c : cases) {
        char code[RelayCodeLength + 1];
        bool ok = RelayCodeParse(c.typed, code);
        EXPECT_EQ(ok, c.code != nullptr) << c.typed;
        if (ok && c.code) {
            EXPECT_STREQ(code, c.code);
        }
    }
}

}  // namespace
