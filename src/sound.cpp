// sound -- one-shot effects, the per-slot rolling and call loops, and the music volume.
#include "sound.h"

#include "data_file.h"

#include <cmath>
#include <cstdio>

// The mixer's loudest channel volume.
constexpr int MixerVolumeMax = MIX_MAX_VOLUME;
// Contact impulses below the minimum make no sound; from the full one on a
// bounce is at full volume.
constexpr float BounceImpulseMin = 10.0f;
constexpr float BounceImpulseFull = 150.0f;
// Spin (rad/s) at which the rolling loop is at full volume.
constexpr float RollSpinFull = 20.0f;
// Music volume out of 128: quiet on the title screen, loud in a round.
constexpr int MusicVolumeQuiet = 24;
constexpr int MusicVolumeLoud = 64;
// Mix_PlayChannelTimed: any free channel, loop for ever, no time limit.
constexpr int AnyChannel = -1;
constexpr int LoopForever = -1;
constexpr int NoTimeLimit = -1;
constexpr int NoChannel = -1;

Mix_Chunk* SoundBeep = nullptr;
Mix_Chunk* SoundStart = nullptr;
Mix_Chunk* SoundLose = nullptr;
Mix_Chunk* SoundScore = nullptr;
Mix_Chunk* SoundPlayerBounce = nullptr;
Mix_Chunk* SoundPlayerRoll = nullptr;
Mix_Chunk* SoundPlayerCalls[MaxPlayers] = {nullptr, nullptr, nullptr, nullptr};
Mix_Music* music = nullptr;

// The mixer channel each slot's loop plays on, NoChannel for none. Set to
// NoChannel once the loops have loaded; nothing plays before that.
static int rollChannels[MaxPlayers] = {NoChannel, NoChannel, NoChannel, NoChannel};
static int callChannels[MaxPlayers] = {NoChannel, NoChannel, NoChannel, NoChannel};

// The mute: the mixer's master volume silences every channel, but not the
// music, which is held at 0 instead. What the game asks for meanwhile is kept
// here and applied on unmute.
// Counted for the measurement of lost sounds; nothing else reads it.
static int refusals;

static bool muted;
// While hushed no play is started (the start-up's own round runs unheard).
static bool hushed;
static int unmutedMasterVolume = MixerVolumeMax;
static int unmutedMusicVolume = MusicVolumeQuiet;

static const char* const CallSoundPaths[MaxPlayers] = {
    "data/sounds/penguin.ogg",
    "data/sounds/chicken.ogg",
    "data/sounds/quack.ogg",
    "data/sounds/turkey.ogg",
};

Mix_Chunk* SoundLoadChunk(const char* path)
{
    // The stream is opened first so that a missing file is reported by SDL's
    // own text, which names it; the mixer would only say it got no stream.
    // The mixer closes the stream, also when it cannot decode it.
    SDL_RWops* stream = DataFileCheck(path) ? SDL_RWFromFile(path, "rb") : nullptr;
    Mix_Chunk* chunk = stream ? Mix_LoadWAV_RW(stream, 1) : nullptr;
    if (!chunk) {
        DataFileNameInError(path);
        printf("Mix_LoadWAV failed: %s\n", SDL_GetError());
        SDL_ClearError();
    }
    return chunk;
}

// The one-shot effects with their files, in the order they load.
struct SoundEffectFile {
    Mix_Chunk** chunk;
    const char* path;
};
static const SoundEffectFile EffectFiles[] = {
    {&SoundBeep, "data/sounds/beep.ogg"},   {&SoundPlayerBounce, "data/sounds/bounce.ogg"},
    {&SoundStart, "data/sounds/start.ogg"}, {&SoundLose, "data/sounds/lose.ogg"},
    {&SoundScore, "data/sounds/score.ogg"},
};

bool SoundLoad(void)
{
    for (const SoundEffectFile& effect : EffectFiles) {
        *effect.chunk = SoundLoadChunk(effect.path);
        if (!*effect.chunk)
            return false;
    }
    SoundPlayerRoll = SoundLoadChunk("data/sounds/roll.ogg");
    if (!SoundPlayerRoll)
        return false;
    for (int slot = 0; slot < MaxPlayers; slot++) {
        SoundPlayerCalls[slot] = SoundLoadChunk(CallSoundPaths[slot]);
        if (!SoundPlayerCalls[slot])
            return false;
    }
    for (int slot = 0; slot < MaxPlayers; slot++) {
        rollChannels[slot] = NoChannel;
        callChannels[slot] = NoChannel;
    }
    return true;
}

