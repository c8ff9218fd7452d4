#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Prints the usual table and keeps each benchmark's figures, so a program can
// print ratios between benchmarks after the runs (medians when runs are
// repeated with --benchmark_repetitions).
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            Figures &f = m_figures[key(run.run_name.function_name, run.run_name.args)];
            f.times.push_back(run.GetAdjustedRealTime());
            if (const auto rate = run.counters.find("bytes_per_second"); rate != run.counters.end())
                f.rates.push_back(double(rate->second));
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // By the benchmark's name, and its argument when it has one; 0 when the
    // benchmark did not run.
    double time(const std::string &name, const std::string &arg = {}) const { return median(&Figures::times, name, arg); }
    double rate(const std::string &name, const std::string &arg = {}) const { return median(&Figures::rates, name, arg); }

private:
    struct Figures {
        std::vector<double> times;  // in the benchmark's own unit
        std::vector<double> rates;  // bytes per second
    };

    static std::string key(const std::string &name, const std::string &arg) { return arg.empty() ? name : name + "/" + arg; }

    double median(std::vector<double> Figures::*which, const std::string &name, const std::string &arg) const
    {
        const auto found = m_figures.find(key(name, arg));
        if (found == m_figures.end() || (found->second.*which).empty()) return 0;
        std::vector<double> v = found->second.*which;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::map<std::string, Figures> m_figures;
};
