/*
 * Plays one media file: open loads it into a VGMX collection, and selecting a song either sets up
 * the held track again in place or, for another song member of an archive, builds a Prepared with
 * prepareTrack and swaps it in with takePrepared. Both paths share setUpTrack, which makes the
 * display, the title and one streamer per chip, reusing streamers of the right kind. Before the
 * track the streamers read changes or goes away, they are taken off their queue (leaveQueue) and
 * made to forget their records (releaseStreamers). attachStreamers puts them back on a queue.
 */
#include "vgm/Reader.h"

#include <cmath>

#include "vantor/PlatformToolsFiles.h"
#include "vantor/VNTRConv.h"
#include "vgm/DACStreamer.h"

namespace VGM {

namespace {

// A half-open range: the first DAC stream type counts, and the type kChipDacStreamCount past it
// does not.
bool isDacStream(MediaChipType type) {
    return type >= kChipDacStream0 && type < kChipDacStream0 + kChipDacStreamCount;
}

// A listener shows at most 32,255 bytes of a title, and every code unit
// becomes at least one byte: no more of a tag is converted.
constexpr size_t kShownTitleUnits = 32 * 1024;

// substr clamps the length, so a tag shorter than the limit comes back whole.
std::u16string shownPart(const std::u16string& tag) {
    return tag.substr(0, kShownTitleUnits);
}

} // namespace

// The game name is converted in either case; only the track part gives way to kNoSuitableData.
std::string trackTitle(const MediaTrack& track, bool describable) {
    return VNTRConv(shownPart(track.tags[kTagGameName]), 0) + " - " +
           (describable ? VNTRConv(shownPart(track.tags[kTagTrackName]), 0)
                        : std::string(Visualizer::kNoSuitableData));
}

Reader::Reader(MediaCallback* main, CanvasRecord* target, ExtraPageRenderer* renderer)
    : mainListener(main), pageRenderer(renderer), canvas(target) {
    // Room for the main listener and the display, so building the listener list does not grow the
    // vector.
    listeners.reserve(4);
}

Reader::~Reader() {
    // The queue holds raw pointers to the streamers, so they must leave it before the members
    // holding them are destroyed.
    leaveQueue();
}

bool Reader::play() {
    playing = true;
    return true;
}

bool Reader::stop() {
    playing = false;
    return true;
}

bool Reader::open(const std::string& path, uint64_t first) {
    // Cleared first, so openFailure speaks only of this attempt; a missing file returns false with
    // it empty and leaves the previous collection open, since close comes after the check.
    failure.clear();
    if (!fileExists(path)) return false;
    close();
    collection = std::make_unique<VGMX>();
    if (!collection->openFile(path, first)) {
        // The log line is taken before the collection that holds it is freed.
        failure = collection->lastLogLine();
        collection.reset();
        return false;
    }
    // Set even when the file holds no track, while open itself returns false.
    loaded = true;
    return getTrackCount() != 0;
}

bool Reader::openCollection(const VGMX& other) {
    close();
    collection = std::make_unique<VGMX>(other);
    loaded = true;
    return true;
}

uint64_t Reader::getTrackCount() const {
    return collection ? collection->getTrackCount() : 0;
}

const char* Reader::getTitle() const {
    return collection ? title.c_str() : nullptr;
}

bool Reader::selectTrack(uint64_t index) {
    if (!collection || index >= getTrackCount()) return false;
    vantor::MetaContainer* box = collection->container();
    // Only an archive whose held member is not `index` takes the prepared path; a plain file, or
    // the member already held, is set up again in place below.
    if (box && collection->memberHeld() != int64_t(index)) {
        // Another song member: built as the song prepared ahead is, then
        // taken in its place; what the reader held goes with `next`.
        Prepared next;
        prepareTrack(prepareContext(), *box, collection->songMembers()[index], index, next);
        // takePrepared returns true even for an unplayable track, so selectedOk decides the
        // result.
        return takePrepared(next) && selectedOk;
    }
    selectedIndex = index;
    selectedOk = false;
    // The track held is set up again in place.
    leaveQueue();
    releaseStreamers();
    MediaTrack& track = collection->track();
    // An unplayable track leaves the old streamers released and off the queue; the listener gets
    // only the data blocks, and selectedOk stays false.
    if (track.chips.empty() || !track.playable) {
        if (!track.dataBlocks.empty() && mainListener)
            mainListener->mediaDataBlock(&track.dataBlocks);
        return false;
    }
    listeners.clear();
    if (mainListener) {
        listeners.push_back(mainListener);
        mainListener->mediaTrackSelected(uint32_t(index));
        mainListener->mediaDataBlock(&track.dataBlocks);
    }
    // The streamers are off the queue: none of them can call the old display.
    visualizer.reset();
    // Reselecting the track whose title is held keeps the title string rather than converting the
    // tags again.
    setUpTrack(prepareContext(), track, index, titleTrack == int64_t(index), listeners, visualizer,
               title, streamers);
    if (visualizer) visualizer->showPage(displayPage);
    titleTrack = int64_t(index);
    announceChips(track);
    selectedOk = !streamers.empty();
    return selectedOk;
}

void Reader::setUpTrack(const PrepareContext& context, MediaTrack& track, uint64_t index,
                        bool keepTitle, std::vector<MediaCallback*>& listeners,
                        std::unique_ptr<Visualizer>& visualizer, std::string& title,
                        std::vector<std::unique_ptr<ChipStreamer>>& streamers) {
    bool describable = true;
    if (context.canvas) {
        // Drawn off screen until the selection shows it.
        visualizer = std::make_unique<Visualizer>(context.canvas, context.renderer);
        visualizer->drawOffScreen(true);
        describable = visualizer->describeTrack(index + 1, context.trackCount, track);
        listeners.push_back(visualizer.get());
    }
    if (!keepTitle) title = trackTitle(track, describable);
    // Streamers of the right kind are set up again in place.
    size_t k = 0;
    // `k` pairs each chip with a streamer slot. With old slots [chip, DAC, chip] and new chips
    // [DAC, chip], slot 0 becomes a DACStreamer, slot 1 a ChipStreamer, and the resize below drops
    // slot 2.
    for (const auto& [type, record] : track.chips) {
        const bool dac = isDacStream(type);
        if (k == streamers.size()) streamers.emplace_back();
        std::unique_ptr<ChipStreamer>& s = streamers[k++];
        if (!s || (dynamic_cast<DACStreamer*>(s.get()) != nullptr) != dac)
            s = dac ? std::make_unique<DACStreamer>() : std::make_unique<ChipStreamer>();
        s->setup(&record, track.loop, listeners, &track.dataBlocks);
        s->setSpeed(context.speed);
    }
    streamers.resize(k);
}

void Reader::announceChips(const MediaTrack& track) {
    // Chips are the outer loop: every listener hears a chip's set-up and clock before the next
    // chip.
    for (const auto& [type, record] : track.chips)
        for (MediaCallback* l : listeners) {
            l->mediaChipSetup(type, record.variant, record.commandRate);
            l->mediaChipClock(type, record.clock);
        }
}

void Reader::Prepared::clear() {
    // The streamers go before the track they read.
    streamers.clear();
    listeners.clear();
    visualizer.reset();
    collection.reset();
    title.clear();
    playable = false;
}

void Reader::prepareTrack(const PrepareContext& context, vantor::MetaContainer& box,
                          const vantor::MetaMember& member, uint64_t index, Prepared& out) {
    out.clear();
    out.index = index;
    out.collection = std::make_unique<VGMX>();
    out.collection->loadMemberFrom(box, member, index);
    MediaTrack& track = out.collection->track();
    // An unplayable member leaves `out` holding only its collection, with playable false.
    if (track.chips.empty() || !track.playable) return;
    out.playable = true;
    if (context.mainListener) out.listeners.push_back(context.mainListener);
    setUpTrack(context, track, index, false, out.listeners, out.visualizer, out.title,
               out.streamers);
}

bool Reader::takePrepared(Prepared& p) {
    if (!collection || !collection->container() || !p.collection ||
        p.index >= getTrackCount())
        return false;
    const uint64_t index = p.index;
    selectedIndex = index;
    selectedOk = false;
    leaveQueue();
    releaseStreamers();
    // handArchiveTo is called before the swap; afterwards `p` holds the old collection and
    // streamers, which its owner frees.
    collection->handArchiveTo(*p.collection);
    collection.swap(p.collection);
    streamers.swap(p.streamers);
    // Stays -1 for an unplayable track, so the next selection converts its title afresh.
    titleTrack = -1;
    MediaTrack& track = collection->track();
    if (!p.playable) {
        // As selectTrack: the unplayable track's data blocks are still sent.
        if (!track.dataBlocks.empty() && mainListener)
            mainListener->mediaDataBlock(&track.dataBlocks);
        // True with selectedOk false, as selectTrack reports an unplayable track.
        return true;
    }
    listeners.swap(p.listeners);
    if (mainListener) {
        mainListener->mediaTrackSelected(uint32_t(index));
        mainListener->mediaDataBlock(&track.dataBlocks);
    }
    if (p.visualizer) {
        visualizer.swap(p.visualizer);
        visualizer->showPage(displayPage);
    }
    title.swap(p.title);
    titleTrack = int64_t(index);
    announceChips(track);
    selectedOk = !streamers.empty();
    return true;
}

void Reader::seek(double seconds) {
    // Only a seek to the start is carried out; any other position is ignored.
    if (seconds != 0.0) return;
    for (auto& s : streamers) s->rewind();
}

void Reader::close() {
    // Off the queue before the collection the streamers read is freed.
    leaveQueue();
    collection.reset();
    releaseStreamers();
    titleTrack = -1;
    selectedOk = false;
    playing = false;
    active = false;
    speed = 1.0;
    spare = 0;
    syncInfo = nullptr;
    loaded = false;
}

void Reader::setDisplayPage(uint32_t page) {
    displayPage = page;
    if (visualizer) visualizer->showPage(page);
}

void Reader::setSpeed(double factor) {
    // An endless factor would make every wait 0.
    if (factor > 0.001 && std::isfinite(factor)) speed = factor;
    // A rejected factor (at most 0.001, NaN or infinite) keeps the old speed, yet the streamers
    // are still given it.
    for (auto& s : streamers) s->setSpeed(speed);
}

void Reader::detachStreamers(vantor::QuantumManager& queue) {
    // The time each streamer was still owed on the queue is kept as a pending wait; attachedTo is
    // cleared only when it is this queue.
    for (auto& s : streamers) s->addPendingWait(queue.unschedule(s.get()));
    if (attachedTo == &queue) attachedTo = nullptr;
}

void Reader::attachStreamers(vantor::QuantumManager& queue) {
    // A second attach would queue every streamer twice.
    leaveQueue();
    for (auto& s : streamers)
        if (s->record()) queue.schedule(s.get(), ChipStreamer::kCookie);
    attachedTo = &queue;
}

void Reader::leaveQueue() {
    if (attachedTo) detachStreamers(*attachedTo);
}

void Reader::releaseStreamers() {
    for (auto& s : streamers) s->release();
}

} // namespace VGM
