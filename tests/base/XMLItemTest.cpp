/*
 * Checks an XML tree type: its parser, its two written forms, child lookup, copying and file
 * access. Trees are built with add() and compared through dump(), which does not use the writer,
 * so that parser and writer can be judged apart. The xmllint program gives the outside opinion on
 * what the writer produces and what the parser reads, so those tests need it installed. For random
 * text the second opinion is stripSlowly(), whose result goes through the same parser.
 */
#include "base/XMLItem.h"

#include "TemporaryDirectory.h"
#include "TestTools.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Hangs a new heap element at the end of parent's children and returns it, so that a caller can
// add grandchildren below it. No test deletes the pointer; it stays in the tree.
XMLItem* add(XMLItem& parent, const char* name, const char* text = nullptr)
{
    XMLItem* c = new XMLItem(name, text);
    parent.children.add(c);
    return c;
}

// The tree of the worked example: cmd, id, user (name, mail), empty.
XMLItem example()
{
    // A default item is named "xml", which is where the root tag in the expected strings comes
    // from.
    XMLItem root;
    add(root, "cmd", "list");
    add(root, "id", "42");
    XMLItem* user = add(root, "user");
    add(*user, "name", "A&B");
    // An empty text here and no text at all for "empty" below come out alike: mail="" and empty=""
    // in the compact form, <mail/> and <empty/> in the indented one.
    add(*user, "mail", "");
    add(root, "empty");
    return root;
}

// A dump independent of the writer: name, [text] and children in braces.
std::string dump(const XMLItem& e)
{
    // The worked example dumps as xml{cmd[list] id[42] user{name[A&B] mail} empty}. Text is not
    // escaped, and an empty text leaves no brackets.
    std::string out(e.name.c_str(), (size_t)e.name.length());
    if (!e.text.isEmpty())
        out += "[" + std::string(e.text.c_str(), (size_t)e.text.length()) + "]";
    if (e.children.size() > 0) {
        out += "{";
        // Each child is dereferenced, so a tree that holds a null entry must not be dumped.
        for (int i = 0; i < e.children.size(); ++i)
            out += (i ? " " : "") + dump(*e.children[i]);
        out += "}";
    }
    return out;
}

