#include "fuzz/ReferenceDecode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::fuzz {

namespace {

struct FormatClose
{
    void operator() (AVFormatContext* format) const { avformat_close_input (&format); }
};
struct CodecFree
{
    void operator() (AVCodecContext* context) const { avcodec_free_context (&context); }
};
struct PacketFree
{
    void operator() (AVPacket* packet) const { av_packet_free (&packet); }
};
struct FrameFree
{
    void operator() (AVFrame* frame) const { av_frame_free (&frame); }
};

// Channel `c` of a frame as float, scaled as libswresample scales each format.
bool toFloat (const AVFrame& frame, int c, std::vector<float>& out)
{
    const auto format = static_cast<AVSampleFormat> (frame.format);
    const bool planar = av_sample_fmt_is_planar (format) != 0;
    const auto channels = static_cast<std::size_t> (frame.ch_layout.nb_channels);
    const auto frames = static_cast<std::size_t> (frame.nb_samples);
    const auto* base = frame.extended_data[planar ? c : 0];
    const auto step = planar ? 1 : channels;
    const auto first = planar ? 0 : static_cast<std::size_t> (c);
    out.resize (frames);
    const auto convert = [&] (auto sample, auto scale)
    {
        const auto* in = reinterpret_cast<const decltype (sample)*> (base);
        for (std::size_t i = 0; i < frames; ++i)
            out[i] = scale (in[first + i * step]);
    };
    switch (av_get_packed_sample_fmt (format))
    {
        case AV_SAMPLE_FMT_FLT:
            convert (float {}, [] (float x) { return x; });
            return true;
        case AV_SAMPLE_FMT_DBL:
            convert (double {}, [] (double x) { return static_cast<float> (x); });
            return true;
        case AV_SAMPLE_FMT_U8:
            convert (std::uint8_t {}, [] (std::uint8_t x) { return static_cast<float> (x - 0x80) * (1.0f / 128); });
            return true;
        case AV_SAMPLE_FMT_S16:
            convert (std::int16_t {}, [] (std::int16_t x) { return static_cast<float> (x) * (1.0f / 32768); });
            return true;
        case AV_SAMPLE_FMT_S32:
            convert (std::int32_t {}, [] (std::int32_t x) { return static_cast<float> (x * (1.0 / 2147483648.0)); });
            return true;
        case AV_SAMPLE_FMT_S64:
            convert (std::int64_t {}, [] (std::int64_t x) { return static_cast<float> (static_cast<double> (x) * std::ldexp (1.0, -63)); });
            return true;
        default:
            return false;
    }
}

// The length in bytes of the MPEG audio frame whose header begins `data`, from the header's fields
// and the standards' tables; 0 where they give none (free format among them).
int frameLength (const std::uint8_t* data, int size)
{
    if (size < 4 || data[0] != 0xff || (data[1] & 0xe0) != 0xe0)
        return 0;
    const int version = (data[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = 4 - ((data[1] >> 1) & 3);
    const int rateIndex = (data[2] >> 2) & 3;
    const int bitRateIndex = data[2] >> 4;
    if (version == 1 || layer == 4 || rateIndex == 3)
        return 0;
    static constexpr int kbits[5][16] = {
        { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 }, // MPEG-1 Layer I
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },    // MPEG-1 Layer II
        { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 },     // MPEG-1 Layer III
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },    // MPEG-2 and 2.5 Layer I
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },         // MPEG-2 and 2.5 Layers II, III
    };
    const bool mpeg1 = version == 3;
    const int bitRate = 1000 * kbits[mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4)][bitRateIndex];
    const int rate = std::array<int, 3> { 44100, 48000, 32000 }[static_cast<std::size_t> (rateIndex)] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    if (bitRate == 0)
        return 0;
    // Layer I counts in slots of 4 bytes; the padding bit adds one slot.
    const int samples = layer == 1 ? 384 : (layer == 3 && ! mpeg1 ? 576 : 1152);
    const int slot = layer == 1 ? 4 : 1;
    const int padding = (data[2] >> 1) & 1;
    return (samples / 8 / slot * bitRate / rate + padding) * slot;
}

class Decoding
{
public:
    Decoding (AVCodecContext& codecToDrain, ReferenceDecode& resultToFill) : codec (codecToDrain), result (resultToFill) {}

    // A packet of the stream, about to be sent; `oneFrame` when it is one whole frame from its first byte.
    void packet (int size, bool oneFrame)
    {
        if (! packetDecoded)
            run = 0;
        packetDecoded = false;
        packetIsOneFrame = oneFrame;
        packetBytes = size;
    }

