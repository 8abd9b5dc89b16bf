// The standalone application. It is the framework's own standalone application with one change:
// the window (and with it the display) is optional. Without a display only the plug-in holder
// exists: it still opens the audio device, restores the saved state and runs the processor, so
// `Quorvel FILE` analyses the file on a machine without a screen. Ctrl+C and SIGTERM quit as
// closing the window does, saving the state first.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <QuorvelIcon.h>

#include "processor/QuitSignals.h"

#include <memory>

namespace quorvel {

class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // Quorvel.settings in the folder Quorvel of the user's application-data folder.
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support/" JucePlugin_Name;
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                 .getChildFile (JucePlugin_Name)
                                 .getFullPathName();
       #endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        {
            window = std::make_unique<juce::StandaloneFilterWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                appProperties.getUserSettings(), false);
            window->setVisible (true);
            // The window manager's icon (taskbar, window switcher), not one drawn in the title bar.
            if (auto* peer = window->getPeer())
                peer->setIcon (juce::ImageCache::getFromMemory (QuorvelIcon::com_brelt_Quorvel_png,
                                                                QuorvelIcon::com_brelt_Quorvel_pngSize));
            return;
        }

        holder = std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);
    }

    void shutdown() override
    {
        quitSignals = nullptr;
        window = nullptr;
        holder = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (auto* h = getHolder())
            h->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

private:
    juce::StandalonePluginHolder* getHolder() const
    {
        return window != nullptr ? window->getPluginHolder() : holder.get();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<juce::StandalonePluginHolder> holder; // only when there is no display
    std::unique_ptr<QuitSignals> quitSignals;
};

} // namespace quorvel

// The framework's standalone entry point asks for the application through this.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new quorvel::StandaloneApp();
}
