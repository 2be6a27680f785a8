// The vector form of the 7x7 median filter on every instruction set the
// build compiles (medianstages-inl.h), in a file of its own so that the
// window sizes compile side by side.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/median7.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include "medianstages-inl.h"

HWY_BEFORE_NAMESPACE();
namespace median::HWY_NAMESPACE {

void Median7Inner(const std::uint16_t* const* keyRows, const BYTE* const* windowRows,
                  const std::uint32_t* const* planeRows, std::int64_t width, int missing, std::uint16_t* stage,
                  BYTE* dest)
{
    MedianInner<7>(keyRows, windowRows, planeRows, width, missing, stage, dest);
}

} // namespace median::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace median {

HWY_EXPORT(Median7Inner);

void Median7Vector(const std::uint16_t* const* keyRows, const BYTE* const* windowRows,
                   const std::uint32_t* const* planeRows, std::int64_t width, int missing, std::uint16_t* stage,
                   BYTE* dest)
{
    HWY_DYNAMIC_DISPATCH(Median7Inner)(keyRows, windowRows, planeRows, width, missing, stage, dest);
}

} // namespace median
#endif
