// The engine bridge's opcode methods: processing, parameters with their value
// cache, the state chunk with its cached copy, views, and the program and
// preset operations. Every method checks what the engine hands back (null
// pointers, negative or oversized counts and sizes) before using it; an
// engine call on a bridge without engine is refused without calling anything.
#include "vst3/ZEFAWrapper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vantor {
namespace {

// Copies `text` into a fixed field, cut so that a NUL always ends it.
template <size_t N> void copyField(char (&field)[N], const std::string& text) {
    // Copies at most N - 1 bytes, so the NUL always fits. For example, with N = 8, "Strings Pad"
    // becomes "Strings" followed by a NUL, and an empty text leaves only the NUL.
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Reads up to the first NUL, or all N bytes when the engine filled the field without one, so the
// read never runs past the field.
template <size_t N> std::string fieldText(const char (&field)[N]) {
    return std::string(field, ::strnlen(field, N));
}

// Logs an "E:" line (level 2) with the bank appended; callers pass -1 when no bank applies.
void programError(const char* message, int32_t bank) {
    ZEFAWrapper::log(std::string(message) + " bank:" + std::to_string(bank), 2);
}

} // namespace

// Passes the engine handle and every argument straight through, and returns the raw status. It
// assumes m_opcode is set, so every caller checks hasEngine() or m_opcode first. Any non-zero
// status is logged here, so callers do not log it again.
int32_t ZEFAWrapper::send(int32_t opcode, void* p1, void* p2, void* p3, int32_t value, float f,
                          int64_t l1, int64_t l2) {
    const int32_t status = m_opcode(m_engine, opcode, p1, p2, p3, value, f, l1, l2);
    if (status != 0) log("engine error:" + std::to_string(status), 2);
    return status;
}

// Same as send, but addressed to the view handle from opcode 23 instead of the engine handle. The
// unused pointer and integer slots are zero.
int32_t ZEFAWrapper::sendView(int32_t opcode, void* p1, int32_t value, int64_t l2) {
    const int32_t status = m_opcode(m_view, opcode, p1, nullptr, nullptr, value, 0.0f, 0, l2);
    if (status != 0) log("engine error:" + std::to_string(status), 2);
    return status;
}

// Every program and preset operation goes through opcode 30, with the sub-id in the integer value
// slot and the two record pointers in p1 and p2.
int32_t ZEFAWrapper::sendCommand(int32_t subId, void* p1, void* p2) {
    return send(kOpEngineCommand, p1, p2, nullptr, subId);
}

// ---- Processing -----------------------------------------------------------------------

bool ZEFAWrapper::suspend() {
    // With no engine, nothing is sent and the result is false.
    return hasEngine() && send(kOpSuspend) == 0;
}

// The rate travels in the integer slot and the block size in l1. If opcode 11 fails, opcode 13 is
// never sent, so the engine only resumes at the rate and block it accepted.
bool ZEFAWrapper::resume(int32_t sampleRate, int32_t maxBlock, bool offline,
                         ZefaEngineLatencyInfo* latency) {
    if (!hasEngine()) return false;
    if (send(kOpSetRateAndBlock, nullptr, nullptr, nullptr, sampleRate, 0.0f, maxBlock) != 0)
        return false;
    // The engine writes the latency into `latency` when that pointer is given. Offline mode is
    // sent as 1 or 0.
    return send(kOpResume, latency, nullptr, nullptr, offline ? 1 : 0) == 0;
}

bool ZEFAWrapper::setRandomOff() {
    return hasEngine() && send(kOpSetRandomOff, nullptr, nullptr, nullptr, kRandomOffKey) == 0;
}

// Events go in p1 and output buffers in p2, with the frame count in the value slot.
bool ZEFAWrapper::process(float** outputs, MIDIEvents* events, int32_t frames) {
    return hasEngine() && send(kOpProcessEvents, events, outputs, nullptr, frames) == 0;
}

// The record lives on this stack frame and holds the caller's pointers only for this one call.
// Fields it leaves unset stay zero because of the value-initialisation.
bool ZEFAWrapper::process(float** inputs, float** outputs, MIDIEvents* events, int32_t frames,
                          SyncInfo* syncInfo) {
    if (!hasEngine()) return false;
    ZefaEngineProcessEx record{};
    record.version = ZefaEngineProcessEx::kVersionPlain;
    record.events = events;
    record.inputs = inputs;
    record.outputs = outputs;
    record.syncInfo = syncInfo;
    record.frames = frames;
    return send(kOpProcessPlain, &record) == 0;
}

// A null record is refused without calling the engine.
bool ZEFAWrapper::process(ZefaEngineProcessEx* record) {
    return hasEngine() && record && send(kOpProcess, record) == 0;
}

// The settings record is zero-initialised, so any field not set here reaches the engine as 0.
bool ZEFAWrapper::setSettings(uint64_t sampleRate, uint64_t maxBlock, uint64_t inputs,
                              uint64_t outputs) {
    if (!hasEngine()) return false;
    ZefaEngineSettings settings{};
    settings.version = 1;
    settings.inputChannels = inputs;
    settings.outputChannels = outputs;
    settings.one = 1;
    settings.sampleRate = sampleRate;
    settings.maxBlock = maxBlock;
    return send(kOpSetSettings, &settings) == 0;
}

bool ZEFAWrapper::getLatencyInfo(ZefaEngineLatencyInfo& latency) {
    return hasEngine() && send(kOpGetLatencyInfo, &latency) == 0;
}

bool ZEFAWrapper::getEngineStats(ZefaEngineStats& stats) {
    return hasEngine() && send(kOpGetEngineStats, &stats) == 0;
}

bool ZEFAWrapper::engineIdle() {
    return hasEngine() && send(kOpEngineIdle) == 0;
}

// ---- Parameters -----------------------------------------------------------------------

const ParameterInfo* ZEFAWrapper::describe(uint32_t id) {
    // Looks the description up each time and never copies it. The pointer belongs to the engine
    // and is used only as long as the engine keeps it.
    const ParameterInfo* info = nullptr;
    // An id without a description is a gap in the engine's ids, not a fault:
    // only other failures are logged.
    const int32_t status = m_opcode(m_engine, kOpGetParameterInfo, &info, nullptr, nullptr,
                                    static_cast<int32_t>(id), 0.0f, 0, 0);
    if (status != 0) {
        if (status != kZefaStatusNotFound) log("engine error:" + std::to_string(status), 2);
        return nullptr;
    }
    // A record whose magic does not match counts as no description, just like a null pointer.
    return info && info->magic == ParameterInfo::kMagic ? info : nullptr;
}

bool ZEFAWrapper::setAutomatableParameterValue(uint32_t id, float value, bool normalised) {
    // Out-of-range ids are refused before any engine call, so m_values[id] is always inside the
    // array of m_parameterCount entries.
    if (id >= m_parameterCount || !hasEngine()) return false;
    // The engine's own record, read in place: this runs on the audio thread.
    if (const ParameterInfo* info = describe(id)) {
        // The engine's description converts the host value in place into the plain value, from
        // 0..1 when normalised. Without a description, the host value is cached and sent
        // unchanged.
        if (normalised)
            info->unpack01(value);
        else
            info->unpack(value);
    }
    // The cache is written before the send, so it holds the new value even when the engine rejects
    // it.
    m_values[id].store(value, std::memory_order_relaxed);
    return send(kOpSetParameter, nullptr, nullptr, nullptr, static_cast<int32_t>(id), value) == 0;
}

// Reads the plain value from opcode 16; a failed read counts as 0. The comparison and the cache
// both use the plain value, before packing, so `changed` does not depend on `normalised`.
float ZEFAWrapper::getAutomatableParameterValue(uint32_t id, bool normalised, bool& changed) {
    changed = false;
    if (id >= m_parameterCount || !hasEngine()) return 0.0f;
    float value = 0.0f;
    if (send(kOpGetParameter, &value, nullptr, nullptr, static_cast<int32_t>(id)) != 0)
        value = 0.0f;
    changed = value != m_values[id].load(std::memory_order_relaxed);
    m_values[id].store(value, std::memory_order_relaxed);
    // Packing happens after the cache store, so only the returned value is in host units.
    if (const ParameterInfo* info = describe(id)) {
        if (normalised)
            info->pack01(value);
        else
            info->pack(value);
    }
    return value;
}

// For callers that do not need the change flag.
float ZEFAWrapper::getAutomatableParameterValue(uint32_t id, bool normalised) {
    bool changed = false;
    return getAutomatableParameterValue(id, normalised, changed);
}

// A failed read stores 0 for that id. The loop still runs over all m_parameterCount ids, so the
// cache has no gaps.
void ZEFAWrapper::cacheAutomationParams() {
    if (!hasEngine()) return;
    for (uint32_t id = 0; id < m_parameterCount; ++id) {
        float value = 0.0f;
        if (send(kOpGetParameter, &value, nullptr, nullptr, static_cast<int32_t>(id)) != 0)
            value = 0.0f;
        m_values[id].store(value, std::memory_order_relaxed);
    }
}

// Reads only the cache and never calls the engine, so it works even when no engine is loaded.
float ZEFAWrapper::getCachedParameterValue(uint32_t id) const {
    return id < m_parameterCount ? m_values[id].load(std::memory_order_relaxed) : 0.0f;
}

// Only the low 16 bits of id2 and id3 are sent, in l1 and l2. For example, 0x12345 becomes 0x2345.
bool ZEFAWrapper::getParameter(uint32_t id, uint32_t id2, uint32_t id3, float& value) {
    return hasEngine() && send(kOpGetParameter, &value, nullptr, nullptr, static_cast<int32_t>(id),
                               0.0f, id2 & 0xFFFF, id3 & 0xFFFF) == 0;
}

bool ZEFAWrapper::setParameter(uint32_t id, uint32_t id2, uint32_t id3, float value) {
    return hasEngine() && send(kOpSetParameter, nullptr, nullptr, nullptr, static_cast<int32_t>(id),
                               value, id2 & 0xFFFF, id3 & 0xFFFF) == 0;
}

bool ZEFAWrapper::getAutomatableParameterInfo(uint32_t id, ParameterInfo& info) {
    if (!hasEngine()) return false;
    const ParameterInfo* engineInfo = describe(id);
    if (!engineInfo) return false;
    info = *engineInfo;
    return true;
}

// Returns false for a null or zero-size buffer and writes nothing into it.
bool ZEFAWrapper::getParameterName(uint32_t id, uint32_t id2, uint32_t id3, char* buffer,
                                   size_t size) {
    if (!buffer || size == 0) return false;
    const char* name = nullptr;
    if (hasEngine() &&
        send(kOpGetParameterName, &name, nullptr, nullptr, static_cast<int32_t>(id), 0.0f, id2,
             id3) == 0 &&
        name && name[0]) {
        // Copies at most size - 1 characters. With size 8, "Cutoff Frequency" becomes "Cutoff ",
        // seven characters and a NUL.
        const size_t n = ::strnlen(name, size - 1);
        std::memcpy(buffer, name, n);
        buffer[n] = '\0';
        return true;
    }
    // Used when there is no engine, the call fails, or the name is empty. Id 7 gives "p007".
    // snprintf cuts the fallback to fit, so size 3 gives "p0".
    std::snprintf(buffer, size, "p%03d", static_cast<int>(id));
    return false;
}

// ---- State ----------------------------------------------------------------------------

int32_t ZEFAWrapper::getChunk(const void*& chunk, std::shared_ptr<const void>& keep) {
    // Both outputs are reset first, so every return of 0 leaves them null and empty.
    chunk = nullptr;
    keep.reset();
    if (!hasEngine()) return 0;
    {
        std::lock_guard<std::mutex> guard(m_chunkLock);
        // The cached copy wins over the engine. `keep` shares ownership, so the bytes outlive a
        // later setChunk or re-cache.
        if (m_chunk) {
            keep = m_chunk;
            chunk = m_chunk->data();
            return static_cast<int32_t>(m_chunk->size());
        }
    }
    // With no cached copy, the engine's own block is returned. `keep` stays empty, and the block
    // is valid only until the engine saves again.
    const void* engineChunk = nullptr;
    int32_t size = 0;
    if (send(kOpGetChunk, &engineChunk, &size) != 0) return 0;
    if (size <= 0 || !engineChunk) return 0;
    chunk = engineChunk;
    return size;
}

// Drops the cached copy first, so that getChunk below reads the engine instead of the old copy. It
// also records the load counter under the same lock.
int32_t ZEFAWrapper::getChunkSizeAndCache() {
    uint64_t loads = 0;
    {
        std::lock_guard<std::mutex> guard(m_chunkLock);
        m_chunk.reset();
        loads = m_chunkLoads;
    }
    const void* chunk = nullptr;
    std::shared_ptr<const void> keep;
    const int32_t size = getChunk(chunk, keep);
    if (size <= 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(chunk);
    // The copy is made outside the lock, so the engine read and the copy do not block other chunk
    // readers.
    auto copy = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + size);
    std::lock_guard<std::mutex> guard(m_chunkLock);
    // A setChunk in between moves m_chunkLoads on, and the copy is then thrown away. For example,
    // if loads was 4 and a load moved the counter to 6, nothing is cached, but the size is still
    // returned.
    if (loads == m_chunkLoads) m_chunk = std::move(copy);
    return size;
}

int32_t ZEFAWrapper::setChunk(const void* bytes, size_t length) {
    // Returns -1 without sending anything when there is no engine, the bytes are null, or the
    // length does not fit the 32-bit value slot.
    if (!hasEngine()) return -1;
    if (!bytes || length > static_cast<size_t>(INT32_MAX)) return -1;
    // The engine's state is about to change: a copy taken before is stale,
    // and so is one read while it changes.
    const auto dropCopy = [this] {
        std::lock_guard<std::mutex> guard(m_chunkLock);
        m_chunk.reset();
        ++m_chunkLoads;
    };
    // The copy is dropped before the load and dropped again after it. A getChunkSizeAndCache that
    // overlaps either side then sees a changed counter and discards its copy.
    dropCopy();
    const int32_t status =
        send(kOpSetChunk, const_cast<void*>(bytes), nullptr, nullptr, static_cast<int32_t>(length));
    dropCopy();
    // The parameters are re-read even when the engine refused the chunk, so the cache matches
    // whatever state the engine now holds.
    cacheAutomationParams();
    return status;
}

bool ZEFAWrapper::importFile(const std::string& path, int32_t slot) {
    // The path's bytes are valid only during the call; `slot` goes in the value slot.
    return hasEngine() &&
           send(kOpImportFile, const_cast<char*>(path.c_str()), nullptr, nullptr, slot) == 0;
}

bool ZEFAWrapper::getExportKB(Zefa::ExportKB& out) {
    if (!hasEngine()) return false;
    const Zefa::ExportKB* exported = nullptr;
    if (send(kOpGetExportKB, &exported) != 0 || !exported) return false;
    // Copies a whole ExportKB from the engine's pointer. The engine's record is not kept.
    std::memcpy(&out, exported, sizeof out);
    return true;
}

// ---- Views ----------------------------------------------------------------------------

bool ZEFAWrapper::createViewTicket() {
    // Only one ticket is made. Later calls reuse m_view without calling the engine.
    if (m_view) return true;
    if (!hasEngine()) return false;
    const std::string product = m_baseDirectory + "/Product.xml";
    void* view = nullptr;
    // This opcode takes no handle. It gets the product file under the base directory in p1 and the
    // engine in p3, and writes the view handle through p2.
    const int32_t status =
        m_opcode(nullptr, kOpCreateViewTicket, const_cast<char*>(product.c_str()), &view, m_engine,
                 0, 0.0f, 0, 0);
    if (status != 0) log("engine error:" + std::to_string(status), 2);
    // m_view takes whatever the engine wrote, even after a logged failure. Success depends only on
    // a non-null handle.
    m_view = view;
    return m_view != nullptr;
}

bool ZEFAWrapper::createView(uint64_t owner, void* parent, bool embedded) {
    if (!hasEngine() || !createViewTicket()) return false;
    m_viewOwner = owner;
    // The status of opening the view does not decide the result; only opcode 21 does.
    // kViewNotEmbedded is passed in l2 only for a view that is not embedded.
    sendView(kOpOpenView, parent, 0, embedded ? 0 : kViewNotEmbedded);
    return send(kOpAddView, m_view) == 0;
}

// The owner argument is not used. Only a ticket and the opcode function are needed, so this still
// works after the engine is gone.
bool ZEFAWrapper::destroyView(uint64_t) {
    if (!m_view || !m_opcode) return false;
    // Opcode 22 is sent only while the engine handle exists. The ticket is always destroyed, and
    // the handle and owner are cleared even if the engine reports errors.
    if (m_engine) send(kOpRemoveView, m_view);
    sendView(kOpDestroyViewTicket);
    m_view = nullptr;
    m_viewOwner = 0;
    return true;
}

bool ZEFAWrapper::addView() {
    return hasEngine() && m_view && send(kOpAddView, m_view) == 0;
}

bool ZEFAWrapper::removeView() {
    return hasEngine() && m_view && send(kOpRemoveView, m_view) == 0;
}

bool ZEFAWrapper::idleView() {
    // Refused once teardown has started. Needs the view handle but not the engine.
    if (isDestroying() || !m_opcode || !m_view) return false;
    return sendView(kOpIdleView) == 0;
}

bool ZEFAWrapper::getSize(int32_t& width, int32_t& height) {
    if (!hasEngine() || !createViewTicket()) return false;
    int32_t w = 0, h = 0;
    // The engine writes the height through the first pointer and the width through the second.
    const int32_t status = m_opcode(m_view, kOpGetViewSize, &h, &w, nullptr, 0, 0.0f, 0, 0);
    if (status != 0) {
        log("engine error:" + std::to_string(status), 2);
        return false;
    }
    // A negative width or height returns false and leaves the caller's values unchanged.
    if (w < 0 || h < 0) return false; // not a size
    width = w;
    height = h;
    return true;
}

bool ZEFAWrapper::viewfdnotify(int32_t fd) {
    // Like the timer notice below, this needs only the opcode function and a view handle. The
    // descriptor goes in the value slot.
    return m_opcode && m_view && sendView(kOpViewFdNotify, nullptr, fd) == 0;
}

bool ZEFAWrapper::timernotify(int32_t id) {
    return m_opcode && m_view && sendView(kOpViewTimerNotify, nullptr, id) == 0;
}

// ---- Programs and presets -------------------------------------------------------------

void* ZEFAWrapper::getPrograms() {
    void* programs = nullptr;
    // Returns the engine's pointer as is, or null on failure.
    if (!hasEngine() || sendCommand(ENGINE_GET_PROGRAMS, &programs) != 0) return nullptr;
    return programs;
}

bool ZEFAWrapper::slotFilledBank(int32_t slot, std::string& name, int32_t& bank) {
    if (!hasEngine()) return false;
    ZefaProgramCommand command{};
    command.version = 1;
    command.slot = slot;
    // When the command fails, the logged bank is whatever the engine left in the record, and 0 if
    // it wrote nothing.
    if (sendCommand(ENGINE_SLOT_FILLED_BANK, &command) != 0) {
        programError("Engine: error from dispatcher", command.bank);
        return false;
    }
    // An unfilled slot returns false without a log line, and the name and bank stay unchanged.
    if (command.state != ZefaProgramCommand::kFilled) return false;
    name = fieldText(command.name);
    bank = command.bank;
    return true;
}

bool ZEFAWrapper::setProgramBank(int32_t bank, const std::string& name, int32_t slot) {
    if (!hasEngine()) return false;
    ZefaProgramCommand command{};
    command.version = 1;
    command.slot = slot;
    command.bank = bank;
    // A name longer than the record's field is cut to fit.
    copyField(command.name, name);
    if (sendCommand(ENGINE_SET_PROGRAM_BANK, &command) != 0) {
        programError("Engine: error loading patch", bank);
        return false;
    }
    return true;
}

bool ZEFAWrapper::setProgram(const std::string& name, int32_t slot) {
    // Bank -1 is sent when no bank is named.
    return setProgramBank(-1, name, slot);
}

bool ZEFAWrapper::clearProgram(int32_t slot) {
    if (!hasEngine()) return false;
    ZefaProgramCommand command{};
    command.version = 1;
    command.slot = slot;
    if (sendCommand(ENGINE_CLEAR_PROGRAM, &command) != 0) {
        programError("Engine: error from dispatcher", -1);
        return false;
    }
    return true;
}

// Two calls: the engine writes the count, then fills that many entries. A
// count outside 0..kMaxListEntries is refused.
const ZefaBank* ZEFAWrapper::getBanks(int32_t& count) {
    count = 0;
    // The previous list is cleared at the start, so a pointer from an earlier call is no longer
    // valid once this runs.
    m_banks.clear();
    if (!hasEngine()) return nullptr;
    int32_t n = 0;
    // First call: with null entries, the engine writes only the count. A count of 0 returns null
    // without a log line; a negative count or one above 4096 is logged and refused.
    if (sendCommand(ENGINE_GET_BANKS, nullptr, &n) != 0 || n <= 0 || n > kMaxListEntries) {
        if (n != 0) programError("Engine: error from dispatcher", -1);
        return nullptr;
    }
    ZefaBank blank{};
    blank.version = 1;
    blank.bank = -1;
    // Each entry starts with version 1 and bank -1 before the engine fills it.
    m_banks.assign(static_cast<size_t>(n), blank);
    int32_t filled = n;
    if (sendCommand(ENGINE_GET_BANKS, m_banks.data(), &filled) != 0) {
        programError("Engine: error from dispatcher", -1);
        m_banks.clear();
        return nullptr;
    }
    // The engine may report a different number of filled entries. That number is clamped to what
    // was allocated, so 12 reported for 10 entries gives 10.
    count = std::clamp(filled, 0, n);
    return m_banks.data();
}

const ZefaBankPrograms* ZEFAWrapper::getBankPrograms(int32_t bank) {
    // Lists are cached per bank, and each unique_ptr keeps its head at a fixed address. A pointer
    // returned for one bank stays valid while other banks are added.
    auto cached = m_bankPrograms.find(bank);
    if (cached != m_bankPrograms.end()) return &cached->second->head;
    if (!hasEngine()) return nullptr;
    auto list = std::make_unique<BankPrograms>();
    list->head = ZefaBankPrograms{bank, 0, nullptr};
    // The count comes from the first call, with null entries. A failed call is not cached, so the
    // next request asks the engine again.
    if (sendCommand(ENGINE_GET_BANK_PROGRAMS, &list->head) != 0 || list->head.count < 0 ||
        list->head.count > kMaxListEntries) {
        programError("Engine: error from dispatcher", bank);
        return nullptr;
    }
    const int32_t n = list->head.count;
    ZefaBankProgram blank{};
    blank.version = 1;
    list->entries.assign(static_cast<size_t>(n), blank);
    list->head.entries = list->entries.data();
    // A count of 0 skips the second call and caches an empty list.
    if (n > 0 && sendCommand(ENGINE_GET_BANK_PROGRAMS, &list->head) != 0) {
        programError("Engine: error from dispatcher", bank);
        return nullptr;
    }
    // The bank, count and entry pointer are set again after the engine wrote the head. The
    // returned head then always describes this bank's own vector.
    list->head.bank = bank;
    list->head.count = std::clamp(list->head.count, 0, n);
    list->head.entries = list->entries.data();
    return &m_bankPrograms.emplace(bank, std::move(list)).first->second->head;
}

const ZefaPresetType* ZEFAWrapper::getPresetTypes(int32_t& count) {
    count = 0;
    m_presetTypes.clear();
    if (!hasEngine()) return nullptr;
    int32_t n = 0;
    // Same two-call pattern as getBanks: a count of 0 returns null without a log line.
    if (sendCommand(ENGINE_GET_PRESET_TYPES, nullptr, &n) != 0 || n <= 0 || n > kMaxListEntries) {
        if (n != 0) programError("Engine: error from dispatcher", -1);
        return nullptr;
    }
    ZefaPresetType blank{};
    blank.version = 1;
    m_presetTypes.assign(static_cast<size_t>(n), blank);
    int32_t filled = n;
    if (sendCommand(ENGINE_GET_PRESET_TYPES, m_presetTypes.data(), &filled) != 0) {
        programError("Engine: error from dispatcher", -1);
        m_presetTypes.clear();
        return nullptr;
    }
    count = std::clamp(filled, 0, n);
    return m_presetTypes.data();
}

const ZefaPresets* ZEFAWrapper::getPresets(const std::string& typeName) {
    auto cached = m_presets.find(typeName);
    // Cached by type name, with the same pointer lifetime as the bank program lists.
    if (cached != m_presets.end()) return &cached->second->head;
    if (!hasEngine()) return nullptr;
    auto list = std::make_unique<Presets>();
    list->head = ZefaPresets{};
    list->head.version = 1;
    // The type name is cut to the field. Two names that differ only beyond the field's length go
    // to the engine as the same name but are cached separately.
    copyField(list->head.typeName, typeName);
    if (sendCommand(ENGINE_GET_PRESETS, &list->head) != 0 || list->head.count < 0 ||
        list->head.count > kMaxListEntries) {
        programError("Engine: error from dispatcher", -1);
        return nullptr;
    }
    const int32_t n = list->head.count;
    ZefaPreset blank{};
    blank.version = 1;
    list->entries.assign(static_cast<size_t>(n), blank);
    list->head.entries = list->entries.data();
    if (n > 0 && sendCommand(ENGINE_GET_PRESETS, &list->head) != 0) {
        programError("Engine: error from dispatcher", -1);
        return nullptr;
    }
    // The count is clamped to the entries allocated, and the entry pointer is restored after the
    // engine's second write.
    list->head.count = std::clamp(list->head.count, 0, n);
    list->head.entries = list->entries.data();
    return &m_presets.emplace(typeName, std::move(list)).first->second->head;
}

bool ZEFAWrapper::loadPreset(const ZefaPreset* preset, const std::string& typeName,
                             const std::string& name, int32_t slot, uint32_t flags) {
    if (!hasEngine()) return false;
    ZefaPresetCommand command{};
    command.version = 1;
    command.slot = slot;
    command.flags = flags;
    // The preset pointer is passed through unchecked; it may be one from getPresets or null.
    command.preset = preset;
    copyField(command.typeName, typeName);
    copyField(command.name, name);
    if (sendCommand(ENGINE_LOAD_PRESET, &command) != 0) {
        programError("Engine: error loading patch", -1);
        return false;
    }
    return true;
}

bool ZEFAWrapper::setISlotMIDIChannel(int32_t slot, int32_t channel) {
    if (!hasEngine()) return false;
    // Fields in order: version 1, slot, channel, and the confirmation word that the engine sets.
    ZefaSlotMIDIChannel record{1, slot, channel, 0};
    // Success needs both a zero status and the engine confirming with exactly 1.
    return sendCommand(ENGINE_SET_SLOT_MIDI_CHANNEL, &record) == 0 && record.confirmed == 1;
}

bool ZEFAWrapper::getISlotMIDIChannel(int32_t slot, int32_t& channel) {
    if (!hasEngine()) return false;
    ZefaSlotMIDIChannel record{1, slot, 0, 0};
    // The channel is written only when the engine confirms; otherwise it stays unchanged.
    if (sendCommand(ENGINE_GET_SLOT_MIDI_CHANNEL, &record) != 0 || record.confirmed != 1)
        return false;
    channel = record.channel;
    return true;
}

} // namespace vantor
