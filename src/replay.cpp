// replay -- a round kept as what its logic took: the file, recording, watching, the simulation's fingerprint.
#include "replay.h"

#include "draw.h"
#include "game.h"
#include "general.h"
#include "hs_display.h"
#include "online.h"
#include "particle.h"
#include "platform.h"
#include "platform_file.h"
#include "player.h"
#include "random.h"
#include "scene.h"
#include "sound.h"
#include "space.h"
#include "text.h"
#include "title.h"
#include "touch.h"

#include <SDL_ttf.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- the file
//
// Little-endian throughout:
//   "NVREPLAY", format (1 byte), the version (length byte, then its bytes),
//   the fingerprint (8), the seed (4), the seating (count, then 4 devices),
//   the slots that joined (1), the scores (4 x 4), the steps (4), the
//   records' length (4), the records, and an FNV-1a digest (8) of all before.
// A record is a run: its length (LEB128), a byte of flags (bits 0-3 each
// slot's call, 4 the pause, 5 leaving or a hold, 6 a re-seat, 7 a new game), a byte of
// steering codes (2 bits a slot: none, full left, full right, other), the
// other steerings (2 bytes each), then the leaving slots (1: bits 0-3, and
// bit 7 a hidden page's hold, which flag 5 also announces), the re-seat's
// seating (5) and the new game's seed (4) when flagged. Slots beyond the
// seating's count are not written: the logic reads none of them.

static const char Magic[8] = {'N', 'V', 'R', 'E', 'P', 'L', 'A', 'Y'};
constexpr uint8_t FormatVersion = 1;
constexpr size_t DigestBytes = 8;
// A record's run may not be longer than this many bytes of LEB128.
constexpr int RunLengthBytesMax = 5;
constexpr uint8_t FlagPause = 1u << 4;
constexpr uint8_t FlagLeaving = 1u << 5;
constexpr uint8_t FlagReseat = 1u << 6;
constexpr uint8_t FlagNewGame = 1u << 7;
constexpr uint8_t LeavingHold = 1u << 7;
enum SteerCode : uint8_t { SteerNone, SteerLeft, SteerRight, SteerOther };
// The most bytes one run can take: length, flags, codes, four steerings,
// leaving, seating, seed.
constexpr size_t RunBytesMax = RunLengthBytesMax + 2 + 2 * MaxPlayers + 1 + 1 + MaxPlayers + 4;

static const char* const Version = NORVANE_VERSION;

static uint64_t Fnv(const uint8_t* bytes, size_t n)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++)
        h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

static void PutU8(std::vector<uint8_t>* out, uint8_t v)
{
    out->push_back(v);
}

