// Benchmark entry point: runs the benchmarks as usual, then prints each case as a
// ratio of the baseline run before it in the same process (a benchmark named
// BM_Baseline_*, with the same arguments). Ratios hold when the machine's speed
// drifts; absolute times do not.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string argsOf(const std::string &name)
{
    const auto slash = name.find('/');
    return slash == std::string::npos ? std::string() : name.substr(slash);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            m_runs.push_back({r.benchmark_name(), r.GetAdjustedRealTime()});
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::vector<Entry> baselines;
        bool header = false;
        for (const Entry &e : m_runs) {
            if (e.name.rfind("BM_Baseline", 0) == 0) {
                baselines.push_back(e);
                continue;
            }
            for (auto it = baselines.rbegin(); it != baselines.rend(); ++it) {
                if (argsOf(it->name) != argsOf(e.name) || it->time <= 0)
                    continue;
                if (!header) {
                    std::printf("\nratio to baseline (time of case / time of baseline):\n");
                    header = true;
                }
                std::printf("  %-40s %8.2fx  (baseline %s)\n", e.name.c_str(), e.time / it->time, it->name.c_str());
                break;
            }
        }
    }

private:
    struct Entry {
        std::string name;
        double time;
    };
    std::vector<Entry> m_runs;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