    // Takes every frame the decoder has ready from the packet sent last. A frame that fails is left
    // out, as FFmpeg's tool leaves it out; false once the stream can't go on.
    bool takeFrames()
    {
        for (int failures = 0;;)
        {
            const int received = avcodec_receive_frame (&codec, frame.get());
            if (received == AVERROR (EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
            {
                // Each failure drops what the decoder held; a decoder that keeps failing is stuck.
                if (++failures > 64)
                    return fail (ReferenceDecode::Outcome::broken);
                continue;
            }
            failures = 0;
            const bool taken = take (*frame);
            av_frame_unref (frame.get());
            if (! taken)
                return false;
        }
    }

    bool fail (ReferenceDecode::Outcome outcome)
    {
        result.outcome = outcome;
        return false;
    }

    bool allocated() const noexcept { return frame != nullptr; }

    // The bytes of the packets whose frames have the stream's shape.
    std::int64_t keptBytes() const noexcept { return kept; }

    // The most frames of the stream's shape that decoded back to back, each beginning where the one
    // before ended.
    int longestBackToBack() const noexcept { return longestRun; }

    // Two frames of another shape in a row: what follows is only judged, not taken.
    bool reshaped() const noexcept { return changed; }

private:
    // A lone frame of another shape is left out as damage; the second in a row is a lasting change.
    // The rate is the decoder's once it has decoded the frame: its MP3 decoder labels each frame
    // with the rate of the frame before it.
    bool take (const AVFrame& decoded)
    {
        const bool stray = decoded.ch_layout.nb_channels != result.numChannels
                           || codec.sample_rate != static_cast<int> (result.sampleRate);
        changed = changed || (stray && lastStray);
        lastStray = stray;
        if (! packetDecoded)
        {
            packetDecoded = true;
            run = stray ? 0 : (packetIsOneFrame ? run + 1 : 1);
            longestRun = std::max (longestRun, run);
        }
        if (stray || decoded.nb_samples <= 0)
            return true;
        kept += packetBytes;
        packetBytes = 0;
        if (changed)
            return true;
        for (int c = 0; c < result.numChannels; ++c)
        {
            if (! toFloat (decoded, c, samples))
                return fail (ReferenceDecode::Outcome::broken);
            result.allFinite = result.allFinite && std::all_of (samples.begin(), samples.end(), [] (float x) { return std::isfinite (x); });
            result.digest.add (static_cast<std::size_t> (c), samples.data(), samples.size());
        }
        result.frames += decoded.nb_samples;
        return true;
    }

    AVCodecContext& codec;
    ReferenceDecode& result;
    std::unique_ptr<AVFrame, FrameFree> frame { av_frame_alloc() };
    std::vector<float> samples;
    bool lastStray = false;
    bool changed = false;
    std::int64_t packetBytes = 0;
    std::int64_t kept = 0;
    bool packetIsOneFrame = false;
    bool packetDecoded = false;
    int run = 0;
    int longestRun = 0;
};

// Where the container starts: past the leading ID3v2 tags, as libavformat reads them for any
// demuxer before the demuxer's own header. The "data" demuxer reads nothing of its own.
std::int64_t endOfLeadingTags (const std::string& url)
{
    AVDictionary* options = nullptr;
    av_dict_set (&options, "protocol_whitelist", "file", 0);
    AVFormatContext* opened = nullptr;
    const int openResult = avformat_open_input (&opened, url.c_str(), av_find_input_format ("data"), &options);
    av_dict_free (&options);
    if (openResult < 0)
        return -1;
    const std::unique_ptr<AVFormatContext, FormatClose> format (opened);
    return avio_tell (format->pb);
}

// How many bytes of the file from `start` on lie in a tagger's tag: an ID3v2 tag (and its footer)
// wherever its header stands, an APEv2 tag by its header or its footer, a Lyrics3 v2 tag by its
// size and end mark, and an ID3v1 tag at the very end; each as large as it claims, within the file.
std::int64_t bytesInTags (const char* path, std::int64_t start)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<unsigned char> all ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (start < 0 || start > (std::int64_t) all.size())
        return 0;
    const std::vector<unsigned char> bytes (all.begin() + start, all.end());
    const auto n = (std::int64_t) bytes.size();
    std::vector<bool> inTag ((std::size_t) n, false);
    auto mark = [&] (std::int64_t from, std::int64_t to)
    {
        for (auto i = std::max<std::int64_t> (from, 0); i < std::min (to, n); ++i)
            inTag[(std::size_t) i] = true;
    };
    auto at = [&] (std::int64_t i, const char* text)
    {
        const auto length = (std::int64_t) std::strlen (text);
        return i >= 0 && i + length <= n && std::memcmp (bytes.data() + i, text, (std::size_t) length) == 0;
    };
    auto le32 = [&] (std::int64_t i)
    {
        return (std::int64_t) bytes[(std::size_t) i] | (std::int64_t) bytes[(std::size_t) i + 1] << 8
               | (std::int64_t) bytes[(std::size_t) i + 2] << 16 | (std::int64_t) bytes[(std::size_t) i + 3] << 24;
    };
    for (std::int64_t i = 0; i < n; ++i)
    {
        const unsigned char* b = bytes.data() + i;
        if (at (i, "ID3") && i + 10 <= n && b[3] >= 2 && b[3] <= 4 && b[4] != 0xff
            && b[6] < 0x80 && b[7] < 0x80 && b[8] < 0x80 && b[9] < 0x80)
        {
            const std::int64_t size = ((std::int64_t) b[6] << 21) + ((std::int64_t) b[7] << 14) + ((std::int64_t) b[8] << 7) + b[9];
            mark (i, i + 10 + size + ((b[3] == 4 && (b[5] & 0x10)) ? 10 : 0));
        }
        else if (at (i, "APETAGEX") && i + 32 <= n)
        {
            const auto size = le32 (i + 12);
            const auto flags = le32 (i + 20);
            if (flags & (1LL << 29))
                mark (i, i + 32 + size);
            else
                mark (i + 32 - size - ((flags & (1LL << 31)) ? 32 : 0), i + 32);
        }
        else if (at (i, "LYRICS200") && i >= 6 && std::all_of (b - 6, b, [] (unsigned char d) { return d >= '0' && d <= '9'; }))
            mark (i - 6 - std::stoll (std::string (b - 6, b)), i + 9);
    }
    if (n >= 128 && at (n - 128, "TAG"))
        mark (n - 128, n);
    return std::count (inTag.begin(), inTag.end(), true);
}

} // namespace