static void PutLe(std::vector<uint8_t>* out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

static void PutSeating(std::vector<uint8_t>* out, const Seating& s)
{
    PutU8(out, static_cast<uint8_t>(s.count));
    for (int8_t d : s.device)
        PutU8(out, static_cast<uint8_t>(d));
    for (int8_t f : s.from)
        PutU8(out, static_cast<uint8_t>(f));
}

static int SeatCount(const Replay* r)
{
    return std::min(std::max(r->seating.count, 0), MaxPlayers);
}

static void PutRun(Replay* r)
{
    if (r->runLength == 0)
        return;
    std::vector<uint8_t>* out = &r->records;
    for (uint32_t n = r->runLength;;) {
        uint8_t b = n & 0x7f;
        n >>= 7;
        PutU8(out, n ? static_cast<uint8_t>(b | 0x80) : b);
        if (!n)
            break;
    }
    const FrameInput& f = r->run;
    int count = SeatCount(r);
    uint8_t flags = 0, codes = 0;
    for (int s = 0; s < count; s++) {
        flags |= f.slots[s].calling ? 1u << s : 0;
        int16_t v = f.slots[s].steering;
        uint8_t code = v == 0        ? SteerNone
            : v == SteeringFullLeft  ? SteerLeft
            : v == SteeringFullRight ? SteerRight
                                     : SteerOther;
        codes |= static_cast<uint8_t>(code << (2 * s));
    }
    uint8_t leaving = static_cast<uint8_t>(f.leaving | (f.hold ? LeavingHold : 0));
    flags |= (f.pause ? FlagPause : 0) | (leaving ? FlagLeaving : 0) | (f.reseat ? FlagReseat : 0) |
        (f.newGame ? FlagNewGame : 0);
    PutU8(out, flags);
    PutU8(out, codes);
    for (int s = 0; s < count; s++)
        if (((codes >> (2 * s)) & 3) == SteerOther)
            PutLe(out, static_cast<uint16_t>(f.slots[s].steering), 2);
    if (leaving)
        PutU8(out, leaving);
    if (f.reseat)
        PutSeating(out, f.seating);
    if (f.newGame)
        PutLe(out, f.seed, 4);
    r->runLength = 0;
}

// The record as the file keeps it: the slots the seating has, nothing else.
static FrameInput Kept(const Replay* r, const FrameInput* step)
{
    FrameInput f = {};
    for (int s = 0; s < SeatCount(r); s++)
        f.slots[s] = step->slots[s];
    f.pause = step->pause;
    f.hold = step->hold;
    f.leaving = step->leaving;
    f.reseat = step->reseat;
    if (f.reseat)
        f.seating = step->seating;
    f.newGame = step->newGame;
    if (f.newGame)
        f.seed = step->seed;
    return f;
}

static bool SameRecord(const FrameInput& a, const FrameInput& b)
{
    for (int s = 0; s < MaxPlayers; s++)
        if (a.slots[s].steering != b.slots[s].steering || a.slots[s].calling != b.slots[s].calling)
            return false;
    if (a.pause != b.pause || a.hold != b.hold || a.leaving != b.leaving || a.reseat != b.reseat ||
        a.newGame != b.newGame)
        return false;
    if (a.reseat &&
        (a.seating.count != b.seating.count || memcmp(a.seating.device, b.seating.device, MaxPlayers) ||
         memcmp(a.seating.from, b.seating.from, MaxPlayers)))
        return false;
    return !a.newGame || a.seed == b.seed;
}

// The header's bytes up to the records.
static size_t HeaderBytes(void)
{
    return sizeof Magic + 1 + 1 + strlen(Version) + 8 + 4 + 5 + 1 + 4 * MaxPlayers + 4 + 4;
}

void ReplayBegin(Replay* r, uint32_t seed, const Seating* seating, uint8_t joined)
{
    snprintf(r->version, sizeof r->version, "%s", Version);
    r->fingerprint = ReplayFingerprint();
    r->seed = seed;
    r->seating = *seating;
    r->joined = joined;
    memset(r->scores, 0, sizeof r->scores);
    r->steps = 0;
    r->records.clear();
    r->run = FrameInput{};
    r->runLength = 0;
}

bool ReplayAddStep(Replay* r, const FrameInput* step)
{
    if (r->steps >= ReplayMaxSteps ||
        HeaderBytes() + r->records.size() + 2 * RunBytesMax + DigestBytes > ReplayMaxBytes)
        return false;
    FrameInput kept = Kept(r, step);
    if (r->runLength > 0 && !SameRecord(kept, r->run))
        PutRun(r);
    r->run = kept;
    r->runLength++;
    r->steps++;
    return true;
}

void ReplayEncode(Replay* r, std::vector<uint8_t>* file)
{
    PutRun(r);
    file->clear();
    for (char c : Magic)
        PutU8(file, static_cast<uint8_t>(c));
    PutU8(file, FormatVersion);
    size_t n = strnlen(r->version, sizeof r->version - 1);
    PutU8(file, static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; i++)
        PutU8(file, static_cast<uint8_t>(r->version[i]));
    PutLe(file, r->fingerprint, 8);
    PutLe(file, r->seed, 4);
    PutSeating(file, r->seating);
    PutU8(file, r->joined);
    for (int32_t score : r->scores)
        PutLe(file, static_cast<uint32_t>(score), 4);
    PutLe(file, r->steps, 4);
    PutLe(file, r->records.size(), 4);
    file->insert(file->end(), r->records.begin(), r->records.end());
    PutLe(file, Fnv(file->data(), file->size()), 8);
}

// ---------------------------------------------------------------- reading

namespace {
// Bytes read in order; once past the end every read is zero and ok false.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    bool ok;
};
}  // namespace

