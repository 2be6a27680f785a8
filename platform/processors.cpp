/*
 * Works out how many processors the process may use: the size of its affinity mask, capped by the
 * tightest control-group quota and never below one. UsableProcessorCount combines the two;
 * ControlGroupQuota finds the process's groups, TightestQuota climbs from each to its root, and
 * the two quota readers turn file text into whole processors. Throughout, 0 means no quota, so a
 * missing or malformed file leaves the count uncapped.
 */
#include "processors.h"

#include <algorithm>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <thread>

namespace {

// Gives an empty string when the file cannot be opened, which both quota readers take as no quota.
std::string ReadFirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The tightest quota on the way from the group's folder up to the root of
// its hierarchy (a parent's quota limits its children too); 0 for none.
template <class QuotaOf>
int TightestQuota(const std::string& root, std::string group, QuotaOf quotaOf)
{
    int tightest = 0;
    // The quota is read before the end test, so the root folder counts too: "/a/b" is followed by
    // "/a" and then by the empty path.
    for (;;) {
        const int processors = quotaOf(root + group);
        if (processors > 0 && (tightest == 0 || processors < tightest))
            tightest = processors;
        if (group.empty() || group == "/")
            return tightest;
        const auto slash = group.find_last_of('/');
        group = slash == std::string::npos || slash == 0 ? std::string() : group.substr(0, slash);
    }
}

int QuotaV2(const std::string& folder)
{
    return ProcessorsOfCpuMax(ReadFirstLine(folder + "/cpu.max"));
}

// A quota of -1, which cgroup v1 uses for no limit, comes out of ProcessorsOfQuota as 0.
int QuotaV1(const std::string& folder)
{
    const std::string quota = ReadFirstLine(folder + "/cpu.cfs_quota_us");
    const std::string period = ReadFirstLine(folder + "/cpu.cfs_period_us");
    try {
        return quota.empty() || period.empty() ? 0 : ProcessorsOfQuota(std::stoll(quota), std::stoll(period));
    } catch (const std::exception&) {
        return 0;
    }
}

// The processor quota of the process's control group: cgroup v2 ("0::PATH")
// or the v1 cpu controller ("N:...cpu...:PATH"); 0 for none.
int ControlGroupQuota()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    int tightest = 0;
    const auto take = [&tightest](int processors) {
        if (processors > 0 && (tightest == 0 || processors < tightest))
            tightest = processors;
    };
    while (std::getline(groups, line)) {
        // Only the first two colons split the line, so a path may hold colons itself:
        // "4:cpu,cpuacct:/a" gives controllers "cpu,cpuacct" and path "/a".
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            take(TightestQuota("/sys/fs/cgroup", path, QuotaV2));
            take(TightestQuota("/sys/fs/cgroup/unified", path, QuotaV2));
            continue;
        }
        std::istringstream names(controllers);
        // Whole names are compared, so "cpuset" or "cpuacct" alone does not match.
        for (std::string name; std::getline(names, name, ',');)
            if (name == "cpu") {
                take(TightestQuota("/sys/fs/cgroup/cpu", path, QuotaV1));
                take(TightestQuota("/sys/fs/cgroup/cpu,cpuacct", path, QuotaV1));
            }
    }
    return tightest;
}

} // namespace

int ProcessorsOfQuota(std::int64_t quota, std::int64_t period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    // Rounds up, so part of a processor counts as one: 150000 over 100000 gives 2. The cap keeps
    // the result within int.
    const std::int64_t processors = (quota + period - 1) / period;
    return int(std::min<std::int64_t>(processors, 1 << 20));
}

int ProcessorsOfCpuMax(const std::string& text)
{
    std::istringstream fields(text);
    std::string quota;
    std::int64_t period = 0;
    if (!(fields >> quota >> period) || quota == "max")
        return 0;
    try {
        std::size_t used = 0;
        const std::int64_t value = std::stoll(quota, &used);
        // stoll stops quietly at the first non-digit, so a quota such as "12x" is refused by
        // checking that all of it was used.
        return used == quota.size() ? ProcessorsOfQuota(value, period) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

int UsableProcessorCount()
{
    int processors = 0;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // This fails when the kernel's mask is larger than cpu_set_t; the count then comes from
    // hardware_concurrency, which may itself be 0, hence the final minimum of one.
    if (::sched_getaffinity(0, sizeof mask, &mask) == 0)
        processors = CPU_COUNT(&mask);
    if (processors <= 0)
        processors = int(std::thread::hardware_concurrency());
    // Reading the control group's files needs memory; without it, no quota.
    int quota = 0;
    try {
        quota = ControlGroupQuota();
    } catch (...) {
        quota = 0;
    }
    if (quota > 0)
        processors = std::min(processors, quota);
    return std::max(processors, 1);
}
