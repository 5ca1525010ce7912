/*
 * Tests the XML reader by feeding in-memory documents to a visitor that records each callback as
 * one text line, then comparing that sequence with the expected lines. A parameterized suite
 * covers tags, attributes, text, comments, instructions and error reports. Separate tests cover
 * tokens longer than the read buffer, sources that open refuses, a file written to a temporary
 * folder, attribute strings, reading under a byte budget and the held-bytes arithmetic.
 */
#include "engine-support/VirtualRAMFile.h"
#include "engine-support/XMLFile.h"
#include "engine-support/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vantor::XMLAttributeList;
using vantor::XMLFile;

namespace {

// Writes every report as one line, e.g. "start:a", "attrs:a=1;b=2".
class Recorder : public vantor::XMLVisitor {
public:
    // Lines in the order the reader reported them; the tests compare the whole vector, so an
    // extra, missing or reordered report fails.
    std::vector<std::string> events;

    bool visitInstruction(const char* t) override { return add("instr:", t); }
    bool visitStartElement(const char* n) override { return add("start:", n); }
    bool visitEndElement(const char* n) override { return add("end:", n); }
    bool visitEmptyElement(const char* n) override { return add("empty:", n); }
    bool visitText(const char* t) override { return add("text:", t); }
    // Attributes become one line in list order, joined by ";", so "<a b=\"1\" c=\"2\">" yields
    // "attrs:b=1;c=2" and an empty list yields just "attrs:".
    bool visitAttributes(const XMLAttributeList& list) override {
        std::string line = "attrs:";
        for (size_t i = 0; i < list.size(); ++i)
            line += (i ? ";" : "") + list[i].name + "=" + list[i].value;
        events.push_back(line);
        return false; // the reader must go on regardless
    }
    bool visitError(const char* message, uint64_t position) override {
        // The position is kept in the line so the error cases can check where each problem was
        // found, e.g. "error:Missing equal sign@5".
        events.push_back(std::string("error:") + message + "@" + std::to_string(position));
        return false;
    }

private:
    // Shared by the five single-text callbacks; like the other callbacks it returns false.
    bool add(const char* kind, const char* text) {
        events.push_back(std::string(kind) + text);
        return false;
    }
};

// Expects both open and parse to succeed, so it suits only non-empty documents: the open test
// below shows that an empty in-memory source is refused. The default room of 64 is larger than
// most tokens in the cases.
std::vector<std::string> parse(const std::string& document, uint64_t bufferSize = 64) {
    vantor::VirtualRAMFile source(reinterpret_cast<const uint8_t*>(document.data()),
                                  document.size());
    XMLFile reader;
    Recorder recorder;
    EXPECT_TRUE(reader.open(&source));
    EXPECT_TRUE(reader.parse(&recorder, bufferSize));
    return recorder.events;
}

using Events = std::vector<std::string>;

struct Case {
    const char* title;
    std::string document;
    Events expected;
};

// Each case's title becomes its test name, so titles must be unique and usable as gtest names.
class XMLReaderCases : public ::testing::TestWithParam<Case> {};

TEST_P(XMLReaderCases, ReportsInDocumentOrder) {
    EXPECT_EQ(parse(GetParam().document), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, XMLReaderCases,
    ::testing::Values(
        Case{"declaration", "<?xml version=\"1.0\"?>\n", {"instr:xml version=\"1.0\""}},
        Case{"plainTag", "<a>", {"start:a"}},
        Case{"attributes", "<name a=\"1\" b=\"2\">", {"start:name", "attrs:a=1;b=2"}},
        Case{"emptyWithAttributes", "<name a=\"1\"/>", {"empty:name", "attrs:a=1"}},
        Case{"selfClosing", "<name/>", {"end:name"}},
        Case{"textLines",
             "<a>\n  hello\nworld</a>",
             {"start:a", "text:hello", "text:world", "end:a"}},
        Case{"textBeforeTag", "hello<b>", {"text:hello", "start:b"}},
        Case{"comment", "<!-- a - b -->", {}},
        Case{"commentEndsAtLastThree", "<!-- x ---><b>", {"start:b"}},
        Case{"namesJoinBeforeEqual", "<a b c=\"1\">", {"start:a", "attrs:bc=1"}},
        Case{"nameWithoutValueDropped", "<a b=\"1\" c>", {"start:a", "attrs:b=1"}},
        Case{"valueKeepsMarkup", "<a v=\"x=y>z\n\">", {"start:a", "attrs:v=x=y>z\n"}},
        Case{"valueDropsCarriageReturn", "<a v=\"1\r\n2\">", {"start:a", "attrs:v=1\n2"}},
        Case{"noUnescaping", "<a>x &amp; y</a>", {"start:a", "text:x &amp; y", "end:a"}},
        Case{"missingEqualSign",
             "<a b\"1\">",
             {"error:Missing equal sign@5", "error:Missing equal sign@7", "start:a"}},
        Case{"instructionNotClosed", "<?x <y?>", {"error:Instruction not closed@4", "instr:x y"}},
        Case{"tagNotClosed", "<a b=\"1\" <>", {"error:Tag not closed@9", "start:a", "attrs:b=1"}},
        // A blank before ">" or "/>" closes the tag it belongs to; the rest of
        // the document is read as usual.
        Case{"blankBeforeClose", "<a >text\n</a>", {"start:a", "text:text", "end:a"}},
        Case{"blankBeforeSelfClose", "<a />\n<b>", {"end:a", "start:b"}},
        Case{"tabsBeforeSelfClose", "<a\t\t/><b x=\"1\"/>", {"end:a", "empty:b", "attrs:x=1"}},
        Case{"valuelessBeforeClose", "<a b>\n<c/>", {"start:a", "end:c"}}),
    [](const auto& info) { return std::string(info.param.title); });

// A room of 4 is far smaller than the 207-byte element name, the 200-byte value and the 300-byte
// text line, yet each must arrive as one report rather than in pieces.
TEST(XMLFile, TokensLongerThanTheBufferStayWhole) {
    const std::string longText(300, 'x');
    const std::string longValue(200, 'v');
    const std::string document =
        "<element" + longValue + " key=\"" + longValue + "\">" + longText + "\n";
    Events events = parse(document, 4);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "start:element" + longValue);
    EXPECT_EQ(events[1], "attrs:key=" + longValue);
    EXPECT_EQ(events[2], "text:" + longText);
}

// The last check shows parse fails when no source was opened and no visitor is given.
TEST(XMLFile, OpenRefusesMissingAndClosedSources) {
    testsupport::TempFolder folder;
    XMLFile reader;
    EXPECT_FALSE(reader.open(folder.file("missing.xml")));
    EXPECT_FALSE(reader.open(static_cast<vantor::VirtualFile*>(nullptr)));
    vantor::VirtualRAMFile empty(nullptr, 0);
    EXPECT_FALSE(reader.open(&empty));
    EXPECT_FALSE(reader.parse(nullptr, 64));
}

// Reads from a file written in a temporary folder rather than from memory; the self-closing item
// with an attribute reports "empty:" followed by its attributes.
TEST(XMLFile, ParsesAFileItOpened) {
    testsupport::TempFolder folder;
    XMLFile reader;
    ASSERT_TRUE(
        reader.open(folder.write("doc.xml", std::string("<root>\n<item n=\"1\"/>\n</root>\n"))));
    Recorder recorder;
    EXPECT_TRUE(reader.parse(&recorder, 64));
    EXPECT_EQ(recorder.events, (Events{"start:root", "empty:item", "attrs:n=1", "end:root"}));
}

// An empty string and one with no "=" are refused; a string with two "=" is accepted.
TEST(XMLFile, AddAttributeSplitsAtTheFirstEqualSign) {
    XMLFile reader;
    EXPECT_FALSE(reader.addAttribute(""));
    EXPECT_FALSE(reader.addAttribute("novalue"));
    EXPECT_TRUE(reader.addAttribute("a=b=c"));
}

// What the reader holds while it reads (the token, the element name, the
// attributes and their texts) is taken from the budget it is given: a
// document that would make it hold more stops the reading with the budget
// spent; one whose every element fits is read whole however long it is, and
// everything is given back at the end.
TEST(XMLFile, WhatTheReaderHoldsStaysWithinItsBudget) {
    auto repeat = [](const std::string& piece, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    struct BudgetCase {
        const char* what;
        std::string document;
        bool fits;
    };
    // Each attribute is 25 bytes, so one element is about 25,000 bytes and 2,000 of them make a
    // document near 50 MB, far over the 1 MB budget, which must still be read whole because each
    // element is given back before the next.
    const std::string element = "<W" + repeat(" x=\"12345678901234567890\"", 1000) + " />\n";
    const BudgetCase cases[] = {
        {"one element of 100,000 attributes", "<W" + repeat(" x=\"1\"", 100000) + " />", false},
        {"one attribute of 2 MB", "<W x=\"" + std::string(2 << 20, 'v') + "\" />", false},
        {"one text line of 2 MB", "<a>" + std::string(2 << 20, 't') + "\n</a>", false},
        {"one element name of 2 MB", "<" + std::string(2 << 20, 'n') + ">", false},
        {"2,000 elements of 1,000 attributes", repeat(element, 2000), true},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.what);
        vantor::VirtualRAMFile source(reinterpret_cast<const uint8_t*>(c.document.data()),
                                      c.document.size());
        XMLFile reader;
        ASSERT_TRUE(reader.open(&source));
        vantor::ByteBudget budget;
        budget.limit = 1 << 20;
        // Starting above zero checks that the reader gives back exactly what it took, not that it
        // resets the count.
        budget.used = 1000; // held by others before the reading
        Recorder recorder;
        EXPECT_EQ(reader.parse(&recorder, 64, &budget), c.fits);
        EXPECT_EQ(budget.spent, !c.fits);
        EXPECT_EQ(budget.used, 1000u) << "what the reader held was not all given back";
        if (c.fits) {
            // Two reports per element, "empty:W" and its attributes line: 2 × 2,000 = 4,000.
            EXPECT_EQ(recorder.events.size(), 4000u);
        } else {
            // The reading must stop near where the budget ran out: the 1 MB limit plus one room of
            // 64.
            EXPECT_LE(reader.getPosition(), (1u << 20) + 64) << "the reading went on";
        }
    }
}

// Held bytes as the C library holds them: a header and 16-byte rounding on
// every piece, 32 bytes at the least, whole pages for a mapped one.
TEST(XMLFile, HeldBytesCountTheLibrarysOverhead) {
    EXPECT_EQ(vantor::heldBytes(0), 0u);
    EXPECT_EQ(vantor::heldBytes(1), 32u);
    EXPECT_EQ(vantor::heldBytes(24), 32u);
    // 25 plus the 8-byte header is 33, rounded up to 48; likewise 24 plus 8 is exactly 32 and
    // 1,000 plus 8 is 1,008, already a multiple of 16.
    EXPECT_EQ(vantor::heldBytes(25), 48u);
    EXPECT_EQ(vantor::heldBytes(1000), 1008u);
    // A 1 MB piece counts as mapped, so it costs one 4,096-byte page beyond its size.
    EXPECT_EQ(vantor::heldBytes(1 << 20), (1u << 20) + 4096);
}

} // namespace
