// What the XML reader really holds while it reads, against the budget it is
// given: every piece it allocates is counted at the bytes the C library
// holds for it (HeldBytes.h), through operator new replaced for this test
// program. Cases that once went past the budget, then many random and
// mutated documents under random budgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine-support/HeldBytes.h"
#include "engine-support/VirtualRAMFile.h"
#include "engine-support/XMLFile.h"

namespace {

// Bytes held now and the most held at once by pieces allocated while
// `t_tracking` is on (a piece records its size in front of it).
thread_local bool t_tracking = false;
thread_local uint64_t t_held = 0;
thread_local uint64_t t_peak = 0;

constexpr size_t kHeader = 16;

void* allocate(size_t size) {
    auto* base = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!base) throw std::bad_alloc();
    reinterpret_cast<uint64_t*>(base)[0] = size;
    reinterpret_cast<uint64_t*>(base)[1] = t_tracking ? 1 : 0;
    if (t_tracking) {
        t_held += vantor::heldBytes(size);
        t_peak = std::max(t_peak, t_held);
    }
    return base + kHeader;
}

void release(void* p) noexcept {
    if (!p) return;
    auto* base = static_cast<unsigned char*>(p) - kHeader;
    const uint64_t* words = reinterpret_cast<const uint64_t*>(base);
    if (words[1]) t_held -= std::min(t_held, vantor::heldBytes(words[0]));
    std::free(base);
}

} // namespace

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, size_t) noexcept {
    release(p);
}
void operator delete[](void* p, size_t) noexcept {
    release(p);
}

namespace {

// Takes every report and keeps nothing.
struct Quiet : vantor::XMLVisitor {
    uint64_t reports = 0;
    bool visitInstruction(const char*) override { return ++reports, false; }
    bool visitStartElement(const char*) override { return ++reports, false; }
    bool visitEndElement(const char*) override { return ++reports, false; }
    bool visitEmptyElement(const char*) override { return ++reports, false; }
    bool visitText(const char*) override { return ++reports, false; }
    bool visitAttributes(const vantor::XMLAttributeList&) override { return ++reports, false; }
    bool visitError(const char*, uint64_t) override { return ++reports, false; }
};

struct Reading {
    bool finished;
    uint64_t peak;     // the most the reader held at once
    uint64_t leftUsed; // the budget's count after the reading
};

// Reads `document` with a token room of `bufferSize` under a budget of
// `limit` bytes.
Reading read(const std::string& document, uint64_t bufferSize, uint64_t limit) {
    vantor::VirtualRAMFile source(reinterpret_cast<const uint8_t*>(document.data()),
                                  document.size());
    vantor::XMLFile reader;
    if (!document.empty()) {
        EXPECT_TRUE(reader.open(&source));
    }
    vantor::ByteBudget budget;
    budget.limit = limit;
    Quiet visitor;
    t_held = t_peak = 0;
    t_tracking = true;
    const bool finished = reader.parse(&visitor, bufferSize, &budget);
    t_tracking = false;
    return {finished, t_peak, budget.used};
}

// Element names, attributes, values, text, comments and instructions that
// pass the token's and the name's room, under budgets that end inside them.
TEST(XMLFileHeld, PiecesThatOutgrowTheirRoomStayWithinTheBudget) {
    const std::string longName(22, 'n');
    const struct {
        const char* what;
        std::string document;
        uint64_t bufferSize, limit;
    } cases[] = {
        {"a 22-byte element name with attributes", "<" + longName + " a=\"1\">", 16, 64},
        {"an element name past a room of 1", "<abcdefghijklmnopqrstuvwxyz b=\"1\"/>", 1, 64},
        {"an element name of 100", "<" + std::string(100, 'e') + " b=\"1\"/>", 16, 200},
        {"an attribute of 300", "<a " + std::string(300, 'k') + "=\"v\"/>", 16, 400},
        {"a value of 300", "<a k=\"" + std::string(300, 'v') + "\"/>", 16, 500},
        {"a text line of 300", "<a>" + std::string(300, 't') + "\n</a>", 16, 300},
        {"a comment", "<!-- " + std::string(300, 'c') + " -->", 16, 100},
        {"an instruction of 300", "<?" + std::string(300, 'i') + "?>", 16, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading r = read(c.document, c.bufferSize, c.limit);
        EXPECT_LE(r.peak, c.limit);
        EXPECT_EQ(r.leftUsed, 0u);
    }
}

// Random documents, each built from markup pieces or mutated from a valid
// one, under random budgets and token rooms: what the reader holds never
// goes past the budget, and a reading that finishes gives all of it back.
TEST(XMLFileHeld, RandomDocumentsUnderRandomBudgets) {
    std::mt19937 rng(20261212);
    auto pick = [&rng](uint64_t n) {
        return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng);
    };
    const char* const pieces[] = {
        "<", ">", "/",  "=",  "\"",  " ",  "\t", "\n", "\r",   "?",   "!--", "-->",
        "-", "a", "bb", "x=", "<a ", "/>", "<?", "?>", "</a>", "=\"", "\" ", "<!-- "};
    const std::string valid =
        "<?xml version=\"1.0\"?>\n<root name=\"r\">\n<item key=\"value\" other=\"2\"/>\n"
        "text line\n<!-- note -->\n<long" +
        std::string(40, 'n') + " a=\"" + std::string(40, 'v') + "\">\n</root>\n";
    double worst = 0.0;
    int finished = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string doc;
        if (round % 2 == 0) {
            const uint64_t count = 1 + pick(60);
            for (uint64_t i = 0; i < count; ++i) {
                const uint64_t k = pick(std::size(pieces) + 2);
                if (k < std::size(pieces))
                    doc += pieces[k];
                else
                    doc += std::string(1 + pick(80), char('a' + pick(26)));
            }
        } else {
            doc = valid;
            for (uint64_t m = 1 + pick(6); m > 0; --m) {
                const size_t at = size_t(pick(doc.size()));
                switch (pick(3)) {
                case 0:
                    doc.erase(at, 1 + pick(5));
                    break;
                case 1:
                    doc.insert(at, std::string(1 + pick(60), char("<>=\" /ax"[pick(8)])));
                    break;
                default:
                    doc[at] = char("<>=\" /\n?!-"[pick(10)]);
                }
                if (doc.empty()) doc = "<";
            }
        }
        const uint64_t limit = pick(600);
        const uint64_t bufferSize = 1 + pick(48);
        SCOPED_TRACE(testing::Message() << "round " << round << ", budget " << limit << ", room "
                                        << bufferSize << ": " << doc);
        const Reading r = read(doc, bufferSize, limit);
        ASSERT_LE(r.peak, limit);
        EXPECT_EQ(r.leftUsed, 0u);
        if (limit > 0) worst = std::max(worst, double(r.peak) / double(limit));
        finished += r.finished;
    }
    // Both kinds of reading were met: some finished, some stopped.
    EXPECT_GT(finished, 100);
    EXPECT_LT(finished, 3900);
    RecordProperty("most held over budget", std::to_string(worst));
    std::printf("most held over budget: %.3f; readings finished: %d of 4000\n", worst, finished);
}

} // namespace