std::string str(const String& s)
{
    return std::string(s.c_str(), (size_t)s.length());
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The string value of an XPath expression as xmllint reads the file.
std::string xpathString(const std::string& path, const std::string& expression)
{
    // string() reduces the result to one value, the text of the first node found or a number as
    // digits. The expression needs the quoting because its brackets mean something to the shell.
    std::string out = runCommand("xmllint --xpath " + shellQuote("string(" + expression + ")") + " " + path);
    // Takes off just one line end, the one xmllint prints after the value.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace

TEST(XMLItem, writesTheExampleInBothForms)
{
    // A level of -1 asks for the compact form, where children without children of their own become
    // attributes. Attributes are written before elements, so "empty" moves ahead of "user"
    // although it was added last.
    XMLItem root = example();
    EXPECT_EQ(str(root.toText(-1, true)), "<xml cmd=\"list\" id=\"42\" empty=\"\"><user name=\"A&amp;B\" mail=\"\"/></xml>");
    EXPECT_EQ(str(root.toText(0, true)),
              "<xml>\n\t<cmd>list</cmd>\n\t<id>42</id>\n\t<user>\n\t\t<name>A&amp;B</name>\n\t\t<mail/>\n"
              "\t</user>\n\t<empty/>\n</xml>\n");

    // The element's own text follows its children in both forms, and "b" stays an element because
    // it has a child.
    XMLItem a("a", "hello");
    XMLItem* b = add(a, "b");
    add(*b, "c", "x");
    EXPECT_EQ(str(a.toText(-1, true)), "<a><b c=\"x\"/>hello</a>");
    EXPECT_EQ(str(a.toText(0, true)), "<a>\n\t<b>\n\t\t<c>x</c>\n\t</b>\n\thello\n</a>\n");

    // The second argument allows the short <a/>; without it an empty element gets a start and an
    // end tag. A level of 2 starts the line with two tabs.
    XMLItem bare("a");
    EXPECT_EQ(str(bare.toText(-1, true)), "<a/>");
    EXPECT_EQ(str(bare.toText(0, true)), "<a/>\n");
    EXPECT_EQ(str(bare.toText(-1, false)), "<a></a>");
    EXPECT_EQ(str(bare.toText(2, false)), "\t\t<a></a>\n");
}

TEST(XMLItem, escapesFiveCharactersAndNothingElse)
{
    const std::string raw = "a<b>&'\"";
    XMLItem e("e", raw.c_str());
    // The tab, the control byte and a lone byte above ASCII must pass through unchanged, both when
    // written and when read back.
    add(e, "v", (raw + "\t\x01\xe9").c_str());
    EXPECT_EQ(str(e.toText(-1, true)), "<e v=\"a&lt;b&gt;&amp;&apos;&quot;\t\x01\xe9\">a&lt;b&gt;&amp;&apos;&quot;</e>");
    XMLItem back;
    ASSERT_TRUE(back.parse(e.toText(-1, true).c_str()));
    EXPECT_EQ(str(back.text), raw);
    EXPECT_EQ(str(back.child("v").text), raw + "\t\x01\xe9");

    // Entities are resolved in a single pass: &amp;lt; gives &lt; and not <. Numeric references,
    // unknown names and an entity without its semicolon stay as plain text.
    ASSERT_TRUE(back.parse("<a>&amp;lt; &#65; &unknown; &amp</a>"));
    EXPECT_EQ(str(back.text), "&lt; &#65; &unknown; &amp");
}

TEST(XMLItem, writerOutputIsReadAlikeByXmllint)
{
    TemporaryDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    XMLItem root("root", "top & <text>");
    add(root, "quote", "it's \"quoted\" <&>");
    XMLItem* list = add(root, "list");
    add(*list, "item", "one > two");
    add(*list, "empty");
    XMLItem* deep = add(*list, "deep");
    add(*deep, "leaf", "a&b");
    struct Query {
        const char* compact;
        const char* indented;
        std::string value;
    };
    // The indented form surrounds the text with line ends and tabs and puts it after the children,
    // hence last() and normalize-space(). The empty element is counted, since its value would be
    // "" whether it exists or not.
    const Query queries[] = {
        {"/root/text()", "normalize-space(/root/text()[last()])", "top & <text>"},
        {"/root/@quote", "/root/quote", "it's \"quoted\" <&>"},
        {"/root/list/@item", "/root/list/item", "one > two"},
        {"/root/list/deep/@leaf", "/root/list/deep/leaf", "a&b"},
        {"count(/root/list/@empty)", "count(/root/list/empty)", "1"},
    };
    std::string compact = writeBytes(dir.path(), "compact.xml", str(root.toText(-1, true)));
    std::string indented = writeBytes(dir.path(), "indented.xml", str(root.toText(0, true)));
    // Error output is merged in, so a mere warning breaks the comparison as surely as a failing
    // exit code, which suppresses the "ok".
    ASSERT_EQ(runCommand("xmllint --noout " + compact + " " + indented + " 2>&1 && echo ok"), "ok\n");
    for (const Query& q : queries) {
        EXPECT_EQ(xpathString(compact, q.compact), q.value) << q.compact;
        EXPECT_EQ(xpathString(indented, q.indented), q.value) << q.indented;
    }
}

// One input, the value parse() must return and the dump() it must leave. An empty tree string
// means that even the name is empty.
struct ParseCase {
    const char* text;
    bool result;
    const char* tree;
};

class XMLItemParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(XMLItemParse, readsTheTree)
{
    // The element starts with a name, a text and a child, so the dump shows whether old content
    // survives, also in the cases where parse() returns false.
    const ParseCase& c = GetParam();
    XMLItem e("old", "old");
    add(e, "stale");
    EXPECT_EQ(e.parse(c.text), c.result);
    EXPECT_EQ(dump(e), c.tree);
}

// The parser is lenient. Attributes become the first children, text on both sides of a child is
// joined ("t" and "u" give "tu"), a missing end tag is accepted, and elements after the root
// become its children. The unquoted y=2 ends attribute reading, so z is lost. The CDATA case loses
// "<![CDATA[x>" as a declaration and keeps "y]]>". Text with no tag after it is dropped, as in
// "hello". A tag cut off by the end of input gives false, but what was read before it stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, XMLItemParse,
    ::testing::Values(
        ParseCase{"<?xml version=\"1.0\"?><!-- c --><a x='1'>t<b/>u</a>", true, "a[tu]{x[1] b}"},
        ParseCase{"<!-- c --><a/>", true, "a"},
        ParseCase{"<!DOCTYPE a><a><!-- <b/> --><c/></a>", true, "a{c}"},
        ParseCase{"<a><b></a>", true, "a{b}"},
        ParseCase{"<a/><b/>", true, "a{b}"},
        ParseCase{"<a>x</a>y<b/>", true, "a[xy]{b}"},
        ParseCase{"<a x =\"1\" y=2 z=\"3\"/>", true, "a{x [1]}"},
        ParseCase{"<a x='1/>", true, "a"},
        ParseCase{"<a v=\" &lt;1&gt; \" w=''>  x  <b/>  y  </a>", true, "a[x  y]{v[ <1> ] w b}"},
        ParseCase{"<a\n\tp=\"1\"\n\tq='2'\n/>", true, "a{p[1] q[2]}"},
        ParseCase{"<a><![CDATA[x>y]]></a>", true, "a[y]]>]"},
        ParseCase{"<a><b/>t<c", false, "a{b}"},
        ParseCase{"<a", false, ""},
        ParseCase{"", false, ""},
        ParseCase{"hello", true, ""},
        ParseCase{" \t\r\n", true, ""},
        ParseCase{"<!-- open", false, ""},
        ParseCase{"<a>t<!-- open</a>", true, "a"}));

TEST(XMLItem, nullTextLeavesTheElementAlone)
{
    // Null is refused before anything is cleared, unlike "", which fails too but leaves an empty
    // element.
    XMLItem e = example();
    EXPECT_FALSE(e.parse(nullptr));
    EXPECT_EQ(dump(e), dump(example()));
}

TEST(XMLItem, parsesItsOwnFormsBack)
{
    XMLItem root = example();
    XMLItem back;
    ASSERT_TRUE(back.parse(root.toText(-1, true).c_str()));
    // The compact form does not keep the order of children: "empty" was written as an attribute
    // and so comes back ahead of "user". The indented form below restores the tree exactly.
    EXPECT_EQ(dump(back), "xml{cmd[list] id[42] empty user{name[A&B] mail}}");
    ASSERT_TRUE(back.parse(root.toText(0, true).c_str()));
    EXPECT_EQ(dump(back), dump(root));
    EXPECT_EQ(str(back.toText(0, true)), str(root.toText(0, true)));
}

TEST(XMLItem, readsWhatXmllintReadsAlike)
{
    // Shaped so that leaf children are attributes: xmllint's serialisation is then our compact form.
    const char* fixtures[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- reply -->\n<xml cmd='list' id=\"42\">\n"
        "  <user name=\"A&amp;B\" mail=\"\"/>\n  <user name='x &lt; y' mail=\"m@h\"/>\n</xml>\n",
        "<!DOCTYPE reply>\n<reply\n  code=\"0\"\n  text=\"a &gt; b\"><server host=\"h1\" port=\"443\"/>"
        "<server host=\"h2\" port=\"80\"><alt host=\"h3\"/></server></reply>",
        "<?pi data?><a><b><c><d e=\"deep\"/></c></b></a>",
    };
    TemporaryDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    for (const char* fixture : fixtures) {
        std::string path = writeBytes(dir.path(), "fixture.xml", fixture);
        // The first xmllint drops blank text between elements, the second prints the root element
        // alone, without declaration, comment or doctype, as toText() does.
        std::string expected = runCommand("xmllint --noblanks " + path + " | xmllint --xpath '/*' -");
        // Also guards the pop_back() below, which must not be called on an empty string.
        ASSERT_FALSE(expected.empty()) << "xmllint refused " << fixture;
        expected.pop_back(); // xmllint's line end
        XMLItem e;
        ASSERT_TRUE(e.parse(fixture));
        EXPECT_EQ(str(e.toText(-1, true)), expected);
    }
}

TEST(XMLItem, refusesNestingBeyondTheDepthLimit)
{
    // Opens depth elements and closes only the innermost, relying on the parser to accept missing
    // end tags.
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "<a>";
        return s + "x</a>";
    };
    XMLItem e;
    EXPECT_TRUE(e.parse(nested(XMLItem::MAX_DEPTH).c_str()));
    const XMLItem* p = &e;
    int depth = 1;
    // Follows the chain of only children down to the innermost element, which has none. The count
    // starts at 1 because the root is itself a level.
    while (p->children.size() == 1) {
        p = p->children[0];
        ++depth;
    }
    EXPECT_EQ(depth, XMLItem::MAX_DEPTH);
    EXPECT_EQ(str(p->text), "x");

    EXPECT_FALSE(e.parse(nested(XMLItem::MAX_DEPTH + 1).c_str()));
    // Far past what the stack could hold if each level recursed.
    EXPECT_FALSE(e.parse(nested(1000000).c_str()));
    // A million tags without a name must be refused as well, not just named ones.
    std::string unnamed;
    for (int i = 0; i < 1000000; ++i)
        unnamed += "<>";
    EXPECT_FALSE(e.parse(unnamed.c_str()));
}

