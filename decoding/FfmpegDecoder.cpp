#include "decoding/FfmpegDecoder.h"

#if ! JUCE_WINDOWS

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "decoding/FfmpegDemuxer.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quorvel {

namespace {

constexpr int maxChannels = 64;
constexpr int maxSampleRate = 1536000;

// Under an .mp3 name, another format's bytes may hold a false frame sync, which decodes to a
// frame or two of noise (a comment that holds two frames back to back gives two in a row), and a
// program's table of jumps a run of Layer I frames whose channel count changes every few frames
// (measured on 333 programs and libraries: at most 7 in a row of one shape). True MPEG audio is
// frames of one shape back to back, each beginning where the one before ended, whatever tags,
// pictures or other wrappers' bytes surround them (measured, a real file's every frame is in one
// such run): 12 in a row, a third of a second at 44.1 kHz, are MPEG audio.
constexpr int mpegAudioRun = 12;

// A file too short for such a run, whose shape never changed, is judged by the bytes its frames
// cover, leaving out the bytes of taggers' tags wherever they lie: measured, false syncs cover at
// most 2% of the bytes after the leading ID3v2 tags (of AAC in MP4 of a few seconds), and true
// MPEG audio at least 9% (one frame behind an Info frame).
constexpr std::int64_t mpegAudioShareDivisor = 25;

// Whether a packet begins with a frame header, by the test FFmpeg's MPEG audio parser applies. The
// parser cuts packets back to back, each ending with a frame and holding the bytes before it, so
// a packet that begins with a header is that frame alone.
bool beginsWithFrameHeader (const std::uint8_t* data, int size)
{
    if (size < 4)
        return false;
    const auto header = std::uint32_t { data[0] } << 24 | std::uint32_t { data[1] } << 16 | std::uint32_t { data[2] } << 8 | data[3];
    const auto bitRate = (header >> 12) & 0xf;
    return (header & 0xffe00000) == 0xffe00000 // sync
           && ((header >> 19) & 3) != 1        // a version
           && ((header >> 17) & 3) != 0        // a layer
           && bitRate != 0 && bitRate != 0xf   // a bit rate (the parser passes over free format)
           && ((header >> 10) & 3) != 3;       // a sampling rate
}

const char* demuxerName (FfmpegContainer container)
{
    return container == FfmpegContainer::mp3 ? "mp3" : "asf";
}

} // namespace

struct FfmpegDecoder::Handles
{
    std::unique_ptr<FfmpegDemuxer> demuxer;
    AVFormatContext* format = nullptr; // the demuxer's
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* converter = nullptr;
    int converterInputFormat = -1;
    std::array<std::uint8_t*, maxChannels> outputs {}; // the store's channels, as the converter takes them
    int streamIndex = -1;
    bool draining = false;
    bool unreadable = false; // the demuxer failed before the end of the data
    bool ended = false;
    bool lastFrameStray = false; // the last frame had another rate or channel count, and was left out
    bool reshaped = false;       // two such frames in a row: from then on the content is only judged
    bool mpegAudio = false;      // the container is bare MPEG audio frames, whose content is judged
    std::int64_t packetBytes = 0; // of the packet sent last, until a frame of the stream's shape claims them
    std::int64_t keptBytes = 0;   // of the packets whose frames have the stream's shape
    bool packetWhole = false;     // the packet sent last is a frame from its first byte
    bool packetDecoded = false;   // the packet sent last gave a frame
    int run = 0;                  // frames of the stream's shape back to back, up to the last one decoded
    bool ranBackToBack = false;   // such a run reached mpegAudioRun

    // Whether the content is what its demuxer reads: only bare MPEG audio frames are in doubt. Once
    // the stream has ended; the tags are counted only for a stream too short for a run.
    bool contentIsItsFormat() const
    {
        if (! mpegAudio || ranBackToBack)
            return true;
        if (reshaped)
            return false;
        const auto containerBytes = demuxer->containerBytes();
        return keptBytes * mpegAudioShareDivisor >= containerBytes
               || keptBytes * mpegAudioShareDivisor >= containerBytes - demuxer->containerBytesInTags();
    }

    ~Handles()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        swr_free (&converter);
        avcodec_free_context (&codec);
    }
};

