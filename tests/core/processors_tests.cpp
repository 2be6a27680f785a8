// The default thread count: the processors the affinity mask lets the
// process use, limited by its control group's processor quota.
#include "heapfaults.h"
#include "platform/globalmem.h"
#include "platform/processors.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

struct QuotaCase {
    const char* name;
    const char* cpuMax;
    int processors; // 0: no limit
};

void PrintTo(const QuotaCase& row, std::ostream* out)
{
    *out << row.name;
}

class CpuMax : public testing::TestWithParam<QuotaCase> {};

TEST_P(CpuMax, GivesTheProcessorsTheQuotaAllows)
{
    EXPECT_EQ(ProcessorsOfCpuMax(GetParam().cpuMax), GetParam().processors);
}

INSTANTIATE_TEST_SUITE_P(Texts, CpuMax,
                         testing::Values(QuotaCase{"no_limit", "max 100000", 0},
                                         QuotaCase{"two_processors", "200000 100000", 2},
                                         QuotaCase{"part_of_one_rounds_up", "50000 100000", 1},
                                         QuotaCase{"one_and_a_half_rounds_up", "150000 100000", 2},
                                         QuotaCase{"empty", "", 0}, QuotaCase{"garbage", "lots 100000", 0},
                                         QuotaCase{"zero_period", "100000 0", 0}),
                         [](const testing::TestParamInfo<QuotaCase>& row) { return std::string(row.param.name); });

TEST(UsableProcessors, FollowTheAffinityMask)
{
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    const int all = UsableProcessorCount();
    EXPECT_GE(all, 1);
    EXPECT_LE(all, CPU_COUNT(&saved));
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(UsableProcessorCount(), 1);
    ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
}

// The first thread count is read while an operation runs: without memory
// for reading the control group's files it gives the affinity's count and
// throws nothing.
TEST(UsableProcessors, ThrowNothingWhenMemoryRunsOut)
{
    int processors = 0;
    GlobalFailAllocations(0, 1000);
    {
        fixtures::CHeapFaults heap;
        EXPECT_NO_THROW(processors = UsableProcessorCount());
    }
    GlobalFailAllocations(0, 0);
    EXPECT_GE(processors, 1);
}

} // namespace
