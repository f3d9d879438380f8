/*
 * Turns XML text into a tree of XMLItem objects and back, and copies, searches and deletes such
 * trees. Parsing first cuts comments, processing instructions and declarations out of a private
 * copy, then one recursive pass over that copy fills the elements, decoding entities as text is
 * stored. Writing walks the tree recursively into a single output string and escapes on the way.
 * Each element owns its children through raw pointers, so code that moves pointers between
 * elements must leave exactly one owner.
 */
#include "XMLItem.h"

#include "FileSystem.h"

#include <cstring>

const XMLItem XMLItem::s_nullItem;

namespace {

// Only A to Z change; bytes of multi-byte characters pass through untouched, so such letters match
// only when identical.
char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c + ('a' - 'A')) : c;
}

// Equal once the ASCII letters of both are folded to lower case, as String::toLower folds them.
bool sameFoldedName(const String& name, const char* wanted, int wantedLength)
{
    // Equal lengths are what keep the loop below inside both buffers.
    if (name.length() != wantedLength)
        return false;
    const char* have = name.c_str();
    for (int i = 0; i < wantedLength; ++i) {
        if (foldAscii(have[i]) != foldAscii(wanted[i]))
            return false;
    }
    return true;
}

// Used with strchr, which also finds the terminating zero, so a zero byte ends a name too.
const char kNameEnd[] = " />\t\r\n";

struct Entity {
    const char* text;
    int length;
    char byte;
};

// Decoding order matters only for overlaps, which these cannot have: one scan gives the same
// result as one replace pass per entity with "&amp;" last.
const Entity kEntities[] = {
    {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'}, {"&amp;", 5, '&'},
};

// Copies unescaped stretches whole instead of byte by byte; run is the start of the stretch not
// yet copied. For a<b the stretch "a" goes out at i = 1, then "&lt;", and run becomes 2 so the
// final append adds "b".
void appendEscaped(String& out, const String& text)
{
    const char* p = text.c_str();
    int n = text.length();
    int run = 0;
    for (int i = 0; i < n; ++i) {
        const char* entity = nullptr;
        switch (p[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '\'': entity = "&apos;"; break;
        case '"': entity = "&quot;"; break;
        // This continues the for loop, skipping the appends below; an ordinary byte just lengthens
        // the current stretch.
        default: continue;
        }
        out.append(p + run, i - run);
        out.append(entity);
        run = i + 1;
    }
    out.append(p + run, n - run);
}

// Decoded output is not scanned again: "&amp;lt;" becomes "&lt;" and stays so. An ampersand that
// starts none of the five entities is copied as it is.
void appendDecoded(String& out, const char* p, int n)
{
    int run = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] != '&')
            continue;
        for (const Entity& e : kEntities) {
            // The length test comes first so that memcmp does not read past the n bytes given.
            if (n - i >= e.length && std::memcmp(p + i, e.text, (size_t)e.length) == 0) {
                out.append(p + run, i - run);
                out.append(e.byte);
                i += e.length - 1;
                run = i + 1;
                break;
            }
        }
    }
    out.append(p + run, n - run);
}

// The result counts from s, not from the starting offset.
int find(const char* s, int n, int from, const char* what, int length)
{
    if (from < 0 || n - from < length)
        return -1;
    const void* hit = memmem(s + from, (size_t)(n - from), what, (size_t)length);
    return hit ? (int)(static_cast<const char*>(hit) - s) : -1;
}

int findByte(const char* s, int n, int from, char c)
{
    if (from >= n)
        return -1;
    const void* hit = std::memchr(s + from, c, (size_t)(n - from));
    return hit ? (int)(static_cast<const char*>(hit) - s) : -1;
}