FfmpegDecoder::FfmpegDecoder (std::unique_ptr<juce::InputStream> sourceToRead)
    : source (std::move (sourceToRead)), handles (std::make_unique<Handles>())
{
}

FfmpegDecoder::~FfmpegDecoder() = default;

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::open (std::unique_ptr<juce::InputStream> source, FfmpegContainer container)
{
    if (source == nullptr)
        return nullptr;
    std::unique_ptr<FfmpegDecoder> decoder (new FfmpegDecoder (std::move (source)));
    // Not one audio packet (a header alone, or packets the demuxer can't read) is no stream to decode.
    if (! decoder->openStream (container) || ! decoder->sendNextPacket())
        return nullptr;
    decoder->readDeclaredLength();
    return decoder;
}

bool FfmpegDecoder::openStream (FfmpegContainer container)
{
    auto& h = *handles;
    h.mpegAudio = container == FfmpegContainer::mp3;
    h.demuxer = FfmpegDemuxer::open (*source, demuxerName (container));
    if (h.demuxer == nullptr)
        return false;
    h.format = &h.demuxer->context();
    h.streamIndex = h.demuxer->audioStreamIndex();

    auto* stream = h.format->streams[h.streamIndex];
    const AVCodec* codec = avcodec_find_decoder (stream->codecpar->codec_id);
    if (codec == nullptr)
        return false;

    h.codec = avcodec_alloc_context3 (codec);
    if (h.codec == nullptr || avcodec_parameters_to_context (h.codec, stream->codecpar) < 0)
        return false;
    h.codec->pkt_timebase = stream->time_base;
    h.codec->thread_count = 1; // decode on the caller's thread only
    if (avcodec_open2 (h.codec, codec, nullptr) < 0)
        return false;

    const int rate = h.codec->sample_rate;
    const int channels = h.codec->ch_layout.nb_channels;
    if (rate <= 0 || rate > maxSampleRate || channels < 1 || channels > maxChannels)
        return false;

    h.packet = av_packet_alloc();
    h.frame = av_frame_alloc();
    if (h.packet == nullptr || h.frame == nullptr)
        return false;

    const int rawBits = h.codec->bits_per_raw_sample;
    const int formatBits = av_get_bytes_per_sample (h.codec->sample_fmt) * 8;
    streamShape.sampleRate = rate;
    streamShape.numChannels = channels;
    streamShape.bitsPerSample = rawBits > 0 && rawBits <= 32 ? rawBits : (formatBits > 0 && formatBits <= 32 ? formatBits : 32);
    return true;
}

// The container's duration, which counts what its header or its bit rate suggests: a guess.
void FfmpegDecoder::readDeclaredLength()
{
    auto& h = *handles;
    const auto* stream = h.format->streams[h.streamIndex];
    const AVRational perSample { 1, (int) streamShape.sampleRate };
    std::int64_t frames = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        frames = av_rescale_q (stream->duration, stream->time_base, perSample);
    else if (h.format->duration != AV_NOPTS_VALUE && h.format->duration > 0) // in AV_TIME_BASE units
        frames = av_rescale_q (h.format->duration, AVRational { 1, AV_TIME_BASE }, perSample);
    streamShape.framesGuess = std::max<std::int64_t> (frames, 0);
    streamShape.audioBytes = h.demuxer->containerBytes();
}

// A frame, or else the next packet sent: a long run of packets that fail to decode still comes
// back to the caller between them.
StreamDecoder::Step FfmpegDecoder::decodeNext (SampleStore& store)
{
    auto& h = *handles;
    if (h.ended)
        return Step::ended;

    if (avcodec_receive_frame (h.codec, h.frame) >= 0)
    {
        const auto step = appendFrame (store);
        av_frame_unref (h.frame);
        h.ended = step == Step::failed;
        return step;
    }
    // Once flushed, the decoder has nothing more to give; before that, it wants the next packet,
    // or has given up on the last one, which FFmpeg's tool leaves out too.
    if (h.draining)
    {
        h.ended = true;
        if (! h.contentIsItsFormat())
            return Step::foreign;
        return h.reshaped ? Step::failed : Step::ended;
    }
    if (! sendNextPacket() && h.unreadable)
    {
        h.ended = true;
        return Step::failed;
    }
    return Step::decoded;
}

