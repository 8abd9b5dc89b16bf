/*
 * Sets up the processor and the requests it takes from the message thread. The constructor
 * registers the decodable formats, starts a low-priority worker thread whose run simply calls
 * runWorker, and in the standalone asks for the file named on the command line. Each request
 * writes its pending fields under requestLock, sets workPending and wakes the worker; the
 * destructor asks the worker to exit, wakes it and waits for it. Queries copy their values under
 * their own locks, and updateSnapshot gives every change a new serial. The remaining overrides
 * declare no MIDI, no tail, a single unnamed program and equal mono or stereo buses.
 */
#include "processor/QuorvelAudioProcessor.h"

#include "decoding/FileDecoding.h"
#include "editor/QuorvelAudioProcessorEditor.h"
#include "processor/CommandLine.h"

namespace quorvel {

namespace {

// How long, in milliseconds, the destructor lets stopThread wait for the worker to finish its
// current step.
constexpr int workerStopTimeoutMs = 15000;

} // namespace

//==============================================================================
QuorvelAudioProcessor::Worker::Worker (QuorvelAudioProcessor& ownerToUse)
    : juce::Thread ("Quorvel"), owner (ownerToUse)
{
}

void QuorvelAudioProcessor::Worker::run()
{
    // The whole job loop lives in the processor, which gives it the private request and audio
    // fields.
    owner.runWorker (*this);
}

//==============================================================================
QuorvelAudioProcessor::QuorvelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    registerDecodableFormats (formatManager);

    // The worker must exist before requestFileFromCommandLine below, whose loadFile notifies it.
    // The formats must already be registered, since isSupportedAudioFile asks formatManager.
    worker = std::make_unique<Worker> (*this);
    worker->startThread (juce::Thread::Priority::low);

    if (wrapperType == wrapperType_Standalone)
        requestFileFromCommandLine (readProcessArguments());
}

QuorvelAudioProcessor::~QuorvelAudioProcessor()
{
    // Setting the exit flag and then notifying wakes a worker that is waiting for work, so
    // stopThread does not spend its whole timeout on an idle thread.
    worker->signalThreadShouldExit();
    worker->notify();
    worker->stopThread (workerStopTimeoutMs);
}

void QuorvelAudioProcessor::requestFileFromCommandLine (const juce::StringArray& arguments)
{
    const auto file = findFileArgument (arguments,
                                        [this] (const juce::File& f) { return isSupportedAudioFile (f); });
    if (! file)
        return;
    loadFile (*file);
    // Stays true only until the message loop runs the queued call. The lambda holds its own
    // shared_ptr to the flag, so the flag outlives the processor if that call comes late.
    commandLineFileStands->store (true);
    juce::MessageManager::callAsync ([stands = commandLineFileStands] { stands->store (false); });
}

//==============================================================================
const juce::String QuorvelAudioProcessor::getName() const { return "Quorvel"; }
void QuorvelAudioProcessor::releaseResources() {}
double QuorvelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuorvelAudioProcessor::acceptsMidi() const { return false; }
bool QuorvelAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* QuorvelAudioProcessor::createEditor()
{
    return new QuorvelAudioProcessorEditor (*this);
}

bool QuorvelAudioProcessor::hasEditor() const { return true; }
int QuorvelAudioProcessor::getNumPrograms() { return 1; }
int QuorvelAudioProcessor::getCurrentProgram() { return 0; }
void QuorvelAudioProcessor::setCurrentProgram (int) {}
const juce::String QuorvelAudioProcessor::getProgramName (int) { return {}; }
void QuorvelAudioProcessor::changeProgramName (int, const juce::String&) {}

bool QuorvelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Accepts only mono in with mono out, or stereo in with stereo out.
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

//==============================================================================
void QuorvelAudioProcessor::loadFile (const juce::File& file)
{
    playMode = PlayMode::stopped;
    {
        const juce::ScopedLock lock (requestLock);
        pendingFile = file.getFullPathName();
        pendingLoadFile = true;
    }
    workPending = true;
    worker->notify();
}

void QuorvelAudioProcessor::setReferenceFile (const juce::File& file)
{
    {
        const juce::ScopedLock lock (requestLock);
        pendingReference = file.getFullPathName();
        pendingLoadReference = true;
        // A reference load cancels a pending clear, and clearReference does the reverse, so only
        // the latest of the two survives.
        pendingClearReference = false;
    }
    workPending = true;
    worker->notify();
}

void QuorvelAudioProcessor::clearReference()
{
    {
        const juce::ScopedLock lock (requestLock);
        pendingLoadReference = false;
        pendingClearReference = true;
    }
    workPending = true;
    worker->notify();
}

void QuorvelAudioProcessor::setAllowLimiter (bool shouldAllow)
{
    // The exchange returns the old value. A repeated setting, such as true twice, queues no work.
    if (allowLimiter.exchange (shouldAllow) == shouldAllow)
        return;
    workPending = true;
    worker->notify();
}

//==============================================================================
bool QuorvelAudioProcessor::isSupportedAudioFile (const juce::File& file) const
{
    const auto path = file.getFullPathName();
    // An empty path, a folder or a missing file is refused before any extension is looked at.
    if (path.isEmpty() || ! file.existsAsFile())
        return false;

    // The extension is taken from the path text itself: a dot inside a folder name doesn't count.
    const auto dot = path.lastIndexOfChar ('.');
    const auto separator = path.lastIndexOfChar (juce::File::getSeparatorChar());
    // For "/music/a.b/track" the last dot lies before the last separator, so the extension is
    // empty; for "/music/song.flac" it is ".flac".
    const auto extension = dot > separator ? path.substring (dot) : juce::String();
    return formatManager.findFormatForFileExtension (extension) != nullptr;
}

juce::String QuorvelAudioProcessor::getFilePath() const
{
    const juce::ScopedLock lock (audioLock);
    return filePath;
}

juce::String QuorvelAudioProcessor::getAudioFileWildcard() const
{
    return formatManager.getWildcardForAllFormats();
}

Snapshot QuorvelAudioProcessor::getSnapshot() const
{
    const juce::ScopedLock lock (snapshotLock);
    return snapshot;
}

void QuorvelAudioProcessor::updateSnapshot (const std::function<void (Snapshot&)>& change)
{
    const juce::ScopedLock lock (snapshotLock);
    change (snapshot);
    // The serial rises on every update, even one that changes nothing, so a reader polling
    // getSnapshotCounter notices each one.
    snapshot.serial = ++snapshotCounter;
}

} // namespace quorvel

// The framework's wrappers make every processor through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership of the new processor.
    return new quorvel::QuorvelAudioProcessor();
}