namespace {

// The removal passes done the slow, obvious way: search again from the start after each removal.
std::string stripSlowly(std::string s)
{
    // Comments go first: the "<!" pass stops at the first ">", so on <!-- <b/> --> it would stop
    // inside the comment and leave " -->" behind.
    const char* passes[][2] = {{"<!--", "-->"}, {"<?", ">"}, {"<!", ">"}};
    for (auto& pass : passes) {
        std::string opener = pass[0], closer = pass[1];
        for (;;) {
            size_t at = s.find(opener);
            if (at == std::string::npos)
                break;
            // The closer is looked for behind the opener, so the two cannot share characters:
            // "<!-->" is no complete comment.
            size_t end = s.find(closer, at + opener.size());
            // An opener without a closer ends its pass and stays, but a later pass may take it:
            // "<a>t<!-- open</a>" becomes "<a>t" through "<!" and ">".
            if (end == std::string::npos)
                break;
            s.erase(at, end + closer.size() - at);
        }
    }
    return s;
}

} // namespace

TEST(XMLItem, survivesRandomTextAndStripsLikeTheObviousLoop)
{
    // Mostly markup characters, with the angle brackets doubled, so that short strings often form
    // tags, comments and declarations.
    const char alphabet[] = "<<>>!?-/=\"'& ab;";
    // A fixed seed gives the same texts in every run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int length = (int)(random() % 60);
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % (sizeof alphabet - 1)];
        XMLItem fast;
        bool fastResult = fast.parse(text.c_str());
        // The results are not looked at; reading back whatever the writer made of a random tree
        // just has to end without a crash.
        XMLItem again;
        again.parse(fast.toText(-1, true).c_str());
        again.parse(fast.toText(0, true).c_str());

        // For "<<!>?a>" the last pass removes "<!>" and leaves "<?a>", which a second run would
        // remove. Such rounds are skipped.
        std::string stripped = stripSlowly(text);
        // A later pass may form an opener of an earlier one; parse would remove that again.
        if (stripSlowly(stripped) != stripped)
            continue;
        XMLItem slow;
        bool slowResult = slow.parse(stripped.c_str());
        // Only a text of no bytes at all fails for being empty.
        if (!stripped.empty() || text.empty()) {
            // Left out for a text such as "<!>", which strips to "": the slow side then fails for
            // having no bytes, which says nothing about the fast side.
            EXPECT_EQ(fastResult, slowResult) << text;
        }
        EXPECT_EQ(dump(fast), dump(slow)) << text;
    }
}

