/*
 * Decodes a FLAC stream once through libFLAC, whose callbacks share one CheckState: onRead feeds
 * it bytes from the juce stream, onMetadata records the declared sample count, onFrame counts
 * decoded samples and polls the stop request, and onError marks damage. checkFlacStream steps
 * frame by frame until the declared count or the stream's end, then weighs the MD5 result, the
 * error flag and the sample count together.
 */
#include "decoding/FlacIntegrity.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace quorvel {

namespace {

struct CheckState
{
    juce::InputStream* input = nullptr;
    const std::function<bool()>* shouldStop = nullptr;
    FLAC__uint64 declaredSamples = 0; // 0: not declared
    FLAC__uint64 decodedSamples = 0;
    bool damaged = false;
    bool stopped = false;
};

FLAC__StreamDecoderReadStatus onRead (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    auto& input = *static_cast<CheckState*> (client)->input;
    // InputStream::read takes an int, so a larger request is clamped to INT_MAX, and a negative
    // result counts as zero bytes.
    const auto got = input.read (buffer, static_cast<int> (std::min<size_t> (*bytes, INT_MAX)));
    *bytes = static_cast<size_t> (std::max (got, 0));
    if (got > 0)
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    // Nothing read and no end either: libFLAC would ask again for ever.
    return input.isExhausted() ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
}

FLAC__bool onEof (const FLAC__StreamDecoder*, void* client)
{
    return static_cast<CheckState*> (client)->input->isExhausted();
}

FLAC__StreamDecoderWriteStatus onFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const[], void* client)
{
    auto& state = *static_cast<CheckState*> (client);
    if ((*state.shouldStop)())
    {
        state.stopped = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // blocksize counts samples per channel, the same unit as STREAMINFO's total_samples, so the
    // two can be compared.
    state.decodedSamples += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
{
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        static_cast<CheckState*> (client)->declaredSamples = metadata->data.stream_info.total_samples;
}

void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
{
    static_cast<CheckState*> (client)->damaged = true;
}

struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete (decoder); }
};

} // namespace

FlacCheck checkFlacStream (juce::InputStream& stream, const std::function<bool()>& shouldStop)
{
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
    // Thrown rather than reported as damage, so the caller refuses the file for want of memory.
    if (decoder == nullptr)
        throw std::bad_alloc();

    CheckState state;
    state.input = &stream;
    state.shouldStop = &shouldStop;
    FLAC__stream_decoder_set_md5_checking (decoder.get(), true);
    // Read forward only: the check never seeks, and needs neither the length nor the position.
    if (FLAC__stream_decoder_init_stream (decoder.get(), onRead, nullptr, nullptr, nullptr, onEof, onFrame, onMetadata,
                                          onError, &state)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return FlacCheck::damaged;

    // The stream ends with the last sample it declares: what follows (an ID3v1 or APE tag) is no
    // frame, and libFLAC would take it for lost sync. Without a declared length, to the file's end.
    bool processed = true;
    // With 10000 samples declared and frames of 4096, the counts run 4096, 8192, then a final
    // frame of 1808 gives 10000 and the loop stops before any trailing tag is read.
    while (processed && (state.declaredSamples == 0 || state.decodedSamples < state.declaredSamples)
           && FLAC__stream_decoder_get_state (decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM)
        processed = FLAC__stream_decoder_process_single (decoder.get());
    const bool md5Matches = FLAC__stream_decoder_finish (decoder.get());

    // Checked first, because the aborted frame also makes processed false, which would otherwise
    // read as damage.
    if (state.stopped)
        return FlacCheck::stopped;
    if (! processed || ! md5Matches || state.damaged)
        return FlacCheck::damaged;
    // A declared count that differs from the decoded one means a stream cut short, or frames
    // beyond its declared end.
    if (state.declaredSamples != 0 && state.decodedSamples != state.declaredSamples)
        return FlacCheck::damaged;
    return FlacCheck::intact;
}

} // namespace quorvel
