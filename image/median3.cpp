// The vector form of the 3x3 median filter on every instruction set the
// build compiles (medianstages-inl.h), in a file of its own so that the
// window sizes compile side by side.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/median3.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include "medianstages-inl.h"
#include "vectorforms.h"

HWY_BEFORE_NAMESPACE();
namespace median::HWY_NAMESPACE {

void Median3Inner(const std::uint16_t* const* keyRows, const BYTE* const* windowRows,
                  const std::uint32_t* const* planeRows, std::int64_t width, int missing, std::uint16_t* stage,
                  BYTE* dest)
{
#if IMAGORA_EMULATED_TARGET
    // Never run (vectorforms.h): the plain form runs where the best set is an
    // emulation.
    static_cast<void>(keyRows), static_cast<void>(windowRows), static_cast<void>(planeRows);
    static_cast<void>(width), static_cast<void>(missing), static_cast<void>(stage), static_cast<void>(dest);
    HWY_ABORT("the median's vector form on an emulation");
#else
    MedianInner<3>(keyRows, windowRows, planeRows, width, missing, stage, dest);
#endif
}

} // namespace median::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace median {

HWY_EXPORT(Median3Inner);

void Median3Vector(const std::uint16_t* const* keyRows, const BYTE* const* windowRows,
                   const std::uint32_t* const* planeRows, std::int64_t width, int missing, std::uint16_t* stage,
                   BYTE* dest)
{
    HWY_DYNAMIC_DISPATCH(Median3Inner)(keyRows, windowRows, planeRows, width, missing, stage, dest);
}

} // namespace median
#endif
