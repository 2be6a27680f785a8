// The benchmark check of the test command: on each vector instruction set
// the build compiled and this processor runs, no operation may take more
// than 10 % longer in the forms the dispatch picks there than in the plain
// forms. Every operation of the table that applies to a 24-bit picture,
// the channel split and combine, the histogram and the colour count run on
// a 4000 x 3000 picture made in code, larger than the processor's caches,
// where a kernel that keeps up with memory shows whether it still does; an
// operation whose plain form takes longer than 60 ms there runs on a
// 2000 x 1500 picture instead (the neighbourhood filters, whose forms
// differ by their arithmetic). One thread, in rounds: each round times
// every form once, starting at another form each time, so that the forms
// share the machine's slow moments, and each form's time is set against the
// plain form's time of the same round. After three rounds or more, a form
// whose ratios lie at or below 1.1 in three quarters of the rounds holds;
// one whose ratios lie above 1.1 in three quarters of at least five rounds
// fails; the others get more rounds, up to --rounds. An operation with a
// form that fails is timed once more in fresh rounds, and only a form that
// fails again counts: one busy stretch of a shared machine can make any
// form look slow (even one whose code is the plain form's), a real loss
// shows both times.
//
// Usage: imagora_formcheck [--width W] [--height H] [--rounds N]
// (W x H is the large picture, W/2 x H/2 the small one). Prints each
// operation's median ratios. Exit status 0 when every form holds, 1 when
// one fails, 77 (a skipped test for ctest) when some stay undecided after
// the last round and none failed: the machine is too busy to tell, and the
// message says which.
#include "forms.h"
#include "naturalpicture.h"

#include "image/dibimage.h"
#include "image/neighbourhood.h"
#include "image/operations.h"
#include "image/parallel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using benchforms::CForm;

constexpr double kLimit = 1.10;
constexpr int kFirstRounds = 3;
constexpr int kRoundsToFail = 5;
constexpr int kSkipped = 77;

// A picture to time on, with its channels split for the combination.
struct CPicture {
    CDibImage original, red, green, blue;
    bool Make(int width, int height)
    {
        return benchpicture::FillNatural(original, width, height) && original.SplitChannels(red, green, blue);
    }
};

struct CSubject {
    std::string name;
    // One run on picture, which it restores beforehand outside the timing
    // where it changes it; gives the milliseconds it took.
    std::function<double(const CPicture&)> run;
};

// Plain forms slower than this on the large picture run on the small one.
constexpr double kLargeLimitMs = 60;

