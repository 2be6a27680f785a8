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

// IMAGORA_VECTORS names the instruction set the kernels start on ("AVX2"),
// for timing and for reproducing what a processor without the better sets
// does; a set the build did not compile or the processor lacks is ignored.
void RestrictByEnvironment()
{
    const char* value = std::getenv("IMAGORA_VECTORS");
    if (!value || !*value)
        return;
    for (std::int64_t target : Targets())
        if (std::strcmp(hwy::TargetName(target), value) == 0)
            UseOnly(target);
}

// The state the process starts in, set up at the first question.
bool StartEnabled()
{
    RestrictByEnvironment();
    return !SwitchedOffByEnvironment();
}

std::atomic<bool>& EnabledFlag()
{
    static std::atomic<bool> enabled{StartEnabled()};
    return enabled;
}

std::int64_t ChosenTarget()
{
    return HWY_DYNAMIC_DISPATCH(CompiledTarget)();
}

// For each kernel, the instruction sets on which its plain form is faster
// than its vector form (timed with imagora_optimes --sets; the benchmark
// check of the test command fails when a set runs a slower form).
constexpr std::int64_t kPlainFaster[int(EKernel::Count)] = {
    /* Invert */ 0,
    // The sixteen byte lookups of a 16-byte vector against the plain form's
    // table of byte pairs: gamma at one thread 6.6 ms on SSE4 and 9.0 ms on
    // SSSE3 (no byte blend) against 6.0 ms plain.
    /* Map */ HWY_SSE4 | HWY_SSSE3,
    /* Scale */ 0,
    /* Grey */ 0,
    /* Split */ 0,
    /* Combine */ 0,
    /* ColourKeys */ 0,
    /* ColourUnion */ 0,
    /* HistogramSums */ 0,
    /* Mask3x3 */ 0,
    /* Kernel7x7 */ 0,
    /* Mean */ 0,
    /* Median */ 0,
    /* Noise */ 0,
};

std::atomic<bool> g_everyVectorForm{false};

} // namespace

bool Active()
{
    return EnabledFlag().load(std::memory_order_relaxed) && (ChosenTarget() & kEmulated) == 0;
}

bool Active(EKernel kernel)
{
    if (!EnabledFlag().load(std::memory_order_relaxed))
        return false;
    const std::int64_t target = ChosenTarget();
    if (target & kEmulated)
        return false;
    return g_everyVectorForm.load(std::memory_order_relaxed) || (kPlainFaster[int(kernel)] & target) == 0;
}

void SetEveryVectorForm(bool every)
{
    g_everyVectorForm = every;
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