static uint64_t GetLe(Reader* in, int bytes)
{
    if (in->end - in->at < bytes) {
        in->ok = false;
        in->at = in->end;
        return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= static_cast<uint64_t>(in->at[i]) << (8 * i);
    in->at += bytes;
    return v;
}

static bool GetSeating(Reader* in, Seating* s)
{
    s->count = static_cast<int32_t>(GetLe(in, 1));
    bool valid = s->count >= 1 && s->count <= MaxPlayers;
    for (int k = 0; k < MaxPlayers; k++) {
        s->device[k] = static_cast<int8_t>(GetLe(in, 1));
        valid = valid && s->device[k] >= SeatElsewhere && s->device[k] < MaxPlayers;
    }
    for (int k = 0; k < MaxPlayers; k++) {
        s->from[k] = static_cast<int8_t>(GetLe(in, 1));
        valid = valid && s->from[k] >= SeatNew && s->from[k] < MaxPlayers;
    }
    return valid && in->ok;
}

// One run at in: its record and length; false for one that cannot be.
static bool GetRun(Reader* in, int count, FrameInput* f, uint32_t* length)
{
    uint32_t n = 0;
    for (int i = 0;; i++) {
        if (i == RunLengthBytesMax || in->at == in->end)
            return false;
        uint8_t b = *in->at++;
        n |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
        if (!(b & 0x80))
            break;
    }
    if (n == 0 || n > ReplayMaxSteps)
        return false;
    *length = n;
    *f = FrameInput{};
    uint8_t flags = static_cast<uint8_t>(GetLe(in, 1));
    uint8_t codes = static_cast<uint8_t>(GetLe(in, 1));
    // Nothing is set for a slot the seating does not have.
    uint8_t unseated = static_cast<uint8_t>(0xf & ~((1u << count) - 1));
    if ((flags & unseated) || (codes >> (2 * count)))
        return false;
    for (int s = 0; s < count; s++) {
        f->slots[s].calling = (flags >> s) & 1;
        switch ((codes >> (2 * s)) & 3) {
        case SteerNone:
            break;
        case SteerLeft:
            f->slots[s].steering = SteeringFullLeft;
            break;
        case SteerRight:
            f->slots[s].steering = SteeringFullRight;
            break;
        default:
            f->slots[s].steering = static_cast<int16_t>(static_cast<uint16_t>(GetLe(in, 2)));
            break;
        }
    }
    f->pause = flags & FlagPause;
    if (flags & FlagLeaving) {
        uint8_t leaving = static_cast<uint8_t>(GetLe(in, 1));
        f->hold = (leaving & LeavingHold) != 0;
        f->leaving = static_cast<uint8_t>(leaving & ~LeavingHold);
        if (leaving == 0 || (f->leaving & ~((1u << count) - 1)))
            return false;
    }
    f->reseat = flags & FlagReseat;
    if (f->reseat && !GetSeating(in, &f->seating))
        return false;
    f->newGame = flags & FlagNewGame;
    if (f->newGame)
        f->seed = static_cast<uint32_t>(GetLe(in, 4));
    return in->ok;
}

ReplayError ReplayDecode(const uint8_t* bytes, size_t size, Replay* out)
{
    *out = Replay{};
    if (size > ReplayMaxBytes)
        return ReplayTooLarge;
    Reader in = {bytes, bytes + size, true};
    if (size < sizeof Magic || memcmp(bytes, Magic, sizeof Magic) != 0)
        return ReplayNotOne;
    in.at += sizeof Magic;
    uint8_t format = static_cast<uint8_t>(GetLe(&in, 1));
    size_t n = static_cast<size_t>(GetLe(&in, 1));
    if (!in.ok)
        return ReplayCut;
    if (static_cast<size_t>(in.end - in.at) < n)
        return ReplayCut;
    // A version beyond what this one writes reads as the start of it.
    size_t kept = std::min(n, sizeof out->version - 1);
    memcpy(out->version, in.at, kept);
    out->version[kept] = '\0';
    for (size_t i = 0; i < kept; i++)
        if (out->version[i] < ' ' || out->version[i] > '~')
            out->version[i] = '?';
    in.at += n;
    if (format != FormatVersion || n != strlen(Version) || memcmp(out->version, Version, n) != 0)
        return ReplayOtherVersion;
    out->fingerprint = GetLe(&in, 8);
    out->seed = static_cast<uint32_t>(GetLe(&in, 4));
    bool seated = GetSeating(&in, &out->seating);
    out->joined = static_cast<uint8_t>(GetLe(&in, 1));
    for (int32_t& score : out->scores)
        score = static_cast<int32_t>(static_cast<uint32_t>(GetLe(&in, 4)));
    out->steps = static_cast<uint32_t>(GetLe(&in, 4));
    uint64_t recordBytes = GetLe(&in, 4);
    if (!in.ok || static_cast<uint64_t>(in.end - in.at) < recordBytes + DigestBytes)
        return ReplayCut;
    const uint8_t* records = in.at;
    in.at += recordBytes;
    uint64_t digest = GetLe(&in, 8);
    if (in.at != in.end || digest != Fnv(bytes, size - DigestBytes))
        return ReplayDamaged;
    if (out->fingerprint != ReplayFingerprint())
        return ReplayOtherSimulation;
    int count = out->seating.count;
    if (!seated || out->joined == 0 || (out->joined & ~((1u << count) - 1)) || out->steps == 0 ||
        out->steps > ReplayMaxSteps)
        return ReplayDamaged;
    for (int32_t score : out->scores)
        if (score < 0)
            return ReplayDamaged;
    // Every run in the records, adding up to the steps exactly.
    Reader runs = {records, records + recordBytes, true};
    uint64_t total = 0;
    while (runs.at != runs.end) {
        FrameInput f;
        uint32_t length;
        if (!GetRun(&runs, count, &f, &length))
            return ReplayDamaged;
        total += length;
        if (total > out->steps)
            return ReplayDamaged;
    }
    if (total != out->steps)
        return ReplayDamaged;
    out->records.assign(records, records + recordBytes);
    return ReplayOk;
}

void ReplayErrorLine(ReplayError error, const Replay* r, const char* path, char* line, size_t size)
{
    // The file's own name is enough on the screen.
    const char* name = path;
    for (const char* c = path; *c; c++)
        if (*c == '/' || *c == PlatformPathSeparator)
            name = c + 1;
    switch (error) {
    case ReplayOk:
        snprintf(line, size, "%s", "");
        break;
    case ReplayUnreadable:
        snprintf(line, size, "Cannot read the replay %s", name);
        break;
    case ReplayTooLarge:
        snprintf(line, size, "%s is too large to be a replay", name);
        break;
    case ReplayNotOne:
        snprintf(line, size, "%s is not a replay", name);
        break;
    case ReplayCut:
        snprintf(line, size, "The replay %s is cut short", name);
        break;
    case ReplayOtherVersion:
        snprintf(line, size, "The replay %s is from version %s, this is %s", name, r->version, Version);
        break;
    case ReplayOtherSimulation:
        snprintf(line, size, "The replay %s is from a build that plays differently", name);
        break;
    case ReplayDamaged:
        snprintf(line, size, "The replay %s is damaged", name);
        break;
    }
}

void ReplayCursorStart(ReplayCursor* c)
{
    *c = ReplayCursor{};
}

bool ReplayNextStep(const Replay* r, ReplayCursor* c, FrameInput* step)
{
    if (c->left == 0) {
        if (c->at >= r->records.size())
            return false;
        Reader in = {r->records.data() + c->at, r->records.data() + r->records.size(), true};
        if (!GetRun(&in, SeatCount(r), &c->record, &c->left))
            return false;
        c->at = static_cast<size_t>(in.at - r->records.data());
    }
    c->left--;
    c->step++;
    *step = c->record;
    return true;
}

// ---------------------------------------------------------------- the files

static void ReplayPath(const char* name, char* path, size_t size)
{
    if (size == 0)
        return;
    path[0] = '\0';
    const char* home = PlatformHomeFolder();
    if (!home || home[0] == '\0')
        return;
    int n = snprintf(path, size, "%s%c%s", home, PlatformPathSeparator, name);
    if (n < 0 || static_cast<size_t>(n) >= size)
        path[0] = '\0';
}

void ReplayLastPath(int k, char* path, size_t size)
{
    char name[48];
    snprintf(name, sizeof name, "norvane_round_%d.replay", k + 1);
    ReplayPath(name, path, size);
}

void ReplayBestPath(char* path, size_t size)
{
    ReplayPath("norvane_best_round.replay", path, size);
}

ReplayError ReplayLoad(const char* path, Replay* out)
{
    *out = Replay{};
    // One byte more than a replay may have tells a larger file.
    std::vector<uint8_t> bytes(ReplayMaxBytes + 1);
    PlatformFileText read = PlatformFileRead(path, reinterpret_cast<char*>(bytes.data()), bytes.size());
    if (!read.opened)
        return ReplayUnreadable;
    if (!read.whole || read.length > ReplayMaxBytes)
        return ReplayTooLarge;
    return ReplayDecode(bytes.data(), read.length, out);
}

static bool ReplaySaveBytes(const char* path, const std::vector<uint8_t>& bytes)
{
    char target[512];
    bool opened = true;
    if (!PlatformResolveLinks(path, target, sizeof target) ||
        !PlatformFileReplace(target, reinterpret_cast<const char*>(bytes.data()), bytes.size(), &opened)) {
        printf("Error: cannot %s replay file %s\n", opened ? "write" : "open", path);
        return false;
    }
    return true;
}

bool ReplaySave(const char* path, Replay* r)
{
    if (!path[0])
        return false;
    std::vector<uint8_t> bytes;
    ReplayEncode(r, &bytes);
    return ReplaySaveBytes(path, bytes);
}

// A round's score: its best player's.
static int32_t ReplayScore(const Replay* r)
{
    int32_t best = 0;
    for (int s = 0; s < MaxPlayers; s++)
        if (r->joined & (1u << s))
            best = std::max(best, r->scores[s]);
    return best;
}

// What the title screen offers, read from the files once and kept up to date as rounds are kept.
static bool offersRead;
static bool haveLast, haveBest;
static int32_t bestScore;

static void ReplayReadOffers(void)
{
    if (offersRead)
        return;
    offersRead = true;
    char path[512];
    Replay r;
    ReplayLastPath(0, path, sizeof path);
    haveLast = path[0] && ReplayLoad(path, &r) == ReplayOk;
    ReplayBestPath(path, sizeof path);
    haveBest = path[0] && ReplayLoad(path, &r) == ReplayOk;
    bestScore = haveBest ? ReplayScore(&r) : -1;
}

// The newest round first: each kept round moves one place along (each file
// replaced in one step, so a stop midway leaves one round twice, never a
// broken file), the oldest drops out.
static void ReplayKeep(Replay* r)
{
    ReplayReadOffers();
    std::vector<uint8_t> bytes;
    ReplayEncode(r, &bytes);
    char path[512], older[512];
    ReplayLastPath(0, path, sizeof path);
    if (!path[0]) {
        printf("Error: cannot find the home folder for the replays\n");
        return;
    }
    std::vector<char> moved(ReplayMaxBytes + 1);
    for (int k = ReplayLastKept - 1; k > 0; k--) {
        ReplayLastPath(k - 1, path, sizeof path);
        ReplayLastPath(k, older, sizeof older);
        PlatformFileText read = PlatformFileRead(path, moved.data(), moved.size());
        if (read.opened && read.whole && read.length <= ReplayMaxBytes)
            ReplaySaveBytes(older, std::vector<uint8_t>(moved.begin(), moved.begin() + read.length));
    }
    ReplayLastPath(0, path, sizeof path);
    haveLast = ReplaySaveBytes(path, bytes) || haveLast;
    int32_t score = ReplayScore(r);
    if (!haveBest || score >= bestScore) {
        ReplayBestPath(path, sizeof path);
        if (ReplaySaveBytes(path, bytes)) {
            haveBest = true;
            bestScore = score;
        }
    }
}

// ---------------------------------------------------------------- recording

static Replay recording;
static bool recordingOn;
// What was wrong with the last file that could not be watched.
static char line[256];
static bool playing;

static void ReplayRecordEnd(void)
{
    recordingOn = false;
    ReplayKeep(&recording);
    recording = Replay{};
}

void ReplayRecordRound(uint32_t seed)
{
    line[0] = '\0';
    if (recordingOn)
        ReplayRecordEnd();
    if (playing)
        return;
    Seating seating = {};
    seating.count = NumPlayers;
    uint8_t joined = 0;
    for (int s = 0; s < MaxPlayers; s++) {
        seating.device[s] = static_cast<int8_t>(OnlineSlotCount() > 0 ? OnlineLocalDevice(s) : s);
        if (s >= NumPlayers)
            seating.device[s] = SeatElsewhere;
        if (s < NumPlayers && players[s].enabled)
            joined |= static_cast<uint8_t>(1u << s);
    }
    if (seating.count < 1 || seating.count > MaxPlayers || joined == 0)
        return;
    ReplayBegin(&recording, seed, &seating, joined);
    recordingOn = true;
}

void ReplayRecordStep(const FrameInput* step)
{
    if (!recordingOn || playing)
        return;
    if (DoLogic != GameDoLogic) {
        ReplayRecordEnd();
        return;
    }
    // A round's last step changes no score: its scores are those found here.
    for (int s = 0; s < recording.seating.count; s++)
        recording.scores[s] = players[s].score;
    if (!ReplayAddStep(&recording, step)) {
        printf("The round is too long to be kept as a replay\n");
        recordingOn = false;
        recording = Replay{};
    }
}

// ---------------------------------------------------------------- watching

// The speeds, in steps a drawing.
static const int Speeds[] = {1, 2, 4, 8};
constexpr int SpeedCount = sizeof Speeds / sizeof Speeds[0];
static Replay watched;
static ReplayCursor cursor;
static bool starting;  // the world is built at the next step
static bool ending;    // the watching ends at the next step
static bool leaveAsked;
// Left by Escape, which may still be held: its repeats must not quit the
// title screen it went back to.
static bool escapeHeld;
static int speed;
static InputHandOnFn handOnBefore;
// A row of text (the offer, the watching's keys): a tap on its left third or
// its right third is one of its two choices.
constexpr int StripHeight = 20;
constexpr int StripMargin = 2;
// A file's line takes the join hint's place along the top; the offer goes
// under it, above the title's lettering (the bottom holds a round's result).
constexpr int LineTop = 2;
constexpr int OfferTop = 25;
constexpr int AlongTheBottom = -1;
static const SDL_Color StripColor = {177, 177, 177, 255};
static const SDL_Color LineColor = {255, 255, 255, 255};

bool ReplayParseArguments(int argc, char** argv, const char** path)
{
    *path = nullptr;
    if (argc < 2 || strcmp(argv[1], "--replay") != 0)
        return true;
    if (argc != 3) {
        fprintf(stderr, "norvane: --replay takes one file (try 'norvane --help')\n");
        return false;
    }
    *path = argv[2];
    return true;
}

bool ReplayPlaying(void)
{
    return playing;
}

const char* ReplayLine(void)
{
    return line;
}

bool ReplayWatchFile(const char* path)
{
    if (playing || OnlineActive())
        return false;
    ReplayError error = ReplayLoad(path, &watched);
    if (error != ReplayOk) {
        ReplayErrorLine(error, &watched, path, line, sizeof line);
        printf("%s\n", line);
        watched = Replay{};
        return false;
    }
    line[0] = '\0';
    playing = true;
    starting = true;
    ending = false;
    leaveAsked = false;
    speed = 0;
    handOnBefore = InputHandOn;
    InputHandOn = ReplayHandOn;
    return true;
}

// The round's world from the file alone, watched from its first step.
static void ReplayStart(void)
{
    starting = false;
    // Watching starts on the title screen: a round still being recorded has ended.
    if (recordingOn)
        ReplayRecordEnd();
    int before = NumPlayers;
    NumPlayers = watched.seating.count;
    for (int s = NumPlayers; s < std::max(before, NumPlayers) && s < MaxPlayers; s++)
        PlayerRelease(&players[s]);
    for (int s = 0; s < NumPlayers; s++)
        players[s].enabled = (watched.joined >> s) & 1;
    GameBuildRound(watched.seed);
    ReplayCursorStart(&cursor);
    SoundPlay(SoundStart, 1.0f);
    MusicSetLoud(true);
    TouchSetPauseButton(false);
    GatherInput = ReplayGatherInput;
    DoLogic = GameDoLogic;
    OutputFrame = GameOutputFrame;
}

bool ReplayApplyStart(void)
{
    if (!playing || !starting)
        return false;
    ReplayStart();
    return true;
}

void ReplayApplyEnd(void)
{
    if (!playing || !ending)
        return;
    playing = false;
    ending = false;
    speed = 0;
    watched = Replay{};
}

bool ReplayHandOn(const LocalInput* local, FrameInput* step)
{
    if (!playing)
        return handOnBefore ? handOnBefore(local, step) : SceneHandOnLocal(local, step);
    *step = FrameInput{};
    // The round's world is built by the logic, at the start of this step.
    if (starting)
        return true;
    FrameInput next;
    // A re-seat or a new game ends the round where it was recorded; so does
    // the round's end, the file's end, and the player leaving. The title
    // screen then seats this machine's own devices again (a round left
    // early is shown as it stood, judged as nothing).
    if (ending || leaveAsked || DoLogic != GameDoLogic || !ReplayNextStep(&watched, &cursor, &next) || next.reseat ||
        next.newGame) {
        ending = true;
        InputHandOn = handOnBefore ? handOnBefore : SceneHandOnLocal;
        handOnBefore = nullptr;
        InputRefreshJoysticks();
        InputCountSlots();
        step->reseat = true;
        InputLocalSeating(&step->seating);
        return true;
    }
    *step = next;
    return true;
}

int ReplayPassSteps(void)
{
    return playing && !starting ? Speeds[speed] : 1;
}

// A finger down on the row from top (StripHeight high): -1 on its left
// third, 1 on its right third, 0 elsewhere.
static int StripSide(const SDL_Event* e, int top)
{
    if (e->type != SDL_FINGERDOWN)
        return 0;
    SDL_FPoint p = TouchToCanvas(e->tfinger.x, e->tfinger.y);
    if (p.y < top || p.y >= top + StripHeight || p.x < 0 || p.x >= CanvasWidthPx)
        return 0;
    return p.x < CanvasWidthPx / 3 ? -1 : p.x >= CanvasWidthPx * 2 / 3 ? 1 : 0;
}

static bool FirstKeyDown(const SDL_Event* e, SDL_Keycode key)
{
    return e->type == SDL_KEYDOWN && e->key.repeat == 0 && e->key.keysym.sym == key;
}

static bool PadButton(const SDL_Event* e, SDL_GameControllerButton button)
{
    return e->type == SDL_CONTROLLERBUTTONDOWN && e->cbutton.button == button;
}

void ReplayGatherInput(bool* running, LocalInput* in)
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            *running = false;
            return;
        }
        int side = StripSide(&event, CanvasHeightPx - StripHeight);
        if (FirstKeyDown(&event, SDLK_ESCAPE) || PadButton(&event, SDL_CONTROLLER_BUTTON_B) ||
            PadButton(&event, SDL_CONTROLLER_BUTTON_BACK) || side < 0) {
            leaveAsked = true;
            escapeHeld = escapeHeld || event.type == SDL_KEYDOWN;
        } else if (FirstKeyDown(&event, SDLK_f) || PadButton(&event, SDL_CONTROLLER_BUTTON_A) || side > 0) {
            speed = (speed + 1) % SpeedCount;
        } else {
            InputOnEvent(&event);
            GeneralOnEvent(&event);
        }
    }
    // The players' devices steer nothing while a replay is watched.
    *in = LocalInput{};
}

