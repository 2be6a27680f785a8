// What the per-target tests share: an operation with the name its failures
// show, random pictures, and the check that an operation's vector forms and
// its plain forms give the same result, picture and history.
#pragma once

#include "image/dibimage.h"
#include "image/parallel.h"
#include "image/vectorforms.h"
#include "imagefixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace vectorcheck {

// A suite run once for each instruction set the build compiled and this
// processor runs: each test sees only its own target, with every kernel in
// its vector form (also where the dispatch runs the plain form on that
// target, so that every vector form stays checked), and leaves the vector
// forms on, the dispatch's choice, every target allowed and the default
// thread count behind.
class CTargetTest : public testing::TestWithParam<std::int64_t> {
protected:
    void SetUp() override
    {
        vectorforms::UseOnly(GetParam());
        vectorforms::SetEveryVectorForm(true);
        ASSERT_STREQ(vectorforms::ActiveName(), vectorforms::TargetName(GetParam()));
    }
    void TearDown() override
    {
        vectorforms::SetEnabled(true);
        vectorforms::SetEveryVectorForm(false);
        vectorforms::UseOnly(0);
        SetWorkerThreads(0);
    }
};

// The target's name as the test's name.
inline std::string TargetTestName(const testing::TestParamInfo<std::int64_t>& info)
{
    return vectorforms::TargetName(info.param);
}

struct OperationCase {
    const char* name;
    std::function<int(CDibImage&)> operation;
};

// Makes image a width x height 24-bit picture of random colours.
inline void FillRandom(CDibImage& image, int width, int height, std::mt19937& random)
{
    ASSERT_TRUE(fixtures::Make24(image, width, height, [&random](int, int) { return DWORD(random() & 0xFFFFFF); }));
}

// Runs the operation on copies of image with the vector forms and with the
// plain forms: results, pictures and history (the redo entry too) must agree.
inline void ExpectSameAsPlain(const OperationCase& row, const CDibImage& image, const std::string& where)
{
    CDibImage vector(image), plain(image);
    const int vectorResult = row.operation(vector);
    vectorforms::SetEnabled(false);
    const int plainResult = row.operation(plain);
    vectorforms::SetEnabled(true);
    EXPECT_EQ(vectorResult, plainResult) << row.name << " " << where;
    EXPECT_TRUE(fixtures::SameBlock(vector, plain)) << row.name << " " << where;
    EXPECT_EQ(vector.GetUndoCount(), plain.GetUndoCount()) << row.name << " " << where;
    ASSERT_EQ(vector.GetRedoCount(), plain.GetRedoCount()) << row.name << " " << where;
    if (vector.CanRedo()) {
        ASSERT_EQ(vector.Redo(), 1);
        ASSERT_EQ(plain.Redo(), 1);
        EXPECT_TRUE(fixtures::SameBlock(vector, plain)) << row.name << " " << where << " (redo entry)";
    }
}

} // namespace vectorcheck
