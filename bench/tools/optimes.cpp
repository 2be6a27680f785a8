// Times image operations in-process on a BMP picture, for the side-by-side
// comparison (bench/compare.py). Each operation runs on a fresh copy of the
// loaded picture (restored outside the timing) with no undo history, except
// "snapshot", which times the undo snapshot alone. Prints one line per
// operation: name, worker threads and the run times in milliseconds.
//
// Usage: imagora_optimes --file in.bmp [--threads N] [--runs R] [--out out.bmp] [--quality Q] op...
//        imagora_optimes --list
//   ops: every operation of the operation table by its name (the step word,
//        and ":" and the argument of a row with a fixed one: negate,
//        prewitt:1, mean:3, kernel), masks (all mask rows), and memcpy
//        readfile snapshot split combine histogram count load save, and for
//        the other picture forms load:FILE (the picture of FILE, in any
//        form, through the formats layer) and save:FORM (png, jpeg, tiff or
//        webp, at --quality Q for JPEG and WebP, default 90, to --out with
//        the form's extension; its final sync is timed apart as
//        save-sync:FORM).
//   --list prints the table's operations, one a line: the name, the kind
//        of its value, and for a mask its nine weights as they act on the
//        picture, rows top to bottom.
#include "formats/picturefile.h"
#include "image/bmpfile.h"
#include "image/dibimage.h"
#include "image/neighbourhood.h"
#include "image/operations.h"
#include "image/parallel.h"
#include "platform/file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct COptions {
    std::string file;
    std::string out = "/tmp/imagora_optimes_out.bmp";
    int threads = 0;
    int runs = 7;
    int quality = DEFAULT_QUALITY;
    std::vector<std::string> ops;
};

void Print(const std::string& name, const std::vector<double>& times)
{
    std::printf("%s %d", name.c_str(), GetWorkerThreads());
    for (double t : times)
        std::printf(" %.4f", t);
    std::printf("\n");
    std::fflush(stdout);
}

// Restores image to the pixels of original without timing it.
void Restore(CDibImage& image, const CDibImage& original)
{
    image.SetUndoLevels(0);
    image.Assign(original);
}

// Times operation runs times, each on a fresh copy of original; the first
// run of each operation warms caches and is not counted.
void TimeOn(const std::string& name, const CDibImage& original, int runs,
            const std::function<void(CDibImage&)>& operation)
{
    CDibImage image;
    std::vector<double> times;
    for (int run = 0; run <= runs; ++run) {
        Restore(image, original);
        const auto start = Clock::now();
        operation(image);
        const auto stop = Clock::now();
        if (run > 0)
            times.push_back(Milliseconds(start, stop));
    }
    Print(name, times);
}

template <class Body>
void TimeBare(const std::string& name, int runs, Body body)
{
    std::vector<double> times;
    for (int run = 0; run <= runs; ++run) {
        const auto start = Clock::now();
        body();
        const auto stop = Clock::now();
        if (run > 0)
            times.push_back(Milliseconds(start, stop));
    }
    Print(name, times);
}

// The name of a row: its step word, and its fixed argument after a colon.
std::string OperationName(const COperation& operation)
{
    std::string name = operation.pszStep;
    if (HasFixedArgument(operation.parameter.kind))
        name += ":" + std::to_string(operation.parameter.nFixed);
    return name;
}

void ListOperations()
{
    for (const COperation& operation : Operations()) {
        const bool mask = operation.parameter.kind == EParameter::Mask;
        std::printf("%s %s", OperationName(operation).c_str(), mask ? "mask" : "other");
        if (mask)
            for (const auto& row : operation.mask)
                for (int weight : row)
                    std::printf(" %d", weight);
        std::printf("\n");
    }
}

// Times a row on fresh copies of the picture, with the middle of its range
// or, for the kernel, a 7x7 box with a heavier cross divided by the sum of
// its weights. A row that does not apply to the picture is left out.
void TimeOperation(const COperation& operation, const CDibImage& original, int runs)
{
    if (!OperationApplies(operation, original))
        return;
    const COperationParameter& parameter = operation.parameter;
    COperationArgs args;
    args.nValue = int((parameter.fMin + parameter.fMax) / 2);
    args.fValue = float((parameter.fMin + parameter.fMax) / 2);
    int cells[49];
    for (int i = 0; i < 49; ++i)
        cells[i] = i % 7 == 3 || i / 7 == 3 ? 2 : 1;
    CKernel7x7 kernel = CKernel7x7::FromGrid(cells, 61, 0);
    if (parameter.kind == EParameter::Kernel)
        args.pFilter = &kernel;
    TimeOn(OperationName(operation), original, runs, [&](CDibImage& image) { RunOperation(operation, image, args); });
}

