// TimeToNetTime / NetTimeToTime against the C library's localtime_r / mktime on the same moments.
//
// 4096 moments between 2000 and 2037, drawn by a fixed pseudo-random sequence, converted one per
// iteration; both sides of a pair walk the same moments in the same order. Each pair runs in two
// zones: Asia/Shanghai (the devices' usual zone, no daylight saving since 1991) and Europe/Berlin
// (daylight saving twice a year).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "kvsdk/text_time.h"

namespace {

constexpr std::size_t kMoments = 4096;  // a power of two: the index wraps with a mask
constexpr std::uint32_t kFirst = 946684800;  // 2000-01-01 00:00 UTC
constexpr std::uint32_t kSpan = 37u * 365 * 86400;

struct Zone {
    const char* tz;
    const char* suffix;
};
const Zone kZones[] = {{"Asia/Shanghai", "shanghai"}, {"Europe/Berlin", "berlin"}};

void UseZone(const Zone& zone) {
    setenv("TZ", zone.tz, 1);
    tzset();
}

const std::vector<std::uint32_t>& Moments() {
    static const std::vector<std::uint32_t> moments = [] {
        std::vector<std::uint32_t> m;
        std::uint32_t state = 0x2545F491u;
        for (std::size_t i = 0; i < kMoments; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            m.push_back(kFirst + state % kSpan);
        }
        return m;
    }();
    return moments;
}

// The moments as local records and as struct tm (tm_isdst -1: let mktime find out), in the zone.
struct LocalForms {
    std::vector<NetTime> records;
    std::vector<std::tm> tms;
};

LocalForms LocalFormsOf(const std::vector<std::uint32_t>& moments) {
    LocalForms forms;
    for (std::uint32_t m : moments) {
        NetTime record{};
        kvsdk::TimeToNetTime(m, record);
        forms.records.push_back(record);
        std::tm tm{};
        tm.tm_year = record.year - 1900;
        tm.tm_mon = record.month - 1;
        tm.tm_mday = record.day;
        tm.tm_hour = record.hour;
        tm.tm_min = record.minute;
        tm.tm_sec = record.second;
        tm.tm_isdst = -1;
        forms.tms.push_back(tm);
    }
    return forms;
}

void TimeToNetTimeOurs(benchmark::State& state, const Zone& zone) {
    UseZone(zone);
    const std::vector<std::uint32_t>& moments = Moments();
    NetTime record{};
    kvsdk::TimeToNetTime(moments[0], record);  // the zone's rules are loaded before the timing
    std::size_t i = 0;
    kvs::bench::AllocationScope allocations;
    for (auto _ : state) {
        kvsdk::TimeToNetTime(moments[i++ & (kMoments - 1)], record);
        benchmark::DoNotOptimize(record);
    }
    allocations.Report(state);
    state.SetItemsProcessed(state.iterations());
}

void LocaltimeR(benchmark::State& state, const Zone& zone) {
    UseZone(zone);
    const std::vector<std::uint32_t>& moments = Moments();
    std::tm tm{};
    std::size_t i = 0;
    for (auto _ : state) {
        const std::time_t t = moments[i++ & (kMoments - 1)];
        benchmark::DoNotOptimize(localtime_r(&t, &tm));
        benchmark::DoNotOptimize(tm);
    }
    state.SetItemsProcessed(state.iterations());
}

void NetTimeToTimeOurs(benchmark::State& state, const Zone& zone) {
    UseZone(zone);
    const LocalForms forms = LocalFormsOf(Moments());
    for (const NetTime& record : forms.records) {  // a repeated hour gives its earlier moment
        NetTime back{};
        kvsdk::TimeToNetTime(kvsdk::NetTimeToTime(record), back);
        if (back.year != record.year || back.month != record.month || back.day != record.day ||
            back.hour != record.hour || back.minute != record.minute || back.second != record.second) {
            state.SkipWithError("NetTimeToTime does not give the local time back");
            return;
        }
    }
    std::size_t i = 0;
    kvs::bench::AllocationScope allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvsdk::NetTimeToTime(forms.records[i++ & (kMoments - 1)]));
    }
    allocations.Report(state);
    state.SetItemsProcessed(state.iterations());
}

void Mktime(benchmark::State& state, const Zone& zone) {
    UseZone(zone);
    const LocalForms forms = LocalFormsOf(Moments());
    std::size_t i = 0;
    for (auto _ : state) {
        std::tm tm = forms.tms[i++ & (kMoments - 1)];  // mktime writes its argument back
        benchmark::DoNotOptimize(std::mktime(&tm));
    }
    state.SetItemsProcessed(state.iterations());
}

const bool kRegistered = [] {
    for (const Zone& zone : kZones) {
        const std::string suffix = std::string(".") + zone.suffix;
        benchmark::RegisterBenchmark(("time.to_net_time.ours" + suffix).c_str(), TimeToNetTimeOurs, zone);
        benchmark::RegisterBenchmark(("time.to_net_time.localtime_r" + suffix).c_str(), LocaltimeR, zone);
        benchmark::RegisterBenchmark(("time.net_time_to_time.ours" + suffix).c_str(), NetTimeToTimeOurs, zone);
        benchmark::RegisterBenchmark(("time.net_time_to_time.mktime" + suffix).c_str(), Mktime, zone);
    }
    return true;
}();

}  // namespace
