/*
 * Decodes the first audio stream of an ASF container through FFmpeg into float samples per
 * channel. open builds an I/O context whose callbacks read and seek the caller's
 * juce::InputStream, opens the stream's decoder, refuses implausible rates, channel counts and
 * lengths, and fills info. decodeNextFrame then alternates between taking a decoded frame and
 * feeding the next packet, converting each frame to planar float and appending it to the caller's
 * vectors; when packets run out it drains the decoder, and after any stop it stays finished.
 */
#include "processor/WindowsMediaDecoder.h"

#if ! JUCE_WINDOWS

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace quorvel {

namespace {

constexpr int ioBufferSize = 32768;
constexpr int maxChannels = 64;
constexpr int maxSampleRate = 1536000;

// A header that claims far more playing time than its data could hold at any Windows Media bit
// rate is damaged; believing it would allocate gigabytes for silence.
constexpr double lowestPlausibleBitRate = 4000.0;
// A length is refused when it exceeds four times what the file's bytes could play at the reported
// bit rate, raised to at least lowestPlausibleBitRate, plus one second.
constexpr double playingTimeSlack = 4.0;

// Returns the bytes read; FFmpeg takes AVERROR_EOF rather than zero as the end of input, so a read
// that yields nothing ends the stream.
int readFromSource (void* opaque, std::uint8_t* buffer, int size)
{
    auto& source = *static_cast<juce::InputStream*> (opaque);
    const auto n = source.read (buffer, size);
    return n > 0 ? n : AVERROR_EOF;
}

// AVSEEK_SIZE only asks for the total length, failing with ENOSYS when it is unknown; other modes
// return the position reached, EINVAL for a negative target or unknown mode, EIO when the stream
// refuses.
std::int64_t seekInSource (void* opaque, std::int64_t offset, int whence)
{
    auto& source = *static_cast<juce::InputStream*> (opaque);
    const auto total = source.getTotalLength();
    whence &= ~AVSEEK_FORCE;

    if (whence == AVSEEK_SIZE)
        return total >= 0 ? total : AVERROR (ENOSYS);

    std::int64_t target = -1;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = source.getPosition() + offset;
    else if (whence == SEEK_END && total >= 0)
        target = total + offset;

    if (target < 0)
        return AVERROR (EINVAL);
    return source.setPosition (target) ? source.getPosition() : AVERROR (EIO);
}

} // namespace

// Owns each FFmpeg object of one decoder, so that a failure at any step of openStream leaves the
// destructor to free what was made so far.
struct WindowsMediaDecoder::Handles
{
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* converter = nullptr;
    int converterInputFormat = -1;
    int streamIndex = -1;
    bool draining = false;

    // The format context refers to io, so it is closed first; io->buffer is freed as the context
    // holds it now, since the context may have replaced the buffer it was given.
    ~Handles()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        swr_free (&converter);
        avcodec_free_context (&codec);
        avformat_close_input (&format); // custom I/O: the context below is ours to free

        if (io != nullptr)
        {
            av_freep (&io->buffer);
            avio_context_free (&io);
        }
    }
};

WindowsMediaDecoder::WindowsMediaDecoder() : handles (std::make_unique<Handles>()) {}

WindowsMediaDecoder::~WindowsMediaDecoder() = default;

// On failure the half-built decoder is destroyed here, and its Handles free whatever openStream
// had made.
std::unique_ptr<WindowsMediaDecoder> WindowsMediaDecoder::open (juce::InputStream& source)
{
    std::unique_ptr<WindowsMediaDecoder> decoder (new WindowsMediaDecoder());
    if (! decoder->openStream (source))
        return nullptr;
    return decoder;
}

