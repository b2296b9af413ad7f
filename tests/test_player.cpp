// test_player -- the player slots' life cycle: balls, placement, scoring, knock-out, revival.
#include "test_player_world.h"

#include "main.h"
#include "title.h"

namespace {

// The height is three quarters of the 3.9975 units the view is high, which the drawing scale of
// 240 rows puts 180 rows above the bottom edge.
constexpr cpVect TitlePos = {1.0, 2.998125};

TEST_F(PlayerWorld, InitMakesAFreshSlotWithTheBallAtItsPlace)
{
    // The slot is first filled with stale values, so a field that PlayerInit leaves alone shows up
    // in the checks below.
    Player* p = &players[2];
    p->x = 4.5f;
    p->y = -7.0f;
    p->score = 12;
    p->combo = true;
    // Only the size matters here, so the texture stays null. The global entry is cleared again
    // before the width is checked, so the 280 must come from the slot's own copy.
    PlayerSpritesheets[2] = Tex{nullptr, 280, 140};
    PlayerInit(p, 2, cpv(3.5, 2.5));
    PlayerSpritesheets[2] = Tex{};

    EXPECT_EQ(p->index, 2);
    EXPECT_TRUE(p->enabled);
    EXPECT_TRUE(p->alive);
    EXPECT_EQ(p->respawnState, 0);
    EXPECT_EQ(p->score, 0);
    EXPECT_EQ(p->movement, 0);
    EXPECT_FALSE(p->touching);
    EXPECT_FALSE(p->combo);
    EXPECT_EQ(p->frame, 0);
    EXPECT_EQ(p->blinkTimer, 0);
    // Makes the very first update start a blink, which then draws the real waiting time.
    EXPECT_EQ(p->nextBlink, 1);
    // Milliseconds until the first tail puff: an update of 16 ms leaves 4, and the next one puffs.
    EXPECT_EQ(p->tailTimer, 20);
    EXPECT_EQ(p->sheet.w, 280);
    // The stored position, which drawing uses, is the new ball's.
    EXPECT_EQ(p->x, 3.5f);
    EXPECT_EQ(p->y, 2.5f);

    ASSERT_NE(p->body, nullptr);
    EXPECT_TRUE(cpSpaceContainsBody(space.world, p->body));
    EXPECT_EQ(cpBodyGetPosition(p->body).x, 3.5);
    EXPECT_EQ(cpBodyGetPosition(p->body).y, 2.5);
    EXPECT_EQ(cpBodyGetMass(p->body), 10.0);
    // The radius is the float 0.185 widened to double, hence the odd digits. The plain double
    // 0.185 would fail these exact comparisons; the friction of 0.9 below is the same case.
    EXPECT_EQ(cpBodyGetMoment(p->body), cpMomentForCircle(10.0, 0.0, 0.1850000023841858, cpvzero));
    cpShape* shape = nullptr;
    // Chipmunk hands out a body's shapes only through a callback. This one keeps the last shape it
    // sees, so the count of one below is what makes it the ball's only shape.
    cpBodyEachShape(
        p->body, [](cpBody*, cpShape* s, void* data) { *(cpShape**)data = s; }, &shape);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(HarnessShapeCount(p->body), 1);
    EXPECT_TRUE(cpSpaceContainsShape(space.world, shape));
    EXPECT_EQ(cpCircleShapeGetRadius(shape), 0.1850000023841858);
    EXPECT_EQ(cpShapeGetElasticity(shape), 1.0);
    EXPECT_EQ(cpShapeGetFriction(shape), 0.8999999761581421);
}

TEST_F(PlayerWorld, InitReplacesTheSlotsBallSoNothingPilesUp)
{
    NumPlayers = 3;
    for (int entry = 0; entry < 4; entry++) {
        SCOPED_TRACE(entry);
        // Every entry to the title screen resets the world, which keeps the balls.
        SpaceReset(&space);
        SpaceAddBottomEdge(&space);
        for (int i = 0; i < NumPlayers; i++)
            PlayerInit(&players[i], i, TitlePos);
        // If PlayerInit added a ball without removing the slot's old one, the fourth entry would
        // count 12 here.
        EXPECT_EQ(BodyCount(), 3);
        EXPECT_EQ(BallShapeCount(), 3);
        for (int i = 0; i < NumPlayers; i++)
            EXPECT_TRUE(cpSpaceContainsBody(space.world, players[i].body));
        // About half a second of play lets the balls, all started on the same spot, push each
        // other apart, so the next entry replaces balls that have moved and collided.
        for (int k = 0; k < 30; k++)
            cpSpaceStep(space.world, 0.016);
    }
}

TEST_F(PlayerWorld, SlotThatDidNotJoinSitsTheRoundOutAndComesBackOnTheTitle)
{
    NumPlayers = 3;
    for (int i = 0; i < NumPlayers; i++)
        PlayerInit(&players[i], i, cpv(1.0 + i, 2.998125));
    // The title screen's hand-over: slot 1 did not join.
    players[1].enabled = players[1].alive = false;
    for (int i = 0; i < NumPlayers; i++) {
        // Leftovers of the title screen that the round's start has to clear, even for the slot
        // that sits out.
        players[i].score = 5;
        players[i].x = 0.5f;
        players[i].y = 0.25f;
    }

    ToGame();  // the round's start makes every slot afresh, in order

    // It sits out with no score and no ball in the world; nothing of the
    // title screen is left in it (a replay starts the round from the same).
    const Player& after = players[1];
    EXPECT_EQ(after.index, 1);
    EXPECT_FALSE(after.enabled);
    EXPECT_FALSE(after.alive);
    EXPECT_EQ(after.score, 0);
    EXPECT_EQ(after.body, nullptr);
    EXPECT_EQ(BodyCount(), 2);
    EXPECT_EQ(BallShapeCount(), 2);
    // Nothing of it is driven, updated or drawn meanwhile.
    PlayerUpdate(&players[1], 16);
    // The slot's body is null by now, so these calls must leave the slot alone before they touch
    // the body.
    PlayerDraw(&players[1], 0.0f);
    PlayerKill(&players[1]);
    EXPECT_EQ(players[1].body, nullptr);

    // The next title screen gives every slot a ball again.
    SpaceReset(&space);
    for (int i = 0; i < NumPlayers; i++)
        PlayerInit(&players[i], i, TitlePos);
    EXPECT_EQ(BodyCount(), 3);
    EXPECT_TRUE(cpSpaceContainsBody(space.world, players[1].body));
}

TEST_F(PlayerWorld, ThreePlayersStartEvenlySpreadAndAtRest)
{
    NumPlayers = 4;
    for (int i = 0; i < NumPlayers; i++) {
        PlayerInit(&players[i], i, TitlePos);
        // Motion and a turned ball make visible what PlayerReset clears and what it keeps.
        cpBodySetVelocity(players[i].body, cpv(3.0, -2.0));
        cpBodySetAngle(players[i].body, 1.25);
    }
    players[1].enabled = players[1].alive = false;

    // Counts places among the joined slots only. Slot 1 is out and does not advance it, so slot 2
    // takes place 1 and slot 3 takes place 2, with no gap in the row.
    int place = 0;
    for (int i = 0; i < NumPlayers; i++) {
        PlayerReset(&players[i], place);
        if (players[i].enabled)
            place++;
    }

    const int slots[] = {0, 2, 3};
    // Three balls split the view's width of 5.33 into four equal parts: 5.33 / 4 = 1.3325, then
    // twice and three times that.
    const double xs[] = {1.3325, 2.665, 3.9975};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(slots[k]);
        cpBody* body = players[slots[k]].body;
        EXPECT_NEAR(cpBodyGetPosition(body).x, xs[k], 1e-6);
        // The height passes through a float, so the expected value is rounded the same way before
        // the exact comparison.
        EXPECT_EQ(cpBodyGetPosition(body).y, (double)2.998125f);
        EXPECT_EQ(cpBodyGetVelocity(body).x, 0.0);
        EXPECT_EQ(cpBodyGetVelocity(body).y, 0.0);
        // Spin and angle are left as they were.
        EXPECT_EQ(cpBodyGetAngle(body), 1.25);
        // Drawn there from the round's first frame on, before any update.
        EXPECT_EQ(players[slots[k]].x, (float)cpBodyGetPosition(body).x);
        EXPECT_EQ(players[slots[k]].y, 2.998125f);
    }
}