// False when the demuxed data has ended instead, or can no longer be read.
bool FfmpegDecoder::sendNextPacket()
{
    auto& h = *handles;
    for (;;)
    {
        // The end of the data ends the stream: the decoder gives up the frames it still holds.
        // Data the demuxer can't read before that end is no end: what follows would be lost.
        const int read = av_read_frame (h.format, h.packet);
        if (read < 0)
        {
            h.unreadable = read != AVERROR_EOF;
            if (h.unreadable)
                return false;
            h.draining = true;
            avcodec_send_packet (h.codec, nullptr);
            return false;
        }
        const bool ours = h.packet->stream_index == h.streamIndex;
        if (ours)
        {
            if (! h.packetDecoded)
                h.run = 0;
            h.packetDecoded = false;
            h.packetWhole = beginsWithFrameHeader (h.packet->data, h.packet->size);
            h.packetBytes = h.packet->size;
            avcodec_send_packet (h.codec, h.packet); // a packet that fails to decode is left out
        }
        av_packet_unref (h.packet);
        if (ours)
            return true;
    }
}

StreamDecoder::Step FfmpegDecoder::appendFrame (SampleStore& store)
{
    auto& h = *handles;
    auto& frame = *h.frame;

    // A lone frame of another shape is damage (a stray header in junk, say), left out like a packet
    // that fails to decode. Two in a row are a change of shape that lasts: other audio, which the
    // store can't hold. The rate is the decoder's: libavcodec's MP3 decoder labels each frame with
    // the rate of the frame before it, and sets its own once it has decoded the frame.
    const int channels = streamShape.numChannels;
    const bool stray = frame.ch_layout.nb_channels != channels || h.codec->sample_rate != (int) streamShape.sampleRate;
    if (stray && h.lastFrameStray && ! h.reshaped)
    {
        // Content that is not MPEG audio is refused as such, whatever frames it seems to hold: unless
        // a run has settled that, the rest of the stream is decoded to judge it.
        h.reshaped = true;
        if (! h.mpegAudio || h.ranBackToBack)
            return Step::failed;
    }
    h.lastFrameStray = stray;
    // A packet gives one frame at most; a run counts it once.
    if (! h.packetDecoded)
    {
        h.packetDecoded = true;
        h.run = stray ? 0 : (h.packetWhole ? h.run + 1 : 1);
        h.ranBackToBack = h.ranBackToBack || h.run >= mpegAudioRun;
    }
    if (stray || frame.nb_samples <= 0)
        return Step::decoded;
    // The MP3 parser hands junk before a sync to the decoder with the next frame, which then fails:
    // a packet whose frame decodes is a true frame.
    h.keptBytes += h.packetBytes;
    h.packetBytes = 0;
    if (h.reshaped)
        return Step::decoded;
    if (store.numChannels() != channels)
        return Step::failed;

    if (h.converter == nullptr || h.converterInputFormat != frame.format)
    {
        swr_free (&h.converter);
        if (swr_alloc_set_opts2 (&h.converter, &frame.ch_layout, AV_SAMPLE_FMT_FLTP, frame.sample_rate,
                                 &frame.ch_layout, (AVSampleFormat) frame.format, frame.sample_rate, 0, nullptr) < 0
            || swr_init (h.converter) < 0)
        {
            swr_free (&h.converter);
            return Step::failed;
        }
        h.converterInputFormat = frame.format;
    }

    auto* const* channelStarts = store.append (frame.nb_samples);
    for (int c = 0; c < channels; ++c)
        h.outputs[(std::size_t) c] = reinterpret_cast<std::uint8_t*> (channelStarts[c]);

    const int converted = swr_convert (h.converter, h.outputs.data(), frame.nb_samples,
                                       const_cast<const std::uint8_t**> (frame.extended_data), frame.nb_samples);
    store.dropLast (frame.nb_samples - std::max (converted, 0));
    return converted >= 0 ? Step::decoded : Step::failed;
}

double FfmpegDecoder::fractionRead() const
{
    return handles->demuxer != nullptr ? handles->demuxer->fractionRead() : 0.0;
}

} // namespace quorvel

#endif