bool WindowsMediaDecoder::openStream (juce::InputStream& source)
{
    auto& h = *handles;

    // Only the ASF demuxer: left to probing, FFmpeg would read any stray file as some raw format.
    const AVInputFormat* asf = av_find_input_format ("asf");
    if (asf == nullptr || ! source.setPosition (0))
        return false;

    auto* buffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
    if (buffer == nullptr)
        return false;

    // The source is the callbacks' opaque pointer, so it must outlive the decoder; there is no
    // write callback.
    h.io = avio_alloc_context (buffer, ioBufferSize, 0, &source, readFromSource, nullptr, seekInSource);
    if (h.io == nullptr)
    {
        av_free (buffer);
        return false;
    }

    h.format = avformat_alloc_context();
    if (h.format == nullptr)
        return false;
    h.format->pb = h.io;
    h.format->flags |= AVFMT_FLAG_CUSTOM_IO;

    if (avformat_open_input (&h.format, nullptr, asf, nullptr) < 0) // frees the context on failure
        return false;
    if (avformat_find_stream_info (h.format, nullptr) < 0)
        return false;

    // Only the first audio stream is kept; every other stream, later audio ones included, is
    // discarded, and packets still arriving from them are dropped in decodeNextFrame.
    for (unsigned int i = 0; i < h.format->nb_streams; ++i)
    {
        auto* stream = h.format->streams[i];
        if (h.streamIndex < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            h.streamIndex = (int) i;
        else
            stream->discard = AVDISCARD_ALL;
    }
    if (h.streamIndex < 0)
        return false;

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

    // Length in samples at the stream's own rate: a duration of 10000 in a 1/1000 time base at
    // 44100 Hz gives 441000 samples.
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
        // For a 1,000,000-byte file reporting no bit rate: 4 × 8,000,000 / 4000 + 1 = 8001 seconds
        // at most.
        const auto maxSeconds = playingTimeSlack * (double) totalBytes * 8.0 / bitRate + 1.0;
        if ((double) length / rate > maxSeconds)
            return false;
    }

    h.packet = av_packet_alloc();
    h.frame = av_frame_alloc();
    if (h.packet == nullptr || h.frame == nullptr)
        return false;

    const int rawBits = h.codec->bits_per_raw_sample;
    const int formatBits = av_get_bytes_per_sample (h.codec->sample_fmt) * 8;
    info.sampleRate = rate;
    info.numChannels = channels;
    info.lengthInSamples = length;
    // Raw bits win when between 1 and 32, then the sample format's width (16 for s16), else 32.
    info.bitsPerSample = rawBits > 0 && rawBits <= 32 ? rawBits : (formatBits > 0 && formatBits <= 32 ? formatBits : 32);
    return true;
}

// Returns true each time it appends one frame; once it returns false it stays finished, and
// channels keeps what was appended.
bool WindowsMediaDecoder::decodeNextFrame (std::vector<std::vector<float>>& channels)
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
            // A null packet starts draining, after which receiveFrame yields the decoder's
            // remaining frames until AVERROR_EOF.
            if (avcodec_send_packet (h.codec, nullptr) < 0)
                break;
            continue;
        }

        const bool ours = h.packet->stream_index == h.streamIndex;
        const int sent = ours ? avcodec_send_packet (h.codec, h.packet) : 0;
        av_packet_unref (h.packet);
        if (sent < 0)
            break;
    }

    finished = true;
    return false;
}

// EAGAIN means the decoder wants another packet: success with gotFrame false. Any other error,
// AVERROR_EOF after draining included, or a frame appendFrame refuses, returns false.
bool WindowsMediaDecoder::receiveFrame (std::vector<std::vector<float>>& channels, bool& gotFrame)
{
    auto& h = *handles;
    const int result = avcodec_receive_frame (h.codec, h.frame);
    if (result == AVERROR (EAGAIN))
        return true;
    if (result < 0)
        return false;

    gotFrame = appendFrame (channels);
    av_frame_unref (h.frame);
    return gotFrame;
}

// channels must hold one vector per channel, all of one length; since numChannels is at least 1,
// the size check also keeps front() valid.
bool WindowsMediaDecoder::appendFrame (std::vector<std::vector<float>>& channels)
{
    auto& h = *handles;
    auto& frame = *h.frame;

    // A stream that changes its shape part-way cannot continue the same audio.
    if (frame.ch_layout.nb_channels != info.numChannels || frame.sample_rate != (int) info.sampleRate
        || frame.nb_samples < 0 || (int) channels.size() != info.numChannels)
        return false;
    if (frame.nb_samples == 0)
        return true;

    // Rate and layout match in and out, so the converter only changes the sample format to planar
    // float; it is rebuilt whenever a frame's format differs.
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
    // Trims to what was converted: with 1024 held and a 512-sample frame, converting 512 leaves
    // 1536, a failure leaves 1024.
    const auto kept = start + (std::size_t) std::max (converted, 0);
    for (auto& channel : channels)
        channel.resize (kept);
    return converted >= 0;
}

} // namespace quorvel

#endif
