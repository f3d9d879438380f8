// Web-service replies read by XMLItem beside Qt's QXmlStreamReader reading the same text in the
// same loop (PairedRun.h), the peer keeping each child's name and text as the tree does:
// - replies of 1,000 to 1,000,000 children, as elements and as attributes (XMLItem turns every
//   attribute into a leaf child), whose time per child shows whether parsing stays linear (the
//   peer reads attributes only up to 10,000, see parseManyChildren);
// - a settings reply of 60 fields parsed and read field by field by name in another case, as the
//   records' fromXml readers do;
// - and the field-by-field reading alone, on a tree parsed once.
// Each paired benchmark checks after its loop that both sides found the same children, names and
// texts in order (and the same field values), and reports an error otherwise.
#include "base/XMLItem.h"

#include "PairedRun.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::pair<QString, QString>> Children;

const int kPeerAttributes = 10000;

// The children of the reply's top element as the peer reads them: the attributes of an element
// without children, else the child elements with their texts.
bool readWithQt(const QByteArray& xml, Children& children)
{
    children.clear();
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement())
        return false;
    for (const QXmlStreamAttribute& a : reader.attributes())
        children.emplace_back(a.name().toString(), a.value().toString());
    while (reader.readNextStartElement()) {
        QString name = reader.name().toString();
        children.emplace_back(std::move(name), reader.readElementText());
    }
    return !reader.hasError();
}

// Empty when both sides found the same children, else the first difference.
std::string differentChildren(const XMLItem& ours, const Children& theirs)
{
    if (ours.children.size() != (int)theirs.size())
        return "XMLItem found " + std::to_string(ours.children.size()) + " children, QXmlStreamReader " +
               std::to_string(theirs.size());
    for (int i = 0; i < ours.children.size(); ++i) {
        const XMLItem& child = *ours.children[i];
        if (QString::fromUtf8(child.name.c_str()) != theirs[(size_t)i].first ||
            QString::fromUtf8(child.text.c_str()) != theirs[(size_t)i].second)
            return "child " + std::to_string(i) + ": XMLItem found <" + child.name.c_str() + ">" + child.text.c_str() +
                   ", QXmlStreamReader <" + theirs[(size_t)i].first.toStdString() + ">" +
                   theirs[(size_t)i].second.toStdString();
    }
    return std::string();
}

// <settings><allow_feature_0>false</allow_feature_0>...</settings>, and the fields' names in
// upper case, as a record asks for them.
std::string settingsReply(std::vector<std::string>& wanted)
{
    std::string xml = "<settings>";
    for (int i = 0; i < 60; ++i) {
        const std::string name = "allow_feature_" + std::to_string(i);
        xml += "<" + name + ">" + (i % 2 ? "true" : "false") + "</" + name + ">";
        std::string upper = name;
        for (char& c : upper)
            c = (char)std::toupper((unsigned char)c);
        wanted.push_back(upper);
    }
    return xml + "</settings>";
}