// Removes each span from opener through the first closer after it, repeating until no opener is
// left; the next search acts as if it began again at the start, so an opener formed across the
// join of a removal is found too. An opener without a closer ends the pass. One scan, so text
// full of comments costs linear time.
String removeSpans(const String& in, const char* opener, const char* closer)
{
    const int openerLength = (int)std::strlen(opener);
    const int closerLength = (int)std::strlen(closer);
    const char* s = in.c_str();
    const int n = in.length();
    String out;
    out.reserve(n);
    int i = 0;
    for (;;) {
        int openEnd = -1;
        int keep = -1;
        // Looks for an opener split between the end of out and the rest of the input, longest part
        // first because that opener starts furthest left. With "<!--", the text
        // "<<!--x-->!--y-->z" leaves "<" in out and "!--" next, so k = 1 matches, keep is 0, and
        // the result is "z".
        for (int k = openerLength - 1 < out.length() ? openerLength - 1 : out.length(); k >= 1; --k) {
            if (std::memcmp(out.c_str() + out.length() - k, opener, (size_t)k) == 0 &&
                n - i >= openerLength - k && std::memcmp(s + i, opener + k, (size_t)(openerLength - k)) == 0) {
                openEnd = i + openerLength - k;
                keep = out.length() - k;
                break;
            }
        }
        int at = -1;
        if (openEnd < 0) {
            at = find(s, n, i, opener, openerLength);
            if (at < 0)
                break;
            openEnd = at + openerLength;
        }
        // The search starts behind the opener, so the two cannot share characters: "<!-->" does
        // not close itself.
        int close = find(s, n, openEnd, closer, closerLength);
        // Nothing has been moved since the last removal, so the append after the loop keeps the
        // unclosed opener and all that follows it.
        if (close < 0)
            break;
        if (keep >= 0)
            out.setLength(keep);
        else
            out.append(s + i, at - i);
        i = close + closerLength;
    }
    out.append(s + i, n - i);
    return out;
}

// Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
// blank.
bool isBlank(char c)
{
    return (unsigned char)c <= 0x20;
}

// All recursion levels share one cursor, m_pos, so each level resumes where the deeper one
// stopped. The parser only borrows the text's buffer: the String must outlive it and stay
// unchanged.
class Parser {
public:
    Parser(const String& text) : m_s(text.c_str()), m_n(text.length()), m_pos(0), m_tooDeep(false) {}

    // Reads into e until an end tag or the end of the text. For "<a><b/></a>", depth 0 names the
    // root "a" and calls itself on that same element; depth 1 adds "b" and returns at "</a>".
    bool content(XMLItem& e, int depth)
    {
        if (depth > XMLItem::MAX_DEPTH) {
            m_tooDeep = true;
            return false;
        }
        while (m_pos < m_n) {
            int open = findByte(m_s, m_n, m_pos, '<');
            // Reaching the end without another tag counts as success at any depth, which is how
            // missing end tags are accepted.
            if (open < 0)
                return true;
            // The first '>' ends the tag, even within quotes; values survive a round trip because
            // appendEscaped writes that character as an entity.
            int close = findByte(m_s, m_n, open + 1, '>');
            if (close < 0)
                return false;
            // Most texts come in one piece: the first gets a buffer of its own size.
            if (e.text.isEmpty() && open - m_pos > e.text.capacity())
                e.text.reserve(open - m_pos);
            appendDecoded(e.text, m_s + m_pos, open - m_pos);
            e.text.trim();
            const char* tag = m_s + open;
            int tagLength = close - open + 1;
            // Moved before any branch, so skipped tags, returns and the recursive call all go on
            // behind this tag.
            m_pos = close + 1;
            if (tag[1] == '!' || tag[1] == '?')
                continue;
            if (tag[1] == '/')
                return true;
            int nameEnd = 1;
            // Needs no bound: the tag ends in '>', which is in the set.
            while (!std::strchr(kNameEnd, tag[nameEnd]))
                ++nameEnd;
            String name(tag + 1, nameEnd - 1);
            name.trim();
            XMLItem* target = &e;
            // An empty name means the root's start tag has not been seen yet; parse clears the
            // name to set this up.
            if (!e.name.isEmpty()) {
                // The name's buffer is handed over: one allocation per child, not two.
                target = new XMLItem(nullptr);
                target->name = std::move(name);
                // Attached before its content is read, so a parse that fails later leaves no child
                // without an owner.
                e.children.add(target);
            } else {
                e.name = name;
            }
            attributes(tag, tagLength, *target);
            if (tagLength < 3 || tag[tagLength - 2] != '/') {
                // The result can be ignored: on a '<' without '>' the cursor has not moved, so
                // this level meets the same tag and returns false itself. Only the depth failure
                // needs the flag.
                content(*target, depth + 1);
                if (m_tooDeep)
                    return false;
            }
        }
        return true;
    }

private:
    // Adds one leaf child per attribute. In <a x="1"> the name starts at 3, eq is 4 and end is 7,
    // so the value has 7 - 4 - 2 = 1 byte. It stops at an unquoted or unclosed value, keeping the
    // children already added.
    static bool attributes(const char* tag, int n, XMLItem& target)
    {
        int i = 0;
        while (i < n && !std::strchr(kNameEnd, tag[i]))
            ++i;
        if (i >= n)
            return false;
        ++i;
        while (i < n && isBlank(tag[i]))
            ++i;
        while (i < n) {
            int eq = findByte(tag, n, i, '=');
            if (eq < 0)
                return true;
            if (eq + 1 >= n || (tag[eq + 1] != '"' && tag[eq + 1] != '\''))
                return false;
            // Only the quote that opened the value closes it, so the other kind may appear inside.
            int end = findByte(tag, n, eq + 2, tag[eq + 1]);
            if (end < 0)
                return false;
            XMLItem* child = new XMLItem(nullptr);
            child->name = String(tag + i, eq - i);
            target.children.add(child);
            if (end - eq - 2 > 0)
                child->text.reserve(end - eq - 2);
            appendDecoded(child->text, tag + eq + 2, end - eq - 2);
            i = end + 1;
            while (i < n && isBlank(tag[i]))
                ++i;
        }
        return true;
    }

