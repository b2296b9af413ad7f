// test_player_world -- a headless world for the player tests, with every sound
// the players play as a silent in-memory chunk, so that plays can be counted.
#pragma once
#include "harness.h"

#include "game.h"
#include "particle.h"
#include "player.h"
#include "sound.h"
#include "space.h"

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

class PlayerWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        HarnessMediaOpen();
        SpaceInit(&space);
        ParticlesInit();
        std::memset(players, 0, sizeof players);
        NumPlayers = MaxPlayers;
        NumJoysticks = 0;
        // Two seconds: the mixer plays in real time, so it is still playing when looked at.
        chunk = HarnessSilentChunk(2);
        ASSERT_NE(chunk, nullptr);
        SoundScore = SoundLose = SoundStart = SoundPlayerBounce = SoundPlayerRoll = chunk;
        // Spark templates told apart by a field the particles copy.
        Spark.frameW = 4;
        SparkRed.frameW = 5;
        Tail.frameW = 21;
        for (int slot = 0; slot < MaxPlayers; slot++)
            SoundStopRoll(slot);
    }

    void TearDown() override
    {
        for (int slot = 0; slot < MaxPlayers; slot++)
            SoundStopRoll(slot);
        Mix_HaltChannel(-1);
        SoundScore = SoundLose = SoundStart = SoundPlayerBounce = SoundPlayerRoll = nullptr;
        Mix_FreeChunk(chunk);
        Spark = SparkRed = Tail = Animation{};
        ParticlesFree();
        SpaceFree(&space);
        HarnessMediaClose();
    }

    // Channels playing right now; halts them all when asked to.
    static int Playing(bool halt = true)
    {
        int n = Mix_Playing(-1);
        if (halt)
            Mix_HaltChannel(-1);
        return n;
    }

    static void CountBody(cpBody* body, void* data)
    {
        (void)body;
        ++*(int*)data;
    }
    static void CountBallShape(cpShape* shape, void* data)
    {
        if (cpBodyGetType(cpShapeGetBody(shape)) == CP_BODY_TYPE_DYNAMIC)
            ++*(int*)data;
    }
    static int BodyCount(void)
    {
        int n = 0;
        cpSpaceEachBody(space.world, CountBody, &n);
        return n;
    }
    static int BallShapeCount(void)
    {
        int n = 0;
        cpSpaceEachShape(space.world, CountBallShape, &n);
        return n;
    }

    static Particle* ParticleAt(int i)
    {
        return (Particle*)CArrayGet(&Particles, i);
    }

    // One logic step as the scenes run it: the world first, then the slot.
    static void Step(Player* p, int ms = 16)
    {
        cpSpaceStep(space.world, ms * 0.001);
        PlayerUpdate(p, ms);
    }

    Mix_Chunk* chunk = nullptr;
};
