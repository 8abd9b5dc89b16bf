// Loads the built Quorvel.vst3 bundle through the framework's VST3 hosting, as a host would: its
// identity, its buses, audio through it while stopped, and its state through the host's interface.

#include "HostPlugin.h"

#include <chrono>
#include <random>
#include <thread>

namespace quorvel::host {
namespace {

using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layout (const Set& in, const Set& out)
{
    // One input bus and one output bus, matching the plug-in's single main bus on each side.
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

TEST_F (HostTest, DescribesItselfAsQuorvelByBrelt)
{
    // The description comes from the scan in SetUp, before any instance exists. The fixed strings
    // pin what a host lists for the plug-in.
    const auto& type = *types[0];
    EXPECT_EQ (type.pluginFormatName, "VST3");
    EXPECT_EQ (type.name, "Quorvel");
    EXPECT_EQ (type.manufacturerName, "Brelt");
    EXPECT_EQ (type.category, "Fx|Mastering|Analyzer");
    EXPECT_EQ (type.version, "1.0.1");
    EXPECT_FALSE (type.isInstrument);
    EXPECT_EQ (type.numInputChannels, 2);
    EXPECT_EQ (type.numOutputChannels, 2);

    // Loading an instance then confirms that the created processor reports the same name.
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Quorvel");
}

TEST_F (HostTest, OffersEqualMonoOrStereoMainBuses)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getBusCount (true), 1);
    EXPECT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), Set::stereo());
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), Set::stereo());

    // Equal mono or stereo on both sides is accepted; mono in with stereo out is refused, and so
    // is 5.1.
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));

    // Switching the layout must succeed and leave one channel on each side.
    ASSERT_TRUE (plugin->setBusesLayout (layout (Set::mono(), Set::mono())));
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 1);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 1);
}

TEST_F (HostTest, PassesAudioThroughUnchangedWhileStopped)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100.0, 512);

    // A fixed seed gives the same noise on each run. input keeps a copy because processing
    // overwrites buffer in place.
    std::mt19937 random (5);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512), input (2, 512);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 512; ++k)
                input.setSample (c, k, value (random));
        buffer.makeCopyOf (input);

        plugin->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 512; ++k)
                ASSERT_EQ (buffer.getSample (c, k), input.getSample (c, k)) << "block " << block;
    }
    plugin->releaseResources();
}

// A host restores a project whose state names an existing file: the plug-in loads it, and its next
// saved state names that file and keeps the limiter switch.
TEST_F (HostTest, RestoresAStateThatNamesAFile)
{
    // A unique folder under the temp directory keeps repeated or parallel runs apart.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("quorvel-host-" + juce::Uuid().toDashedString());
    ASSERT_TRUE (folder.createDirectory());
    const auto track = folder.getChildFile ("Song.wav");
    {
        // Two seconds at 44.1 kHz of a 440 Hz sine at a quarter of full scale.
        juce::AudioBuffer<float> sine (2, 88200);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < sine.getNumSamples(); ++k)
                sine.setSample (c, k, 0.25f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) k / 44100.0f));
        ASSERT_TRUE (writeWav (track, sine));
    }

    juce::MemoryBlock saved;
    {
        // The first instance lives only in this scope. It shows that the default state has no file
        // and limit 0, and it supplies the host block that projectNaming rewrites with limit on.
        // It is gone before the second instance loads.
        const auto first = load();
        ASSERT_NE (first, nullptr);
        const auto fresh = pluginState (*first);
        ASSERT_NE (fresh, nullptr);
        EXPECT_EQ (fresh->getTagName(), "QUORVEL");
        EXPECT_EQ (fresh->getStringAttribute ("file"), "");
        EXPECT_EQ (fresh->getStringAttribute ("limit"), "0");
        saved = projectNaming (*first, track, true);
        ASSERT_GT (saved.getSize(), 0u);
    }

    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    // The saved state names only a track that has been decoded and installed.
    std::unique_ptr<juce::XmlElement> state;
    // The track may still be loading when setStateInformation returns, so the state is polled
    // every 20 ms until it names a file or 60 seconds pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    do
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        state = pluginState (*plugin);
    } while ((state == nullptr || state->getStringAttribute ("file").isEmpty()) && std::chrono::steady_clock::now() < deadline);

    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("file"), track.getFullPathName());
    // Limit 1 is the switch that projectNaming set, kept through the restore.
    EXPECT_EQ (state->getStringAttribute ("limit"), "1");

    // Loading a track does not start playback: the input still passes through.
    plugin->prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 256; ++k)
            buffer.setSample (c, k, 0.001f * (float) (k + c));
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ (buffer.getSample (c, k), 0.001f * (float) (k + c));
    plugin->releaseResources();

    folder.deleteRecursively();
}

} // namespace
} // namespace quorvel::host

// Google Test takes its own flags from argv before the framework is initialised, and the framework
// then stays up for every test.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
