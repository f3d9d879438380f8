// The benchmarks' main: Google Benchmark's own returns 0 even when a benchmark stopped with
// SkipWithError, so a benchmark that could not run, or whose result and its peer's disagree,
// passed unseen. This one runs them the same way and exits 1 when any reported an error.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Passes every run on to the reporter the command line asked for and counts those in error.
class ErrorCountingReporter : public benchmark::BenchmarkReporter {
public:
    explicit ErrorCountingReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner) : m_inner(std::move(inner)) {}

    bool ReportContext(const Context& context) override { return m_inner->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                m_failed.push_back(run.benchmark_name() + ": " + run.error_message);
        }
        m_inner->ReportRuns(runs);
    }
    void Finalize() override { m_inner->Finalize(); }

    const std::vector<std::string>& failed() const { return m_failed; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> m_inner;
    std::vector<std::string> m_failed;
};

std::unique_ptr<benchmark::BenchmarkReporter> reporterFor(int argc, char** argv)
{
    std::string format = "console";
    bool color = isatty(STDOUT_FILENO), tabular = false;
    auto yes = [](const char* value) { return std::strcmp(value, "false") != 0 && std::strcmp(value, "no") != 0; };
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0)
            format = argv[i] + 19;
        else if (std::strncmp(argv[i], "--benchmark_color=", 18) == 0)
            color = yes(argv[i] + 18);
        else if (std::strncmp(argv[i], "--benchmark_counters_tabular=", 29) == 0)
            tabular = yes(argv[i] + 29);
    }
    if (format == "json")
        return std::make_unique<benchmark::JSONReporter>();
    return std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OutputOptions(
        (color ? benchmark::ConsoleReporter::OO_Color : 0) | (tabular ? benchmark::ConsoleReporter::OO_Tabular : 0)));
}

} // namespace

// In the sanitizer build: fontconfig and D-Bus (opened by Qt) keep allocations for the process's
// life that the leak checker reports; they are the libraries', not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    // The format is read before Initialize takes the benchmark flags out of argv.
    ErrorCountingReporter reporter(reporterFor(argc, argv));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.failed().empty())
        return 0;
    std::fprintf(stderr, "%zu benchmark(s) reported an error:\n", reporter.failed().size());
    for (const std::string& line : reporter.failed())
        std::fprintf(stderr, "  %s\n", line.c_str());
    return 1;
}