ReferenceDecode decodeWithFfmpeg (const char* path, const char* demuxerName)
{
    ReferenceDecode result;
    // As the tool opens a file: libavformat's own I/O and its own reading of leading ID3v2 tags,
    // with only the named demuxer and only the file protocol.
    const auto* demuxer = av_find_input_format (demuxerName);
    if (demuxer == nullptr)
        return result;
    const auto url = std::string ("file:") + path;
    AVDictionary* options = nullptr;
    av_dict_set (&options, "protocol_whitelist", "file", 0);
    AVFormatContext* opened = nullptr;
    const int openResult = avformat_open_input (&opened, url.c_str(), demuxer, &options);
    av_dict_free (&options);
    if (openResult < 0) // the context is freed
        return result;
    const std::unique_ptr<AVFormatContext, FormatClose> format (opened);
    if (avformat_find_stream_info (format.get(), nullptr) < 0)
        return result;
    int streamIndex = -1;
    for (unsigned int i = 0; i < format->nb_streams; ++i)
    {
        if (streamIndex < 0 && format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            streamIndex = static_cast<int> (i);
        else
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    if (streamIndex < 0)
        return result;
    const auto* stream = format->streams[streamIndex];

    const auto* codec = avcodec_find_decoder (stream->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, CodecFree> context (codec != nullptr ? avcodec_alloc_context3 (codec) : nullptr);
    if (context == nullptr || avcodec_parameters_to_context (context.get(), stream->codecpar) < 0)
        return result;
    context->pkt_timebase = stream->time_base;
    context->thread_count = 1;
    if (avcodec_open2 (context.get(), codec, nullptr) < 0 || context->ch_layout.nb_channels < 1 || context->sample_rate <= 0)
        return result;
    result.numChannels = context->ch_layout.nb_channels;
    result.sampleRate = context->sample_rate;
    result.outcome = ReferenceDecode::Outcome::whole;

    Decoding decoding (*context, result);
    std::unique_ptr<AVPacket, PacketFree> packet (av_packet_alloc());
    if (packet == nullptr || ! decoding.allocated())
    {
        decoding.fail (ReferenceDecode::Outcome::broken);
        return result;
    }
    for (;;)
    {
        const int read = av_read_frame (format.get(), packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
        {
            // The tool would stop here as if at the end; what follows is lost, so it is no whole decode.
            decoding.fail (ReferenceDecode::Outcome::broken);
            return result;
        }
        const bool ours = packet->stream_index == streamIndex;
        if (ours)
            decoding.packet (packet->size, frameLength (packet->data, packet->size) == packet->size);
        const int sent = ours ? avcodec_send_packet (context.get(), packet.get()) : 0;
        av_packet_unref (packet.get());
        // A packet that fails to decode is left out.
        if (ours && sent >= 0 && ! decoding.takeFrames())
            return result;
    }
    if (avcodec_send_packet (context.get(), nullptr) >= 0 && ! decoding.takeFrames())
        return result;
    // Bare MPEG audio is content of its format when 12 frames of its shape decode back to back; a
    // file without such a run, when its shape never changed and its frames cover a twenty-fifth of
    // the bytes after the leading tags that lie in no tag.
    if (std::string (demuxerName) == "mp3" && decoding.longestBackToBack() < 12)
    {
        const auto start = endOfLeadingTags (url);
        const auto size = avio_size (format->pb);
        if (decoding.reshaped() || (start >= 0 && size > start && decoding.keptBytes() * 25 < size - start - bytesInTags (path, start)))
            decoding.fail (ReferenceDecode::Outcome::foreign);
    }
    if (result.outcome == ReferenceDecode::Outcome::whole && decoding.reshaped())
        decoding.fail (ReferenceDecode::Outcome::reshaped);
    return result;
}

} // namespace quorvel::fuzz
