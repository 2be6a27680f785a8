// Times image operations in-process on a BMP picture, for the side-by-side
// comparison (bench/compare.py). Each operation runs on a fresh copy of the
// loaded picture (restored outside the timing) with no undo history, except
// "snapshot", which times the undo snapshot alone. Prints one line per
// operation: name, worker threads and the run times in milliseconds.
//
// Usage: imagora_optimes --file in.bmp [--threads N] [--runs R] [--out out.bmp] [--quality Q] [--sets S] op...
//        imagora_optimes --list
//        imagora_optimes --list-sets
//   ops: every operation of the operation table by its name (the step word,
//        and ":" and the argument of a row with a fixed one: negate,
//        prewitt:1, mean:3, kernel), masks (all mask rows), and memcpy
//        readfile snapshot split combine histogram count load save, and for
//        the other picture forms load:FILE (the picture of FILE, in any
//        form, through the formats layer) and save:FORM (png, jpeg, tiff or
//        webp, at --quality Q for JPEG and WebP, default 90, to --out with
//        the form's extension; its final sync is timed apart as
//        save-sync:FORM).
//   --sets times the kernels of each operation on each instruction set
//        named: "all", or names from --list-sets joined by commas (a vector
//        instruction set such as AVX2, each kernel in the form the dispatch
//        picks for it there; the same with "/vector" after it, every kernel
//        in its vector form; or "plain", every kernel in its plain form).
//        The runs of the sets take turns, so that each meets the machine's
//        slow moments as often as the others; each line's name then ends in
//        "@" and the set. Operations without vector kernels (memcpy readfile
//        snapshot load save and the other picture forms) are timed once,
//        without "@".
//   --list prints the table's operations, one a line: the name, the kind
//        of its value, and for a mask its nine weights as they act on the
//        picture, rows top to bottom.
//   --list-sets prints the sets of --sets this process can run, best
//        first, one a line.
#include "../timedargs.h"
#include "forms.h"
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
using benchforms::CForm;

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
    // Empty: the best form alone, lines without "@".
    std::vector<CForm> forms;
    std::vector<std::string> ops;
};

// One thing to time: run() does it once and gives its times in
// milliseconds, one for each of names (the save gives the write and the
// sync apart). perForm is false for what runs no vector kernel.
struct CTimed {
    std::vector<std::string> names;
    bool perForm = true;
    std::function<std::vector<double>()> run;
};

void Print(const std::string& name, const std::vector<double>& times)
{
    std::printf("%s %d", name.c_str(), GetWorkerThreads());
    for (double t : times)
        std::printf(" %.4f", t);
    std::printf("\n");
    std::fflush(stdout);
}

// Times timed runs times in each form (once, unswitched, when there are no
// forms or it runs no vector kernel). The forms take turns run by run, each
// round starting at another form; the first round warms caches and is not
// counted.
void Time(const CTimed& timed, const COptions& options)
{
    const bool switched = timed.perForm && !options.forms.empty();
    const std::size_t count = switched ? options.forms.size() : 1;
    // times[form][name]
    std::vector<std::vector<std::vector<double>>> times(count, std::vector<std::vector<double>>(timed.names.size()));
    for (int run = 0; run <= options.runs; ++run)
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t form = (k + std::size_t(run)) % count;
            if (switched)
                benchforms::UseForm(options.forms[form]);
            const std::vector<double> got = timed.run();
            if (run > 0)
                for (std::size_t n = 0; n < got.size() && n < timed.names.size(); ++n)
                    times[form][n].push_back(got[n]);
        }
    benchforms::UseBestForm();
    for (std::size_t form = 0; form < count; ++form)
        for (std::size_t n = 0; n < timed.names.size(); ++n)
            Print(switched ? timed.names[n] + "@" + options.forms[form].name : timed.names[n], times[form][n]);
}

// The time of one call of body.
template <class Body>
std::vector<double> Stopwatch(Body&& body)
{
    const auto start = Clock::now();
    body();
    return {Milliseconds(start, Clock::now())};
}

// Restores image to the pixels of original without timing it.
void Restore(CDibImage& image, const CDibImage& original)
{
    image.SetUndoLevels(0);
    image.Assign(original);
}

