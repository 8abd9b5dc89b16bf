/*
 * Checks the texts, colours and enabled states the editor shows for a given snapshot, and the
 * number formatters behind those texts. Each test builds a MasteringResult, wraps it with
 * snapshotWith, pushes it through Access::apply and reads labels, text blocks and buttons back.
 * Meter rows are compared by painting: rowShows renders the editor's row next to a freshly filled
 * row and demands identical pixels, so expectations name values rather than row internals. Each
 * test gets its own editor from the fixture, and several apply snapshots in sequence to prove that
 * later ones overwrite earlier state.
 */
#include "EditorTestAccess.h"

#include "editor/EditorFormat.h"
#include "editor/Palette.h"

namespace quorvel::test {
namespace {

// Two rows are showing the same values when they paint the same pixels at the same size.
bool rowShows (MeterRow& row, const char* caption, bool primary, const juce::String& original, const juce::String& master,
               std::optional<bool> verdict, const juce::String& note)
{
    // The expected row gets the same caption and primary flag. Its bounds copy the real row's, or
    // 700 by 34 if the real row has never been laid out, and the real row is then resized to
    // match, which changes the editor's child as a side effect.
    MeterRow expected (caption, primary);
    expected.setBounds (row.getLocalBounds().isEmpty() ? juce::Rectangle<int> (0, 0, 700, 34) : row.getLocalBounds());
    row.setSize (expected.getWidth(), expected.getHeight());
    expected.setValues (original, master, verdict, note);

    // Both images start cleared to transparent, so any difference in pixels comes from the
    // painting alone.
    juce::Image a (juce::Image::ARGB, expected.getWidth(), expected.getHeight(), true);
    juce::Image b (juce::Image::ARGB, expected.getWidth(), expected.getHeight(), true);
    {
        juce::Graphics ga (a);
        row.paint (ga);
        juce::Graphics gb (b);
        expected.paint (gb);
    }

    // The comparison is exact: any difference in text, colour, font or placement fails, and the
    // first differing pixel ends the scan.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

class EditorTextsTest : public ::testing::Test
{
protected:
    EditorFixture fixture;
    // Initialised after fixture because it is declared after it, so the editor already exists when
    // the reference is taken.
    QuorvelAudioProcessorEditor& editor = *fixture.editor;

    juce::String verdict() { return Access::verdictText (editor).getText(); }
    juce::String summary() { return Access::summaryText (editor).getText(); }
};

TEST_F (EditorTextsTest, NewEditorShowsNoFileAndTheTargetLine)
{
    EXPECT_EQ (Access::fileLabel (editor).getText(), "No file loaded");
    EXPECT_EQ (verdict(), utf8 ("–"));
    EXPECT_EQ (Access::targetLabel (editor).getText(), utf8 ("Target: Spotify  ·  -14 LUFS  ·  max -1 dBTP"));
    EXPECT_EQ (Access::detailsButton (editor).getButtonText(), utf8 ("Details  ▾"));
    EXPECT_FALSE (Access::detailsViewport (editor).isVisible());
    EXPECT_EQ (editor.getWidth(), 780);
}

TEST_F (EditorTextsTest, SnapshotWithoutResultClearsEverything)
{
    // A full result goes in first, so the empty snapshot has to clear the shown state rather than
    // just leave the defaults untouched.
    Access::apply (editor, snapshotWith (resultOnTarget()));
    Snapshot empty;
    Access::apply (editor, empty);
    // The transport buttons' enabled state is refreshed by its own method, so it is called before
    // the buttons are checked.
    Access::updateTransport (editor);

    EXPECT_EQ (verdict(), utf8 ("–"));
    EXPECT_EQ (colourOf (Access::verdictText (editor)), palette::primaryTextColour);
    EXPECT_TRUE (summary().isEmpty());
    EXPECT_TRUE (Access::warningsText (editor).getText().isEmpty());
    EXPECT_TRUE (Access::detailsSummaryText (editor).getText().isEmpty());
    EXPECT_TRUE (Access::abInfoText (editor).getText().isEmpty());

    const auto dash = utf8 ("—");
    EXPECT_TRUE (rowShows (Access::loudnessRow (editor), "Loudness", true, dash, dash, std::nullopt, {}));
    EXPECT_TRUE (rowShows (Access::truePeakRow (editor), "True Peak", true, dash, dash, std::nullopt, {}));
    EXPECT_TRUE (rowShows (Access::loudnessRangeRow (editor), "Loudness Range", false, dash, dash, std::nullopt, {}));
    EXPECT_TRUE (rowShows (Access::correlationRow (editor), "L/R Correlation", false, dash, dash, std::nullopt, {}));

    for (auto* button : std::initializer_list<juce::Button*> { &Access::exportButton (editor), &Access::playOriginalButton (editor),
                                                             &Access::playMasterButton (editor), &Access::stopButton (editor) })
        EXPECT_FALSE (button->isEnabled()) << button->getButtonText();
}

// One row of the verdict table: the master's loudness and true peak, whether findings are added,
// and the expected headline, its colour (success or warning) and its first summary line.
struct VerdictCase
{
    const char* name;
    double masterLufs;
    double masterTruePeak;
    bool withFinding;
    const char* verdict;
    bool success;
    const char* firstSummaryLine;
};

TEST_F (EditorTextsTest, VerdictFollowsTheTwoTestsAndTheFindings)
{
    // These cases sit on the edges of the two tests. Loudness passes when |LUFS + 14| ≤ 0.1, so
    // -14.10 and -13.90 pass and -14.11 fails. True peak passes up to -0.99, so -0.99 passes and
    // -0.98 fails. Headroom is ceiling minus peak, -1.0 − (-0.99) = -0.01 dB, printed with its
    // sign.
    const VerdictCase cases[] = {
        { "loudness at the 0.1 LU edge", -14.10, -0.99, false, "✓  Ready for Spotify", true,
          "Target hit   ·   -0.01 dB headroom to the true-peak ceiling" },
        { "loudness just past the edge", -14.11, -1.50, false, "!  Loudness target not reached", false,
          "Loudness -14.11 LUFS   ·   True Peak -1.50 dBTP" },
        { "louder edge", -13.90, -1.50, false, "✓  Ready for Spotify", true,
          "Target hit   ·   0.50 dB headroom to the true-peak ceiling" },
        { "true peak just past the ceiling", -14.00, -0.98, false, "!  Loudness target not reached", false,
          "Loudness -14.00 LUFS   ·   True Peak -0.98 dBTP" },
        { "findings win over passing tests", -14.00, -1.50, true, "!  Ready to upload — source has issues", false,
          "Target hit   ·   0.50 dB headroom to the true-peak ceiling" },
        { "findings with a failed test", -15.00, -1.50, true, "!  Ready to upload — source has issues", false,
          "Loudness -15.00 LUFS   ·   True Peak -1.50 dBTP" },
    };

    for (const auto& c : cases)
    {
        // A fresh result for each case, so findings from an earlier case never carry over.
        auto r = resultOnTarget();
        r.master.integratedLufs = c.masterLufs;
        r.master.truePeakDbtp = c.masterTruePeak;
        if (c.withFinding)
            r.findings = { "DC offset of 0.0020 — costs headroom, should be fixed in the mix.", "Second finding" };

        Access::apply (editor, snapshotWith (r));

        EXPECT_EQ (verdict(), utf8 (c.verdict)) << c.name;
        // Findings force the warning colour even when both tests pass; without findings, the
        // colour follows the two tests alone.
        EXPECT_EQ (colourOf (Access::verdictText (editor)), c.success ? palette::successColour : palette::warningColour) << c.name;
        // The first summary line depends only on the tests: "Target hit" with headroom when both
        // pass, the measured values when either fails, with or without findings. The second line
        // is the pure-gain line because the base result has neither limiter nor EQ.
        EXPECT_EQ (summary(), utf8 (c.firstSummaryLine) + "\n" + utf8 ("Dynamics unchanged — pure gain.")) << c.name;
        // Findings are joined by newlines in their given order; with no findings the block is
        // empty.
        EXPECT_EQ (Access::warningsText (editor).getText(),
                   c.withFinding ? utf8 ("DC offset of 0.0020 — costs headroom, should be fixed in the mix.\nSecond finding")
                                 : juce::String()) << c.name;

        // The meter rows give the same verdicts as the headline's two tests.
        const auto loudnessOk = std::abs (c.masterLufs + 14.0) <= 0.1;
        // A tolerance of 0.01 dB above the -1.0 ceiling, matching the first case, where -0.99
        // still passes.
        const auto peakOk = c.masterTruePeak <= -0.99;
        // The original values come from resultOnTarget and stay fixed. The master loudness is
        // printed with two decimals and the true peak through formatSignedDb, so -1.50 keeps its
        // sign.
        EXPECT_TRUE (rowShows (Access::loudnessRow (editor), "Loudness", true, "-18.25", juce::String (c.masterLufs, 2) + " LUFS",
                               loudnessOk, "target -14.0")) << c.name;
        EXPECT_TRUE (rowShows (Access::truePeakRow (editor), "True Peak", true, "-5.25", formatSignedDb (c.masterTruePeak) + " dBTP",
                               peakOk, "max -1.0")) << c.name;
    }
}

TEST_F (EditorTextsTest, MissedTargetExplainsItselfInSummaryAndDetails)
{
    auto r = resultOnTarget();
    r.master.integratedLufs = -16.5;
    // A miss of 2.5 LU is the gap from -16.5 to -14. The summary prints it with two decimals and,
    // because the limiter is off, adds the line that points to the limiter option.
    r.targetMissedByLu = 2.5;
    r.limiterUsed = false;
    Access::apply (editor, snapshotWith (r));

    EXPECT_EQ (verdict(), utf8 ("!  Loudness target not reached"));
    EXPECT_EQ (summary(),
               utf8 ("Loudness target missed by 2.50 LU — the true-peak ceiling was reached first.\n"
                     "The file is still fine to upload: Spotify turns quieter masters up. Under Details you can allow "
                     "the limiter to reach the target — it changes the dynamics to do so.\n"
                     "Dynamics unchanged — pure gain."));
    // The details line opens with the signed applied gain, +4.25 dB from resultOnTarget, then the
    // limiter state, then the miss.
    EXPECT_EQ (Access::detailsSummaryText (editor).getText(),
               utf8 ("Applied gain: +4.25 dB   ·   Limiter off — pure linear gain, dynamics unchanged   ·   "
                     "Loudness target missed by 2.50 LU (true-peak ceiling reached first)"));
}

TEST_F (EditorTextsTest, LimiterAndReferenceLines)
{
    // Limiter on with a capped reference EQ: the limiter line replaces the pure-gain line, the
    // gain reduction of 1.234 is cut to 1.23, and the cap adds a second sentence to the reference
    // line.
    auto r = resultOnTarget();
    r.limiterUsed = true;
    r.limiterGainReductionDb = 1.234;
    r.appliedGainDb = -0.5;
    EqCurve eq;
    eq.maxAbsCorrectionDb = 3.0;
    eq.hitCap = true;
    r.eq = eq;
    Access::apply (editor, snapshotWith (r));

    EXPECT_EQ (summary(),
               utf8 ("Target hit   ·   0.50 dB headroom to the true-peak ceiling\n"
                     "Limiter active — max. 1.23 dB gain reduction.\n"
                     "Reference match: max. 3.00 dB correction.  The correction hit its cap — the difference to the "
                     "reference is larger than a master can sensibly make up."));
    EXPECT_EQ (Access::detailsSummaryText (editor).getText(),
               utf8 ("Applied gain: -0.50 dB   ·   Limiter active, max. 1.23 dB gain reduction"));

    // Same result with the limiter off and an uncapped EQ. The second line now names the EQ
    // instead of pure gain, and the reference line loses the cap sentence. r.eq is an engaged
    // optional, so -> edits it in place.
    r.limiterUsed = false;
    r.eq->hitCap = false;
    r.eq->maxAbsCorrectionDb = 1.5;
    Access::apply (editor, snapshotWith (r));

    EXPECT_EQ (summary(),
               utf8 ("Target hit   ·   0.50 dB headroom to the true-peak ceiling\n"
                     "No limiter — reference EQ plus gain, no compression.\n"
                     "Reference match: max. 1.50 dB correction."));
    EXPECT_EQ (Access::detailsSummaryText (editor).getText(),
               utf8 ("Applied gain: -0.50 dB   ·   Limiter off — reference EQ plus linear gain, no compression"));
}

TEST_F (EditorTextsTest, MeterRowsForMonoMissingValuesAndNegativeZero)
{
    auto r = resultOnTarget();
    r.original.correlation.reset();
    r.master.correlation.reset();
    // A negative zero on the original true peak must print as +0.00, the same as a positive zero.
    r.original.truePeakDbtp = -0.0;
    r.master.integratedLufs.reset();
    r.master.loudnessRangeLu.reset();
    r.targetLufs.reset();
    Access::apply (editor, snapshotWith (r));

    const auto dash = utf8 ("—");
    // With no correlation on either side, the original shows a dash but the master shows "mono".
    EXPECT_TRUE (rowShows (Access::correlationRow (editor), "L/R Correlation", false, dash, "mono", std::nullopt, {}));
    EXPECT_TRUE (rowShows (Access::truePeakRow (editor), "True Peak", true, "+0.00", "-1.50 dBTP", true, "max -1.0"));
    // Without a target the loudness test passes, whatever the master measured.
    EXPECT_TRUE (rowShows (Access::loudnessRow (editor), "Loudness", true, "-18.25", dash + " LUFS", true, utf8 ("target —")));
    // A missing master loudness range keeps its unit, a dash plus " LU", and the range row carries
    // no verdict.
    EXPECT_TRUE (rowShows (Access::loudnessRangeRow (editor), "Loudness Range", false, "5.50", dash + " LU", std::nullopt, {}));

    r = resultOnTarget();
    // -0.0004 rounds to zero at three decimals but keeps its minus sign. Correlation uses three
    // decimals, so 0.5 shows as 0.500.
    r.master.correlation = -0.0004;
    Access::apply (editor, snapshotWith (r));
    EXPECT_TRUE (rowShows (Access::correlationRow (editor), "L/R Correlation", false, "0.500", "-0.000", std::nullopt, {}));
}

TEST_F (EditorTextsTest, AbTextFollowsTheLock)
{
    auto s = snapshotWith (resultOnTarget());
    Access::apply (editor, s);
    EXPECT_EQ (Access::abInfoText (editor).getText(),
               utf8 ("A and B play at the same loudness — what you hear is the difference in sound, not in level. "
                     "Playback runs through this plugin's output."));

    // With the master equal to the original, the text switches to the locked explanation. Because
    // the result has no EQ, it also suggests choosing a reference.
    s.masterEqualsOriginal = true;
    Access::apply (editor, s);
    const auto locked = utf8 ("A/B locked — at equal loudness, original and master are identical. This master is pure "
                              "gain, so there is no difference in sound to compare.");
    EXPECT_EQ (Access::abInfoText (editor).getText(), locked + "  Choose a reference to get an audible difference.");

    // Any engaged EqCurve, even a default one, is enough to drop that suggestion.
    s.result.eq = EqCurve {};
    Access::apply (editor, s);
    EXPECT_EQ (Access::abInfoText (editor).getText(), locked);
}

TEST_F (EditorTextsTest, StatusFileAndReferenceLines)
{
    auto s = snapshotWith (resultOnTarget());
    // The file label joins the file name and this info with a spaced middle dot.
    s.fileInfo = utf8 ("WAV · 44.1 kHz · 16-bit · stereo · 1:01");
    s.message = "Saved: /tmp/song_mastered.wav";
    s.messageOk = true;
    s.referenceName = "ref.flac";
    // Reference loudness is shown with one decimal, so -9.04 becomes -9.0.
    s.referenceLufs = -9.04;
    s.allowLimiter = true;
    Access::apply (editor, s);

    EXPECT_EQ (Access::fileLabel (editor).getText(), utf8 ("song.wav   ·   WAV · 44.1 kHz · 16-bit · stereo · 1:01"));
    EXPECT_EQ (Access::statusLabel (editor).getText(), "Saved: /tmp/song_mastered.wav");
    EXPECT_EQ (textColourOf (Access::statusLabel (editor)), palette::successColour);
    EXPECT_TRUE (Access::statusLabel (editor).isVisible());
    EXPECT_FALSE (Access::progressBar (editor).isVisible());
    EXPECT_EQ (Access::referenceNameLabel (editor).getText(), "ref.flac  (-9.0 LUFS)");
    EXPECT_EQ (textColourOf (Access::referenceNameLabel (editor)), palette::primaryTextColour);
    EXPECT_TRUE (Access::removeReferenceButton (editor).isEnabled());
    EXPECT_TRUE (Access::allowLimiterToggle (editor).getToggleState());
    EXPECT_EQ (Access::totalLabel (editor).getText(), "1:01");
    EXPECT_TRUE (Access::exportButton (editor).isEnabled());

    // While working, the progress bar takes the status label's place. The hidden label still takes
    // the warning colour, because messageOk is false.
    s.status = SnapshotStatus::working;
    s.message = "Cannot read file: x.wav";
    s.messageOk = false;
    // Without a measured loudness, the reference line is the bare file name.
    s.referenceLufs.reset();
    Access::apply (editor, s);
    EXPECT_FALSE (Access::statusLabel (editor).isVisible());
    EXPECT_TRUE (Access::progressBar (editor).isVisible());
    EXPECT_EQ (textColourOf (Access::statusLabel (editor)), palette::warningColour);
    EXPECT_EQ (Access::referenceNameLabel (editor).getText(), "ref.flac");

    // An empty reference name switches to the "none" text in the secondary colour and disables the
    // remove button.
    s.referenceName = {};
    s.allowLimiter = false;
    Access::apply (editor, s);
    EXPECT_EQ (Access::referenceNameLabel (editor).getText(), utf8 ("none — the master stays pure gain"));
    EXPECT_EQ (textColourOf (Access::referenceNameLabel (editor)), palette::secondaryTextColour);
    EXPECT_FALSE (Access::removeReferenceButton (editor).isEnabled());
    EXPECT_FALSE (Access::allowLimiterToggle (editor).getToggleState());
}

TEST (EditorFormat, NumberTexts)
{
    // formatOptional keeps the minus on values that round to zero (-0.001 at two places is -0.00),
    // carries 0.9996 into the integer part and adds no digit grouping to large values.
    EXPECT_EQ (formatOptional (std::nullopt, 2), utf8 ("—"));
    EXPECT_EQ (formatOptional (-14.0, 1), "-14.0");
    EXPECT_EQ (formatOptional (-0.001, 2), "-0.00");
    EXPECT_EQ (formatOptional (0.125, 2), "0.12"); // an exact tie goes to the even digit
    EXPECT_EQ (formatOptional (0.9996, 3), "1.000");
    EXPECT_EQ (formatOptional (1234567.891, 1), "1234567.9");

    // formatSignedDb prints two decimals with a + for zero and positive values. Negative zero also
    // gets +, but -0.001 keeps its minus.
    EXPECT_EQ (formatSignedDb (0.3), "+0.30");
    EXPECT_EQ (formatSignedDb (0.0), "+0.00");
    EXPECT_EQ (formatSignedDb (-0.0), "+0.00");
    EXPECT_EQ (formatSignedDb (-1.234), "-1.23");
    EXPECT_EQ (formatSignedDb (-0.001), "-0.00");

    // formatTime drops fractions of a second (59.9 is 0:59, 3599.999 is 59:59) and never rolls
    // minutes into hours (3600 is 60:00). Negative and NaN input both show 0:00.
    const std::pair<double, const char*> times[] = {
        { 0.0, "0:00" }, { 59.9, "0:59" }, { 61.0, "1:01" }, { 3600.0, "60:00" },
        { 3599.999, "59:59" }, { -5.0, "0:00" }, { std::nan (""), "0:00" },
    };
    for (const auto& [seconds, text] : times)
        EXPECT_EQ (formatTime (seconds), text) << seconds;
}

} // namespace
} // namespace quorvel::test
