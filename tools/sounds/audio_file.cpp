/*
 * Encodes a block of multi-channel samples to disk, either as an Ogg Vorbis stream or as 16-bit
 * PCM in a RIFF container. Both writers open the target first, clamp each sample to -1..1 on its
 * way out and report failure through their bool result. In the Vorbis path samples go through
 * analysis into blocks, blocks into packets, packets into Ogg pages, and pages to the file. The
 * file handle closes itself on every return, while the codec states are cleared by hand.
 */
#include "audio_file.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace snd {
namespace {

// Gives the deleter the void return type that File names. unique_ptr skips the deleter for a null
// pointer, so a failed fopen never reaches fclose.
void FileClose(FILE* f)
{
    std::fclose(f);
}
// An open file, closed when it goes.
using File = std::unique_ptr<FILE, void (*)(FILE*)>;

bool WritePage(FILE* f, const ogg_page& og)
{
    return std::fwrite(og.header, 1, static_cast<size_t>(og.header_len), f) == static_cast<size_t>(og.header_len) &&
        std::fwrite(og.body, 1, static_cast<size_t>(og.body_len), f) == static_cast<size_t>(og.body_len);
}

float Clamp(double v)
{
    return static_cast<float>(std::max(-1.0, std::min(1.0, v)));
}

}  // namespace

bool WriteOgg(const std::string& path, const Audio& audio, float quality, int serial)
{
    File f(std::fopen(path.c_str(), "wb"), FileClose);
    if (!f)
        return false;
    const int channels = static_cast<int>(audio.ch.size());
    const size_t frames = AudioFrames(audio);

    vorbis_info vi;
    vorbis_info_init(&vi);
    // On failure only vi has been set up, so it is the only state to clear before leaving.
    if (vorbis_encode_init_vbr(&vi, channels, SampleRate, quality) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    bool ok = true;
    ogg_packet h0, h1, h2, op;
    ogg_page og;
    vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
    ogg_stream_packetin(&os, &h0);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    // The headers get pages of their own, as decoders expect.
    while (ok && ogg_stream_flush(&os, &og))
        ok = WritePage(f.get(), og);

    size_t pos = 0;
    bool ended = false, eos = false;
    while (ok && !eos) {
        if (!ended) {
            if (pos < frames) {
                // Feeds at most 1024 frames a turn: 2500 frames go in as 1024, 1024 and 452, and
                // the next turn signals the end.
                const int n = static_cast<int>(std::min<size_t>(1024, frames - pos));
                float** buf = vorbis_analysis_buffer(&vd, n);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        buf[c][i] = Clamp(audio.ch[c][pos + static_cast<size_t>(i)]);
                vorbis_analysis_wrote(&vd, n);
                pos += static_cast<size_t>(n);
            } else {
                // A count of zero tells the encoder that no more samples follow, so it can finish
                // its last blocks and mark the final packet as end of stream.
                vorbis_analysis_wrote(&vd, 0);
                ended = true;
            }
        }
        bool produced = false;
        while (ok && vorbis_analysis_blockout(&vd, &vb) == 1) {
            produced = true;
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (ok && vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                // A page comes out only once enough data has gathered or the stream ends, so a
                // packet may wait in os through several turns.
                while (ok && !eos && ogg_stream_pageout(&os, &og)) {
                    ok = WritePage(f.get(), og);
                    if (ogg_page_eos(&og))
                        eos = true;
                }
            }
        }
        if (ended && !produced && !eos) {
            // Everything has been analysed; push out whatever page is left.
            while (ok && ogg_stream_flush(&os, &og))
                ok = WritePage(f.get(), og);
            eos = true;
        }
    }

    // Also reached after a failed write. The block and the DSP state go before vi, which the DSP
    // state refers to.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return ok;
}

bool WriteWav(const std::string& path, const Audio& audio)
{
    File f(std::fopen(path.c_str(), "wb"), FileClose);
    if (!f)
        return false;
    const uint16_t channels = static_cast<uint16_t>(audio.ch.size());
    const uint32_t frames = static_cast<uint32_t>(AudioFrames(audio));
    const uint32_t dataBytes = frames * channels * 2u;
    // Bytes are split out by shifts, lowest first, so the file is little-endian on any host.
    auto u32 = [&](uint32_t v) {
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, f.get());
    };
    auto u16 = [&](uint16_t v) {
        unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, f.get());
    };
    std::fwrite("RIFF", 1, 4, f.get());
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f.get());
    u32(16);
    u16(1);
    u16(channels);
    u32(SampleRate);
    u32(SampleRate * channels * 2u);
    u16(static_cast<uint16_t>(channels * 2u));
    u16(16);
    std::fwrite("data", 1, 4, f.get());
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint16_t c = 0; c < channels; ++c) {
            // Scaling by 32767 keeps both ends within int16_t: 1.0 gives 32767, -1.0 gives -32767
            // and 0.5 rounds to 16384.
            long s = std::lround(Clamp(audio.ch[c][i]) * 32767.0);
            u16(static_cast<uint16_t>(static_cast<int16_t>(s)));
        }
    return std::ferror(f.get()) == 0;
}

}  // namespace snd
