// The comparator networks of the median's vector forms, run here on plain
// numbers: by the 0-1 principle a network that gives the right ranks for
// every input of zeros and ones (within each group sorted) gives them for
// every input. The registers no group fills hold garbage, which must not
// reach the outputs.
#include "image/mediannetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct NetworkCase {
    const char* name;
    const median::CNetwork* pNetwork;
    std::vector<int> sizes; // inputs of each group
    int nFirstRank;         // the rank of the first output
};

void PrintTo(const NetworkCase& test, std::ostream* out)
{
    *out << test.name;
}

// Runs the comparators as the vector form does: the minimum always goes to
// register a, the maximum to b only where it is used later.
void RunComparators(const median::CNetwork& network, int* registers)
{
    for (int i = 0; i < network.count; ++i) {
        const median::CComparator& c = network.comparators[i];
        const int low = std::min(registers[c.a], registers[c.b]);
        if ((c.keep & 2) != 0)
            registers[c.b] = std::max(registers[c.a], registers[c.b]);
        registers[c.a] = low;
    }
}

class MedianNetworkTest : public testing::TestWithParam<NetworkCase> {};

TEST_P(MedianNetworkTest, GivesItsRanksForEveryInputOfZerosAndOnes)
{
    const NetworkCase& test = GetParam();
    const median::CNetwork& network = *test.pNetwork;
    ASSERT_LE(network.count, 640);
    ASSERT_LE(network.run * int(test.sizes.size() - 1) + test.sizes.back(), 64);
    // zeros[g]: how many zeros lead group g; every combination in turn.
    std::vector<int> zeros(test.sizes.size(), 0);
    int total = 0;
    for (const int size : test.sizes)
        total += size;
    for (;;) {
        int zeroCount = 0;
        for (const int z : zeros)
            zeroCount += z;
        for (const int garbage : {0, 1}) {
            int registers[64];
            for (int& value : registers)
                value = garbage;
            for (std::size_t g = 0; g < test.sizes.size(); ++g)
                for (int k = 0; k < test.sizes[g]; ++k)
                    registers[int(g) * network.run + k] = k < zeros[g] ? 0 : 1;
            RunComparators(network, registers);
            for (int k = 0; k < network.outputCount; ++k) {
                const int rank = test.nFirstRank + k;
                ASSERT_LT(rank, total);
                ASSERT_EQ(registers[network.outputs[k]], rank < zeroCount ? 0 : 1)
                    << "rank " << rank << ", " << zeroCount << " zeros, garbage " << garbage;
            }
        }
        std::size_t g = 0;
        while (g < zeros.size() && zeros[g] == test.sizes[g])
            zeros[g++] = 0;
        if (g == zeros.size())
            break;
        ++zeros[g];
    }
}

template <int N>
std::vector<int> Ones()
{
    return std::vector<int>(N, 1);
}

const NetworkCase kNetworks[] = {
    {"Column3", &median::kColumnNetwork<3>, Ones<3>(), 0},
    {"Column5", &median::kColumnNetwork<5>, Ones<5>(), 0},
    {"Column7", &median::kColumnNetwork<7>, Ones<7>(), 0},
    {"Pair5", &median::kPairNetwork<5>, {5, 5}, 0},
    {"Pair7", &median::kPairNetwork<7>, {7, 7}, 0},
    {"Pixel3Centre", &median::kPixelNetwork<3, median::kCentreRank<3>>, {3, 3, 3}, 4},
    {"Pixel3Lower", &median::kPixelNetwork<3, median::kLowerRank<3>>, {3, 3, 3}, 3},
    {"Pixel5Centre", &median::kPixelNetwork<5, median::kCentreRank<5>>, {10, 10, 5}, 12},
    {"Pixel5Lower", &median::kPixelNetwork<5, median::kLowerRank<5>>, {10, 10, 5}, 10},
    {"Pixel7Centre", &median::kPixelNetwork<7, median::kCentreRank<7>>, {14, 14, 14, 7}, 24},
    {"Pixel7Lower", &median::kPixelNetwork<7, median::kLowerRank<7>>, {14, 14, 14, 7}, 21},
};

INSTANTIATE_TEST_SUITE_P(Networks, MedianNetworkTest, testing::ValuesIn(kNetworks),
                         [](const testing::TestParamInfo<NetworkCase>& row) { return std::string(row.param.name); });

} // namespace
