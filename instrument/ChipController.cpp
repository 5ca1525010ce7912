#include "instrument/ChipController.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <thread>

#include "instrument/ChipControllerListener.h"
#include "vantor/PlatformTools.h"
#include "vgm/MetaContainer.h"
#include "vgm/Reader.h"
#include "vgm/Visualizer.h"

namespace {

// The product the idle page names.
constexpr const char* kProductName = "sondrix MD";


// The chip type that stands for every chip of a track.
constexpr uint32_t kAllChips = 101;

uint32_t truncToU32(double v) {
    return uint32_t(std::clamp<int64_t>(PSaturateToInt64(v), 0, UINT32_MAX));
}

} // namespace

namespace {

// A value kept on its line, and short enough that a long name or message
// never pushes the lines after it out of the name text the report goes in.
std::string oneLine(std::string text) {
    constexpr size_t kLongest = 1024;
    if (text.size() > kLongest) {
        size_t end = kLongest; // not inside a UTF-8 sequence
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

} // namespace

namespace {

// The report of mediaInfoText for song `current` of `tracks`, held by
// `collection`; `member` is its name in the archive (null: no archive).
std::string infoLines(uint64_t tracks, uint64_t current, bool playable, const VGM::VGMX& collection,
                      const std::string* member, const std::string& unplayed) {
    std::string text = "tracks " + std::to_string(tracks) + "\ntrack " + std::to_string(current) +
                       "\nplayable " + (playable ? "1" : "0") + "\n";
    if (member) text += "member " + oneLine(*member) + "\n";
    const VGM::MediaTrack& track = collection.track();
    for (const auto& [type, record] : track.chips)
        text += "chip " + std::to_string(type) + " " + std::to_string(record.clock) + " " +
                std::to_string(record.commandRate) + " " + std::to_string(record.totalLength) +
                " " + oneLine(record.name) + "\n";
    if (track.loop.marker >= 0) text += "loop " + std::to_string(track.loop.startTicks) + "\n";
    if (!unplayed.empty()) text += "unplayed " + oneLine(unplayed) + "\n";
    const std::string why = collection.lastLogLine();
    if (!why.empty()) text += "why " + oneLine(why) + "\n";
    return text;
}

} // namespace

// The songs of an archive, built on a thread of its own while the current
// one plays. The song change (on the audio thread) asks for a song by storing
// its key and waking the thread: the song after the one it starts, or the
// one it wants now and does not find ready. The thread unpacks and parses it
// from its own view of the archive, sets its streamers and display up
// (VGM::Reader::prepareTrack) and writes what the host will be told, then
// publishes the slot. A song change that wants that song takes the slot with
// one compare-and-swap, swaps it in without allocating and leaves what the
// reader held in the slot, which the thread frees. A song change that finds
// the slot not ready waits: in real time in silence, taking the song at the
// first block that finds it ready; offline on the thread's `built` count,
// there and then, so an offline render never depends on timing. The audio
// thread meets no lock in real time: it only stores, swaps and posts.
//
// The slot's owner follows its state: the thread while kIdle or kSpent, the
// song change while kTaking; in kReady either may claim it by
// compare-and-swap (the song change to take it, the thread to drop a song
// nobody wants any more). Every way out of kTaking wakes the thread, which
// may have looked at the slot while it was taken and gone back to sleep.
//
// The thread also frees the collection of a file closed on the audio thread
// (the bin: the audio thread fills it while empty, the thread or openMedia
// empties it).
//
// The thread is a joinable std::thread rather than a vantor::ThreadDetached
// (which deletes itself and cannot be waited for): the controller's
// destruction waits for it, so it never outlives what it reads.
struct ChipController::SongAhead {
    static constexpr uint64_t kNothing = UINT64_MAX;
    enum : int { kIdle, kReady, kTaking, kSpent };
    enum : int { kBinEmpty, kBinFull, kBinFreeing };
    static uint64_t keyOf(uint32_t generation, uint64_t index) {
        return (uint64_t(generation) << 32) | (index & 0xFFFFFFFFu);
    }

    // What the thread needs of the open file; set by openMedia (never on
    // the audio thread) under fileLock.
    struct File {
        std::string path;
        uint32_t generation = 0;
        VGM::Reader::PrepareContext context;
        UnplayedPlanner planner = nullptr;
        std::vector<vantor::MetaMember> songs; // the player's song members
        std::array<double, 3> ownClocks{};     // the media unit's, for the planner
    };

    std::mutex fileLock;
    File file;
    std::atomic<uint64_t> wanted{kNothing};
    std::atomic<int> state{kIdle};
    std::atomic<uint64_t> key{kNothing}; // what the slot holds
    std::atomic<bool> quit{false};
    sem_t wake;
    sem_t built; // posted each time the thread has looked at the slot
    std::atomic<PreparationHooks*> hooks{nullptr};

    // The bin.
    std::unique_ptr<VGM::VGMX> closed;
    std::atomic<int> bin{kBinEmpty};

    // The slot.
    VGM::Reader::Prepared song;
    std::string unplayed;   // what the media unit will not play of it
    std::string text;       // the report, the not-played line logged
    std::string quietText;  // the report without that line
    size_t quietLog = 0;    // the log's length without it

    // The thread's own view of the archive, opened again for each file.
    std::unique_ptr<vantor::MetaContainer> box;
    std::vector<vantor::MetaMember> songs;
    uint32_t boxGeneration = UINT32_MAX;
    std::string boxFailure;

    std::thread thread;

    explicit SongAhead(PreparationHooks* h) {
        hooks.store(h, std::memory_order_relaxed);
        sem_init(&wake, 0, 0);
        sem_init(&built, 0, 0);
        thread = std::thread([this] { run(); });
        pthread_setname_np(thread.native_handle(), "song-ahead");
    }
    ~SongAhead() {
        quit.store(true, std::memory_order_release);
        sem_post(&wake);
        thread.join();
        sem_destroy(&wake);
        sem_destroy(&built);
    }
    SongAhead(const SongAhead&) = delete;
    SongAhead& operator=(const SongAhead&) = delete;

    // Wakes the thread; lock-free (a futex wake at most).
    void poke() { sem_post(&wake); }
    // Asks for the song of `k` (kNothing: none), waking the thread when
    // that is news.
    void want(uint64_t k) {
        if (wanted.exchange(k, std::memory_order_acq_rel) != k) poke();
    }
    // Waits until the thread has next looked at the slot (offline only).
    void awaitBuilt() {
        while (sem_wait(&built) != 0 && errno == EINTR) {
        }
    }
    // Frees what the bin holds, unless the other side is at it.
    void emptyBin() {
        int full = kBinFull;
        if (bin.compare_exchange_strong(full, kBinFreeing, std::memory_order_acq_rel)) {
            closed.reset();
            bin.store(kBinEmpty, std::memory_order_release);
        }
        while (bin.load(std::memory_order_acquire) == kBinFreeing) std::this_thread::yield();
    }

    void share(File f) {
        std::lock_guard<std::mutex> lock(fileLock);
        file = std::move(f);
    }

    void run() {
        for (;;) {
            while (sem_wait(&wake) != 0 && errno == EINTR) {
            }
            if (quit.load(std::memory_order_acquire)) return;
            if (PreparationHooks* h = hooks.load(std::memory_order_acquire)) h->beforeServe();
            emptyBin();
            serve();
            if (PreparationHooks* h = hooks.load(std::memory_order_acquire)) h->afterServe();
            sem_post(&built);
        }
    }

    void clearSlot() {
        song.clear();
        unplayed.clear();
        text.clear();
        quietText.clear();
        key.store(kNothing, std::memory_order_relaxed);
    }

    void serve() {
        int st = state.load(std::memory_order_acquire);
        if (st == kSpent) {
            clearSlot(); // what the song change left: the song before
            state.store(kIdle, std::memory_order_release);
            st = kIdle;
        }
        const uint64_t want = wanted.load(std::memory_order_acquire);
        if (st == kReady) {
            if (key.load(std::memory_order_relaxed) == want) return;
            int expected = kReady;
            if (!state.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel))
                return; // the song change has it: it wakes the thread when it lets go
            clearSlot();
            st = kIdle;
        }
        if (st != kIdle || want == kNothing) return;
        File f;
        {
            std::lock_guard<std::mutex> lock(fileLock);
            f = file;
        }
        if (uint32_t(want >> 32) != f.generation) return;
        if (PreparationHooks* h = hooks.load(std::memory_order_acquire))
            h->beforeBuild(want & 0xFFFFFFFFu);
        build(want & 0xFFFFFFFFu, f);
        key.store(want, std::memory_order_relaxed);
        state.store(kReady, std::memory_order_release);
    }

    void build(uint64_t index, const File& f) {
        if (boxGeneration != f.generation) {
            box.reset();
            songs.clear();
            boxFailure.clear();
            boxGeneration = f.generation;
            auto b = std::make_unique<vantor::MetaContainer>(f.path);
            b->setStopFlag(&quit); // an instance that goes away stops an unpack at once
            if (b->open()) {
                for (const vantor::MetaMember& m : b->members)
                    if (VGM::VGMX::isSongMember(m)) songs.push_back(m);
                box = std::move(b);
            } else {
                boxFailure = b->failureText("Archive: the archive cannot be read again\n");
            }
        }
        song.clear();
        // The member must still be the one the player lists: the file may
        // have changed since it was opened.
        const bool same = box && index < songs.size() && index < f.songs.size() &&
                          songs[index].displayName == f.songs[index].displayName;
        if (same) {
            VGM::Reader::prepareTrack(f.context, *box, songs[index], index, song);
        } else {
            song.index = index;
            song.collection = std::make_unique<VGM::VGMX>();
            song.collection->appendLog(
                !box ? boxFailure
                     : "Archive: song " + std::to_string(index + 1) +
                           " is not the member it was when the archive was opened\n");
        }
        VGM::VGMX& c = *song.collection;
        unplayed = song.playable && f.planner ? f.planner(c.track(), f.ownClocks) : std::string();
        const std::string* member = index < f.songs.size() ? &f.songs[index].displayName : nullptr;
        quietLog = c.logText().size();
        quietText = infoLines(f.context.trackCount, index, song.playable, c, member, unplayed);
        text = quietText;
        if (!unplayed.empty()) {
            c.appendLog("Media unit: " + unplayed + "\n");
            text = infoLines(f.context.trackCount, index, song.playable, c, member, unplayed);
        }
    }
};

ChipController::ChipController(std::vector<ChipEmu*>* units, ChipControllerListener* listener)
    : vantor::QuantumManager(32), units(units), listener(listener) {}

ChipController::~ChipController() {
    ahead.reset(); // the preparing thread ends before anything goes
    if (player) {
        player->detachStreamers(*this);
        player.reset();
    }
    if (registerMonitor) registerMonitor->refresh(0);
}

bool ChipController::setClock(uint64_t index, double r, double ref) {
    rate = r;
    reference = ref;
    clockIndex = index;
    return true;
}

void ChipController::setSyncValue(uint32_t id, uint32_t /*arg*/, double value) {
    switch (id) {
    case kTempo:
        if (value > 0.0) sync.tempo = float(value);
        break;
    case kPosition:
        sync.position = float(value);
        break;
    case kPlay:
        if (value > 0.0 && player) {
            player->detachStreamers(*this);
            if (waitingSong >= 0) {
                player->play(); // the song waited for starts playing when it comes
            } else if (player->selectionSucceeded()) {
                player->play();
                restartTransport();
            }
        }
        break;
    case kStop:
        if (value > 0.0 && player) {
            player->detachStreamers(*this);
            player->stop();
        }
        // Without a player the media unit is silenced all the same.
        mediaChipReset(kAllChips);
        mediaActiveOff();
        break;
    case kSelectTrack:
        selectMediaTrack(truncToU32(value));
        break;
    case kSpeed: {
        if (std::isnan(value)) break;
        const bool changed = value != speed;
        speed = value;
        if (!player) break;
        player->setSpeed(value);
        // Streamers on the queue wait at the old speed: they come off with
        // what they had left and go back on rescaled.
        if (changed && player->isAttached()) {
            player->detachStreamers(*this);
            player->attachStreamers(*this);
        }
        break;
    }
    case kSeek:
        if (!player) break;
        if (value == 0.0 && player->isAttached()) {
            // Every stream starts again from its first command at once.
            player->detachStreamers(*this);
            player->seek(value);
            player->attachStreamers(*this);
        } else {
            player->seek(value);
        }
        break;
    case kPreviousTrack:
        if (value > 0.0 && player) selectMediaTrack(songNow() > 0 ? songNow() - 1 : 0);
        break;
    case kNextTrack:
        if (value > 0.0 && player) {
            const uint64_t next = songNow() + 1;
            selectMediaTrack(next < player->getTrackCount() ? next : 0);
        }
        break;
    case kSameTrack:
        if (value > 0.0 && player) selectMediaTrack(songNow());
        break;
    case kDisplayPage:
        displayPage = truncToU32(value);
        if (player) {
            player->setDisplayPage(displayPage);
            showIdlePage(); // a closed file's display keeps its pages: the idle page stays
        }
        break;
    case kBeatTicks:
        if (value > 0.0) sync.beatTicks = truncToU32(value);
        break;
    case kHostSync:
        if (player) player->setSyncInfo(value > 0.0 ? &sync : nullptr);
        break;
    case kBarStart:
        sync.barStart = float(value);
        break;
    case kClose:
        if (value > 0.0 && player) {
            // The streamers leave the queue before their commands go.
            player->detachStreamers(*this);
            player->stop();
            waitingSong = -1;
            // The file's collection is freed off this thread.
            if (ahead && ahead->bin.load(std::memory_order_acquire) == SongAhead::kBinEmpty &&
                player->mediaCollection()) {
                player->closeInto(ahead->closed);
                ahead->bin.store(SongAhead::kBinFull, std::memory_order_release);
            } else {
                player->close();
            }
            forgetPreparedSong();
            mediaChipReset(kAllChips);
            mediaActiveOff();
            unitEnabled[kMediaUnit] = 0;
            showIdlePage();
        }
        break;
    case kLoopForever:
        loopStopEnabled = value == 0.0;
        break;
    default: // 11, 14, 17, 18
        break;
    }
}

void ChipController::selectMediaTrack(uint64_t index) {
    // A song past the last is refused: what plays goes on.
    if (!player || index >= player->getTrackCount()) return;
    mediaChipReset(kAllChips);
    player->detachStreamers(*this);
    waitingSong = -1;
    VGM::VGMX* collection = player->mediaCollection();
    const bool held =
        !collection || !collection->container() || collection->memberHeld() == int64_t(index);
    if (!held && ahead && songAhead) {
        // Another song of an archive is built off this thread: the song
        // prepared ahead when it is the one, else the one asked for now.
        ahead->want(SongAhead::keyOf(playerGeneration, index));
        if (!takePreparedSong(index)) {
            if (!offline) {
                waitingSong = int64_t(index); // silence until it is ready (beginBlock)
                return;
            }
            waitForPreparedSong(index);
        }
    } else {
        // The track held is set up again in place (with the switch off, any
        // other is loaded here).
        const bool selected = player->selectTrack(index);
        // The same track again (a song that ends and starts over) is old
        // news, told without allocating.
        if (int64_t(player->currentTrack()) != reportedTrack) reportMedia();
        if (selected) restartTransport();
    }
    prepareNextSong();
}

bool ChipController::waitingSongReady() const {
    if (waitingSong < 0 || !ahead) return false;
    return offline || (ahead->state.load(std::memory_order_acquire) == SongAhead::kReady &&
                       ahead->key.load(std::memory_order_relaxed) ==
                           SongAhead::keyOf(playerGeneration, uint64_t(waitingSong)));
}

void ChipController::startWaitingSong() {
    if (waitingSong < 0) return;
    const uint64_t index = uint64_t(waitingSong);
    if (offline)
        waitForPreparedSong(index);
    else if (!takePreparedSong(index))
        return;
    waitingSong = -1;
    prepareNextSong();
}

void ChipController::waitForPreparedSong(uint64_t index) {
    const uint64_t key = SongAhead::keyOf(playerGeneration, index);
    while (!takePreparedSong(index)) {
        ahead->want(key);
        ahead->awaitBuilt();
    }
}

uint64_t ChipController::songNow() const {
    return waitingSong >= 0 ? uint64_t(waitingSong) : player->currentTrack();
}

std::string ChipController::mediaInfoText() const {
    if (!player) return openFailure.empty() ? std::string() : "why " + oneLine(openFailure) + "\n";
    VGM::VGMX* collection = player->mediaCollection();
    if (!collection) return {};
    const auto& songs = collection->songMembers();
    const std::string* member = collection->container() && player->currentTrack() < songs.size()
                                    ? &songs[player->currentTrack()].displayName
                                    : nullptr;
    const std::string unplayed =
        player->selectionSucceeded() ? mediaUnplayed(collection->track()) : "";
    return infoLines(player->getTrackCount(), player->currentTrack(),
                     player->selectionSucceeded(), *collection, member, unplayed);
}

void ChipController::reportMedia() {
    if (player && player->selectionSucceeded()) {
        if (VGM::VGMX* collection = player->mediaCollection()) {
            const std::string unplayed = mediaUnplayed(collection->track());
            if (!unplayed.empty() && unplayed != unplayedLogged)
                collection->appendLog("Media unit: " + unplayed + "\n");
            unplayedLogged = unplayed;
        }
    }
    reportedTrack = player ? int64_t(player->currentTrack()) : -1;
    if (listener) listener->setNameText0(mediaInfoText().c_str());
}

double ChipController::getSyncValue(uint32_t id, uint32_t /*arg*/) {
    switch (id) {
    case kTempo:
        return sync.tempo;
    case kSpeed:
        return player ? player->speedFactor() : 1.0;
    case kSingleTrack:
        return player && player->getTrackCount() == 1 ? 1.0 : 0.0;
    case kLoopForever:
        return loopStopEnabled ? 0.0 : 1.0;
    default:
        return 0.0;
    }
}

bool ChipController::openMedia(uint32_t /*slot*/, const std::string& path, uint64_t first) {
    // The file is opened before anything of the song that plays goes: a file
    // that is no media (a patch) or cannot be read leaves it playing.
    auto opened = std::make_unique<VGM::Reader>(this, playerCanvas);
    if (!opened->open(path, first)) {
        if (player) return false;
        openFailure = opened->openFailure();
        showIdlePage();
        reportMedia();
        return false;
    }
    forgetPreparedSong();
    waitingSong = -1;
    if (ahead) ahead->emptyBin(); // what a close left
    ++playerGeneration;
    resetMediaUnit();
    if (player) {
        player->detachStreamers(*this);
        player.reset();
        unitEnabled[kMediaUnit] = 0;
    }
    unplayedLogged.clear();
    player = std::move(opened);
    openFailure.clear();
    mediaPath = path;
    player->setDisplayPage(displayPage);
    player->selectTrack(first < player->getTrackCount() ? first : 0);
    reportMedia();
    if (listener) {
        // The host learns what it plays: the title, whether there is one
        // track only, and the picture the file came with (none: empty).
        listener->setNameText1(player->getTitle());
        listener->syncValue(kSingleTrack, 0, player->getTrackCount() == 1 ? 1.0f : 0.0f);
        const std::vector<uint8_t>& picture = player->mediaCollection()->pictureBuffer();
        listener->publishImageFile(picture.data(), picture.size());
    }
    player->setSpeed(speed);
    showIdlePage(); // a first track that cannot be played draws no page
    VGM::VGMX* collection = player->mediaCollection();
    if (!ahead) ahead = std::make_unique<SongAhead>(preparationHooks);
    if (collection->container()) {
        ahead->share({path, playerGeneration, player->prepareContext(), mediaUnplayedPlanner(),
                      collection->songMembers(), mediaOwnClocks()});
    }
    prepareNextSong();
    return true;
}

void ChipController::setConsoleModel(const char* name) {
    if (!name) name = "";
    if (std::strncmp(consoleModel, name, sizeof consoleModel - 1) == 0) return;
    std::snprintf(consoleModel, sizeof consoleModel, "%s", name);
    showIdlePage();
}

void ChipController::showIdlePage() {
    if (!trackShown()) VGM::Visualizer::drawIdlePage(playerCanvas, kProductName, consoleModel);
}

bool ChipController::trackShown() const {
    return player && player->isLoaded() && player->display();
}

uint64_t ChipController::advance(uint64_t frames) {
    takeSongEnd();
    if (frames == 0) return 0;
    uint32_t dueRuns = 0;
    for (;;) {
        if (fired) {
            // The timer that fell due runs alone, time standing still, so
            // that a song it ends makes way for the next track at that very
            // sample, wherever the render's pieces happen to end.
            vantor::QuantumManager::advance(0);
            takeSongEnd();
            if (++dueRuns >= kMaxDueRunsPerSample) {
                // Timers keep falling due at this same sample: every entry
                // due now waits one sample, so time moves on.
                for (Entry& e : queue)
                    if (e.due <= now) e.due = now + 1;
                fired = false;
                dueRuns = 0;
            }
            continue;
        }
        const uint64_t n = vantor::QuantumManager::advance(frames);
        if (n != 0) return std::min(n, frames);
        // A timer is due now: it runs on the next turn.
    }
}

[[gnu::always_inline]] inline void ChipController::takeSongEnd() {
    if (!songFinished) return;
    songFinished = false;
    setSyncValue(kNextTrack, 0, 1.0);
}

[[gnu::always_inline]] inline uint64_t ChipController::step(uint64_t frames) {
    const uint64_t n = advance(frames);
    return n == 0 || n > frames ? frames : n;
}

void ChipController::render(int32_t** outputs, uint32_t channels, uint64_t frames) {
    renderSpans(outputs, channels, frames, nullptr);
}

bool ChipController::renderRows(int32_t** outputs, uint32_t channels, uint64_t frames,
                                SpreadRows& rows) {
    return renderSpans(outputs, channels, frames, &rows);
}

[[gnu::always_inline]] inline uint64_t ChipController::nextSpan(uint64_t remaining) {
    if (shortcut.owedFrames == 0) return step(remaining);
    // Time has passed over these already.
    const uint64_t n = std::min(shortcut.owedFrames, remaining);
    shortcut.owedFrames -= n;
    return n;
}

bool ChipController::renderSpans(int32_t** outputs, uint32_t channels, uint64_t frames,
                                 SpreadRows* rows) {
    if (frames < 1 || !outputs) return false;
    const uint64_t n = nextSpan(frames);
    // The usual block: no timer falls due inside it, one span.
    if (n == frames) return renderUnits(outputs, frames, rows);
    return renderCutSpans(outputs, channels, frames, n, rows);
}

bool ChipController::renderCutSpans(int32_t** outputs, uint32_t channels, uint64_t frames,
                                    uint64_t n, SpreadRows* rows) {
    // The units add into moving copies of the caller's pointers.
    int32_t* spans[16] = {};
    const uint32_t moved = std::min<uint32_t>(channels, 16);
    std::copy(outputs, outputs + moved, spans);
    int32_t** target = channels ? spans : outputs;

    bool touched = false;
    SpreadRows span;
    if (rows) span = *rows;
    for (uint64_t remaining = frames;;) {
        touched = renderUnits(target, n, rows ? &span : nullptr) || touched;
        for (uint32_t c = 0; c < moved; ++c) spans[c] += n;
        span.offset += n;
        remaining -= n;
        if (remaining == 0) break;
        n = nextSpan(remaining);
    }
    // A silent unit keeps the frames it owes across calls and pays for them
    // in one step when it is next used (written, set or found sounding), so
    // short host blocks do not pay once per block for units that stay silent.
    return touched;
}

bool ChipController::renderUnits(int32_t** outputs, uint64_t frames, SpreadRows* rows) {
    if (!units) return false;
    // A silent unit would add zeros: it only moves on.
    const bool fast = shortcuts;
    bool touched = false;
    // Rendering leaves the list of units as it is.
    ChipEmu* const* list = units->data();
    const size_t count = units->size();
    for (size_t i = 0; i < count; ++i) {
        ChipEmu* unit = list[i];
        if (!unit) continue;
        if (!unitEnabled[i & 15]) {
            // Skipped: what it added past the last block is not heard now.
            // Once taken back nothing is left until it renders again.
            if (spreadCarryRoom && (i >= 16 || shortcut.carryOut[i])) {
                touched = unit->retractCarry(outputs) || touched;
                if (i < 16) shortcut.carryOut[i] = 0;
            }
            continue;
        }
        if (fast && unit->knownSilent()) {
            unit->oweSilent(frames); // as renderSpan would, without the call
        } else {
            shortcut.carryOut[i & 15] = 1; // (a unit past 16 is always told)
            touched = unit->renderSpan(outputs, frames, rows, fast, spreadCarryRoom) || touched;
        }
    }
    return touched;
}

bool ChipController::unitsSilent() {
    if (units)
        for (size_t i = 0; i < units->size(); ++i)
            if (unitEnabled[i & 15] && (*units)[i] && !(*units)[i]->isSilent()) return false;
    return true;
}

uint64_t ChipController::skipSilent(uint64_t frames) {
    uint64_t done = 0;
    while (done < frames && shortcut.owedFrames == 0) {
        // As render: the timers due now run, then time moves to the next.
        const uint64_t n = step(frames - done);
        if (!unitsSilent()) {
            shortcut.owedFrames = n;
            break;
        }
        if (units)
            for (size_t i = 0; i < units->size(); ++i)
                if (unitEnabled[i & 15] && (*units)[i]) (*units)[i]->advanceSilent(n);
        done += n;
    }
    return done;
}

void ChipController::loopReached(uint32_t chipType) {
    if (!loopStopEnabled) return;
    uint8_t& count = loopCounters[chipType & 255];
    if (count < 255) ++count;
    if (count >= 2) songFinished = true;
}

void ChipController::endReached() {
    if (loopStopEnabled) songFinished = true;
}

void ChipController::restartTransport() {
    std::memset(loopCounters, 0, sizeof loopCounters);
    mediaActiveOn();
    if (!player) return;
    player->setSpeed(speed);
    if (listener) listener->setNameText1(player->getTitle());
    if (player->isPlaying()) {
        player->attachStreamers(*this);
        unitEnabled[kMediaUnit] = 1;
    }
}

void ChipController::prepareNextSong() {
    if (!ahead || !player || !songAhead) return;
    VGM::VGMX* collection = player->mediaCollection();
    const uint64_t count = player->getTrackCount();
    if (!collection || !collection->container() || count < 2) return;
    const uint64_t next = player->currentTrack() + 1 < count ? player->currentTrack() + 1 : 0;
    ahead->want(SongAhead::keyOf(playerGeneration, next));
}

void ChipController::forgetPreparedSong() {
    if (!ahead) return;
    ahead->want(SongAhead::kNothing); // the thread drops what it built
}

void ChipController::setPreparationHooks(PreparationHooks* hooks) {
    preparationHooks = hooks;
    if (ahead) ahead->hooks.store(hooks, std::memory_order_release);
}

bool ChipController::nextSongPrepared() const {
    if (!ahead || !player || player->getTrackCount() < 2) return false;
    const uint64_t count = player->getTrackCount();
    const uint64_t next = player->currentTrack() + 1 < count ? player->currentTrack() + 1 : 0;
    return ahead->state.load(std::memory_order_acquire) == SongAhead::kReady &&
           ahead->key.load(std::memory_order_relaxed) == SongAhead::keyOf(playerGeneration, next);
}

bool ChipController::takePreparedSong(uint64_t index) {
    if (!ahead || !player || !songAhead) return false;
    int expected = SongAhead::kReady;
    if (!ahead->state.compare_exchange_strong(expected, SongAhead::kTaking,
                                              std::memory_order_acq_rel))
        return false;
    if (PreparationHooks* h = ahead->hooks.load(std::memory_order_acquire)) h->whileTaking();
    // Given back untouched: the thread may have found the slot taken while
    // it looked for work, and is woken to look again.
    auto giveBack = [&] {
        ahead->state.store(SongAhead::kReady, std::memory_order_release);
        ahead->poke();
        return false;
    };
    if (ahead->key.load(std::memory_order_relaxed) != SongAhead::keyOf(playerGeneration, index) ||
        !ahead->song.collection)
        return giveBack();
    if (!player->takePrepared(ahead->song)) return giveBack();
    // As reportMedia, told when the track changed: the not-played line is
    // logged when it is news, else it leaves the log again.
    const bool report = int64_t(index) != reportedTrack;
    const bool logLine = report && !ahead->unplayed.empty() && ahead->unplayed != unplayedLogged;
    if (!logLine) player->mediaCollection()->dropLogFrom(ahead->quietLog);
    const bool selected = player->selectionSucceeded();
    if (report) {
        if (selected) unplayedLogged.swap(ahead->unplayed);
        reportedTrack = int64_t(index);
        if (listener) listener->setNameText0((logLine ? ahead->text : ahead->quietText).c_str());
    }
    ++preparedSongsTaken;
    // What the reader held before waits in the slot for the thread to free.
    ahead->state.store(SongAhead::kSpent, std::memory_order_release);
    ahead->poke();
    if (selected) restartTransport();
    return true;
}
