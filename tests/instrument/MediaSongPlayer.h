// The song changes of media files as a host meets them, for the tests that
// drive them: an in-process plug-in object that loads a file through its
// load-file extension, plays it by transport events and renders block after
// block through its C record, counting the allocations of each block on the
// calling thread; short generated songs; archives of them. Include
// support/AllocationCounter.h first and expand its counting operators in the
// test's own source file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "InstrumentTestSupport.h"
#include "MediaSongs.h"
#include "instrument/ChipWrap.h"
#include "vantor/support/PrivateHome.h"
#include "vgm/Reader.h"

namespace mediatest {

using namespace vantor::EnginePluginSDK;
using testsupport::t_allocations;
using testsupport::t_counting;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 256;
// Each song lasts this many ticks of 44,100 Hz: a tenth of a second.
constexpr uint16_t kSongTicks = 4410;

// A song of an FM sine at `hz` keyed for its whole length, with a PCM data
// block (the song change hands it to the host's sample record).
inline Bytes sineSong(double hz) {
    VgmFile v = consoleVgm();
    v.block(0x00, Bytes(64, uint8_t(hz)));
    sineChannel(v, 0, hz);
    fm(v, 0x28, 0xF0);
    v.wait(kSongTicks);
    fm(v, 0x28, 0x00);
    return v.end().bytes();
}

struct Player {
    acme::ChipWrap w{nullptr, "MD"};
    std::unique_ptr<EventList> in = std::make_unique<EventList>();
    std::unique_ptr<LoadFileRecord> load = std::make_unique<LoadFileRecord>();
    std::vector<float> left, right;
    std::vector<float> l = std::vector<float>(kBlock), r = std::vector<float>(kBlock);

    std::unique_ptr<PixelCanvasExtension> canvas;
    int releases = 0; // the blocks operator delete released in the last block

    explicit Player(bool ahead, bool display = false) {
        setProcessing(false);
        EXPECT_EQ(dispatchEntry(w.getRecord(), PLUGIN_OP_ACTIVATE, nullptr, nullptr), 1);
        controller().songAhead = ahead;
        if (display) { // the media display draws into the host's canvas
            canvas = std::make_unique<PixelCanvasExtension>();
            canvas->header.id = EXT_PIXEL_CANVAS;
            EXPECT_EQ(extension(canvas.get(), sizeof *canvas, 0), 1);
        }
    }
    // The host's processing information: real time, or offline.
    void setProcessing(bool offline) {
        ProcessingInfo info = {};
        info.sampleRate = kRate;
        info.sampleRateInt = kRate;
        info.maxBlockFrames = kBlock;
        info.flags[kProcessingOffline] = offline ? 1 : 0;
        dispatchEntry(w.getRecord(), PLUGIN_OP_SET_PROCESSING_INFO, &info, nullptr);
    }
    ChipController& controller() { return *w.getController(); }
    int32_t extension(void* record, uint64_t key, uint32_t action) {
        ExtensionCommand c = {};
        c.record = record;
        c.size = key;
        c.action = action;
        int32_t result = 1;
        dispatchEntry(w.getRecord(), PLUGIN_OP_EXTENSION, &c, &result);
        return result;
    }
    // The load-file extension's answer: 0 loaded. `firstMember` (from 1)
    // names the song of an archive to start with; 0 the first.
    int32_t open(const std::string& path, uint32_t firstMember = 0) {
        std::memset(load.get(), 0, sizeof *load);
        load->header.id = EXT_LOAD_FILE;
        load->firstMember = firstMember;
        std::memcpy(load->path, path.data(), std::min<size_t>(path.size(), 511));
        return extension(load.get(), 0, 1);
    }
    void event(uint32_t syncId, float value) {
        in->events[in->count++] = insttest::parameterEvent(int32_t(384 + syncId), value);
    }
    // One block; the allocations the calling thread made in it.
    int block() {
        float* outputs[2] = {l.data(), r.data()};
        PluginRecord* rec = w.getRecord();
        t_allocations = 0;
        testsupport::t_releases = 0;
        t_counting = true;
        rec->process(rec, outputs, int32_t(kBlock), in.get(), nullptr, nullptr);
        t_counting = false;
        releases = testsupport::t_releases;
        in->count = 0;
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
        return t_allocations;
    }
    size_t track() { return controller().player->currentTrack(); }
    // Waits for the song after the current one to be prepared (a host's
    // blocks come in real time; the test's come as fast as they can). The
    // bound only keeps a broken preparation from hanging the test: a loaded
    // machine never comes near it.
    bool waitForNextSong() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!controller().nextSongPrepared() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return controller().nextSongPrepared();
    }
};

// Blocks until the track changes (or `limit` blocks); the most allocations
// of one block.
inline int blocksUntilTrackChanges(Player& p, size_t limit = 200) {
    int most = 0;
    const size_t from = p.track();
    for (size_t i = 0; i < limit && p.track() == from; ++i) most = std::max(most, p.block());
    return most;
}

// Blocks, as a host's come in real time, while a song change waits for its
// song (a generous limit a loaded machine never comes near: a hang guard);
// the most allocations of one block.
inline int blocksUntilTheSongWaitedForStarts(Player& p) {
    int most = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (p.controller().songWaiting() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        most = std::max(most, p.block());
    }
    EXPECT_FALSE(p.controller().songWaiting());
    return most;
}

struct ArchiveCase {
    const char* name;
    bool sevenZip;
    bool display; // with the host's canvas
};

class MediaSongFixture : public testhome::Scratch {
protected:
    std::string archive(const ArchiveCase& c,
                        const std::vector<std::pair<std::string, Bytes>>& members) {
        const std::string p = path(std::string("songs.") + (c.sevenZip ? "7z" : "zip"));
        const Bytes bytes = c.sevenZip ? vgmtest::sevenZipBytes(members)
                                       : vgmtest::zipBytes(path("scratch"), members);
        testhome::writeFile(p, std::string(bytes.begin(), bytes.end()));
        return p;
    }
};

inline const ArchiveCase kArchives[] = {
    {"zip", false, false}, {"7z", true, false}, {"zip with a display", false, true}};

} // namespace mediatest