bool qtTruth(const QString& text)
{
    return text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
           text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

void readFieldByField(benchmark::State& state)
{
    std::vector<std::string> wanted;
    const std::string xml = settingsReply(wanted);
    XMLItem item;
    if (!item.parse(xml.c_str()) || item.children.size() != 60) {
        state.SkipWithError("the reply did not parse");
        return;
    }
    int set = 0;
    for (auto _ : state) {
        for (const std::string& name : wanted)
            set += item.child(name.c_str()).toBool();
    }
    benchmark::DoNotOptimize(set);
}

// The reply parsed and each field looked up by its name in upper case, beside the peer reading
// the reply and looking each field up in what it read, ignoring case as XMLItem does.
void pairedSettings(benchmark::State& state)
{
    std::vector<std::string> wanted;
    const std::string xml = settingsReply(wanted);
    const QByteArray text = QByteArray::fromRawData(xml.data(), (int)xml.size());
    std::vector<QString> wantedQt;
    for (const std::string& name : wanted)
        wantedQt.push_back(QString::fromStdString(name));
    XMLItem item;
    Children children;
    std::vector<bool> ours(wanted.size()), theirs(wanted.size());
    bool parsed = true;
    runPaired(
        state, (double)xml.size(),
        [&] {
            parsed = item.parse(xml.c_str()) && parsed;
            for (size_t i = 0; i < wanted.size(); ++i)
                ours[i] = item.child(wanted[i].c_str()).toBool();
        },
        [&] {
            parsed = readWithQt(text, children) && parsed;
            for (size_t i = 0; i < wantedQt.size(); ++i) {
                const auto found = std::find_if(children.begin(), children.end(), [&](const auto& child) {
                    return child.first.compare(wantedQt[i], Qt::CaseInsensitive) == 0;
                });
                theirs[i] = found != children.end() && qtTruth(found->second);
            }
        });
    std::string fault = parsed ? differentChildren(item, children) : "a side did not read the reply";
    for (size_t i = 0; fault.empty() && i < wanted.size(); ++i) {
        if (ours[i] != theirs[i])
            fault = wanted[i] + " is " + (ours[i] ? "true" : "false") + " to XMLItem, " +
                    (theirs[i] ? "true" : "false") + " to QXmlStreamReader";
    }
    if (!fault.empty())
        state.SkipWithError(fault.c_str());
}

// A reply of `count` children: <list><item>entry N</item>...</list> or
// <list a0="entry 0" a1="entry 1" .../> (an attribute's name must not repeat).
std::string manyChildren(int count, bool attributes)
{
    std::string xml = attributes ? "<list" : "<list>";
    for (int i = 0; i < count; ++i) {
        const std::string value = "entry " + std::to_string(i);
        xml += attributes ? " a" + std::to_string(i) + "=\"" + value + "\"" : "<item>" + value + "</item>";
    }
    xml += attributes ? "/>" : "</list>";
    return xml;
}

// Parsed again and again, XMLItem into one element, which deletes the last reply's tree first,
// the peer into one list of children.
void parseManyChildren(benchmark::State& state, bool attributes)
{
    // The test command's short run (ORVANE_BENCH_SMOKE) stops at 10,000 children.
    const int count = std::getenv("ORVANE_BENCH_SMOKE") ? std::min((int)state.range(0), 10000) : (int)state.range(0);
    const std::string xml = manyChildren(count, attributes);
    const QByteArray text = QByteArray::fromRawData(xml.data(), (int)xml.size());
    XMLItem item;
    Children children;
    // Once before the clock: the first parse of a million children spends most of its time in the
    // kernel mapping the heap's fresh pages, which a running client has mapped long before.
    item.parse(xml.c_str());
    bool parsed = true;
    // QXmlStreamReader checks each attribute against the element's earlier ones: 200 ms for
    // 10,000 attributes, hours for a million. Past 10,000 our side runs alone.
    if (attributes && count > kPeerAttributes) {
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
            parsed = item.parse(xml.c_str()) && parsed;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["per_child_ns"] = 1e9 * seconds / (double)state.iterations() / count;
        state.SetLabel("no peer: QXmlStreamReader's attribute check is quadratic");
        if (!parsed || item.children.size() != count)
            state.SkipWithError("the reply did not parse");
        return;
    }
    readWithQt(text, children);
    runPaired(
        state, (double)xml.size(), [&] { parsed = item.parse(xml.c_str()) && parsed; },
        [&] { parsed = readWithQt(text, children) && parsed; });
    // Nanoseconds per child on our side.
    state.counters["per_child_ns"] = 1e3 * (double)xml.size() / state.counters["ours_MBps"] / count;
    const std::string fault = parsed ? differentChildren(item, children) : "a side did not read the reply";
    if (!fault.empty())
        state.SkipWithError(fault.c_str());
}

} // namespace

BENCHMARK_CAPTURE(parseManyChildren, elements, false)
    ->Name("xml/parse_children/elements")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseManyChildren, attributes, true)
    ->Name("xml/parse_children/attributes")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(pairedSettings)->Name("xml/parse_and_read_60_fields")->Unit(benchmark::kMicrosecond);
BENCHMARK(readFieldByField)->Name("xml/read_60_fields")->Unit(benchmark::kMicrosecond);
