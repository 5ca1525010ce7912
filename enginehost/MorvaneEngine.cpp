// One engine instance of the substitute engine host.
#include "enginehost/MorvaneEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "enginehost/EngineStateChunk.h"

using namespace vantor;

namespace morvane {

namespace {

constexpr const char* kEngineName = "Morvane Engine";
constexpr uint32_t kProductId = 64146;
// The kept canvas record's command size field: the record's size.
constexpr uint64_t kCanvasRecordSize = sizeof(EnginePluginSDK::PixelCanvasExtension);
// The engine id under which the engine reports its chip rate at each re-rate.
constexpr uint16_t kChipRateId = 262;

// The engine ids a song stores, as the VST3 plug-in checks them too.
bool isStoredSetting(uint32_t engineId) {
    return isEngineChunkSetting(engineId);
}

// Whether the `size` bytes at `held`, a record with extension id `id`, are
// what restoring `n` saved bytes into it leaves there: those bytes under its
// own id, then zeros.
bool holdsRestored(const uint8_t* held, size_t size, uint32_t id, const uint8_t* bytes, size_t n) {
    if (n > size) return false;
    uint8_t head[sizeof id] = {};
    std::memcpy(head, &id, sizeof id);
    const size_t headBytes = std::min(size, sizeof head);
    if (std::memcmp(held, head, headBytes) != 0) return false;
    if (n > headBytes && std::memcmp(held + headBytes, bytes + headBytes, n - headBytes) != 0)
        return false;
    // The rest all zero: its first byte is, and each byte equals the next.
    const size_t rest = std::max(n, headBytes);
    return rest >= size ||
           (held[rest] == 0 && std::memcmp(held + rest, held + rest + 1, size - rest - 1) == 0);
}

template <size_t N> void copyText(char (&field)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The name of MIDI key `key` with octave -1 for key 0 ("C-1", "C#-1" ...).
void keyName(int key, char* out, size_t size) {
    static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                           "F#", "G",  "G#", "A",  "A#", "B"};
    std::snprintf(out, size, "%s%d", kNames[key % 12], key / 12 - 1);
}

} // namespace

// ---- Creation -------------------------------------------------------------------------

std::unique_ptr<MorvaneEngine> MorvaneEngine::create(const ZefaCreateRecord& record,
                                                     const std::string& plugin,
                                                     const std::string& profiles,
                                                     std::string& error) {
    if (record.fixedWord != ZefaCreateRecord::kFixedWord) {
        error = "the create record's fixed word is not 0x0843AA55";
        return nullptr;
    }
    const uint32_t version = static_cast<uint32_t>(record.formatAndVersion) >> 16;
    if (version != static_cast<uint32_t>(kZefaInterfaceVersion)) {
        error = "interface version " + std::to_string(version) + " is not spoken here";
        return nullptr;
    }
    std::unique_ptr<MorvaneEngine> engine(new MorvaneEngine());
    engine->baseDirectory = record.baseDirectory ? record.baseDirectory : "";
    engine->dataDirectory = record.dataDirectory ? record.dataDirectory : "";
    engine->pluginPath = plugin;
    // Without the model profiles the instrument plays its built-in console
    // model, which sounds different: the host's log hears of it at set-up.
    struct stat st;
    if (!profiles.empty() && ::stat(profiles.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        engine->profilePath = profiles;
    else
        engine->missingProfiles = "no model profiles at " +
                                  (profiles.empty() ? std::string("(none named)") : profiles) +
                                  ": the instrument plays with its built-in console model";
    engine->in = std::make_unique<EngineEventList>();
    engine->out = std::make_unique<EngineEventList>();
    engine->waiting.reserve();
    engine->values.reset(new std::atomic<float>[kEngineIdCount]);
    engine->written.reset(new std::atomic<float>[kHostParameterCount]);
    engine->writes.reset(new std::atomic<uint32_t>[kHostParameterCount]);
    engine->delivered.reset(new std::atomic<uint32_t>[kHostParameterCount]);
    for (uint32_t i = 0; i < kEngineIdCount; ++i) engine->values[i].store(0.0f);
    for (uint32_t i = 0; i < kHostParameterCount; ++i) {
        engine->written[i].store(0.0f);
        engine->writes[i].store(0);
        engine->delivered[i].store(0);
    }

    engine->canvasPictures.reset(new CanvasPicture[3]);
    engine->driver.setExtensionWatcher(&MorvaneEngine::extensionChanged, engine.get());
    if (!engine->driver.open(plugin, error)) return nullptr;
    const uint32_t channels = engine->driver.outputCount();
    if (channels < 1 || channels > kMaxChannels) {
        error = "the engine plug-in reports " + std::to_string(channels) + " output channels";
        return nullptr;
    }
    if (!engine->start(kDefaultRate, kDefaultBlock, kDefaultChannels)) {
        error = "the engine plug-in did not activate";
        return nullptr;
    }
    float initial[kEngineIdCount] = {};
    engine->driver.readParameterMap(initial, kEngineIdCount);
    for (uint32_t i = 0; i < kEngineIdCount; ++i) engine->values[i].store(initial[i]);
    engine->driver.attachKeptRecords();
    if (const auto* canvas =
            engine->driver.findKeptRecord(EnginePluginSDK::EXT_PIXEL_CANVAS, kCanvasRecordSize)) {
        engine->canvasRecord = canvas->bytes.get();
        engine->publishCanvas();
    }
    // Both copies a save reads are filled here, off the audio thread, so a
    // block never sizes one.
    engine->publishState(true, true);
    engine->publishState(true, true);
    engine->buildExportKB();
    return engine;
}

MorvaneEngine::~MorvaneEngine() {
    std::lock_guard<std::mutex> guard(lock);
    table.store(nullptr);
    // The canvas goes before the engine object: it is told nothing more.
    driver.setExtensionWatcher(nullptr, nullptr);
}

bool MorvaneEngine::start(int32_t newRate, uint32_t block, uint32_t channels) {
    if (!driver.start(newRate, block, profilePath)) return false;
    latencyFrames = static_cast<int32_t>(std::min<uint32_t>(driver.latency(), INT32_MAX));
    rate = newRate;
    maxBlock = block;
    hostChannels = channels;
    const uint32_t engineChannels = driver.outputCount();
    buffers.assign(static_cast<size_t>(engineChannels) * block, 0.0f);
    channelPointers.resize(engineChannels);
    for (uint32_t c = 0; c < engineChannels; ++c)
        channelPointers[c] = buffers.data() + static_cast<size_t>(c) * block;
    uint32_t count = 0;
    const ParameterInfo* described = driver.parameterTable(count);
    tableCount = std::min(count, kEngineIdCount);
    table.store(described, std::memory_order_release);
    // Activation puts the object back at its defaults: an engine that was
    // running gets its whole sound again, as a state load would give it.
    if (started) reapplyState();
    started = true;
    return true;
}

void MorvaneEngine::reapplyState() {
    // The engine's own values; host writes still pending follow at the
    // next block, as they would have without the set-up.
    for (size_t i = 0; i < driver.keptRecordCount(); ++i) driver.reattachKeptRecord(i);
    std::vector<EngineStateChunk::Parameter> settings;
    settings.reserve(kEngineIdCount);
    for (uint32_t id = 0; id < kEngineIdCount; ++id)
        if (isStoredSetting(id))
            settings.push_back(
                {static_cast<uint16_t>(id), values[id].load(std::memory_order_relaxed)});
    sendSettings(settings);
}

void MorvaneEngine::sendSettings(const std::vector<EngineStateChunk::Parameter>& settings) {
    // The settings reach the engine as parameter events of 0-frame blocks.
    size_t next = 0;
    while (next < settings.size()) {
        in->count = 0;
        while (next < settings.size() && in->count < kEventCapacity) {
            const auto& p = settings[next++];
            values[p.engineId].store(p.value, std::memory_order_relaxed);
            appendParameterEvent(p.engineId, p.value, *in);
        }
        out->count = 0;
        driver.process(channelPointers.data(), 0, in.get(), out.get(), nullptr);
        takeEngineOutput(*out);
    }
}

void MorvaneEngine::buildExportKB() {
    exportKB = std::make_unique<Zefa::ExportKB>();
    std::memset(exportKB.get(), 0, sizeof(Zefa::ExportKB));
    // Every key plays: the layers cover the whole keyboard.
    for (int key = 0; key < 128; ++key) {
        exportKB->keyType[key] = 0;
        keyName(key, exportKB->keyName[key], Zefa::ExportKB::kNameSize);
    }
}

void MorvaneEngine::log(const std::string& text, int32_t level) {
    std::lock_guard<std::mutex> guard(callbackLock);
    for (const Callback& c : callbacks)
        if (c.function)
            c.function(ZEFA_HOST_LOG, const_cast<char*>(kEngineName),
                       const_cast<char*>(text.c_str()), level, 0, 0, 0.0f, c.userData);
}

// ---- Set-up ---------------------------------------------------------------------------

int32_t MorvaneEngine::setRateAndBlock(int32_t newRate, int64_t block) {
    if (newRate < kMinRate || newRate > kMaxRate || block < 1 || block > kMaxBlock)
        return kStatusBadArgument;
    bool started = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        started = start(newRate, static_cast<uint32_t>(block), hostChannels.load());
        publishState(true, true);
    }
    reportMissingProfiles();
    return started ? kStatusOk : kStatusEngineFailed;
}

int32_t MorvaneEngine::setSettings(const ZefaEngineSettings* s) {
    if (!s) return kStatusBadArgument;
    if (s->version != 1 || s->one != 1 || s->outputChannels < 1 ||
        s->outputChannels > kMaxChannels || s->inputChannels > kMaxChannels ||
        s->sampleRate < static_cast<uint64_t>(kMinRate) ||
        s->sampleRate > static_cast<uint64_t>(kMaxRate) || s->maxBlock < 1 ||
        s->maxBlock > kMaxBlock)
        return kStatusBadRecord;
    bool started = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        started = start(static_cast<int32_t>(s->sampleRate), static_cast<uint32_t>(s->maxBlock),
                        static_cast<uint32_t>(s->outputChannels));
        publishState(true, true);
    }
    reportMissingProfiles();
    return started ? kStatusOk : kStatusEngineFailed;
}

void MorvaneEngine::reportMissingProfiles() {
    // Outside the engine's lock, as every report through the host callbacks.
    if (!missingProfiles.empty()) log(missingProfiles, kZefaLogWarning);
}

int32_t MorvaneEngine::resume(ZefaEngineLatencyInfo* latency, bool offline) {
    {
        std::lock_guard<std::mutex> guard(lock);
        driver.setOffline(offline); // the engine may wait for its own work offline
    }
    return getLatency(latency);
}

int32_t MorvaneEngine::getLatency(ZefaEngineLatencyInfo* latency) const {
    if (!latency) return kStatusBadArgument;
    if (latency->version != kZefaInterfaceVersion) return kStatusBadRecord;
    latency->latency = latencyFrames.load(); // the engine's, at the last set-up
    return kStatusOk;
}

int32_t MorvaneEngine::getStats(ZefaEngineStats* stats) const {
    if (!stats) return kStatusBadArgument;
    if (stats->version != 1) return kStatusBadRecord;
    stats->activeVoices = 0;
    stats->cpuLoad = 0.0f;
    return kStatusOk;
}

int32_t MorvaneEngine::command(int32_t subId, void* p1, void*) {
    switch (subId) {
    case ENGINE_GET_CURRENT_PRODUCT: {
        auto* product = static_cast<ZefaCurrentProduct*>(p1);
        if (!product) return kStatusBadArgument;
        if (product->version != 1) return kStatusBadRecord;
        product->productId = kProductId;
        product->slots = 1;
        copyText(product->firstName, "sondrix MD");
        copyText(product->secondName, "Vantor");
        copyText(product->address, baseDirectory);
        return kStatusOk;
    }
    case ENGINE_GET_INFO: {
        auto* info = static_cast<ZefaEngineInfo*>(p1);
        if (!info) return kStatusBadArgument;
        if (info->version != 1) return kStatusBadRecord;
        info->number = static_cast<uint32_t>(kZefaInterfaceVersion);
        copyText(info->text, kEngineName);
        copyText(info->text2, pluginPath);
        return kStatusOk;
    }
    case ENGINE_ADD_HOST_CALLBACK: {
        const auto* record = static_cast<const ZefaCallbackRecord*>(p1);
        if (!record) return kStatusBadArgument;
        if (record->version != 1 || !record->function) return kStatusBadRecord;
        return addHostCallback(record->function, record->userData, record->flags);
    }
    default:
        return kStatusUnknownOpcode;
    }
}

int32_t MorvaneEngine::addHostCallback(ZefaHostCallback fn, void* data, uint64_t flags) {
    if (!fn) return kStatusBadArgument;
    std::lock_guard<std::mutex> guard(callbackLock);
    Callback* free = nullptr;
    for (Callback& c : callbacks) {
        if (c.function == fn && c.userData == data) {
            c.flags = flags; // registered again: the flags change
            return kStatusOk;
        }
        if (!c.function && !free) free = &c;
    }
    if (!free) return kStatusBadArgument;
    *free = Callback{fn, data, flags};
    return kStatusOk;
}

int32_t MorvaneEngine::removeHostCallback(ZefaHostCallback fn, void* data) {
    std::lock_guard<std::mutex> guard(callbackLock);
    for (Callback& c : callbacks)
        if (c.function && c.function == fn && c.userData == data) {
            c = Callback{};
            return kStatusOk;
        }
    return kStatusNotFound;
}

int32_t MorvaneEngine::importFile(const char* path, int32_t slot) {
    if (!path || (slot != 0 && slot != 1)) return kStatusBadArgument;
    std::lock_guard<std::mutex> guard(lock);
    // The later action wins: host writes made before the load reach the
    // engine before it, so that the patch replaces what it sets (as it does
    // after a state load, whose save already held them).
    in->count = 0;
    takeHostWrites();
    if (in->count > 0) {
        out->count = 0;
        driver.process(channelPointers.data(), 0, in.get(), out.get(), nullptr);
        takeEngineOutput(*out);
    }
    const bool loaded = driver.loadFile(path, slot);
    if (loaded) {
        // A patch's values come back as the engine's reports: taken now,
        // so that a save or a set-up before the next block keeps the patch.
        in->count = 0;
        out->count = 0;
        driver.process(channelPointers.data(), 0, in.get(), out.get(), nullptr);
        takeEngineOutput(*out);
    }
    publishCanvas(); // the media player draws its track page when it opens
    publishState(true, true);
    return loaded ? kStatusOk : kStatusEngineFailed;
}

// ---- Processing -----------------------------------------------------------------------

int32_t MorvaneEngine::process(float** outputs, const MIDIEvents* events, int32_t frames,
                               const SyncInfo* syncInfo) {
    const uint32_t channels = hostChannels.load(std::memory_order_relaxed);
    if (frames < 0 || frames > static_cast<int32_t>(maxBlock.load(std::memory_order_relaxed)))
        return kStatusBadArgument;
    if (frames > 0 && !outputs) return kStatusBadArgument;
    if (events && (events->word1 != 1 || events->count > kEventCapacity)) return kStatusBadRecord;

    if (!lock.try_lock()) {
        // A state load or a set-up holds the engine: this block stays silent
        // and its events wait for the next one.
        for (uint32_t c = 0; frames > 0 && c < channels; ++c)
            if (outputs[c]) std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
        if (events) waiting.add(events->events, events->count);
        return kStatusOk;
    }
    std::lock_guard<std::mutex> guard(lock, std::adopt_lock);
    // The block length may have changed while the lock was free.
    if (frames > static_cast<int32_t>(maxBlock.load(std::memory_order_relaxed)))
        return kStatusBadArgument;

    // Parameter writes since the last block, then held-over events, at frame 0.
    // A call without frames leaves them pending for the next block with
    // frames (or a patch load, which hands them over first), as if it had
    // not been made. The writes are looked for only when there were any
    // since the last block that took them all: a write counted after the
    // count read here is found by the next block.
    in->count = 0;
    const uint32_t writesNow = writeCount.load(std::memory_order_acquire);
    if (frames > 0 && writesNow != writesTaken && takeHostWrites()) writesTaken = writesNow;
    // What is in the list goes to the engine first, without frames, when
    // what follows would not fit behind it.
    const auto sendWithoutFrames = [&] {
        if (in->count > 0) stateOwed = true;
        out->count = 0;
        driver.process(channelPointers.data(), 0, in.get(), out.get(), nullptr);
        takeEngineOutput(*out);
        in->count = 0;
    };
    // Events that waited go in order, a block's share of them (as many lists
    // as they fill): a backlog is spread over the blocks after it. While some
    // still wait, this block's events wait behind them, and as many more go
    // so that the backlog shrinks.
    const uint32_t own = events ? events->count : 0;
    waiting.takeShare(vantor::waitingEventsPerBlock(frames) + own, *in, sendWithoutFrames);
    if (events && waiting.size() > 0) {
        waiting.add(events->events, events->count);
    } else if (events) {
        if (in->count + events->count > kEventCapacity) sendWithoutFrames();
        appendToEngineList(events->events, events->count, frames, *in);
    }

    if (in->count > 0) stateOwed = true;
    out->count = 0;
    driver.process(channelPointers.data(), frames, in.get(), out.get(), syncInfo);
    takeEngineOutput(*out);
    publishCanvas();
    if (stateOwed) publishState(false, false);

    const uint32_t engineChannels = static_cast<uint32_t>(channelPointers.size());
    for (uint32_t c = 0; frames > 0 && c < channels; ++c) {
        if (!outputs[c]) continue;
        const size_t bytes = sizeof(float) * static_cast<size_t>(frames);
        if (c < engineChannels)
            std::memcpy(outputs[c], channelPointers[c], bytes);
        else
            std::memset(outputs[c], 0, bytes);
    }
    return kStatusOk;
}

bool MorvaneEngine::takeHostWrites() {
    // A write landing while this runs is either in the value taken here or
    // stays pending (its count moved on) for a later call.
    for (uint32_t id = 0; id < kHostParameterCount; ++id) {
        const uint32_t count = writes[id].load(std::memory_order_acquire);
        if (count == delivered[id].load(std::memory_order_relaxed)) continue;
        const int32_t engineId = engineIdForHostId(id);
        const float value = written[id].load(std::memory_order_relaxed);
        if (!appendParameterEvent(static_cast<uint16_t>(engineId), value, *in))
            return false; // no room: the rest wait for the next block
        values[engineId].store(value, std::memory_order_relaxed);
        delivered[id].store(count, std::memory_order_release);
    }
    return true;
}

void MorvaneEngine::takeEngineOutput(const EngineEventList& list) {
    const uint64_t n = std::min<uint64_t>(list.count, kEventCapacity);
    if (n > 0) stateOwed = true;
    for (uint64_t i = 0; i < n; ++i) {
        uint16_t engineId = 0;
        float value = 0.0f;
        if (readParameterValue(list.events[i], engineId, value) && engineId < kEngineIdCount) {
            values[engineId].store(value, std::memory_order_relaxed);
            if (countingLoad && engineId == kChipRateId)
                loadRateReports.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

// ---- Parameters -----------------------------------------------------------------------

const ParameterInfo* MorvaneEngine::describe(uint32_t hostId) const {
    const int32_t engineId = engineIdForHostId(hostId);
    const ParameterInfo* described = table.load(std::memory_order_acquire);
    if (engineId == kNoEngineId || !described ||
        static_cast<uint32_t>(engineId) >= tableCount.load(std::memory_order_relaxed))
        return nullptr;
    const ParameterInfo* info = &described[engineId];
    return info->magic == ParameterInfo::kMagic ? info : nullptr;
}

int32_t MorvaneEngine::setParameter(int32_t hostId, float value, int64_t l1, int64_t l2) {
    if (hostId < 0 || static_cast<uint32_t>(hostId) >= kHostParameterCount || l1 || l2)
        return kStatusBadArgument;
    if (!std::isfinite(value)) return kStatusBadArgument;
    const int32_t engineId = engineIdForHostId(static_cast<uint32_t>(hostId));
    if (engineId == kNoEngineId) return kStatusOk; // stands for nothing
    if (const ParameterInfo* info = describe(static_cast<uint32_t>(hostId)))
        if (info->minValue <= info->maxValue)
            value = std::clamp(value, info->minValue, info->maxValue);
    written[hostId].store(value, std::memory_order_relaxed);
    writes[hostId].fetch_add(1, std::memory_order_release);
    writeCount.fetch_add(1, std::memory_order_release);
    return kStatusOk;
}

float MorvaneEngine::hostValue(uint32_t engineId) const {
    const int32_t hostId = hostIdForEngineId(engineId);
    if (hostId != kNoEngineId) {
        const uint32_t count = writes[hostId].load(std::memory_order_acquire);
        const float value = written[hostId].load(std::memory_order_relaxed);
        // Read after the value: once equal, the block that delivered this
        // count had stored it among the engine's values.
        if (count != delivered[hostId].load(std::memory_order_acquire)) return value;
    }
    return values[engineId].load(std::memory_order_relaxed);
}

int32_t MorvaneEngine::getParameter(int32_t hostId, float* value, int64_t l1, int64_t l2) const {
    if (!value) return kStatusBadArgument;
    if (hostId < 0 || static_cast<uint32_t>(hostId) >= kHostParameterCount || l1 || l2)
        return kStatusBadArgument;
    const int32_t engineId = engineIdForHostId(static_cast<uint32_t>(hostId));
    *value = engineId == kNoEngineId ? 0.0f : hostValue(static_cast<uint32_t>(engineId));
    return kStatusOk;
}

int32_t MorvaneEngine::getParameterInfo(int32_t hostId, const ParameterInfo** info) const {
    if (!info) return kStatusBadArgument;
    *info = nullptr;
    if (hostId < 0 || static_cast<uint32_t>(hostId) >= kHostParameterCount)
        return kStatusBadArgument;
    *info = describe(static_cast<uint32_t>(hostId));
    return *info ? kStatusOk : kStatusNotFound;
}

int32_t MorvaneEngine::getParameterName(int32_t hostId, const char** name) const {
    if (!name) return kStatusBadArgument;
    *name = nullptr;
    if (hostId < 0 || static_cast<uint32_t>(hostId) >= kHostParameterCount)
        return kStatusBadArgument;
    const ParameterInfo* info = describe(static_cast<uint32_t>(hostId));
    if (!info || !info->label || !info->label[0]) return kStatusNotFound;
    *name = info->label;
    return kStatusOk;
}

// ---- State ----------------------------------------------------------------------------

uint32_t MorvaneEngine::holdShownCopy() {
    for (;;) {
        const uint32_t shown = shownCopy.load();
        copyReaders[shown].fetch_add(1);
        if (shownCopy.load() == shown) return shown;
        copyReaders[shown].fetch_sub(1);
    }
}

int32_t MorvaneEngine::getChunk(const void** chunk, int32_t* size) {
    if (!chunk || !size) return kStatusBadArgument;
    // The shown copy, held against being written over while it is read.
    const uint32_t shown = holdShownCopy();
    const StateCopy& copy = stateCopies[shown];
    EngineStateChunk state;
    for (uint32_t id = 0; id < kEngineIdCount && id < copy.values.size(); ++id) {
        if (!isStoredSetting(id)) continue;
        // A host write the copy had not handed over yet is the value.
        float value = copy.values[id];
        const int32_t hostId = hostIdForEngineId(id);
        if (hostId != kNoEngineId && static_cast<size_t>(hostId) < copy.delivered.size()) {
            const uint32_t count = writes[hostId].load(std::memory_order_acquire);
            if (count != copy.delivered[hostId])
                value = written[hostId].load(std::memory_order_relaxed);
        }
        state.parameters.push_back({static_cast<uint16_t>(id), value});
    }
    for (size_t i = 0; i < copy.records.size(); ++i) {
        const EngineDriver::KeptRecord& r = driver.keptRecord(i);
        state.records.push_back({r.id, r.field, copy.records[i]});
    }
    releaseShownCopy(shown);

    std::lock_guard<std::mutex> guard(savedLock);
    SavedChunk& saved = savedChunkOfThisThread();
    saved.bytes = state.write();
    *chunk = saved.bytes.data();
    *size = static_cast<int32_t>(saved.bytes.size());
    return kStatusOk;
}

MorvaneEngine::SavedChunk& MorvaneEngine::savedChunkOfThisThread() {
    // Made on a thread's first save and cleared as the thread ends; the
    // release and acquire put the ended thread's last read of its bytes
    // before they are freed here.
    struct ThreadFlag {
        std::shared_ptr<std::atomic<bool>> lives = std::make_shared<std::atomic<bool>>(true);
        ~ThreadFlag() { lives->store(false, std::memory_order_release); }
    };
    thread_local const ThreadFlag flag;
    std::erase_if(savedChunks, [](const SavedChunk& s) {
        return !s.threadLives->load(std::memory_order_acquire);
    });
    for (SavedChunk& s : savedChunks)
        if (s.threadLives == flag.lives) return s;
    savedChunks.push_back({flag.lives, {}});
    return savedChunks.back();
}

void MorvaneEngine::publishState(bool changedAll, bool mayWait) {
    if (recordVersions.size() != driver.keptRecordCount())
        recordVersions.assign(driver.keptRecordCount(), 1);
    if (changedAll)
        for (uint64_t& v : recordVersions) ++v;
    const uint32_t target = shownCopy.load() ^ 1;
    stateOwed = true; // until the copy below is shown
    while (copyReaders[target].load() != 0) {
        if (!mayWait) return; // a later block publishes what changed
        std::this_thread::yield();
    }
    StateCopy& copy = stateCopies[target];
    if (copy.values.size() != kEngineIdCount) {
        // Sized once, by the first publisher (the engine's creation).
        copy.values.resize(kEngineIdCount);
        copy.delivered.resize(kHostParameterCount);
    }
    if (copy.records.size() != recordVersions.size()) {
        copy.records.resize(recordVersions.size());
        copy.recordVersions.assign(recordVersions.size(), 0);
    }
    for (uint32_t id = 0; id < kEngineIdCount; ++id)
        copy.values[id] = values[id].load(std::memory_order_relaxed);
    for (uint32_t id = 0; id < kHostParameterCount; ++id)
        copy.delivered[id] = delivered[id].load(std::memory_order_acquire);
    for (size_t i = 0; i < recordVersions.size(); ++i) {
        const EngineDriver::KeptRecord& r = driver.keptRecord(i);
        const bool monitor = r.id == EnginePluginSDK::EXT_PARAMETER_MONITOR;
        if (!monitor && copy.recordVersions[i] == recordVersions[i]) continue;
        copy.records[i].assign(r.bytes.get(), r.bytes.get() + r.size);
        copy.recordVersions[i] = recordVersions[i];
    }
    shownCopy.store(target);
    stateOwed = false;
}

int32_t MorvaneEngine::setChunk(const void* bytes, int32_t length) {
    if (!bytes || length <= 0) return kStatusBadArgument;
    // Read, checked and put in order before the lock is taken (the kept
    // records are fixed once the engine stands, so this needs no lock), so
    // that the lock is held for the hand-over alone: blocks meanwhile stay
    // silent. A refusal is reported through the host callbacks outside it.
    EngineStateChunk state;
    std::string error;
    const auto room = [this](uint32_t id, uint64_t field) -> size_t {
        const EngineDriver::KeptRecord* r = driver.findKeptRecord(id, field);
        return r ? r->size : 0;
    };
    if (state.read(static_cast<const uint8_t*>(bytes), static_cast<size_t>(length), kEngineIdCount,
                   room, error)) {
        for (const auto& p : state.parameters)
            if (!isStoredSetting(p.engineId) || !std::isfinite(p.value)) {
                error =
                    "engine state: engine id " + std::to_string(p.engineId) + " holds no setting";
                break;
            }
    }
    if (!error.empty()) {
        log(error, kZefaLogError);
        return kStatusBadRecord;
    }
    // By engine id; of an id named twice the later value counts.
    std::vector<EngineStateChunk::Parameter>& settings = state.parameters;
    std::stable_sort(settings.begin(), settings.end(),
                     [](const auto& a, const auto& b) { return a.engineId < b.engineId; });
    size_t kept = 0;
    for (size_t i = 0; i < settings.size(); ++i) {
        if (kept > 0 && settings[kept - 1].engineId == settings[i].engineId) --kept;
        settings[kept++] = settings[i];
    }
    settings.resize(kept);
    std::vector<EngineStateChunk::Parameter> changed;
    changed.reserve(settings.size());
    std::vector<size_t> restored;
    restored.reserve(state.records.size());
    // The records are compared with the copy saves read, here: under the
    // lock a record whose copy is still current (its version unchanged) and
    // held the saved bytes is left as it is without a look at it. The
    // parameter monitor, which the engine writes unasked, is compared there.
    struct RecordCheck {
        size_t index;     // the kept record; the record count when none
        bool likeCopy;    // the copy held what the chunk restores
        uint64_t version; // of the bytes that copy held
    };
    std::vector<RecordCheck> checks;
    checks.reserve(state.records.size());
    {
        const uint32_t shown = holdShownCopy();
        const StateCopy& copy = stateCopies[shown];
        for (const auto& r : state.records) {
            RecordCheck c{driver.keptRecordCount(), false, 0};
            for (size_t i = 0; i < driver.keptRecordCount(); ++i)
                if (driver.keptRecord(i).id == r.extensionId &&
                    driver.keptRecord(i).field == r.commandField)
                    c.index = i;
            if (c.index < copy.records.size() &&
                r.extensionId != EnginePluginSDK::EXT_PARAMETER_MONITOR) {
                const std::vector<uint8_t>& held = copy.records[c.index];
                c.likeCopy = !held.empty() && holdsRestored(held.data(), held.size(), r.extensionId,
                                                            r.bytes.data(), r.bytes.size());
                c.version = copy.recordVersions[c.index];
            }
            checks.push_back(c);
        }
        releaseShownCopy(shown);
    }

    std::lock_guard<std::mutex> guard(lock);
    if (loadWatcher) loadWatcher(loadWatcherData, true);
    countingLoad = true;
    loadRateReports.store(0, std::memory_order_relaxed);
    // The chunk replaces every setting: writes waiting for a block are void.
    for (uint32_t id = 0; id < kHostParameterCount; ++id)
        delivered[id].store(writes[id].load(std::memory_order_acquire), std::memory_order_release);
    // Only what differs from what the engine holds is handed to it: an
    // unchanged setting or record would change nothing.
    for (size_t k = 0; k < state.records.size(); ++k) {
        const EngineStateChunk::Record& r = state.records[k];
        const size_t i = checks[k].index;
        if (i >= driver.keptRecordCount()) continue;
        if (checks[k].likeCopy && i < recordVersions.size() &&
            recordVersions[i] == checks[k].version)
            continue;
        const EngineDriver::KeptRecord& held = driver.keptRecord(i);
        if (holdsRestored(held.bytes.get(), held.size, held.id, r.bytes.data(), r.bytes.size()))
            continue;
        driver.restoreKeptRecord(r.extensionId, r.commandField, r.bytes.data(), r.bytes.size());
        restored.push_back(i);
    }
    for (const auto& p : settings) {
        const float now = values[p.engineId].load(std::memory_order_relaxed);
        if (std::memcmp(&now, &p.value, sizeof now) != 0) changed.push_back(p);
    }
    sendSettings(changed);
    publishCanvas();
    // Saves copy the restored records again; the engine says which others
    // it changed.
    if (recordVersions.size() == driver.keptRecordCount())
        for (size_t i : restored) ++recordVersions[i];
    publishState(recordVersions.size() != driver.keptRecordCount(), true);
    loadSettingsSent.store(static_cast<uint32_t>(changed.size()), std::memory_order_relaxed);
    loadRecordsRestored.store(static_cast<uint32_t>(restored.size()), std::memory_order_relaxed);
    countingLoad = false;
    if (loadWatcher) loadWatcher(loadWatcherData, false);
    return kStatusOk;
}

MorvaneEngine::LoadWork MorvaneEngine::lastLoadWork() const {
    LoadWork w;
    w.settingsSent = loadSettingsSent.load(std::memory_order_relaxed);
    w.recordsRestored = loadRecordsRestored.load(std::memory_order_relaxed);
    w.rateReports = loadRateReports.load(std::memory_order_relaxed);
    return w;
}

void MorvaneEngine::setLoadWatcher(void (*held)(void*, bool), void* data) {
    std::lock_guard<std::mutex> guard(lock);
    loadWatcher = held;
    loadWatcherData = data;
}

// ---- Pixel canvas ---------------------------------------------------------------------

void MorvaneEngine::extensionChanged(void* self, const void* record) {
    auto* engine = static_cast<MorvaneEngine*>(self);
    // The record changed: saves copy it again.
    for (size_t i = 0; i < engine->recordVersions.size(); ++i)
        if (record && record == engine->driver.keptRecord(i).bytes.get()) {
            ++engine->recordVersions[i];
            engine->stateOwed = true;
        }
    // Found among the kept records rather than by `canvasRecord`: the plug-in
    // draws its first page as the canvas is attached, before that is set.
    const auto* canvas =
        engine->driver.findKeptRecord(EnginePluginSDK::EXT_PIXEL_CANVAS, kCanvasRecordSize);
    if (record && canvas && record == canvas->bytes.get()) engine->canvasDrawn = true;
}

void MorvaneEngine::publishCanvas() {
    if (!canvasDrawn || !canvasRecord) return;
    canvasDrawn = false;
    const auto* r = static_cast<const EnginePluginSDK::PixelCanvasExtension*>(canvasRecord);
    CanvasPicture& p = canvasPictures[canvasBack];
    p.width = std::min<uint32_t>(r->width, CanvasPicture::kMaxWidth);
    p.height = std::min<uint32_t>(r->height, CanvasPicture::kMaxHeight);
    std::memcpy(p.red, r->red, sizeof p.red);
    std::memcpy(p.green, r->green, sizeof p.green);
    std::memcpy(p.blue, r->blue, sizeof p.blue);
    std::memcpy(p.pixels, r->pixels, size_t(p.width) * p.height);
    canvasBack = canvasSlot.exchange(canvasBack | kCanvasChanged, std::memory_order_acq_rel) & 3;
}

bool MorvaneEngine::readCanvas(CanvasPicture& picture, uint64_t& seen) {
    std::lock_guard<std::mutex> guard(canvasReadLock);
    if (canvasSlot.load(std::memory_order_acquire) & kCanvasChanged) {
        canvasFront = canvasSlot.exchange(canvasFront, std::memory_order_acq_rel) & 3;
        ++canvasNumber;
    }
    if (canvasNumber == seen) return false;
    const CanvasPicture& p = canvasPictures[canvasFront];
    picture.width = p.width;
    picture.height = p.height;
    std::memcpy(picture.red, p.red, sizeof p.red);
    std::memcpy(picture.green, p.green, sizeof p.green);
    std::memcpy(picture.blue, p.blue, sizeof p.blue);
    std::memcpy(picture.pixels, p.pixels, size_t(p.width) * p.height);
    seen = canvasNumber;
    return true;
}

int32_t MorvaneEngine::getExportKB(const Zefa::ExportKB** exported) const {
    if (!exported) return kStatusBadArgument;
    *exported = exportKB.get();
    return kStatusOk;
}

} // namespace morvane
