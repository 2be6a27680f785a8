// Timings of every image operation (every row of the operation table), file
// transfer, undo snapshot and drawing on a 4000 x 3000 24-bit picture
// generated in code. Pictures are made once,
// outside the timed loops; operations that are not about the history run
// with undo levels 0 so that no snapshot is timed with them. Whatever runs
// vector kernels is timed once in each form (each vector instruction set the
// build compiled and the processor runs, then the plain forms), its name
// ending in the form: BM_Operation/negate/AVX2, BM_Histogram/plain.
#include "tools/forms.h"
#include "timedargs.h"
#include "tools/naturalpicture.h"

#include "image/dibdraw.h"
#include "image/dibimage.h"
#include "image/neighbourhood.h"
#include "image/operations.h"
#include "image/parallel.h"
#include "platform/devicecontext.h"
#include "res/resource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int WIDTH = 4000;
constexpr int HEIGHT = 3000;

const CDibImage& Natural()
{
    static const CDibImage* picture = [] {
        auto* image = new CDibImage;
        benchpicture::FillNatural(*image, WIDTH, HEIGHT);
        return image;
    }();
    return *picture;
}

// The same picture as 8 bits: a 6 x 6 x 6 colour cube table.
const CDibImage& Natural8()
{
    static const CDibImage* picture = [] {
        const CDibImage& source = Natural();
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = WIDTH;
        header.biHeight = HEIGHT;
        header.biPlanes = 1;
        header.biBitCount = 8;
        header.biClrUsed = 216;
        const std::size_t stride = std::size_t(DibStride(WIDTH, 8));
        const std::size_t tableBytes = 216 * sizeof(RGBQUAD);
        HDIB dib = GlobalAlloc(sizeof header + tableBytes + stride * HEIGHT);
        {
            CGlobalLock target(dib);
            CGlobalLock from(source.GetDibHandle());
            std::memcpy(target.Bytes(), &header, sizeof header);
            auto* table = reinterpret_cast<RGBQUAD*>(target.Bytes() + sizeof header);
            for (int i = 0; i < 216; ++i)
                table[i] = RGBQUAD{BYTE(i % 6 * 51), BYTE(i / 6 % 6 * 51), BYTE(i / 36 * 51), 0};
            const BYTE* pixels = GetDibBits(from.Bytes());
            BYTE* indices = target.Bytes() + sizeof header + tableBytes;
            for (std::size_t row = 0; row < std::size_t(HEIGHT); ++row)
                for (std::size_t x = 0; x < std::size_t(WIDTH); ++x) {
                    const BYTE* pixel = pixels + row * std::size_t(source.GetStride()) + 3 * x;
                    indices[row * stride + x] = BYTE(pixel[2] / 43 * 36 + pixel[1] / 43 * 6 + pixel[0] / 43);
                }
        }
        auto* image = new CDibImage;
        image->Attach(dib);
        return image;
    }();
    return *picture;
}

// A working copy of the picture with no undo history.
void Prepare(CDibImage& image, const CDibImage& source = Natural())
{
    image.SetUndoLevels(0);
    image.Assign(source);
}

// ---- The operations of the table ----

// A row on a working copy of the picture: the 24-bit picture for the
// operations on 24 bits, the 8-bit one restored before each run for the
// conversion.
void BM_Operation(benchmark::State& state, const COperation* operation)
{
    CTimedArgs timed;
    FillTimedArgs(*operation, Natural(), timed);
    CDibImage image;
    if (operation->depth == EDepthRule::IndexedUncompressed) {
        image.SetUndoLevels(0);
        for (auto _ : state) {
            state.PauseTiming();
            image.Assign(Natural8());
            state.ResumeTiming();
            benchmark::DoNotOptimize(RunOperation(*operation, image, timed.args));
        }
    } else {
        Prepare(image);
        for (auto _ : state)
            benchmark::DoNotOptimize(RunOperation(*operation, image, timed.args));
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(WIDTH) * HEIGHT);
}

// "BM_Operation/prewitt:1": the step word and a row's fixed argument.
std::string OperationName(const COperation& operation)
{
    std::string name = std::string("BM_Operation/") + operation.pszStep;
    if (HasFixedArgument(operation.parameter.kind)) {
        name += ':';
        name += std::to_string(operation.parameter.nFixed);
    }
    return name;
}

// ---- Channels, counts, depth ----

void BM_SplitChannels(benchmark::State& state)
{
    const CDibImage& source = Natural();
    CDibImage red, green, blue;
    for (auto _ : state)
        benchmark::DoNotOptimize(source.SplitChannels(red, green, blue));
    state.SetItemsProcessed(state.iterations() * std::int64_t(WIDTH) * HEIGHT);
}