TEST_F(PlayerWorld, RowsInAChainScoreTwoAndPickupsLeaveTheChainAlone)
{
    enum Event { Row, Pickup, Contact };
    struct Case {
        Event event;
        int points;  // 0 for a contact
        bool red;
        bool comboAfter;
    };
    // A row scores 1 and starts a chain, and a row within a chain scores 2 with red sparks. A
    // pickup scores 1 with plain sparks, and neither starts nor ends a chain: the row after the
    // first pickup still scores 2, while the row after the second, which follows a contact, scores
    // 1.
    const Case cases[] = {
        {Row, 1, false, true},     {Row, 2, true, true},  {Row, 2, true, true},
        {Pickup, 1, false, true},  {Row, 2, true, true},  {Contact, 0, false, false},
        {Pickup, 1, false, false}, {Row, 1, false, true}, {Row, 2, true, true},
    };
    Player* p = &players[0];
    PlayerInit(p, 0, TitlePos);
    // Differs from the ball's own position, so the sparks below must come from the stored one.
    p->x = 1.5f;
    p->y = -2.0f;
    int score = 0;
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; k++) {
        SCOPED_TRACE(k);
        const Case& c = cases[k];
        if (c.event == Contact) {
            // What an update with a contact does to the chain.
            p->combo = false;
            continue;
        }
        uint32_t sparksBefore = Particles.size;
        PlayerScore(p, c.event == Row);
        score += c.points;
        EXPECT_EQ(p->score, score);
        EXPECT_EQ(p->combo, c.comboAfter);
        // Has to stop the test on failure, as the loop below reads exactly these new particles by
        // index.
        ASSERT_EQ(Particles.size, sparksBefore + 100);
        for (uint32_t i = sparksBefore; i < Particles.size; i++) {
            ASSERT_EQ(ParticleAt(i)->anim.frameW, c.red ? SparkRed.frameW : Spark.frameW);
            ASSERT_EQ(ParticleAt(i)->x, 1.5f);
            ASSERT_EQ(ParticleAt(i)->y, -2.0f);
        }
        EXPECT_EQ(Playing(), 1);  // the score sound
    }
}

