#include "decoding/FfmpegDecoder.h"

#if ! JUCE_WINDOWS

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "decoding/FfmpegDemuxer.h"
#include "decoding/Mp3Length.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr int maxChannels = 64;
constexpr int maxSampleRate = 1536000;

// A header that claims far more playing time than its data could hold at any Windows Media bit
// rate is damaged; believing it would allocate gigabytes for silence.
constexpr double lowestPlausibleBitRate = 4000.0;
constexpr double playingTimeSlack = 4.0;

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
    int streamIndex = -1;
    bool draining = false;

    ~Handles()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        swr_free (&converter);
        avcodec_free_context (&codec);
    }
};

FfmpegDecoder::FfmpegDecoder (FfmpegContainer containerToRead)
    : container (containerToRead), handles (std::make_unique<Handles>())
{
}

FfmpegDecoder::~FfmpegDecoder() = default;

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::open (juce::InputStream& source, FfmpegContainer container)
{
    std::unique_ptr<FfmpegDecoder> decoder (new FfmpegDecoder (container));
    if (container == FfmpegContainer::mp3)
    {
        // A pass of its own over the whole stream, before decoding starts at the start again.
        auto counting = FfmpegDemuxer::open (source, demuxerName (container));
        decoder->info.lengthInSamples = counting != nullptr ? countMp3Samples (*counting) : -1;
        decoder->info.lengthIsExact = true;
        if (decoder->info.lengthInSamples < 1)
            return nullptr;
    }
    if (! decoder->openStream (source) || ! (decoder->info.lengthIsExact || decoder->readDeclaredLength (source)))
        return nullptr;
    return decoder;
}

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::reopen (juce::InputStream& source) const
{
    std::unique_ptr<FfmpegDecoder> decoder (new FfmpegDecoder (container));
    if (! decoder->openStream (source))
        return nullptr;
    const bool sameShape = decoder->info.sampleRate == info.sampleRate && decoder->info.numChannels == info.numChannels;
    decoder->info = info;
    return sameShape ? std::move (decoder) : nullptr;
}

bool FfmpegDecoder::openStream (juce::InputStream& source)
{
    auto& h = *handles;
    h.demuxer = FfmpegDemuxer::open (source, demuxerName (container));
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
    info.sampleRate = rate;
    info.numChannels = channels;
    info.bitsPerSample = rawBits > 0 && rawBits <= 32 ? rawBits : (formatBits > 0 && formatBits <= 32 ? formatBits : 32);
    return true;
}

bool FfmpegDecoder::readDeclaredLength (juce::InputStream& source)
{
    auto& h = *handles;
    auto* stream = h.format->streams[h.streamIndex];
    const int rate = (int) info.sampleRate;
    const AVRational perSample { 1, rate };
    std::int64_t length = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        length = av_rescale_q (stream->duration, stream->time_base, perSample);
    else if (h.format->duration != AV_NOPTS_VALUE && h.format->duration > 0) // in AV_TIME_BASE units
        length = av_rescale_q (h.format->duration, AVRational { 1, AV_TIME_BASE }, perSample);
    if (length <= 0)
        return false;

    const auto totalBytes = source.getTotalLength();
    if (totalBytes > 0)
    {
        const auto bitRate = std::max ((double) std::max (stream->codecpar->bit_rate, h.format->bit_rate),
                                       lowestPlausibleBitRate);
        const auto maxSeconds = playingTimeSlack * (double) totalBytes * 8.0 / bitRate + 1.0;
        if ((double) length / rate > maxSeconds)
            return false;
    }

    info.lengthInSamples = length;
    return true;
}

bool FfmpegDecoder::decodeNextFrame (std::vector<std::vector<float>>& channels)
{
    auto& h = *handles;

    while (! finished)
    {
        bool gotFrame = false;
        if (! receiveFrame (channels, gotFrame))
            break;
        if (gotFrame)
            return true;

        if (h.draining)
            break;

        if (av_read_frame (h.format, h.packet) < 0)
        {
            // End of the data (or unreadable data): flush the frames the decoder still holds.
            h.draining = true;
            if (avcodec_send_packet (h.codec, nullptr) < 0)
                break;
            continue;
        }

        const bool ours = h.packet->stream_index == h.streamIndex;
        const int sent = ours ? avcodec_send_packet (h.codec, h.packet) : 0;
        av_packet_unref (h.packet);
        if (sent < 0 && ! leavesOut (sent))
            break;
    }

    finished = true;
    return false;
}

// As FFmpeg's own tool does, an MP3 packet that doesn't decode (the next file's ID3 tag where
// files were joined, a damaged frame) is left out and decoding goes on; the counted length leaves
// out the ones it can foresee.
bool FfmpegDecoder::leavesOut (int error) const noexcept
{
    return container == FfmpegContainer::mp3 && error == AVERROR_INVALIDDATA;
}

bool FfmpegDecoder::receiveFrame (std::vector<std::vector<float>>& channels, bool& gotFrame)
{
    auto& h = *handles;
    const int result = avcodec_receive_frame (h.codec, h.frame);
    if (result == AVERROR (EAGAIN) || leavesOut (result))
        return true;
    if (result < 0)
        return false;

    gotFrame = appendFrame (channels);
    av_frame_unref (h.frame);
    return gotFrame;
}

bool FfmpegDecoder::appendFrame (std::vector<std::vector<float>>& channels)
{
    auto& h = *handles;
    auto& frame = *h.frame;

    // A stream that changes its shape part-way cannot continue the same audio.
    if (frame.ch_layout.nb_channels != info.numChannels || frame.sample_rate != (int) info.sampleRate
        || frame.nb_samples < 0 || (int) channels.size() != info.numChannels)
        return false;
    if (frame.nb_samples == 0)
        return true;

    if (h.converter == nullptr || h.converterInputFormat != frame.format)
    {
        swr_free (&h.converter);
        if (swr_alloc_set_opts2 (&h.converter, &frame.ch_layout, AV_SAMPLE_FMT_FLTP, frame.sample_rate,
                                 &frame.ch_layout, (AVSampleFormat) frame.format, frame.sample_rate, 0, nullptr) < 0
            || swr_init (h.converter) < 0)
        {
            swr_free (&h.converter);
            return false;
        }
        h.converterInputFormat = frame.format;
    }

    const auto start = channels.front().size();
    std::vector<std::uint8_t*> outputs;
    outputs.reserve (channels.size());
    for (auto& channel : channels)
    {
        channel.resize (start + (std::size_t) frame.nb_samples);
        outputs.push_back (reinterpret_cast<std::uint8_t*> (channel.data() + start));
    }

    const int converted = swr_convert (h.converter, outputs.data(), frame.nb_samples,
                                       const_cast<const std::uint8_t**> (frame.extended_data), frame.nb_samples);
    const auto kept = start + (std::size_t) std::max (converted, 0);
    for (auto& channel : channels)
        channel.resize (kept);
    return converted >= 0;
}

} // namespace quorvel

#endif
