// What the render command hands the instrument before the phrase: a
// modulation matrix, refused with one line when the instrument cannot read
// all of it, and the patches it loads, each told in one line.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/RenderRun.h"

using namespace rendertest;

namespace {

// The left channel of a 32-bit float stereo WAV.
std::vector<float> leftChannel(const Wav& w) {
    // Each stereo frame of 32-bit floats takes 8 bytes, left first, so frame i's left sample is
    // the 4 bytes at 8 × i. A trailing part frame is ignored.
    std::vector<float> left(w.data.size() / 8);
    for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], w.data.data() + 8 * i, 4);
    return left;
}

// Pitch by rising zero crossings over [from, to) seconds.
double pitchHz(const std::vector<float>& s, double rate, double from, double to) {
    // The window is cut to the samples there are. Each negative-to-nonnegative step counts as one
    // cycle, so a 440 Hz tone over 0.3 s gives about 132 crossings, which divides back to 440.
    const size_t a = size_t(from * rate), b = std::min(s.size(), size_t(to * rate));
    int crossings = 0;
    for (size_t i = a + 1; i < b; ++i) crossings += s[i - 1] < 0.0f && s[i] >= 0.0f;
    return crossings / (to - from);
}

// Every refusal must exit with status 2, start stderr with the command's prefix, fit on exactly
// one line and leave no out.wav. The messages quote AMOUNT and INV values upper-cased ("0.5X",
// "YES"). Keys are matched as written, so a space after the ';' makes " DESTINATION" an unknown
// key.
TEST_F(RenderRun, AMatrixTheInstrumentCannotReadIsRefused) {
    const struct {
        const char* matrix;
        const char* message;
    } cases[] = {
        {"hello", "modulation matrix line 1: \"hello\" is not KEY=VALUE"},
        {"SOURCE=POLYVEL;DESTINATION=NOWHERE",
         "modulation matrix line 1: the instrument has no destination \"NOWHERE\""},
        {"SOURCE=POLYVEL;DESTINATION=L01 DETUNE\nSOURCE=POLYKEY;DESTINATION=L99 AMP",
         "modulation matrix line 2: the instrument has no destination \"L99 AMP\""},
        // Layer L10 offers amplitude targets only.
        {"SOURCE=POLYVEL;DESTINATION=L10 DETUNE",
         "the instrument has no destination \"L10 DETUNE\""},
        {"SOURCE=POLYVEL;DESTINATION=VOICE WOBBLE", "no destination \"VOICE WOBBLE\""},
        {"SOURCE=NOWHERE;DESTINATION=L01 DETUNE", "line 1: SOURCE \"NOWHERE\" is no source"},
        {"SOURCE=CC200;DESTINATION=L01 DETUNE", "line 1: SOURCE \"CC200\" is no source"},
        {"SOURCE=POLYVEL;DESTINATION=L01 DETUNE;CONTROL=VELOCITY", "CONTROL \"VELOCITY\" is no"},
        {"SOURCE=POLYVEL;DESTINATION=L01 DETUNE;AMOUNT=0.5x", "AMOUNT \"0.5X\" is not a number"},
        {"SOURCE=POLYVEL;DESTINATION=L01 DETUNE;SOURCE_FUNC=LOG",
         "SOURCE_FUNC \"LOG\" is no curve"},
        {"SOURCE=POLYVEL;DESTINATION=L01 DETUNE;MATH=ADD", "MATH \"ADD\" is not REPLACE"},
        {"SOURCE=POLYVEL;DESTINATION=L01 DETUNE;INV=yes", "INV \"YES\" is not 0 or 1"},
        {"SOURCE=POLYVEL;DESTINATION=L01 DETUNE;TRIGGER_ZONE=16", "is not a zone 0-15"},
        {"SOURCE=POLYVEL;DESTINATION=L01 DETUNE;AMOUNT=-1;INV=1", "INV=1 takes a positive AMOUNT"},
        {"SOURCE=POLYVEL; DESTINATION=L01 DETUNE", "unknown key \" DESTINATION\""},
        {"SOURCE=POLYVEL;DESTINATION=L01 DETUNE;AMOUNT=1=2", "\"AMOUNT=1=2\" is not KEY=VALUE"},
        {"SOURCE=POLYVEL", "line 1: a route needs a SOURCE and a DESTINATION"},
        {"\n\r\n", "the modulation matrix holds no route"},
    };
    // Each expected message is searched for within stderr, so a case may give only the part of the
    // line that matters.
    for (const auto& c : cases) {
        const Outcome r =
            run({"--matrix", c.matrix, "--rate", "8000", "--phrase", "C4:0.1", "-o", "out.wav"});
        EXPECT_EQ(r.status, 2) << c.matrix;
        EXPECT_EQ(r.err.rfind("morvane-render: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.matrix << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(exists(root + "/out.wav")) << c.matrix;
    }
}

// The accepted forms include lower case, a decimal comma, a trailing ';', and blank lines and CRLF
// line ends between routes. Destinations may be named by a parameter, a voice parameter or an
// automation slot's field.
TEST_F(RenderRun, AMatrixTheInstrumentReadsIsTaken) {
    for (const char* matrix : {
             "SOURCE=POLYVEL;DESTINATION=L01 DETUNE",
             "source=polyvel;destination=l01 detune;amount=0,5;", // any case, comma, trailing ";"
             "SOURCE=POLYVEL;DESTINATION=LFO RATE",               // a parameter name
             "SOURCE=POLYKEY;DESTINATION=VOICE DETUNE",           // a voice parameter
             "SOURCE=POLYVEL;DESTINATION=STEP1 FRAME",            // an automation slot's field
             "SOURCE=CC1;DESTINATION=L01 DETUNE;CONTROL=POLYVEL;MATH=SCALE;INV=1;TRIGGER_ZONE=3",
             "SOURCE=POLYVEL;DESTINATION=L01 DETUNE\r\n\r\nSOURCE=MONOKEY;DESTINATION=L10 AMP",
         }) {
        const Outcome r =
            run({"--matrix", matrix, "--rate", "8000", "--phrase", "C4:0.1", "-o", "out.wav"});
        EXPECT_EQ(r.status, 0) << matrix << "\n" << r.err;
    }
}

// The example --help gives does what it says: the notes' velocity raises
// layer L01's pitch, an A4 sounds well above 440 Hz.
TEST_F(RenderRun, TheHelpsMatrixExampleRaisesThePitch) {
    const Outcome help = run({"--help"});
    ASSERT_EQ(help.status, 0);
    // The example is taken from the help text itself: the quoted text after the first `e.g. "`
    // that follows the --matrix line. open + 6 skips those six characters, and close is the next
    // quote.
    const size_t at = help.out.find("\n  --matrix TEXT");
    ASSERT_NE(at, std::string::npos) << help.out;
    const size_t open = help.out.find("e.g. \"", at);
    ASSERT_NE(open, std::string::npos) << help.out;
    const size_t close = help.out.find('"', open + 6);
    const std::string example = help.out.substr(open + 6, close - open - 6);

    const std::vector<std::string> phrase = {"--rate", "48000", "--phrase", "A4:0.5"};
    auto render = [&](std::vector<std::string> args, const char* out) {
        args.insert(args.end(), phrase.begin(), phrase.end());
        args.insert(args.end(), {"-o", out});
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const Wav w = readWav(readFile(root + "/" + out));
        EXPECT_TRUE(w.ok);
        // Pitch is measured over 0.1..0.4 s, leaving out the start and end of the 0.5 s note.
        return pitchHz(leftChannel(w), 48000.0, 0.1, 0.4);
    };
    const double plain = render({}, "plain.wav");
    const double routed = render({"--matrix", example}, "routed.wav");
    // Unrouted, the A4 must come out within 5 Hz of 440. That way the 450 Hz bar below shows the
    // route's effect rather than a tuning offset.
    EXPECT_NEAR(plain, 440.0, 5.0) << example;
    EXPECT_GT(routed, 450.0) << example;
}

// Each patch load says what it loaded and into which slot; only slot 0's
// instrument plays the phrase.
TEST_F(RenderRun, EachLoadSaysWhatItLoadedAndWhere) {
    // The file is 42 bytes: a two-byte header, then four ten-byte operator records, all alike.
    std::string tfi = {4, 5};
    for (int op = 0; op < 4; ++op) tfi += std::string{1, 3, 20, 0, 31, 5, 2, 7, 1, 0};
    { std::ofstream(root + "/voice.tfi", std::ios::binary) << tfi; }
    {
        // The bank holds two instruments. The test expects the one numbered 0 to be chosen, and
        // its name reported with the spaces around it trimmed.
        std::ofstream(root + "/bank.opm") << "//@:[Num] [Name]\n"
                                             "@:1 Other\n"
                                             "@:0  Soft Brass \n"
                                             "CH: 64 6 4 0 0 120 0\n"
                                             "M1: 31 5 0 7 2 30 0 1 0 0 0\n"
                                             "C1: 31 5 0 7 2 0 0 1 0 0 0\n"
                                             "M2: 31 5 0 7 2 30 0 1 0 0 0\n"
                                             "C2: 31 5 0 7 2 0 0 1 0 0 0\n";
    }
    // Loads fill slots in argument order: the first goes to slot 0 and the second to slot 1.
    const Outcome r = run({"--load", "voice.tfi", "--load", "bank.opm", "--rate", "8000",
                           "--phrase", "C4:0.1", "-o", "out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("morvane-render: loaded voice.tfi: a TFI patch, into slot 0 (instrument "
                         "A, which the phrase plays)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("morvane-render: loaded bank.opm: an OPM text, instrument 0 \"Soft "
                         "Brass\", into slot 1 (instrument B, which the phrase does not play)\n"),
              std::string::npos)
        << r.err;
    // Exactly the two load lines reach stderr, and nothing else.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

} // namespace