TEST_F(PlayerWorld, KillPlaysTheLoseSoundOnlyForALivingSlot)
{
    Player* p = &players[1];
    PlayerInit(p, 1, TitlePos);
    SoundPlayRoll(1, 10.0f);
    ASSERT_NE(SoundRollChannel(1), -1);
    // Counted without silencing the loop, because it must be the kill that ends it.
    ASSERT_EQ(Playing(false), 1);

    PlayerKill(p);
    EXPECT_FALSE(p->alive);
    EXPECT_EQ(p->respawnState, 0);
    // Updates skip a knocked-out slot, so this positive timer stays put and keeps the alternate
    // look on screen: frame 5 is drawn from cell 21, 16 cells further on.
    EXPECT_EQ(p->blinkTimer, 1);
    EXPECT_EQ(SoundRollChannel(1), -1);
    EXPECT_EQ(Playing(), 1);  // the lose sound; the rolling loop is gone

    // Knocked out again before coming back: silent, but the state starts over.
    PlayerRespawn(p, 2.0f, -4.0f);
    // A value no kill sets, to show that the second kill writes the timer again.
    p->blinkTimer = -30;
    PlayerKill(p);
    EXPECT_FALSE(p->alive);
    EXPECT_EQ(p->respawnState, 0);
    EXPECT_EQ(p->blinkTimer, 1);
    EXPECT_EQ(Playing(), 0);
}

TEST_F(PlayerWorld, RespawnWaitsAndReviveBringsTheBallBackAtRest)
{
    Player* p = &players[0];
    PlayerInit(p, 0, TitlePos);
    cpBodySetVelocity(p->body, cpv(1.0, -5.0));
    PlayerKill(p);
    // Clears away the lose sound, so the count at the end sees the start sound alone.
    Playing();

    PlayerRespawn(p, 2.25f, -6.5f);
    EXPECT_EQ(p->respawnState, -1);
    EXPECT_EQ(p->x, 2.25f);
    EXPECT_EQ(p->y, -6.5f);
    // Only the stored position has moved to the respawn point; the ball itself stays behind until
    // PlayerRevive.
    EXPECT_EQ(cpBodyGetPosition(p->body).x, TitlePos.x);
    EXPECT_FALSE(p->alive);

    PlayerRevive(p);
    EXPECT_TRUE(p->alive);
    EXPECT_EQ(p->respawnState, -1);
    // Both coordinates are exact in a float, so they compare equal after the trip through the
    // stored position.
    EXPECT_EQ(cpBodyGetPosition(p->body).x, 2.25);
    EXPECT_EQ(cpBodyGetPosition(p->body).y, -6.5);
    EXPECT_EQ(cpBodyGetVelocity(p->body).x, 0.0);
    EXPECT_EQ(cpBodyGetVelocity(p->body).y, 0.0);
    EXPECT_EQ(Playing(), 1);  // the start sound
}