void BM_CombineChannels(benchmark::State& state)
{
    CDibImage red, green, blue, combined;
    Natural().SplitChannels(red, green, blue);
    for (auto _ : state)
        benchmark::DoNotOptimize(combined.CombineChannels(red, green, blue));
    state.SetItemsProcessed(state.iterations() * std::int64_t(WIDTH) * HEIGHT);
}

void BM_Histogram(benchmark::State& state)
{
    const CDibImage& source = Natural();
    std::vector<int> red(256), green(256), blue(256);
    for (auto _ : state)
        benchmark::DoNotOptimize(source.ComputeHistogram(red.data(), 256, green.data(), 256, blue.data(), 256));
    state.SetItemsProcessed(state.iterations() * std::int64_t(WIDTH) * HEIGHT);
}

void BM_CountColors(benchmark::State& state)
{
    const CDibImage& source = Natural();
    for (auto _ : state)
        benchmark::DoNotOptimize(source.CountColors());
    state.SetItemsProcessed(state.iterations() * std::int64_t(WIDTH) * HEIGHT);
}

// ---- Files and history ----

std::string BenchFile()
{
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder && *folder ? folder : "/tmp") + "/imagora_bench_" + std::to_string(getpid()) + ".bmp";
    }();
    return path;
}

void BM_Save(benchmark::State& state)
{
    CDibImage image;
    Prepare(image);
    for (auto _ : state)
        benchmark::DoNotOptimize(image.Save(BenchFile()));
    state.SetBytesProcessed(state.iterations() * std::int64_t(image.GetStride()) * HEIGHT);
    std::remove(BenchFile().c_str());
}

void BM_Load(benchmark::State& state)
{
    CDibImage image;
    Prepare(image);
    if (!image.Save(BenchFile())) {
        state.SkipWithError("cannot write the picture file");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(image.Load(BenchFile()));
    state.SetBytesProcessed(state.iterations() * std::int64_t(image.GetStride()) * HEIGHT);
    std::remove(BenchFile().c_str());
}

void BM_UndoSnapshot(benchmark::State& state)
{
    CDibImage image;
    image.Assign(Natural());
    image.SetUndoLevels(4);
    for (auto _ : state)
        benchmark::DoNotOptimize(image.PrepareUndo(IDS_UNDO_NEGATE));
    state.SetBytesProcessed(state.iterations() * std::int64_t(image.GetStride()) * HEIGHT);
}

// ---- Drawing a 1920 x 1080 window ----

// range(0): zoom in factor, range(1): zoom out factor. The window looks at
// the middle of the zoomed picture.
void BM_PaintWindow(benchmark::State& state)
{
    const std::int64_t zoomIn = state.range(0);
    const std::int64_t zoomOut = state.range(1);
    const std::int64_t shownWidth = WIDTH * zoomIn / zoomOut;
    const std::int64_t shownHeight = HEIGHT * zoomIn / zoomOut;
    const LONG left = LONG(std::min<std::int64_t>(0, (1920 - shownWidth) / 2));
    const LONG top = LONG(std::min<std::int64_t>(0, (1080 - shownHeight) / 2));
    const RECT dest{left, top, LONG(left + shownWidth), LONG(top + shownHeight)};
    const RECT src{0, 0, WIDTH, HEIGHT};
    CRasterDC window(1920, 1080);
    HDIB dib = Natural().GetDibHandle();
    for (auto _ : state)
        benchmark::DoNotOptimize(PaintDibRect(&window, &dest, dib, &src, nullptr));
    state.SetItemsProcessed(state.iterations() * std::min<std::int64_t>(shownWidth, 1920)
                            * std::min<std::int64_t>(shownHeight, 1080));
}

// Registers benchmark once for each form, "name/FORM", each run with the
// kernels in that form.
template <class Benchmark, class... Args>
void RegisterPerForm(const std::string& name, Benchmark benchmark, Args... args)
{
    for (const benchforms::CForm& form : benchforms::AllForms())
        benchmark::RegisterBenchmark((name + "/" + form.name).c_str(), [=](benchmark::State& state) {
            benchforms::UseForm(form);
            benchmark(state, args...);
            benchforms::UseBestForm();
        })->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintWindow)
    ->ArgNames({"in", "out"})
    ->Args({1, 1})
    ->Args({16, 1})
    ->Args({1, 16})
    ->Unit(benchmark::kMillisecond);

// --threads=N before the benchmark's own flags sets the worker count
// (0 or absent: one per core).
int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i > 0 && argument.rfind("--threads=", 0) == 0)
            SetWorkerThreads(std::atoi(argument.c_str() + 10));
        else
            args.push_back(argv[i]);
    }
    for (const COperation& operation : Operations())
        RegisterPerForm(OperationName(operation), BM_Operation, &operation);
    RegisterPerForm("BM_SplitChannels", BM_SplitChannels);
    RegisterPerForm("BM_CombineChannels", BM_CombineChannels);
    RegisterPerForm("BM_Histogram", BM_Histogram);
    RegisterPerForm("BM_CountColors", BM_CountColors);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
