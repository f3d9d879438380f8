// An XML element: a name, a decoded text and owned children, without attributes.
//
// Text form: the compact form (indent -1) is one line in which every child without children of
// its own is written as an attribute; the indented form (indent 0) has one element per line, each
// ended by LF, TABs for depth. The parser reads both and turns every attribute into a leaf child.
// It is not a general XML processor: no declaration is written, numeric references stay as they
// are, an end tag closes the open element whatever its name, and missing end tags are accepted.
//
// Failure: parse returns false for a null or empty text, for a '<' without a later '>' and for
// nesting deeper than MAX_DEPTH; the element then keeps what was read before. Nothing throws but
// allocation (MemoryException).
//
// Ownership: a child appended to `children` must come from new; the parent deletes it.
// One thread uses an element at a time; s_nullItem is shared and never written.
#pragma once

#include "Array.h"
#include "String.h"

class XMLItem {
public:
    // Elements nested deeper than this end the parse with false, so hostile text cannot
    // exhaust the stack.
    static constexpr int MAX_DEPTH = 256;

    // What child() gives for a missing name: "xml", empty text, no children.
    static const XMLItem s_nullItem;

    XMLItem();
    explicit XMLItem(const char* name);
    XMLItem(const char* name, const char* text);
    XMLItem(const XMLItem& other);
    XMLItem& operator=(const XMLItem& other);
    ~XMLItem();

    // Deletes the children; name "xml", empty text.
    void clear();
    // Appends a child of that name and text.
    void addChild(const char* name, const char* text) { children.add(new XMLItem(name, text)); }
    // Index of the first child whose name matches ignoring ASCII case; -1 when none or null.
    int findChild(const char* name) const;
    const XMLItem& child(const char* name) const;
    // Deletes the child and closes the gap; false when it is not one of the children.
    bool removeChild(XMLItem* item);

    // indent -1: compact form; 0 or more: indented form at that depth. With shortForm false an
    // empty element is written <a></a> instead of <a/>.
    String toText(int indent, bool shortForm) const;
    // Replaces the whole content with the element read from the text.
    bool parse(const char* text);
    bool parseFile(const char* path);
    bool writeFile(const char* path, bool compact) const;
    // The text as a truth value: "yes", "true" or "1" in any case.
    bool toBool() const;

    String name;
    String text;
    Array<XMLItem*, XMLItem*> children;

private:
    void deleteChildren();
    void write(String& out, int indent, bool shortForm) const;
};
