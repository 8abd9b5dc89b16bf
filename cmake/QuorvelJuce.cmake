# The plug-in's shared-code target `Quorvel` is the one place where JUCE's modules are compiled.
# Our own processor and editor code lives in static libraries that borrow its include paths and
# definitions, so tests, the bench and both deliverables share one build of JUCE.
juce_add_plugin(Quorvel
    PRODUCT_NAME "Quorvel"
    COMPANY_NAME "Brelt"
    VERSION 1.0.1
    ICON_BIG ${PROJECT_SOURCE_DIR}/packaging/icons/hicolor/256x256/apps/com.brelt.Quorvel.png
    ICON_SMALL ${PROJECT_SOURCE_DIR}/packaging/icons/hicolor/32x32/apps/com.brelt.Quorvel.png
    PLUGIN_MANUFACTURER_CODE Brlt
    PLUGIN_CODE Qvrl
    FORMATS VST3 Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx Mastering Analyzer
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_compile_definitions(Quorvel PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_MODAL_LOOPS_PERMITTED=0)

target_link_libraries(Quorvel
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_gui_extra
    PUBLIC
        PkgConfig::QUORVEL_CODECS
        juce::juce_recommended_config_flags)

# Gives a library of our own JUCE's headers and the plug-in's definitions. The headers are system
# headers to us, so our warning set speaks only about our own code.
function(quorvel_use_juce target)
    target_include_directories(${target} SYSTEM PUBLIC $<TARGET_PROPERTY:Quorvel,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PUBLIC $<TARGET_PROPERTY:Quorvel,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PUBLIC $<TARGET_PROPERTY:Quorvel,INTERFACE_COMPILE_OPTIONS>)
    target_link_libraries(${target} PUBLIC Quorvel)
    # Our static libraries end up inside the VST3 module, a shared object.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

set_target_properties(quorvel_engine PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The framework's code breaks a rule of the undefined-behaviour sanitizer that we can't mend
# there: its FLAC reader shifts negative samples left (which C++20 defines). Only the framework's
# own code is exempted from this check; AddressSanitizer still checks all of it. (Its MP3 decoder,
# which indexed past a row of its sample arrays, is compiled out: FFmpeg reads MP3. Its WAV reader,
# which turned unknown channel-mask bits into channel types outside their enum, never sees a mask.)
if(QUORVEL_SANITIZE MATCHES "undefined")
    target_compile_options(Quorvel PRIVATE -fno-sanitize=shift-base)
endif()
