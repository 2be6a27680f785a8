// The one switch over the vector forms of the pixel kernels, and the choice
// of instruction set they run on.
//
// Every vector kernel is written once with Google Highway: its source file
// includes hwy/foreach_target.h, which compiles the kernel for each
// instruction set the build targets (SSSE3, SSE4, AVX2, AVX-512 and the
// newer AVX-512 set on x86-64; NEON on arm64), and HWY_EXPORT plus
// HWY_DYNAMIC_DISPATCH call the copy for the best set this processor runs.
// Beside each vector form lies its plain form, which gives the same bytes:
// it runs when Active() is false, and the tests compare the two. A kernel's
// entry point therefore reads
//
//     if (vectorforms::Active())
//         return HWY_DYNAMIC_DISPATCH(InvertVector)(bytes, count);
//     InvertPlain(bytes, count);
//
// Where a kernel's vector form is slower than its plain form on one of the
// instruction sets, the plain form runs on that set: the kernel names itself
// to Active, and a table in vectorforms.cpp lists the sets where its plain
// form wins:
//
//     if (vectorforms::Active(vectorforms::EKernel::ColourKeys))
//         ...
//
// Setting the environment variable IMAGORA_NO_VECTORS (to anything but "" or
// "0") before the program starts turns every vector form off, to rule them
// out when a result looks wrong; IMAGORA_VECTORS=AVX2 (any name TargetName
// gives) makes the kernels start on that instruction set, where the build
// compiled it and the processor runs it, as a processor without the better
// sets would.
#pragma once

#include <cstdint>
#include <vector>

// In a vector file, true in the pass Highway makes for one of its scalar
// emulations (HWY_EMU128, HWY_SCALAR), which the build must compile but on
// which the vector forms never run (Active() is false there). The largest
// kernels compile a stand-in in that pass: the emulation of their wide
// networks and tables would cost more build time than every real set
// together.
#define IMAGORA_EMULATED_TARGET (HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR)

namespace vectorforms {

// True when the vector forms run: they are enabled and the instruction set
// chosen for this processor has vector units (not one of Highway's scalar
// emulations). Cheap enough to ask once per row.
bool Active();

// The kernels whose form is chosen per instruction set.
enum class EKernel : int {
    Invert,        // rowkernels: InvertBytes
    Map,           // rowkernels: MapBytes and CByteMap
    Scale,         // rowkernels: ScaleBytesAbout128
    Grey,          // rowkernels: GreyPixels
    Split,         // rowkernels: SplitPixels
    Combine,       // rowkernels: CombinePixels
    ColourKeys,    // colour count: the keys of a row's runs of colours
    ColourUnion,   // colour count: the count of the union of the sets
    HistogramSums, // histogram: the sums of the tables of byte pairs
    Mask3x3,       // the 3x3 masks
    Kernel7x7,     // the 7x7 kernel
    Mean,          // the mean filters
    Median,        // the median filters
    Noise,         // the noise
    Count
};

// True when kernel runs its vector form: Active(), and the instruction set
// chosen is not one where the kernel's plain form is faster.
bool Active(EKernel kernel);

// For timing the vector forms where the plain ones are chosen: with true,
// Active(kernel) is Active() for every kernel; false gives the choice back.
void SetEveryVectorForm(bool every);

// Turns the vector forms on or off for every kernel (tests run both forms;
// IMAGORA_NO_VECTORS sets the initial state).
void SetEnabled(bool enabled);
bool Enabled();

// The name of the instruction set the vector forms run on now ("AVX3_DL",
// "AVX3", "AVX2", "SSE4", "NEON", ...), or "plain" when they do not run.
const char* ActiveName();

// The instruction sets that the build compiled the kernels for and this
// processor runs, best first, each as a Highway target bit; the scalar
// emulations are left out. Tests hand each to UseOnly in turn.
std::vector<std::int64_t> Targets();

// Makes the kernels run on target alone (one of Targets()), or with 0 on the
// best set again.
void UseOnly(std::int64_t target);

// The name of target ("AVX2", ...).
const char* TargetName(std::int64_t target);

} // namespace vectorforms