bool ReplayTitleEvent(const SDL_Event* e)
{
    bool escape = (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) && e->key.keysym.sym == SDLK_ESCAPE;
    if (escapeHeld && escape) {
        escapeHeld = e->type == SDL_KEYDOWN && e->key.repeat != 0;
        if (escapeHeld)
            return true;
    }
    if (playing || OnlineActive())
        return false;
    ReplayReadOffers();
    int side = StripSide(e, OfferTop);
    // Nothing is offered before a round has been kept.
    bool last = haveLast && (FirstKeyDown(e, SDLK_r) || PadButton(e, SDL_CONTROLLER_BUTTON_X) || side < 0);
    bool best = haveBest && (FirstKeyDown(e, SDLK_b) || PadButton(e, SDL_CONTROLLER_BUTTON_Y) || side > 0);
    char path[512];
    if (last)
        ReplayLastPath(0, path, sizeof path);
    else if (best)
        ReplayBestPath(path, sizeof path);
    else
        return false;
    if (!path[0])
        return true;
    if (!ReplayWatchFile(path))
        // What could not be watched is no longer offered.
        (last ? haveLast : haveBest) = false;
    return true;
}

// Text in a row at top: one at its left end, one at its right.
static void DrawStrip(const char* left, const char* right, int top)
{
    const char* texts[] = {left, right};
    for (int k = 0; k < 2; k++) {
        if (!texts[k] || !texts[k][0])
            continue;
        Tex t = LoadText(texts[k], hsFont, StripColor);
        if (!t.texture)
            continue;
        int x = k == 0 ? StripMargin : CanvasWidthPx - StripMargin - t.w;
        SDL_Rect dst = {x, top < 0 ? CanvasHeightPx - t.h : top, t.w, t.h};
        RenderTex(t.texture, nullptr, &dst);
        FreeTex(&t);
    }
}

