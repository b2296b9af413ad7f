// Writes every sound of the game into the folder given as the first argument.
// With "--wav DIR" it also writes each one as a WAV there, to listen to.
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio_file.h"
#include "sounds.h"

namespace {

struct Job {
    const char* name;
    snd::Audio (*make)();
    float quality;
    bool ok = false;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--wav")) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [--wav WAV_DIR]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path outDir = argv[1];
    const std::string wavDir = argc == 4 ? argv[3] : "";
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (!wavDir.empty())
        std::filesystem::create_directories(wavDir, ec);

    std::vector<Job> jobs = {
        {"beep", snd::MakeBeep, 0.5f},           {"bounce", snd::MakeBounce, 0.5f},
        {"start", snd::MakeStart, 0.5f},         {"lose", snd::MakeLose, 0.5f},
        {"score", snd::MakeScore, 0.5f},         {"roll", snd::MakeRoll, 0.4f},
        {"penguin", snd::MakePenguinCall, 0.5f}, {"chicken", snd::MakeChickenCall, 0.5f},
        {"quack", snd::MakeDuckCall, 0.5f},      {"turkey", snd::MakeTurkeyCall, 0.5f},
        {"music", snd::MakeMusic, 0.4f},
    };

    // Each file is made by its own thread from its own fixed seeds, so the
    // output does not depend on scheduling.
    std::vector<std::thread> threads;
    for (size_t k = 0; k < jobs.size(); ++k) {
        threads.emplace_back([&jobs, k, &outDir, &wavDir] {
            Job& job = jobs[k];
            snd::Audio audio = job.make();
            const int serial = 0x4E560000 + static_cast<int>(k);
            job.ok = snd::WriteOgg((outDir / (std::string(job.name) + ".ogg")).string(), audio, job.quality, serial);
            if (job.ok && !wavDir.empty())
                job.ok =
                    snd::WriteWav((std::filesystem::path(wavDir) / (std::string(job.name) + ".wav")).string(), audio);
        });
    }
    for (std::thread& t : threads)
        t.join();

    int status = 0;
    for (const Job& job : jobs)
        if (!job.ok) {
            std::fprintf(stderr, "could not write %s\n", job.name);
            status = 1;
        }
    return status;
}
