// test_scene_helpers -- the game started on the generated data, stepped frame by frame with injected keys,
// and the one-shot sounds it plays counted.
#pragma once
#include "harness.h"

#include "camera.h"
#include "game.h"
#include "high_score.h"
#include "main.h"
#include "particle.h"
#include "player.h"
#include "sound.h"
#include "space.h"
#include "title.h"

#include <gtest/gtest.h>

#include <SDL_mixer.h>
#include <chipmunk/chipmunk.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace scene {

// A minute of silence: a sound that outlasts any test, so that each play keeps
// a channel of its own and the plays can be counted.
constexpr int SilentSeconds = 60;
constexpr int MixerChannels = 64;

inline bool OnTitle()
{
    return GatherInput == TitleScreenGatherInput;
}
inline bool InGame()
{
    return GatherInput == GameGatherInput;
}

// Steps the title screen, with whatever keys or pads the caller holds, until
// every slot in slots has dropped off its block: at most 600 steps, every one
// of them still on the title screen. The steps taken, or -1 after a reported
// failure.
inline int RunUntilJoined(const std::vector<int>& slots)
{
    for (int step = 0;; step++) {
        bool all = true;
        for (int s : slots)
            all = all && playersJoined[s];
        if (all)
            return step;
        if (step == 600) {
            for (int s : slots)
                if (!playersJoined[s])
                    ADD_FAILURE() << "slot " << s << " never dropped";
            return -1;
        }
        if (!HarnessRunFrames(1)) {
            ADD_FAILURE() << "the game stopped before the slots joined";
            return -1;
        }
        if (!OnTitle()) {
            ADD_FAILURE() << "the round began before the slots joined";
            return -1;
        }
    }
}

// Holds the keys until every slot in slots has dropped off its block, then
// lets go of them. The steps taken, or -1 after a reported failure.
inline int Join(const std::vector<int>& slots, const std::vector<SDL_Scancode>& keys)
{
    for (SDL_Scancode k : keys)
        HarnessKey(k, true);
    int steps = RunUntilJoined(slots);
    for (SDL_Scancode k : keys)
        HarnessKey(k, false);
    return steps;
}

// Steps until the countdown has started the round.
inline void RunUntilRound()
{
    for (int frame = 0; frame < 300 && OnTitle(); frame++)
        ASSERT_TRUE(HarnessRunFrames(1));
    ASSERT_TRUE(InGame());
}

// Channels now playing chunk.
inline int Playing(Mix_Chunk* chunk)
{
    int n = 0;
    for (int ch = 0; ch < MixerChannels; ch++)
        if (Mix_Playing(ch) && Mix_GetChunk(ch) == chunk)
            n++;
    return n;
}

// What a logic step changes: the ball, the camera, the slot's timers, the level.
inline std::vector<double> Snapshot()
{
    const Player& p = players[0];
    cpVect pos = cpBodyGetPosition(p.body), vel = cpBodyGetVelocity(p.body);
    return {pos.x,
            pos.y,
            vel.x,
            vel.y,
            cpBodyGetAngle(p.body),
            camera.y,
            camera.scrollY,
            camera.speed,
            (double)camera.elapsedMs,
            (double)p.score,
            (double)p.tailTimer,
            (double)p.nextBlink,
            (double)p.frame,
            (double)Particles.size,
            (double)space.rows.size,
            p.x,
            p.y};
}

// A round replayed on the real start-up, for comparing two scripts that
// should end alike: start-up's own seeds and a fresh home each time, then play,
// which joins and steers. The state at the end (Snapshot), with the round
// still going; the game is stopped after.
inline std::vector<double> Replay(const std::function<void()>& play)
{
    std::string home = HarnessTempDir();
    EXPECT_TRUE(HarnessGameStart(0, home.c_str()));
    play();
    std::vector<double> end = Snapshot();
    EXPECT_TRUE(InGame());
    HarnessGameStop();
    return end;
}

class SceneTest : public ::testing::Test {
protected:
    std::string home;
    Mix_Chunk* realStart = nullptr;
    Mix_Chunk* realBeep = nullptr;
    Mix_Chunk* countedStart = nullptr;
    Mix_Chunk* countedBeep = nullptr;

    virtual int Joysticks() const
    {
        return 0;
    }

    void SetUp() override
    {
        home = HarnessTempDir();
        ASSERT_TRUE(HarnessGameStart(Joysticks(), home.c_str()));
        ASSERT_TRUE(OnTitle());
        countedStart = HarnessSilentChunk(SilentSeconds);
        countedBeep = HarnessSilentChunk(SilentSeconds);
        CountSounds();
    }

    void TearDown() override
    {
        UncountSounds();
        Mix_FreeChunk(countedStart);
        Mix_FreeChunk(countedBeep);
        HarnessJoystickDetachAll();
        HarnessGameStop();
    }

    // The start and beep sounds replaced by the counted ones; back again
    // before start-up's own chunks are freed at shutdown.
    void CountSounds()
    {
        Mix_AllocateChannels(MixerChannels);
        realStart = SoundStart;
        realBeep = SoundBeep;
        SoundStart = countedStart;
        SoundBeep = countedBeep;
    }
    void UncountSounds()
    {
        Mix_HaltChannel(-1);
        SoundStart = realStart;
        SoundBeep = realBeep;
    }

    std::string FilePath() const
    {
        return home + "/norvane_high_scores.conf";
    }

    int StartPlays() const
    {
        return Playing(countedStart);
    }
    int BeepPlays() const
    {
        return Playing(countedBeep);
    }

    // Puts every ball in play above the top edge: all are knocked out in the
    // next step and the round ends in the one after.
    void KnockOutAll()
    {
        for (int i = 0; i < NumPlayers; i++)
            if (players[i].alive)
                cpBodySetPosition(players[i].body, cpv(players[i].x, camera.y + 3.0));
        ASSERT_TRUE(HarnessRunFrames(1));
        for (int i = 0; i < NumPlayers; i++)
            ASSERT_FALSE(players[i].alive) << "slot " << i;
        ASSERT_TRUE(InGame());
        ASSERT_TRUE(HarnessRunFrames(1));
        ASSERT_TRUE(OnTitle());
    }
};

}  // namespace scene
