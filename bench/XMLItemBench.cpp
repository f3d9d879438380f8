// A settings reply read field by field, as the records' fromXml readers do: an element of 60
// children, each looked up by its name in another case. No peer: the figure to compare is the
// same program on an older tree.
#include "base/XMLItem.h"

#include <benchmark/benchmark.h>

#include <cctype>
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

} // namespace

BENCHMARK(readFieldByField)->Name("xml/read_60_fields")->Unit(benchmark::kMicrosecond);
