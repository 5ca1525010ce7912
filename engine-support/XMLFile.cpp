/*
 * Reads XML one byte at a time from a VirtualFile, either one it opens and owns or one the caller
 * lends, and reports tags, attributes, text, instructions and errors to an XMLVisitor. parse runs
 * a state machine over `state`, gathering characters in `token`. A tag's name moves to a local
 * string, and its attributes collect in `attributes` until the tag closes. With a ByteBudget, each
 * growth is taken from it as heldBytes before it happens, and all of it is given back when parse
 * returns.
 */
#include "engine-support/XMLFile.h"

#include "engine-support/VNTFile.h"
#include "engine-support/VirtualFile.h"
#include "vantor/PlatformToolsFiles.h"

#include <algorithm>

namespace vantor {

namespace {

bool isWhitespace(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

} // namespace

XMLFile::~XMLFile() {
    delete ownedSource;
}

bool XMLFile::open(const std::string& path) {
    if (!fileExists(path, true)) return false;
    delete ownedSource;
    source = nullptr;
    size = 0;
    ownedSource = new VNTFile(path);
    // A VNTFile that failed to open stays in ownedSource until the next open or the destructor
    // deletes it; source stays null, so parse reads nothing.
    if (!ownedSource->isOpen()) return false;
    source = ownedSource;
    size = static_cast<uint64_t>(source->getSize());
    return true;
}

bool XMLFile::open(VirtualFile* file) {
    if (!file || !file->isOpen()) return false;
    source = file;
    size = static_cast<uint64_t>(file->getSize());
    return true;
}

namespace {

// A string's characters are held outside it once they pass its own room.
uint64_t textBytes(size_t room) {
    // Rooms up to 15 are counted as free; a larger room costs a piece of room + 1 bytes for the
    // terminator. Example: room 16 gives heldBytes(17) = (17 + 23) & ~15 = 32.
    return room > 15 ? heldBytes(room + 1) : 0;
}

} // namespace

bool XMLFile::addAttribute(const std::string& text) {
    size_t equal = text.find('=');
    if (equal == std::string::npos) return false;
    if (budget) {
        if (attributes.size() == attributes.capacity()) {
            // The list moves: its old room is held until the new one is filled.
            const size_t room = std::max<size_t>(2 * attributes.capacity(), 16);
            const uint64_t cost = heldBytes(room * sizeof(XMLAttribute));
            if (!budget->take(cost)) return false;
            attributes.reserve(room);
            giveBack(heldAttributeRoom);
            heldAttributeRoom = cost;
        }
        // The name has `equal` characters and the value the rest after '='. For "id=x" both are
        // short, so the texts cost 0.
        const uint64_t texts = textBytes(equal) + textBytes(text.size() - equal - 1);
        if (!budget->take(texts)) return false;
        heldAttributeTexts += texts;
    }
    attributes.push_back({text.substr(0, equal), text.substr(equal + 1)});
    return true;
}

bool XMLFile::makeRoom(std::string& text, uint64_t& counted, size_t total) {
    if (total <= text.capacity()) return true;
    // At least doubling keeps growth rare. Example: an empty string of capacity 15 asked for 16
    // gets room 30, costing heldBytes(31) = 48. The budget is asked before reserve, so a refusal
    // leaves the string as it was.
    const size_t room = std::max(total, 2 * text.capacity());
    const uint64_t cost = textBytes(room);
    if (budget && !budget->take(cost)) return false;
    text.reserve(room);
    giveBack(counted);
    counted = cost;
    return true;
}

bool XMLFile::keep(char c) {
    // A string grows only when full, and makeRoom turns the one more character into at least
    // double the room.
    if (token.size() == token.capacity() && !makeRoom(token, heldToken, token.size() + 1))
        return false;
    token += c;
    return true;
}

void XMLFile::dropAttributes() {
    attributes.clear();
    // clear keeps the list's capacity, so only the texts are given back; the room stays counted in
    // heldAttributeRoom.
    giveBack(heldAttributeTexts);
}

void XMLFile::giveBack(uint64_t& counted) {
    if (budget) budget->give(counted);
    counted = 0;
}

uint8_t XMLFile::readChar(bool& eof) {
    uint8_t c = source ? static_cast<uint8_t>(source->readU8()) : 0;
    ++position;
    eof = position >= size;
    return c;
}

void XMLFile::closeTag() {
    if (elementStack.empty()) {
        state = kBetweenTags;
    } else {
        state = elementStack.back().state;
        elementStack.pop_back();
    }
    token.clear();
    dropAttributes();
    kind = kPlain;
}

bool XMLFile::parse(XMLVisitor* visitor, uint64_t bufferSize, ByteBudget* bound) {
    if (!visitor) return false;
    budget = bound;
    heldToken = heldName = heldAttributeRoom = heldAttributeTexts = 0;
    // What was held from an earlier reading is let go: every piece from here
    // on is counted.
    std::string().swap(token);
    XMLAttributeList().swap(attributes);
    std::string elementName;
    // The token is a growing string: a token longer than `bufferSize` is kept
    // whole instead of overrunning a fixed buffer.
    bool fits =
        makeRoom(token, heldToken, bufferSize) && makeRoom(elementName, heldName, bufferSize);
    state = kBetweenTags;
    kind = kPlain;
    // Whatever stops the reading, the budget gets back what the reader held.
    struct GiveBack {
        XMLFile& xml;
        ~GiveBack() {
            xml.giveBack(xml.heldToken);
            xml.giveBack(xml.heldName);
            xml.giveBack(xml.heldAttributeRoom);
            xml.giveBack(xml.heldAttributeTexts);
            xml.budget = nullptr;
        }
    } giveBackAtEnd{*this};
    if (!fits) return false;
    if (!source) return true;

    // At most size bytes are read, from wherever the source stands; the loop ends as soon as a
    // growth is refused.
    for (uint64_t i = 0; i < size && fits; ++i) {
        const uint64_t at = position; // index of c
        const char c = static_cast<char>(source->readU8());
        ++position;

        switch (state) {
        case kBetweenTags:
            if (isWhitespace(c)) break;
            if (c == '<') {
                state = kTagName;
            } else {
                state = kText;
                elementName.clear();
                fits = keep(c);
            }
            break;

        case kTagName:
            // Only a tab or space ends a tag name. A '-' is kept so that the token "!--" can
            // switch to the comment state.
            if (c == '\t' || c == ' ') {
                // The name is copied only into room the budget gave.
                fits = makeRoom(elementName, heldName, token.size());
                if (!fits) break;
                elementName = token;
                token.clear();
                state = kAttributeName;
            } else if (c == '-') {
                fits = keep(c);
                if (token == "!--") {
                    token.clear();
                    dropAttributes();
                    state = kComment;
                }
            } else if (c == '/') {
                state = kEndTag;
            } else if (c == '>') {
                visitor->visitStartElement(token.c_str());
                closeTag();
            } else if (c == '?') {
                state = kInstruction;
            } else {
                fits = keep(c);
            }
            break;

        case kInstruction:
            if (c == '<') {
                visitor->visitError("Instruction not closed", at);
            } else if (c == '>') {
                visitor->visitInstruction(token.c_str());
                closeTag();
            } else if (c != '?') {
                fits = keep(c);
            }
            break;

        case kEndTag:
            if (c == '>') {
                visitor->visitEndElement(token.c_str());
                closeTag();
            } else {
                fits = keep(c);
            }
            break;

        case kAttributeName:
            if (isWhitespace(c)) break;
            if (c == '"') {
                visitor->visitError("Missing equal sign", at + 1);
            } else if (c == '=') {
                fits = keep(c);
                state = kAttributeList;
            } else if (c == '>') {
                // No attribute has been completed yet: "<a >" is a start tag,
                // "<a />" a self-closing tag without attributes; a name
                // without a value is dropped, as in the attribute list.
                if (!token.empty() && token.back() == '/')
                    visitor->visitEndElement(elementName.c_str());
                else
                    visitor->visitStartElement(elementName.c_str());
                closeTag();
            } else {
                fits = keep(c);
            }
            break;

        case kAttributeList:
            if (isWhitespace(c)) break;
            // The token already holds the name and '=' ("id="), and the value's characters follow.
            // Whitespace outside quotes is skipped, so "a b=" yields the name "ab".
            if (c == '"') {
                state = kValue;
            } else if (c == '/') {
                kind = kEmpty;
            } else if (c == '<') {
                visitor->visitError("Tag not closed", at);
            } else if (c == '>') {
                if (kind == kEmpty)
                    visitor->visitEmptyElement(elementName.c_str());
                else
                    visitor->visitStartElement(elementName.c_str());
                visitor->visitAttributes(attributes);
                closeTag();
            } else {
                fits = keep(c);
            }
            break;

        case kValue:
            // Carriage returns inside a value are dropped.
            if (c == '\r') break;
            if (c == '"') {
                // A pair without "=" is dropped; one that does not fit stops the reading.
                fits = token.find('=') == std::string::npos || addAttribute(token);
                token.clear();
                state = kAttributeList;
            } else {
                fits = keep(c);
            }
            break;

        case kText:
            // Text is reported line by line, and again at each '<'.
            if (c == '\n' || c == '<') {
                visitor->visitText(token.c_str());
                token.clear();
                state = c == '<' ? kTagName : kBetweenTags;
            } else {
                fits = keep(c);
            }
            break;

        case kComment:
            // Only the last three of a run of '-' and '>' are kept, and any other character clears
            // them. Example: "--->" leaves "-->" after trimming and ends the comment, while "-- >"
            // does not.
            if (c == '-' || c == '>') {
                fits = keep(c);
                if (token.size() > 3) token.erase(0, token.size() - 3);
                if (token == "-->") {
                    token.clear();
                    dropAttributes();
                    state = kBetweenTags;
                }
            } else {
                token.clear();
            }
            break;
        }
    }
    return fits;
}

} // namespace vantor