TEST(PlayerCounts, IgnoreSlotsAtOrAboveNumPlayers)
{
    const bool alive[MaxPlayers] = {true, false, true, true};
    const bool enabled[MaxPlayers] = {true, true, false, true};
    for (int i = 0; i < MaxPlayers; i++) {
        players[i].alive = alive[i];
        players[i].enabled = enabled[i];
    }
    // Indexed by NumPlayers. With 3, slots 0 and 2 are alive and slots 0 and 1 are enabled, so
    // both counts are 2. Slot 2 counts as alive although it is disabled: each count looks at its
    // own flag only.
    const int aliveCounts[] = {0, 1, 1, 2, 3};
    const int enabledCounts[] = {0, 1, 2, 2, 3};
    for (int n = 0; n <= MaxPlayers; n++) {
        SCOPED_TRACE(n);
        NumPlayers = n;
        EXPECT_EQ(PlayerAliveCount(), aliveCounts[n]);
        EXPECT_EQ(PlayerEnabledCount(), enabledCounts[n]);
    }
    // No fixture cleans up after this test, so the shared slots are emptied by hand.
    std::memset(players, 0, sizeof players);
}

}  // namespace

namespace {

// The real title screen and round on the generated data.
class PlayerRounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HarnessGameStart());
    }
    void TearDown() override
    {
        // GoogleTest calls this even when the start-up assertion in SetUp has failed.
        HarnessGameStop();
    }
    static void CountBall(cpBody* body, void* data)
    {
        // Chipmunk also visits static and kinematic bodies added to the space, which are not
        // balls.
        if (cpBodyGetType(body) == CP_BODY_TYPE_DYNAMIC)
            ++*(int*)data;
    }
    static int BallCount(void)
    {
        int n = 0;
        cpSpaceEachBody(space.world, CountBall, &n);
        return n;
    }
};

TEST_F(PlayerRounds, OnlyTheJoinedBallsPlayAndEveryTitleHasOneBallPerSlot)
{
    ASSERT_EQ(NumPlayers, 2);
    EXPECT_EQ(BallCount(), 2);
    // Slot 0 (the arrow keys) rolls off its block; slot 1 stays put.
    HarnessKey(SDL_SCANCODE_RIGHT, true);
    int frames = 0;
    // The input handler changes when the round takes over, which marks the end of the title
    // screen. The limit of 1000 frames turns a start that never comes into a failure instead of a
    // hang.
    while (GatherInput != GameGatherInput && frames < 1000) {
        ASSERT_TRUE(HarnessRunFrames(1));
        frames++;
    }
    ASSERT_EQ(GatherInput, GameGatherInput);
    EXPECT_TRUE(players[0].enabled);
    EXPECT_FALSE(players[1].enabled);
    EXPECT_EQ(players[1].body, nullptr);
    EXPECT_EQ(BallCount(), 1);
    // A second look later in the round catches a ball that is added only after the start.
    ASSERT_TRUE(HarnessRunFrames(60));
    EXPECT_EQ(BallCount(), 1);

    for (int entry = 0; entry < 3; entry++) {
        SCOPED_TRACE(entry);
        // The first pass leaves the round, where slot 1 has no ball and must get one back. The
        // later passes enter again with a ball in every slot, which must be replaced and not
        // doubled.
        ToTitleScreen(false);
        EXPECT_EQ(BallCount(), NumPlayers);
        for (int i = 0; i < NumPlayers; i++)
            EXPECT_TRUE(cpSpaceContainsBody(space.world, players[i].body));
        ASSERT_TRUE(HarnessRunFrames(10));
    }
}

}  // namespace