template <class Body>
double Stopwatch(Body&& body)
{
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The value a row is run with: the middle of its range, for the kernel a
// 7x7 box with a heavier cross divided by the sum of its weights.
struct CRowArgs {
    COperationArgs args;
    CKernel7x7 kernel;
};

void FillRowArgs(const COperation& operation, CRowArgs& row)
{
    const COperationParameter& parameter = operation.parameter;
    row.args.nValue = int((parameter.fMin + parameter.fMax) / 2);
    row.args.fValue = float((parameter.fMin + parameter.fMax) / 2);
    if (parameter.kind == EParameter::Kernel) {
        int cells[49];
        for (int i = 0; i < 49; ++i)
            cells[i] = i % 7 == 3 || i / 7 == 3 ? 2 : 1;
        row.kernel = CKernel7x7::FromGrid(cells, 61, 0);
        row.args.pFilter = &row.kernel;
    }
}

std::string OperationName(const COperation& operation)
{
    std::string name = operation.pszStep;
    if (HasFixedArgument(operation.parameter.kind)) {
        name += ':';
        name += std::to_string(operation.parameter.nFixed);
    }
    return name;
}

double Quantile(std::vector<double> values, double at)
{
    std::sort(values.begin(), values.end());
    return values[std::size_t(at * double(values.size() - 1) + 0.5)];
}

enum class EVerdict { Open, Holds, Fails };

EVerdict Judge(const std::vector<double>& ratios)
{
    if (int(ratios.size()) < kFirstRounds)
        return EVerdict::Open;
    if (Quantile(ratios, 0.75) <= kLimit)
        return EVerdict::Holds;
    if (int(ratios.size()) >= kRoundsToFail && Quantile(ratios, 0.25) > kLimit)
        return EVerdict::Fails;
    return EVerdict::Open;
}

struct COutcome {
    int failed = 0;
    std::vector<std::string> open;
};

// Times subject in every form, round by round, until each vector form is
// decided or maxRounds have run; adds its failures and open forms to
// outcome.
void Check(const CSubject& subject, const CPicture& large, const CPicture& small, const std::vector<CForm>& forms,
           int maxRounds, COutcome& outcome)
{
    // forms.back() is the plain form.
    const std::size_t plain = forms.size() - 1;
    std::vector<std::vector<double>> ratios(plain);
    std::vector<EVerdict> verdicts(plain, EVerdict::Open);
    // The first run warms caches and the picture's copy, and chooses the
    // picture.
    benchforms::UseForm(forms[plain]);
    const CPicture& picture = subject.run(large) > kLargeLimitMs ? small : large;
    benchforms::UseBestForm();
    int round = 0;
    for (; round < maxRounds; ++round) {
        std::vector<double> times(forms.size());
        for (std::size_t k = 0; k < forms.size(); ++k) {
            const std::size_t form = (k + std::size_t(round)) % forms.size();
            benchforms::UseForm(forms[form]);
            times[form] = subject.run(picture);
        }
        benchforms::UseBestForm();
        bool open = false;
        for (std::size_t form = 0; form < plain; ++form) {
            if (verdicts[form] != EVerdict::Open)
                continue;
            ratios[form].push_back(times[form] / times[plain]);
            verdicts[form] = Judge(ratios[form]);
            open = open || verdicts[form] == EVerdict::Open;
        }
        if (!open)
            break;
    }
    std::printf("%-12s", subject.name.c_str());
    for (std::size_t form = 0; form < plain; ++form) {
        const double median = Quantile(ratios[form], 0.5);
        const char* mark = verdicts[form] == EVerdict::Fails ? " FAILS" : verdicts[form] == EVerdict::Open ? " ?" : "";
        std::printf(" %s %.2f%s", forms[form].name.c_str(), median, mark);
        if (verdicts[form] == EVerdict::Fails) {
            ++outcome.failed;
            std::fprintf(stderr,
                         "%s on %s takes %.2f times as long as with the plain forms (median of %zu rounds; "
                         "allowed %.2f)\n",
                         subject.name.c_str(), forms[form].name.c_str(), median, ratios[form].size(), kLimit);
        } else if (verdicts[form] == EVerdict::Open) {
            char text[160];
            std::snprintf(text, sizeof text, "%s on %s (ratios %.2f to %.2f in %zu rounds)", subject.name.c_str(),
                          forms[form].name.c_str(), Quantile(ratios[form], 0.0), Quantile(ratios[form], 1.0),
                          ratios[form].size());
            outcome.open.push_back(text);
        }
    }
    std::printf("  (of plain, %d rounds, %d x %d)\n", std::min(round + 1, maxRounds), picture.original.GetWidth(),
                picture.original.GetHeight());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    int width = 4000, height = 3000, maxRounds = 11;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const int value = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
        if (argument == "--width" && value > 1)
            width = value, ++i;
        else if (argument == "--height" && value > 1)
            height = value, ++i;
        else if (argument == "--rounds" && value >= kFirstRounds)
            maxRounds = value, ++i;
        else {
            std::fprintf(stderr, "usage: imagora_formcheck [--width W] [--height H] [--rounds N (>= %d)]\n",
                         kFirstRounds);
            return 2;
        }
    }
    std::vector<CForm> forms = benchforms::AllForms();
    if (forms.size() < 2) {
        std::printf("no vector instruction set to check: the kernels run their plain forms only\n");
        return 0;
    }
    SetWorkerThreads(1);
    CPicture large, small;
    if (!large.Make(width, height) || !small.Make(width / 2, height / 2)) {
        std::fprintf(stderr, "no memory for a %d x %d picture\n", width, height);
        return 1;
    }
    std::printf("One thread; each vector set's time over the plain forms' time, median of the rounds (a form fails "
                "above %.2f)\n",
                kLimit);

    std::vector<CSubject> subjects;
    CDibImage image;
    std::vector<CRowArgs> rowArgs(Operations().size());
    std::size_t index = 0;
    for (const COperation& operation : Operations()) {
        CRowArgs& row = rowArgs[index++];
        if (!OperationApplies(operation, large.original))
            continue;
        FillRowArgs(operation, row);
        subjects.push_back({OperationName(operation), [&image, &operation, &row](const CPicture& picture) {
                                image.SetUndoLevels(0);
                                image.Assign(picture.original);
                                // A paste lays the picture over itself.
                                COperationArgs args = row.args;
                                if (operation.parameter.kind == EParameter::Picture)
                                    args.pPicture = &picture.original;
                                return Stopwatch([&] { RunOperation(operation, image, args); });
                            }});
    }
    CDibImage parts[3], combined;
    subjects.push_back({"split", [&](const CPicture& picture) {
                            return Stopwatch([&] { picture.original.SplitChannels(parts[0], parts[1], parts[2]); });
                        }});
    subjects.push_back({"combine", [&](const CPicture& picture) {
                            return Stopwatch(
                                [&] { combined.CombineChannels(picture.red, picture.green, picture.blue); });
                        }});
    int counts[3][256];
    subjects.push_back({"histogram", [&](const CPicture& picture) {
                            return Stopwatch([&] {
                                picture.original.ComputeHistogram(counts[0], 256, counts[1], 256, counts[2], 256);
                            });
                        }});
    subjects.push_back(
        {"count", [&](const CPicture& picture) { return Stopwatch([&] { picture.original.CountColors(); }); }});

    COutcome outcome;
    for (const CSubject& subject : subjects) {
        COutcome look;
        Check(subject, large, small, forms, maxRounds, look);
        if (look.failed > 0) {
            std::printf("%-12s timed again in fresh rounds\n", subject.name.c_str());
            look = COutcome{};
            Check(subject, large, small, forms, maxRounds, look);
        }
        outcome.failed += look.failed;
        outcome.open.insert(outcome.open.end(), look.open.begin(), look.open.end());
    }
    if (outcome.failed > 0) {
        std::fprintf(stderr, "%d dispatched form(s) slower than the plain forms\n", outcome.failed);
        return 1;
    }
    if (!outcome.open.empty()) {
        std::printf("skipped: the machine is too busy to tell whether these forms are within %.0f %% of the plain "
                    "forms:\n",
                    (kLimit - 1) * 100);
        for (const std::string& text : outcome.open)
            std::printf("  %s\n", text.c_str());
        return kSkipped;
    }
    std::printf("every dispatched form is within %.0f %% of the plain forms\n", (kLimit - 1) * 100);
    return 0;
}