    const char* m_s;
    int m_n;
    int m_pos;
    bool m_tooDeep;
};

} // namespace

XMLItem::XMLItem() : name("xml")
{
    children.setGrowBy(10);
}

XMLItem::XMLItem(const char* itemName) : name(itemName)
{
    children.setGrowBy(10);
}

XMLItem::XMLItem(const char* itemName, const char* itemText) : name(itemName), text(itemText)
{
    children.setGrowBy(10);
}

// Copies the whole subtree. Null entries are left out, so later children can have a lower index in
// the copy.
XMLItem::XMLItem(const XMLItem& other) : name(other.name), text(other.text)
{
    children.setGrowBy(10);
    children.reserve(other.children.size());
    for (int i = 0; i < other.children.size(); ++i) {
        if (other.children[i])
            children.add(new XMLItem(*other.children[i]));
    }
}

XMLItem& XMLItem::operator=(const XMLItem& other)
{
    if (this == &other)
        return *this;
    // Copy first: the source may be one of our own descendants.
    XMLItem copy(other);
    deleteChildren();
    name = copy.name;
    text = copy.text;
    children.reserve(copy.children.size());
    for (int i = 0; i < copy.children.size(); ++i)
        children.add(copy.children[i]);
    // The pointers now belong to this element; without emptying the list, the destructor of copy
    // would delete them.
    copy.children.setSize(0);
    return *this;
}

XMLItem::~XMLItem()
{
    deleteChildren();
}

// Each delete runs the child's destructor, which comes back here for its own children. Emptying
// the list leaves no dangling pointers for a later pass.
void XMLItem::deleteChildren()
{
    for (int i = 0; i < children.size(); ++i)
        delete children[i];
    children.setSize(0);
}

void XMLItem::clear()
{
    deleteChildren();
    name = "xml";
    text.clear();
}

int XMLItem::findChild(const char* childName) const
{
    if (!childName)
        return -1;
    // Folded byte by byte: a lower-case copy of every name looked at made a reader of many
    // fields allocate once per field and child.
    const int length = (int)std::strlen(childName);
    for (int i = 0; i < children.size(); ++i) {
        if (children[i] && sameFoldedName(children[i]->name, childName, length))
            return i;
    }
    return -1;
}

// Lookups can be chained without checks, since a missing step yields the shared empty item; use
// findChild to tell missing from empty. The reference is valid only while that child exists.
const XMLItem& XMLItem::child(const char* childName) const
{
    int i = findChild(childName);
    if (i < 0 || !children[i])
        return s_nullItem;
    return *children[i];
}