// The text broken at spaces into lines that each fit the canvas.
static void Wrap(const char* text, char* out, size_t size)
{
    snprintf(out, size, "%s", text);
    char* lineStart = out;
    char* lastSpace = nullptr;  // on the line being filled
    for (char* c = out;; c++) {
        if (*c != ' ' && *c != '\0')
            continue;
        char end = *c;
        *c = '\0';
        int w = 0;
        TTF_SizeUTF8(hsFont, lineStart, &w, nullptr);
        *c = end;
        if (w > CanvasWidthPx - 2 * StripMargin && lastSpace) {
            *lastSpace = '\n';
            lineStart = lastSpace + 1;
        }
        if (end == '\0')
            break;
        lastSpace = c;
    }
}

void ReplayDrawTitle(void)
{
    if (OnlineActive())
        return;
    ReplayReadOffers();
    if (line[0]) {
        char text[sizeof line + 8];
        Wrap(line, text, sizeof text);
        TextRenderCentered(hsFont, text, LineTop, LineColor);
    }
    char best[48] = "";
    if (haveBest)
        snprintf(best, sizeof best, "B / Y: best, %d", static_cast<int>(bestScore));
    DrawStrip(haveLast ? "R / X: last round" : "", best, OfferTop);
}

void ReplayDrawRound(void)
{
    if (!playing)
        return;
    char faster[48];
    snprintf(faster, sizeof faster, "x%d  F / A: faster", Speeds[speed]);
    DrawStrip("Esc / B: leave", faster, AlongTheBottom);
}