bool RunOp(const std::string& op, const COptions& options, const CDibImage& original)
{
    const int runs = options.runs;
    for (const COperation& operation : Operations())
        if (op == OperationName(operation)) {
            TimeOperation(operation, original, runs);
            return true;
        }
    if (op == "masks") {
        // All built-in masks, one after the other, on fresh copies.
        for (const COperation& operation : Operations())
            if (operation.parameter.kind == EParameter::Mask)
                TimeOperation(operation, original, runs);
        return true;
    }
    if (op == "memcpy") {
        // One copy of the pixel block into memory that is already mapped:
        // the speed of memory for this picture.
        CGlobalLock lock(original.GetDibHandle());
        const std::uint64_t size = GlobalSize(original.GetDibHandle());
        std::vector<unsigned char> target(size);
        const unsigned char* source = lock.Bytes();
        TimeBare(op, runs, [&] {
            constexpr std::uint64_t kSlice = std::uint64_t(1) << 20;
            ParallelRanges(
                0, int((size + kSlice - 1) / kSlice),
                [&](int first, int last) {
                    const std::uint64_t begin = std::uint64_t(first) * kSlice;
                    const std::uint64_t end = std::min(size, std::uint64_t(last) * kSlice);
                    std::memcpy(target.data() + begin, source + begin, end - begin);
                },
                std::int64_t(kSlice / 16));
        });
    } else if (op == "readfile") {
        // One read of the whole file from the page cache into memory that
        // is already mapped: the speed limit of loading it.
        std::uint64_t size = 0;
        {
            CFile probe;
            if (!probe.Open(options.file, CFile::modeRead))
                return false;
            size = probe.GetLength();
        }
        std::vector<unsigned char> buffer(size);
        TimeBare(op, runs, [&] {
            CFile file;
            if (!file.Open(options.file, CFile::modeRead))
                return;
            std::uint64_t done = 0;
            while (done < size) {
                const std::uint64_t got = file.Read(buffer.data() + done, size - done);
                if (got == 0)
                    break;
                done += got;
            }
        });
    } else if (op == "snapshot") {
        // The undo snapshot of an operation on a picture with one level: the
        // new snapshot replaces the previous one, as in steady use.
        CDibImage image(original);
        image.SetUndoLevels(1);
        TimeBare(op, runs, [&] { image.PushUndo("Negate"); });
    } else if (op == "split") {
        CDibImage red, green, blue;
        TimeBare(op, runs, [&] { original.SplitChannels(red, green, blue); });
    } else if (op == "combine") {
        CDibImage red, green, blue, combined;
        original.SplitChannels(red, green, blue);
        TimeBare(op, runs, [&] { combined.CombineChannels(red, green, blue); });
    } else if (op == "histogram") {
        int red[256], green[256], blue[256];
        TimeBare(op, runs, [&] { original.ComputeHistogram(red, 256, green, 256, blue, 256); });
    } else if (op == "count") {
        TimeBare(op, runs, [&] { std::printf("#colours %d\n", original.CountColors()); });
    } else if (op == "load") {
        CDibImage image;
        TimeBare(op, runs, [&] { image.Load(options.file); });
    } else if (op == "save") {
        // Save without its final sync, then the sync (commit) on its own.
        std::vector<double> writes, syncs;
        for (int run = 0; run <= runs; ++run) {
            const auto start = Clock::now();
            CSafeFileWriter writer;
            if (!writer.Open(options.out) || !WriteBmpFile(original.GetDibHandle(), writer.File()))
                return false;
            const auto written = Clock::now();
            writer.Commit();
            const auto committed = Clock::now();
            if (run > 0) {
                writes.push_back(Milliseconds(start, written));
                syncs.push_back(Milliseconds(written, committed));
            }
        }
        Print("save", writes);
        Print("save-sync", syncs);
    } else if (op.rfind("load:", 0) == 0) {
        const std::string file = op.substr(5);
        CDibImage image;
        CPictureExtras extras;
        std::string reason;
        if (!LoadPicture(file, image, extras, &reason)) {
            std::fprintf(stderr, "cannot load %s: %s\n", file.c_str(), reason.c_str());
            return false;
        }
        TimeBare(op, runs, [&] { LoadPicture(file, image, extras); });
    } else if (op.rfind("save:", 0) == 0) {
        // Encoding and writing without the final sync, then the sync
        // (commit) on its own, as for BMP.
        const std::string name = op.substr(5);
        std::optional<EPictureForm> form = FormOfExtension("." + name);
        if (!form || !FormInfo(*form).bWritable) {
            std::fprintf(stderr, "unknown form %s\n", name.c_str());
            return false;
        }
        CSaveRequest request;
        request.form = *form;
        request.nQuality = options.quality;
        const std::string path = WithExtensionOf(options.out, *form);
        CDibImage image(original);
        std::vector<double> writes, syncs;
        for (int run = 0; run <= runs; ++run) {
            const auto start = Clock::now();
            CSafeFileWriter writer;
            CFileException refusal(CFileException::none, 0, path);
            if (!WritePicture(writer, path, image, request, &refusal)) {
                std::fprintf(stderr, "cannot save %s: %s\n", path.c_str(), FileErrorText(refusal).c_str());
                return false;
            }
            const auto written = Clock::now();
            writer.Commit();
            const auto committed = Clock::now();
            if (run > 0) {
                writes.push_back(Milliseconds(start, written));
                syncs.push_back(Milliseconds(written, committed));
            }
        }
        Print(op, writes);
        Print("save-sync:" + name, syncs);
    } else {
        std::fprintf(stderr, "unknown operation %s\n", op.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    COptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (argument == "--file")
            options.file = value();
        else if (argument == "--out")
            options.out = value();
        else if (argument == "--threads")
            options.threads = std::atoi(value().c_str());
        else if (argument == "--quality")
            options.quality = std::atoi(value().c_str());
        else if (argument == "--runs")
            options.runs = std::max(1, std::atoi(value().c_str()));
        else
            options.ops.push_back(argument);
    }
    if (options.ops.size() == 1 && options.ops[0] == "--list") {
        ListOperations();
        return 0;
    }
    if (options.file.empty() || options.ops.empty()) {
        std::fprintf(stderr, "usage: imagora_optimes --file in.bmp [--threads N] [--runs R] op...\n");
        return 2;
    }
    SetWorkerThreads(options.threads);
    CDibImage original;
    if (!original.Load(options.file) || !original.Is24Bit()) {
        std::fprintf(stderr, "cannot load a 24-bit picture from %s\n", options.file.c_str());
        return 1;
    }
    for (const std::string& op : options.ops)
        if (!RunOp(op, options, original))
            return 1;
    return 0;
}
