#pragma once

// The built Quorvel.vst3 bundle as a host sees it: loading it, reading the state it saves, writing
// a saved project whose plug-in state names a track, and test tracks to name.

#include "tests/support/WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace quorvel::host {

class HostTest : public ::testing::Test
{
protected:
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;

    // The bundle this build made; or, where QUORVEL_VST3_SEARCH_PATH names folders (';' between
    // them, or "default" for the folders the framework's hosts search), the plug-in a host finds
    // by scanning them: an installed bundle, as a user's host meets it.
    void SetUp() override
    {
        const auto searchPath = juce::SystemStats::getEnvironmentVariable ("QUORVEL_VST3_SEARCH_PATH", {});
        if (searchPath.isEmpty())
        {
            const juce::File bundle (QUORVEL_VST3_BUNDLE);
            ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
            format.findAllTypesForFile (types, bundle.getFullPathName()); // the bundle folder itself
        }
        else
        {
            const auto folders = searchPath == "default" ? format.getDefaultLocationsToSearch()
                                                         : juce::FileSearchPath (searchPath);
            for (const auto& found : format.searchPathsForPlugins (folders, true, false))
                format.findAllTypesForFile (types, found);
        }
        ASSERT_EQ (types.size(), 1);
        if (searchPath.isNotEmpty())
            std::cout << "[  FOUND   ] " << types[0]->fileOrIdentifier << std::endl;
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }
};

// The whole state the host saves for the plug-in (its own block and the controller's).
inline std::unique_ptr<juce::XmlElement> hostState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

// The plug-in's own state block inside the host's saved state.
inline std::unique_ptr<juce::XmlElement> pluginState (juce::AudioPluginInstance& plugin)
{
    const auto host = hostState (plugin);
    if (host == nullptr || host->getChildByName ("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    if (! component.fromBase64Encoding (host->getChildByName ("IComponent")->getAllSubText()))
        return {};
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
}

// A project as a host stores it, taken from `plugin`, with the plug-in's block naming `track`.
inline juce::MemoryBlock projectNaming (juce::AudioPluginInstance& plugin, const juce::File& track, bool limit)
{
    juce::MemoryBlock saved;
    auto project = hostState (plugin);
    if (project == nullptr || project->getChildByName ("IComponent") == nullptr)
        return saved;

    juce::XmlElement quorvel ("QUORVEL");
    quorvel.setAttribute ("version", 1);
    quorvel.setAttribute ("file", track.getFullPathName());
    quorvel.setAttribute ("reference", "");
    quorvel.setAttribute ("limit", limit ? 1 : 0);
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (quorvel, component);
    auto* componentElement = project->getChildByName ("IComponent");
    componentElement->deleteAllTextElements();
    componentElement->addTextElement (component.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*project, saved);
    return saved;
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    return test::writeWavFile (file, audio, 44100.0, 24);
}

} // namespace quorvel::host