// ---------------------------------------------------------------- the fingerprint

// The built-in round: four slots, one seed, steps enough for rows passed,
// pickups, knock-outs and revivals, and a pause taken and given back.
constexpr uint32_t FingerprintSeed = 20240607;
constexpr int FingerprintSteps = 600;

static void FingerprintScript(int step, FrameInput* f)
{
    static const int16_t Ways[] = {SteeringFullRight, SteeringFullLeft, 0, 14000, -23000, SteeringFullRight};
    *f = FrameInput{};
    for (int s = 0; s < MaxPlayers; s++) {
        int phase = (step + 17 * s) / (40 + 9 * s);
        f->slots[s] = SlotInput{Ways[(phase + s) % 6], (step + 31 * s) % 150 < 12};
    }
    f->pause = step == 300 || step == 340;
}

static uint64_t fingerprint;
static char fingerprintText[40];
static double fingerprintMs;

uint64_t ReplayFingerprintRun(void)
{
    Replay r;
    Seating seating = {MaxPlayers, {0, 1, 2, 3}, {SeatNew, SeatNew, SeatNew, SeatNew}};
    ReplayBegin(&r, FingerprintSeed, &seating, 0xf);
    for (int step = 0; step < FingerprintSteps; step++) {
        FrameInput f;
        FingerprintScript(step, &f);
        ReplayAddStep(&r, &f);
    }
    std::vector<uint8_t> bytes;
    ReplayEncode(&r, &bytes);
    // Only what the simulation does goes into the digest, not how the file is written.

    // Played as a watched file would be, from its own bytes, with nothing
    // of it heard nor kept.
    bool wasPlaying = playing;
    playing = true;
    SoundHush(true);
    GatherInputFn gather = GatherInput;
    DoLogicFn logic = DoLogic;
    OutputFrameFn output = OutputFrame;
    uint64_t digest = 0xcbf29ce484222325ull;
    NumPlayers = seating.count;
    for (int s = 0; s < NumPlayers; s++)
        players[s].enabled = true;
    GameBuildRound(r.seed);
    GatherInput = GameGatherInput;
    DoLogic = GameDoLogic;
    OutputFrame = GameOutputFrame;
    ReplayCursor c;
    ReplayCursorStart(&c);
    FrameInput step;
    bool on = true;
    uint8_t code = 0;
    for (int k = 0; k < FingerprintSteps && ReplayNextStep(&r, &c, &step); k++) {
        GameDoLogic(&step, &on, &code, FrameStepMs);
        digest = (digest ^ GameStateHash()) * 0x100000001b3ull;
        // A build where the round ends sooner has a digest of its own already.
        if (DoLogic != GameDoLogic)
            break;
    }
    // Start-up's world as it was: none yet, the streams unseeded, the slots empty.
    SpaceFree(&space);
    ParticlesReset();
    for (Player& p : players) {
        SoundStopRoll(p.index);
        SoundStopCall(p.index);
        p = Player{};
    }
    NumPlayers = 0;
    WorldRandom = RandomStream{};
    GatherInput = gather;
    DoLogic = logic;
    OutputFrame = output;
    SoundHush(false);
    playing = wasPlaying;
    return digest;
}

void ReplayInit(void)
{
    offersRead = false;
    recordingOn = false;
    recording = Replay{};
    escapeHeld = false;
    if (InputHandOn == ReplayHandOn)
        InputHandOn = handOnBefore;
    handOnBefore = nullptr;
    playing = false;
    starting = false;
    watched = Replay{};
    line[0] = '\0';
    auto start = std::chrono::steady_clock::now();
    fingerprint = ReplayFingerprintRun();
    fingerprintMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    snprintf(fingerprintText, sizeof fingerprintText, "simulation %016llx",
             static_cast<unsigned long long>(fingerprint));
}

uint64_t ReplayFingerprint(void)
{
    return fingerprint;
}

const char* ReplayFingerprintText(void)
{
    return fingerprintText;
}

double ReplayFingerprintMs(void)
{
    return fingerprintMs;
}
