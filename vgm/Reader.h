// The media player of one media file. It loads the file into a media
// collection and, for the selected track, builds one streamer per chip of the
// track (a DAC streamer for the PCM streams, types 84-99, a chip streamer
// for every other chip) in ascending chip-type order. The streamers are
// timers of the chip controller's sample-time queue (cookie 35607); the
// controller advances the queue while it renders, and each firing sends the
// commands that fell due to the listeners (the controller's media side).
//
// The reader remembers the queue its streamers are on and takes them off
// before anything they read goes away or is rebuilt: a new selection, close,
// destruction. Selecting the track that is already built, as the controller
// does when a song ends, sets its streamers up again in place without
// allocating.
//
// When the host has given a pixel canvas, each selection builds a fresh
// display (VGM::Visualizer) for the track and makes it the second listener.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vgm/ChipStreamer.h"
#include "vgm/MediaCallback.h"
#include "vgm/MediaReader.h"
#include "vgm/PixelCanvas.h"
#include "vgm/VGMX.h"
#include "vgm/Visualizer.h"

namespace VGM {

class Reader : public MediaReader {
public:
    // `canvas` (may be null: no display) and `renderer` (may be null) are not owned.
    explicit Reader(MediaCallback* mainListener, CanvasRecord* canvas = nullptr,
                    ExtraPageRenderer* renderer = nullptr);
    ~Reader() override;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool play() override;
    bool stop() override;
    // Loads the file at `path` by its extension; false when it does not
    // exist, cannot be read or holds no track.
    bool open(const std::string& path) override { return open(path, 0); }
    // As open; of an archive, song member `first` (from 0) is unpacked and
    // parsed on the opening walk, so selecting it then costs nothing more.
    bool open(const std::string& path, uint64_t first);
    // The reader's last log line when the last open failed (empty else).
    const std::string& openFailure() const { return failure; }
    // Loads a copy of `collection`. Always true.
    bool openCollection(const VGMX& collection);
    // Sends the track's data blocks, then builds a streamer per chip and
    // announces each chip (set-up, then clock). False (old streams kept, unless the track's data
    // was replaced) for an index past the end, a track without chips or one
    // that cannot be played. Another song member of an archive is built by
    // prepareTrack and taken as takePrepared takes it.
    bool selectTrack(uint64_t index) override;
    // A song member set up ahead for selection, off the thread that plays:
    // its parsed track, streamers set up on it, a display drawn off screen
    // and the title. What it holds is freed where it was built.
    struct Prepared {
        uint64_t index = 0;
        std::unique_ptr<VGMX> collection;
        std::vector<std::unique_ptr<ChipStreamer>> streamers;
        std::unique_ptr<Visualizer> visualizer;
        std::vector<MediaCallback*> listeners;
        std::string title;
        bool playable = false;
        void clear();
    };
    // What prepareTrack needs of the reader, copied where the reader cannot
    // change under it: the listener and the canvas handed to the reader, the
    // song count, the display page and the speed.
    struct PrepareContext {
        MediaCallback* mainListener = nullptr;
        CanvasRecord* canvas = nullptr;
        ExtraPageRenderer* renderer = nullptr;
        uint64_t trackCount = 0;
        uint32_t displayPage = 0;
        double speed = 1.0;
    };
    // Builds song member `member` (song `index`) of archive `box` into `out`
    // with the set-up selectTrack uses, touching no reader. Any thread.
    static void prepareTrack(const PrepareContext& context, vantor::MetaContainer& box,
                             const vantor::MetaMember& member, uint64_t index, Prepared& out);
    // Selects the prepared track of this reader's archive in place of
    // selectTrack(prepared.index), with the same result (selectionSucceeded)
    // and the same calls to the listeners, without allocating or freeing:
    // what the reader held before goes into `prepared`, to be freed
    // elsewhere. False, nothing changed, when the reader holds no archive or
    // the index is past its end.
    bool takePrepared(Prepared& prepared);
    // The context prepareTrack needs for this reader's next track.
    PrepareContext prepareContext() const {
        return {mainListener, canvas, pageRenderer, getTrackCount(), displayPage, speed};
    }
    void seek(double seconds) override;
    void close() override;
    // As close, with the file's collection handed to `keep` (empty) rather
    // than freed, to be freed elsewhere.
    void closeInto(std::unique_ptr<VGMX>& keep) {
        leaveQueue();
        keep.swap(collection);
        close();
    }
    void setSpeed(double factor) override;
    // Stores the page and shows it on the display, when there is one.
    void setDisplayPage(uint32_t page) override;
    uint64_t getTrackCount() const override;
    // Index of the last track selected (successfully or not).
    uint64_t currentTrack() const override { return selectedIndex; }
    const char* getTitle() const override;
    void setSyncInfo(const void* sync) override { syncInfo = sync; }
    void detachStreamers(vantor::QuantumManager& queue) override;
    void attachStreamers(vantor::QuantumManager& queue) override;

    bool isPlaying() const { return playing; }
    bool isLoaded() const { return loaded; }
    // Whether the last selection succeeded.
    bool selectionSucceeded() const { return selectedOk; }
    // Whether the streamers are on a queue.
    bool isAttached() const { return attachedTo != nullptr; }
    double speedFactor() const { return speed; }
    uint32_t page() const { return displayPage; }
    VGMX* mediaCollection() { return collection.get(); }
    // The display of the selected track; null without a canvas.
    Visualizer* display() { return visualizer.get(); }
    const std::vector<std::unique_ptr<ChipStreamer>>& chipStreamers() const { return streamers; }

private:
    // The one set-up of a track for playing as song `index`, whichever path
    // asks (a selection, a song prepared ahead): its display drawn off screen
    // (with a canvas; added to `listeners`), its title (unless `keepTitle`)
    // and one streamer per chip, reusing those of the right kind already in
    // `streamers`.
    static void setUpTrack(const PrepareContext& context, MediaTrack& track, uint64_t index,
                           bool keepTitle, std::vector<MediaCallback*>& listeners,
                           std::unique_ptr<Visualizer>& visualizer, std::string& title,
                           std::vector<std::unique_ptr<ChipStreamer>>& streamers);
    // Tells every listener about each chip of the selected track.
    void announceChips(const MediaTrack& track);
    // Takes the streamers off the queue they are on, if any.
    void leaveQueue();
    // Every streamer forgets its chip record.
    void releaseStreamers();

    bool playing = false;
    bool active = true; // cleared by close; read nowhere
    double speed = 1.0;
    const void* syncInfo = nullptr;
    double frameTime = 1.0 / 60.0;
    bool loaded = false;
    int64_t positionMarker = -1;
    MediaCallback* mainListener; // not owned
    uint64_t spare = 0;
    std::unique_ptr<VGMX> collection;
    std::unique_ptr<Visualizer> visualizer;
    ExtraPageRenderer* pageRenderer;       // not owned, may be null
    CanvasRecord* canvas;                  // not owned; null = no display
    std::vector<MediaCallback*> listeners; // main listener first
    std::vector<std::unique_ptr<ChipStreamer>> streamers;
    uint32_t displayPage = 0;
    std::string title;
    uint64_t selectedIndex = 0;
    bool selectedOk = false;
    int64_t titleTrack = -1; // track whose title is held; -1 none
    std::string failure;     // see openFailure
    vantor::QuantumManager* attachedTo = nullptr;
};

// "<game> - <track>" from the track's tags, as listeners are given it;
// without `describable` the track part says there is nothing to play. No
// more of a tag is converted than a listener shows.
std::string trackTitle(const MediaTrack& track, bool describable);

} // namespace VGM
