// Single-pass, character-by-character reader of simple XML documents that
// reports tags, attributes (name="value"), text lines, comments and processing
// instructions to an XMLVisitor. No entities, CDATA, single quotes or
// namespaces; nothing is unescaped. What the reader holds while it reads
// (the token, the element name, the attribute list and its texts) may be
// bounded by a budget it shares with whoever builds from the document.
#pragma once

#include "engine-support/HeldBytes.h"
#include "engine-support/XMLVisitor.h"

#include <cstdint>
#include <deque>
#include <string>

namespace vantor {

class VirtualFile;

class XMLFile {
public:
    XMLFile() = default;
    virtual ~XMLFile();

    XMLFile(const XMLFile&) = delete;
    XMLFile& operator=(const XMLFile&) = delete;

    // Opens a regular disk file that the reader owns (never blocking on a pipe);
    // false when it is missing, unreadable or not a regular file.
    bool open(const std::string& path);
    // Borrows an open source; the reader never deletes it.
    bool open(VirtualFile* file);

    // Reads the whole source and reports it; false without a visitor, and
    // when what the reader holds outgrew `budget` (then spent): the reading
    // stops there. `bufferSize` is the initial room for one token; longer
    // tokens grow it. The reader's pieces are taken from the budget as they
    // grow and given back when the reading ends.
    bool parse(XMLVisitor* visitor, uint64_t bufferSize, ByteBudget* budget = nullptr);

    // Splits "name=value" at its first "=" and appends the pair; false
    // without "=", or when the pair does not fit the budget.
    bool addAttribute(const std::string& token);
    // Reads one character, counts it, sets `eof` once `size` characters are read.
    uint8_t readChar(bool& eof);

    uint64_t getPosition() const { return position; }

private:
    enum State : uint32_t {
        kBetweenTags,
        kTagName,
        kInstruction,
        kEndTag,
        kAttributeName,
        kAttributeList,
        kValue,
        kText,
        kComment,
    };
    enum Kind : uint32_t { kPlain, kEmpty };

    struct StackEntry {
        uint32_t state;
        uint32_t kind;
        uint64_t word;
        std::string name;
    };

    void closeTag();
    // Room for `total` characters in `text`, whose held bytes `counted` holds;
    // a string that grows is copied, so its old and new room are held at once.
    bool makeRoom(std::string& text, uint64_t& counted, size_t total);
    // Appends to the token; false once the budget is spent.
    bool keep(char c);
    // Gives back what the attribute texts hold.
    void dropAttributes();
    void giveBack(uint64_t& counted);

    VirtualFile* ownedSource = nullptr;
    VirtualFile* source = nullptr;
    uint64_t size = 0;
    std::deque<StackEntry> elementStack;
    XMLAttributeList attributes;
    uint64_t position = 0;

    // Parse state.
    uint32_t state = kBetweenTags;
    uint32_t kind = kPlain;
    std::string token;

    // What the reader holds, as taken from the budget.
    ByteBudget* budget = nullptr;
    uint64_t heldToken = 0;
    uint64_t heldName = 0;
    uint64_t heldAttributeRoom = 0;
    uint64_t heldAttributeTexts = 0;
};

} // namespace vantor
