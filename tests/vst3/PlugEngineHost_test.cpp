// The whole chain as a DAW runs it: the test host loads the built bundle,
// whose processor starts the real engine host bundle with the real "Brevado"
// behind it, found through the preferences the install step's own command
// writes. The chain starts, processes, takes automation and saves and loads
// its state; the key's pitch is measured once the engine sounds; and the
// editor's window opens in an X11 parent under Xvfb, is exposed and redrawn
// through the host's run-loop timer and goes away with the view.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "support/PlugTestSupport.h"

// Last: Xlib's macros (None, Status, ...) would clash with the test headers.
#include "support/XvfbServer.h"

using namespace plugtest;
using namespace xtest;

namespace {

using EngineHostChain = BuiltChainTest;

TEST_F(EngineHostChain, StartsProcessesAndKeepsItsStateAcrossInstances) {
    auto first = makeInstance(48000, 512);
    ASSERT_TRUE(first);
    IEditController* c = first->controller();
    // Bypass and the MIDI controllers at least (the engine's own parameters
    // are listed once it names them).
    EXPECT_GE(c->getParameterCount(), 1 + 32 + 2048);

    // A host automation point reaches the engine and reads back.
    HostParameterChanges changes;
    changes.refAdd();
    changes.add(0, 0, 0.75);
    ASSERT_EQ(first->process(512, nullptr, &changes), kResultOk);
    // Read back in the engine's own steps (its parameter 0 has 127 of them).
    EXPECT_NEAR(c->getParamNormalized(0), 0.75, 1.0 / 127);

    HostEventList notes;
    notes.refAdd();
    notes.addNoteOn(0, 69, 0.8f, 1);
    const std::vector<float> played = renderLeft(*first, 20, 512, &notes);
    for (float s : played) ASSERT_TRUE(std::isfinite(s));

    MemoryStream state;
    state.refAdd();
    ASSERT_EQ(first->saveState(state), kResultOk);
    ASSERT_GT(state.getSize(), 8);

    auto second = makeInstance(48000, 512);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->loadState(state), kResultOk);
    EXPECT_NEAR(second->controller()->getParamNormalized(0), 0.75, 1.0 / 127);
    // Two fresh instances from the same state render the same notes alike
    // (the first one still holds the note it played).
    auto third = makeInstance(48000, 512);
    ASSERT_TRUE(third);
    ASSERT_EQ(third->loadState(state), kResultOk);
    const std::vector<float> a = renderLeft(*third, 20, 512, &notes);
    const std::vector<float> b = renderLeft(*second, 20, 512, &notes);
    EXPECT_EQ(a, b);
}

TEST_F(EngineHostChain, KeySixtyNineSoundsAtFourHundredFortyHertz) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        auto p = makeInstance(rate, 512);
        ASSERT_TRUE(p);
        HostEventList notes;
        notes.refAdd();
        notes.addNoteOn(0, 69, 1.0f, 1);
        const std::vector<float> out = renderLeft(*p, int(rate / 512) / 2, 512, &notes);
        if (peak(out) < 1e-4f)
            GTEST_SKIP() << "Brevado renders silence until the console instrument lands";
        // Past the onset, while the output high-pass still settles the
        // note's first offset.
        const std::vector<float> held(out.begin() + out.size() / 4, out.end());
        EXPECT_NEAR(pitchByZeroCrossings(held, rate), 440.0, 2.0) << rate;
    }
}

// ---- The editor under Xvfb ------------------------------------------------------------------

// Ticks the host's run loop until the pixel at (20, 20) shows the colour, for
// at most a minute (a bound a loaded machine never comes near).
bool tickUntilPixel(HostRunLoop* loop, Display* d, Window w, unsigned long colour) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        XSync(d, False);
        if (pixelAt(d, w, 20, 20) == colour) return true;
        loop->advance(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST_F(EngineHostChain, TheEditorsWindowOpensIsExposedThroughTheTimerAndCloses) {
    std::unique_ptr<XvfbServer> server;
    bool installed = true;
    Display* d = openPrivateDisplay(server, installed);
    if (!installed) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ASSERT_NE(d, nullptr);
    const Window parent = mapHostWindow(d);

    auto p = makeInstance(48000, 512);
    ASSERT_TRUE(p);
    IPtr<IPlugView> view = IPtr<IPlugView>::adopt(p->controller()->createView("editor"));
    ASSERT_TRUE(view);
    IPtr<HostPlugFrame> frame = IPtr<HostPlugFrame>::adopt(new HostPlugFrame(runLoop));
    view->setFrame(frame.get());
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 960); // 320 x 224, three times
    EXPECT_EQ(size.getHeight(), 672);

    ASSERT_EQ(
        view->attached(reinterpret_cast<void*>(uintptr_t(parent)), kPlatformTypeX11EmbedWindowID),
        kResultOk);
    XSync(d, False);
    const std::vector<Window> children = childrenOf(d, parent);
    ASSERT_EQ(children.size(), 1u);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, children[0], &a));
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_EQ(a.width, 960);
    EXPECT_EQ(a.height, 672);
    // Until its events are taken the window shows its background; ticks of
    // the host's loop take the exposure and draw the (black) canvas. The
    // engine host reads its own X connection, where the exposure may arrive
    // a moment later than this test's requests: tick until it is drawn, with
    // a deadline.
    EXPECT_EQ(pixelAt(d, parent, 20, 20), 0x303030u);
    EXPECT_EQ(runLoop->advance(20), 1);
    EXPECT_TRUE(tickUntilPixel(runLoop, d, parent, 0x000000u));
    // Covered and uncovered: redrawn on the next tick.
    const Window cover = XCreateSimpleWindow(d, parent, 0, 0, 100, 100, 0, 0, 0xFF0000);
    XMapWindow(d, cover);
    XSync(d, False);
    XDestroyWindow(d, cover);
    XSync(d, False);
    EXPECT_TRUE(tickUntilPixel(runLoop, d, parent, 0x000000u));

    ASSERT_EQ(view->removed(), kResultOk);
    XSync(d, False);
    EXPECT_TRUE(childrenOf(d, parent).empty());
    EXPECT_EQ(runLoop->timerCount(), 0u);
    view.reset();
    XDestroyWindow(d, parent);
    XCloseDisplay(d);
    ::unsetenv("DISPLAY");
}

} // namespace
