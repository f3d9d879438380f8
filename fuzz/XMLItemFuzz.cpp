// XML text from the web service, a session server or another participant: parsed, written in both
// forms, copied, and read back. Two promises are checked: a tree of ordinary names and trimmed
// texts survives writing and parsing again, and the removal of comments, processing instructions
// and declarations gives what the literal repeated passes give.
#include "FuzzCheck.h"

#include "base/XMLItem.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool isBlank(char c)
{
    return (unsigned char)c <= 0x20;
}

bool ordinaryName(const String& name)
{
    if (name.isEmpty())
        return false;
    for (int i = 0; i < name.length(); ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.' || c == ':'))
            return false;
    }
    return true;
}

bool trimmed(const String& text)
{
    return text.isEmpty() || (!isBlank(text[0]) && !isBlank(text[text.length() - 1]));
}

// A tree whose text forms must read back as the same tree.
bool ordinary(const XMLItem& item)
{
    if (!ordinaryName(item.name) || !trimmed(item.text))
        return false;
    for (int i = 0; i < item.children.size(); ++i) {
        if (!item.children[i] || !ordinary(*item.children[i]))
            return false;
    }
    return true;
}

// With leavesFirst, each element's leaf children are compared ahead of the others, in the order
// the compact form gives them back.
bool sameTree(const XMLItem& a, const XMLItem& b, bool leavesFirst)
{
    if (a.name != b.name || a.text != b.text || a.children.size() != b.children.size())
        return false;
    int n = a.children.size();
    int k = 0;
    for (int pass = leavesFirst ? 0 : 2; pass < (leavesFirst ? 2 : 3); ++pass) {
        for (int i = 0; i < n; ++i) {
            const XMLItem& child = *a.children[i];
            bool leaf = child.children.size() == 0;
            if ((pass == 0 && !leaf) || (pass == 1 && leaf))
                continue;
            if (!sameTree(child, *b.children[k++], leavesFirst))
                return false;
        }
    }
    return true;
}

// One removal pass done the plain, slow way: repeat until no opener is left, each time from the
// first opener through the first closer after it; an opener without a closer ends the pass.
std::string removePass(std::string text, const char* opener, const char* closer)
{
    for (;;) {
        size_t at = text.find(opener);
        if (at == std::string::npos)
            return text;
        size_t close = text.find(closer, at + std::strlen(opener));
        if (close == std::string::npos)
            return text;
        text.erase(at, close + std::strlen(closer) - at);
    }
}

std::string removeAll(const std::string& text)
{
    return removePass(removePass(removePass(text, "<!--", "-->"), "<?", ">"), "<!", ">");
}

void exercise(XMLItem& item)
{
    item.toText(0, false);
    item.toBool();
    for (int i = 0; i < item.children.size(); ++i) {
        const XMLItem* child = item.children[i];
        FUZZ_CHECK(item.findChild(child->name.c_str()) <= i);
        item.child(child->name.c_str());
    }
    XMLItem copy(item);
    FUZZ_CHECK(sameTree(copy, item, false));
    XMLItem assigned("other", "text");
    assigned.children.add(new XMLItem("gone"));
    assigned = item;
    FUZZ_CHECK(sameTree(assigned, item, false));
    // Assigning a descendant to its ancestor replaces the ancestor with a copy of it.
    if (copy.children.size() > 0) {
        XMLItem first(*copy.children[0]);
        copy = *copy.children[0];
        FUZZ_CHECK(sameTree(copy, first, false));
    }
    if (assigned.children.size() > 0) {
        int before = assigned.children.size();
        FUZZ_CHECK(assigned.removeChild(assigned.children[before - 1]));
        FUZZ_CHECK(assigned.children.size() == before - 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parser reads a C string, as every caller hands it one.
    std::string text((const char*)data, size);
    text.resize(std::strlen(text.c_str()));

    XMLItem item;
    bool parsed = item.parse(text.c_str());
    String compact = item.toText(-1, true);
    String indented = item.toText(0, true);
    exercise(item);

    if (ordinary(item)) {
        XMLItem again;
        FUZZ_CHECK(again.parse(indented.c_str()));
        FUZZ_CHECK(sameTree(again, item, false));
        XMLItem fromCompact;
        FUZZ_CHECK(fromCompact.parse(compact.c_str()));
        FUZZ_CHECK(sameTree(item, fromCompact, true));
    }

    // Compared only where the passes have nothing left to remove, so that the parser's own passes
    // over the model's text change nothing.
    std::string removed = removeAll(text);
    if (!removed.empty() && removeAll(removed) == removed) {
        XMLItem model;
        bool modelParsed = model.parse(removed.c_str());
        FUZZ_CHECK(modelParsed == parsed);
        FUZZ_CHECK(sameTree(model, item, false));
    }
    return 0;
}