void SoundFree(void)
{
    // The mixer outlives the game's sounds; it is left as it was found.
    SoundSetMuted(false);
    for (const SoundEffectFile& effect : EffectFiles) {
        Mix_FreeChunk(*effect.chunk);
        *effect.chunk = nullptr;
    }
    Mix_FreeChunk(SoundPlayerRoll);
    SoundPlayerRoll = nullptr;
    for (int slot = 0; slot < MaxPlayers; slot++) {
        Mix_FreeChunk(SoundPlayerCalls[slot]);
        SoundPlayerCalls[slot] = nullptr;
    }
}

int SoundMixerVolume(float volume)
{
    if (volume > 1.0f)
        return MixerVolumeMax;
    // roundf takes halves away from zero.
    return static_cast<int>(roundf(volume * static_cast<float>(MixerVolumeMax)));
}

void SoundPlay(Mix_Chunk* chunk, float volume)
{
    if (hushed)
        return;
    int channel = Mix_PlayChannelTimed(AnyChannel, chunk, 0, NoTimeLimit);
    // No free channel: the effect is simply dropped.
    if (channel < 0) {
        refusals++;
        return;
    }
    Mix_Volume(channel, SoundMixerVolume(volume));
}

void SoundPlayBounce(float impulse)
{
    float a = fabsf(impulse);
    if (a < BounceImpulseMin)
        return;
    SoundPlay(SoundPlayerBounce, a / BounceImpulseFull);
}

void SoundPlayRoll(int slot, float angularVelocity)
{
    if (hushed)
        return;
    // A loop that found no free channel stays at NoChannel and is tried again
    // at the next call.
    if (rollChannels[slot] == NoChannel) {
        rollChannels[slot] = Mix_PlayChannelTimed(AnyChannel, SoundPlayerRoll, LoopForever, NoTimeLimit);
        refusals += rollChannels[slot] == NoChannel;
    }
    if (rollChannels[slot] != NoChannel) {
        float volume = fabsf(angularVelocity) / RollSpinFull;
        Mix_Volume(rollChannels[slot], SoundMixerVolume(volume));
    }
}

void SoundStopRoll(int slot)
{
    if (rollChannels[slot] != NoChannel) {
        Mix_HaltChannel(rollChannels[slot]);
        rollChannels[slot] = NoChannel;
    }
}

void SoundPlayCall(int slot)
{
    if (hushed)
        return;
    if (callChannels[slot] == NoChannel) {
        callChannels[slot] = Mix_PlayChannelTimed(AnyChannel, SoundPlayerCalls[slot], LoopForever, NoTimeLimit);
        refusals += callChannels[slot] == NoChannel;
    }
    if (callChannels[slot] != NoChannel)
        Mix_Volume(callChannels[slot], MixerVolumeMax);
}

void SoundStopCall(int slot)
{
    if (callChannels[slot] != NoChannel) {
        Mix_HaltChannel(callChannels[slot]);
        callChannels[slot] = NoChannel;
    }
}

int SoundRollChannel(int slot)
{
    return rollChannels[slot];
}

int SoundCallChannel(int slot)
{
    return callChannels[slot];
}

int SoundRefusals(void)
{
    return refusals;
}

void MusicSetLoud(bool loud)
{
    int volume = loud ? MusicVolumeLoud : MusicVolumeQuiet;
    if (muted)
        unmutedMusicVolume = volume;
    else
        Mix_VolumeMusic(volume);
}

void SoundSetMuted(bool mute)
{
    if (mute == muted)
        return;
    muted = mute;
    if (muted) {
        // Each returns the volume it replaces.
        unmutedMasterVolume = Mix_MasterVolume(0);
        unmutedMusicVolume = Mix_VolumeMusic(0);
    } else {
        Mix_MasterVolume(unmutedMasterVolume);
        Mix_VolumeMusic(unmutedMusicVolume);
    }
}

bool SoundIsMuted(void)
{
    return muted;
}

void SoundHush(bool hush)
{
    hushed = hush;
}