// The name of a row: its step word, and its fixed argument after a colon.
std::string OperationName(const COperation& operation)
{
    std::string name = operation.pszStep;
    if (HasFixedArgument(operation.parameter.kind)) {
        name += ':';
        name += std::to_string(operation.parameter.nFixed);
    }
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

// Times a row on fresh copies of the picture with the values of
// timedargs.h. A row that does not apply to the picture is left out.
void TimeOperation(const COperation& operation, const CDibImage& original, const COptions& options)
{
    if (!OperationApplies(operation, original))
        return;
    CTimedArgs timed;
    FillTimedArgs(operation, original, timed);
    CDibImage image;
    Time({{OperationName(operation)},
          true,
          [&] {
              Restore(image, original);
              return Stopwatch([&] { RunOperation(operation, image, timed.args); });
          }},
         options);
}

// One copy of the pixel block into memory that is already mapped: the
// speed of memory for this picture.
void TimeMemcpy(const CDibImage& original, const COptions& options)
{
    CGlobalLock lock(original.GetDibHandle());
    const std::uint64_t size = GlobalSize(original.GetDibHandle());
    std::vector<unsigned char> target(size);
    const unsigned char* source = lock.Bytes();
    Time({{"memcpy"},
          false,
          [&] {
              return Stopwatch([&] {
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
          }},
         options);
}

// One read of the whole file from the page cache into memory that is
// already mapped: the speed limit of loading it.
bool TimeReadFile(const COptions& options)
{
    std::uint64_t size = 0;
    {
        CFile probe;
        if (!probe.Open(options.file, CFile::modeRead))
            return false;
        size = probe.GetLength();
    }
    std::vector<unsigned char> buffer(size);
    Time({{"readfile"},
          false,
          [&] {
              return Stopwatch([&] {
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
          }},
         options);
    return true;
}

// Save without its final sync, then the sync (commit) on its own.
bool TimeSave(const CDibImage& original, const COptions& options)
{
    bool failed = false;
    Time({{"save", "save-sync"},
          false,
          [&]() -> std::vector<double> {
              const auto start = Clock::now();
              CSafeFileWriter writer;
              if (!writer.Open(options.out) || !WriteBmpFile(original.GetDibHandle(), writer.File()))
                  failed = true;
              const auto written = Clock::now();
              writer.Commit();
              return {Milliseconds(start, written), Milliseconds(written, Clock::now())};
          }},
         options);
    return !failed;
}

// Encoding and writing in another picture form without the final sync,
// then the sync (commit) on its own, as for BMP.
bool TimeSaveForm(const std::string& op, const CDibImage& original, const COptions& options)
{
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
    bool failed = false;
    Time({{op, "save-sync:" + name},
          false,
          [&]() -> std::vector<double> {
              const auto start = Clock::now();
              CSafeFileWriter writer;
              CFileException refusal(CFileException::none, 0, path);
              if (!failed && !WritePicture(writer, path, image, request, &refusal)) {
                  std::fprintf(stderr, "cannot save %s: %s\n", path.c_str(), FileErrorText(refusal).c_str());
                  failed = true;
              }
              const auto written = Clock::now();
              writer.Commit();
              return {Milliseconds(start, written), Milliseconds(written, Clock::now())};
          }},
         options);
    return !failed;
}

bool RunOp(const std::string& op, const COptions& options, const CDibImage& original)
{
    for (const COperation& operation : Operations())
        if (op == OperationName(operation)) {
            TimeOperation(operation, original, options);
            return true;
        }
    if (op == "masks") {
        // All built-in masks, one after the other, on fresh copies.
        for (const COperation& operation : Operations())
            if (operation.parameter.kind == EParameter::Mask)
                TimeOperation(operation, original, options);
    } else if (op == "memcpy") {
        TimeMemcpy(original, options);
    } else if (op == "readfile") {
        return TimeReadFile(options);
    } else if (op == "snapshot") {
        // The undo snapshot of an operation on a picture with one level: the
        // new snapshot replaces the previous one, as in steady use. The new
        // block is made before the old one goes, so the first two snapshots
        // take fresh memory from the system (at 12 MP some 80 ms, the
        // clearing of its pages); from the third on the memory of the one
        // before last comes back. One snapshot here and the untimed first
        // run of Time get the first two out of the timing.
        CDibImage image(original);
        image.SetUndoLevels(1);
        image.PushUndo("Negate");
        Time({{op}, false, [&] { return Stopwatch([&] { image.PushUndo("Negate"); }); }}, options);
    } else if (op == "split") {
        CDibImage red, green, blue;
        Time({{op}, true, [&] { return Stopwatch([&] { original.SplitChannels(red, green, blue); }); }}, options);
    } else if (op == "combine") {
        CDibImage red, green, blue, combined;
        original.SplitChannels(red, green, blue);
        Time({{op}, true, [&] { return Stopwatch([&] { combined.CombineChannels(red, green, blue); }); }}, options);
    } else if (op == "histogram") {
        int red[256], green[256], blue[256];
        Time({{op},
              true,
              [&] { return Stopwatch([&] { original.ComputeHistogram(red, 256, green, 256, blue, 256); }); }},
             options);
    } else if (op == "count") {
        int colours = 0;
        Time({{op}, true, [&] { return Stopwatch([&] { colours = original.CountColors(); }); }}, options);
        std::printf("#colours %d\n", colours);
    } else if (op == "load") {
        // As with the snapshot, the first two loads take fresh memory (the
        // new block is made before the old one goes).
        CDibImage image;
        image.Load(options.file);
        Time({{op}, false, [&] { return Stopwatch([&] { image.Load(options.file); }); }}, options);
    } else if (op == "save") {
        return TimeSave(original, options);
    } else if (op.rfind("load:", 0) == 0) {
        const std::string file = op.substr(5);
        CDibImage image;
        CPictureExtras extras;
        std::string reason;
        if (!LoadPicture(file, image, extras, &reason)) {
            std::fprintf(stderr, "cannot load %s: %s\n", file.c_str(), reason.c_str());
            return false;
        }
        Time({{op}, false, [&] { return Stopwatch([&] { LoadPicture(file, image, extras); }); }}, options);
    } else if (op.rfind("save:", 0) == 0) {
        return TimeSaveForm(op, original, options);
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
        else if (argument == "--sets") {
            std::string unknown;
            if (!benchforms::ParseForms(value(), options.forms, unknown)) {
                std::fprintf(stderr, "unknown set \"%s\" (imagora_optimes --list-sets names them)\n", unknown.c_str());
                return 2;
            }
        } else
            options.ops.push_back(argument);
    }
    if (options.ops.size() == 1 && options.ops[0] == "--list") {
        ListOperations();
        return 0;
    }
    if (options.ops.size() == 1 && options.ops[0] == "--list-sets") {
        for (const CForm& form : benchforms::AllForms())
            std::printf("%s\n", form.name.c_str());
        return 0;
    }
    if (options.file.empty() || options.ops.empty()) {
        std::fprintf(
            stderr,
            "usage: imagora_optimes --file in.bmp [--threads N] [--runs R] [--out out.bmp] [--quality Q] [--sets S] "
            "op...\n"
            "       imagora_optimes --list | --list-sets\n");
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
