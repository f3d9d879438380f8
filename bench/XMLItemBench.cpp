// A settings reply read field by field, as the records' fromXml readers do: an element of 60
// children, each looked up by its name in another case; and replies of 1,000 to 1,000,000
// children parsed whole, as elements and as attributes, whose time per child shows whether
// parsing stays linear. No peer: the figures to compare are the sizes' against each other and
// the same program on an older tree.
#include "base/XMLItem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void readFieldByField(benchmark::State& state)
{
    std::string xml = "<settings>";
    std::vector<std::string> wanted;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "allow_feature_" + std::to_string(i);
        xml += "<" + name + ">" + (i % 2 ? "true" : "false") + "</" + name + ">";
        std::string upper = name;
        for (char& c : upper)
            c = (char)std::toupper((unsigned char)c);
        wanted.push_back(upper);
    }
    xml += "</settings>";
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

// A reply of `count` children: <list><item>entry N</item>...</list> or <list a="entry N" .../>.
std::string manyChildren(int count, bool attributes)
{
    std::string xml = attributes ? "<list" : "<list>";
    for (int i = 0; i < count; ++i) {
        const std::string value = "entry " + std::to_string(i);
        xml += attributes ? " a=\"" + value + "\"" : "<item>" + value + "</item>";
    }
    xml += attributes ? "/>" : "</list>";
    return xml;
}

// Parsed again and again into one element, which deletes the last reply's tree first.
void parseManyChildren(benchmark::State& state, bool attributes)
{
    // The test command's short run (ORVANE_BENCH_SMOKE) stops at 10,000 children.
    const int count = std::getenv("ORVANE_BENCH_SMOKE") ? std::min((int)state.range(0), 10000) : (int)state.range(0);
    const std::string xml = manyChildren(count, attributes);
    XMLItem item;
    // Once before the clock: the first parse of a million children spends most of its time in the
    // kernel mapping the heap's fresh pages, which a running client has mapped long before.
    item.parse(xml.c_str());
    for (auto _ : state) {
        if (!item.parse(xml.c_str()) || item.children.size() != count) {
            state.SkipWithError("the reply did not parse");
            return;
        }
    }
    state.counters["per_child"] =
        benchmark::Counter((double)count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
BENCHMARK(readFieldByField)->Name("xml/read_60_fields")->Unit(benchmark::kMicrosecond);