// Compares pointers among direct children only. After true, the caller's pointer is dangling.
bool XMLItem::removeChild(XMLItem* item)
{
    if (!item)
        return false;
    for (int i = 0; i < children.size(); ++i) {
        if (children[i] == item) {
            delete item;
            children.removeAt(i, 1);
            return true;
        }
    }
    return false;
}

String XMLItem::toText(int indent, bool shortForm) const
{
    String out;
    write(out, indent, shortForm);
    return out;
}

// Compact output puts a child x with text 1 into the tag, <a x="1"/>, while indented output gives
// it a line of its own. The first loop writes attributes while the tag is open, the second the
// remaining children.
void XMLItem::write(String& out, int indent, bool shortForm) const
{
    const bool compact = indent < 0;
    const char* lineEnd = compact ? "" : "\n";
    bool hasInner = false;
    for (int i = 0; i < indent; ++i)
        out.append('\t');
    out.append('<');
    out.append(name);
    for (int i = 0; i < children.size(); ++i) {
        const XMLItem* c = children[i];
        if (!c)
            continue;
        if (compact && c->children.size() == 0) {
            out.append(' ');
            out.append(c->name);
            out.append("=\"");
            appendEscaped(out, c->text);
            out.append('"');
        } else {
            hasInner = true;
        }
    }
    if (!hasInner && text.isEmpty() && shortForm) {
        out.append("/>");
        out.append(lineEnd);
        return;
    }
    out.append('>');
    if (hasInner) {
        out.append(lineEnd);
        for (int i = 0; i < children.size(); ++i) {
            const XMLItem* c = children[i];
            // The exact opposite of the attribute test above; change both together or children are
            // lost or written twice. Nested elements always use the short form, whatever the
            // caller chose for the outermost.
            if (c && !(compact && c->children.size() == 0))
                c->write(out, compact ? -1 : indent + 1, true);
        }
        // These tabs precede either the end tag or, with one more tab, the element's own text,
        // which follows the children.
        for (int i = 0; i < indent; ++i)
            out.append('\t');
    }
    if (!text.isEmpty()) {
        if (hasInner && !compact)
            out.append('\t');
        appendEscaped(out, text);
        if (hasInner) {
            out.append(lineEnd);
            for (int i = 0; i < indent; ++i)
                out.append('\t');
        }
    }
    out.append("</");
    out.append(name);
    out.append('>');
    out.append(lineEnd);
}

bool XMLItem::parse(const char* source)
{
    if (!source)
        return false;
    String copy(source);
    // A pass whose opener does not occur removes nothing: most texts need no copy at all.
    static const char* const kSpans[3][2] = {{"<!--", "-->"}, {"<?", ">"}, {"<!", ">"}};
    // Comments must go first: the "<!" pass would cut "<!-- a>b -->" at its first '>' and leave "b
    // -->" behind as text.
    for (const auto& span : kSpans) {
        if (find(copy.c_str(), copy.length(), 0, span[0], (int)std::strlen(span[0])) >= 0)
            copy = removeSpans(copy, span[0], span[1]);
    }
    int end = copy.length();
    while (end > 0 && isBlank(copy[end - 1]))
        --end;
    copy.setLength(end);
    deleteChildren();
    name.clear();
    text.clear();
    if (!*source)
        return false;
    Parser parser(copy);
    // Text without any tag gives true and leaves the element with an empty name.
    return parser.content(*this, 0);
}

bool XMLItem::toBool() const
{
    // String::toBool ignores case itself.
    return text.toBool();
}

// An unreadable file leaves the element as it was, whereas a failed parse has already replaced its
// content.
bool XMLItem::parseFile(const char* path)
{
    String content;
    if (!readFile(path, content))
        return false;
    return parse(content.c_str());
}

bool XMLItem::writeFile(const char* path, bool compact) const
{
    String content = toText(compact ? -1 : 0, true);
    // The leading :: selects the free function; without it the name would resolve to this member.
    return ::writeFile(path, content.c_str(), content.length());
}
