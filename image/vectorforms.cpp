// Highway compiles this file once per instruction set (see vectorforms.h);
// each copy reports the set it was compiled for, so asking the dispatch
// which copy it calls tells which set the kernels run on.
#include "vectorforms.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/vectorforms.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vectorforms::HWY_NAMESPACE {

std::int64_t CompiledTarget()
{
    return HWY_TARGET;
}

} // namespace vectorforms::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vectorforms {

HWY_EXPORT(CompiledTarget);

namespace {

// Highway's portable stand-ins for vector units: a plain loop does as well.
constexpr std::int64_t kEmulated = HWY_EMU128 | HWY_SCALAR;

bool SwitchedOffByEnvironment()
{
    const char* value = std::getenv("IMAGORA_NO_VECTORS");
    return value && *value && std::strcmp(value, "0") != 0;
}

std::atomic<bool>& EnabledFlag()
{
    static std::atomic<bool> enabled{!SwitchedOffByEnvironment()};
    return enabled;
}

std::int64_t ChosenTarget()
{
    return HWY_DYNAMIC_DISPATCH(CompiledTarget)();
}

} // namespace

bool Active()
{
    return EnabledFlag().load(std::memory_order_relaxed) && (ChosenTarget() & kEmulated) == 0;
}

void SetEnabled(bool enabled)
{
    EnabledFlag() = enabled;
}

bool Enabled()
{
    return EnabledFlag().load();
}

const char* ActiveName()
{
    return Active() ? hwy::TargetName(ChosenTarget()) : "plain";
}

std::vector<std::int64_t> Targets()
{
    std::vector<std::int64_t> targets;
    for (std::int64_t target : hwy::SupportedAndGeneratedTargets())
        if ((target & kEmulated) == 0)
            targets.push_back(target);
    return targets;
}

void UseOnly(std::int64_t target)
{
    hwy::SetSupportedTargetsForTest(target);
}

const char* TargetName(std::int64_t target)
{
    return hwy::TargetName(target);
}

} // namespace vectorforms
#endif