TEST(XMLItem, findsChildrenIgnoringAsciiCase)
{
    XMLItem root = example();
    // Gives the tree a nameless child at index 4, so that searching for "" finds something while
    // searching for null still does not.
    add(root, "", "unnamed");
    EXPECT_EQ(root.findChild("USER"), 2);
    EXPECT_EQ(root.findChild(nullptr), -1);
    EXPECT_EQ(root.findChild(""), 4);
    EXPECT_EQ(str(root.child("Cmd").text), "list");
    // When nothing matches, child() returns a reference to one shared item, so its content must
    // stay that of a default element.
    const XMLItem& missing = root.child("nothing");
    EXPECT_EQ(&missing, &XMLItem::s_nullItem);
    EXPECT_EQ(str(missing.name), "xml");
    EXPECT_TRUE(missing.text.isEmpty());
    EXPECT_EQ(missing.children.size(), 0);
    // The search has to step over a null entry instead of dereferencing it.
    root.children.add(nullptr);
    EXPECT_EQ(root.findChild("none"), -1);

    // Only A to Z fold: other bytes, UTF-8 letters among them, must match exactly.
    XMLItem names;
    // "[" and "{", \x01 and \x21, and the last bytes of the two accented letters differ by 0x20,
    // just as "A" and "a" do. A comparison that ignored that bit for every byte would match them
    // wrongly.
    for (const char* name : {"Port", "user_ID", "caf\xc3\xa9", "[a]", "a\x01"})
        add(names, name, "");
    struct Case {
        const char* wanted;
        int index;
    } cases[] = {
        {"port", 0}, {"PORT", 0}, {"POR", -1}, {"ports", -1}, {"USER_id", 1}, {"user_ID", 1},
        {"CAF\xc3\xa9", 2}, {"caf\xc3\x89", -1}, {"[A]", 3}, {"{a}", -1}, {"a\x01", 4}, {"A\x21", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names.findChild(c.wanted), c.index) << c.wanted;
}

TEST(XMLItem, copiesDeeplyAndRemovesOwnChildrenOnly)
{
    XMLItem root = example();
    XMLItem copy(root);
    copy.children[2]->children[0]->text = "changed";
    EXPECT_EQ(str(root.child("user").child("name").text), "A&B");

    // Has the name of a real child, so the refusal shows that removal goes by address and not by
    // name.
    XMLItem stranger("user");
    EXPECT_FALSE(root.removeChild(&stranger));
    EXPECT_FALSE(root.removeChild(nullptr));
    EXPECT_TRUE(root.removeChild(root.children[1]));
    // With "id" gone "user" has moved from index 2 to 1, which is the child assigned to its own
    // root next.
    EXPECT_EQ(dump(root), "xml{cmd[list] user{name[A&B] mail} empty}");

    // Taking the content of an own descendant must not read freed children.
    root = *root.children[1];
    EXPECT_EQ(dump(root), "user{name[A&B] mail}");
    root = root;
    EXPECT_EQ(dump(root), "user{name[A&B] mail}");
    // Clearing brings back the default name "xml", whereas a failed parse of "" leaves the name
    // empty.
    root.clear();
    EXPECT_EQ(dump(root), "xml");
}

TEST(XMLItem, readsTruthValuesInAnyCase)
{
    struct Case {
        const char* text;
        bool value;
    };
    // The whole text has to match: "y" is not taken as short for "yes", and the blank in " true"
    // is not trimmed.
    const Case cases[] = {{"yes", true}, {"TRUE", true}, {"1", true}, {"Yes", true},
                          {"no", false}, {"0", false},   {"", false}, {"y", false}, {" true", false}};
    for (const Case& c : cases)
        EXPECT_EQ(XMLItem("password_protected", c.text).toBool(), c.value) << c.text;
}

TEST(XMLItem, writesAndReadsFiles)
{
    TemporaryDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    XMLItem root = example();
    std::string indented = dir.path() + "/account.cfg";
    std::string compact = dir.path() + "/compact.xml";
    // The flag selects the compact form, so false writes the indented one, which keeps the order
    // of children and can be compared by dump() below.
    ASSERT_TRUE(root.writeFile(indented.c_str(), false));
    ASSERT_TRUE(root.writeFile(compact.c_str(), true));
    EXPECT_EQ(runCommand("cat " + compact), str(root.toText(-1, true)));
    XMLItem back;
    ASSERT_TRUE(back.parseFile(indented.c_str()));
    EXPECT_EQ(dump(back), dump(root));

    EXPECT_FALSE(back.parseFile((dir.path() + "/missing").c_str()));
    EXPECT_EQ(dump(back), dump(root)) << "a file that cannot be read changes nothing";
    EXPECT_FALSE(back.parseFile(writeBytes(dir.path(), "empty", "").c_str()));
    EXPECT_FALSE(back.parseFile(nullptr));
    // Missing directories are not created; the write fails.
    EXPECT_FALSE(root.writeFile((dir.path() + "/no/such/dir/x.xml").c_str(), true));
    EXPECT_FALSE(root.writeFile(nullptr, true));
}
