#include "commands.h"

#include "image/bmpfile.h"
#include "image/dibimage.h"
#include "image/noise.h"
#include "image/parallel.h"
#include "platform/file.h"
#include "platform/stringtable.h"
#include "res/resource.h"
#include "steps.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

#ifndef IMAGORA_VERSION
#define IMAGORA_VERSION "unknown"
#endif

namespace {

// Prints the program's text for id on its own line, then the reason, when
// there is one, on the next.
int Report(std::ostream& err, UINT id, int status, const std::string& reason = {})
{
    err << LoadStringText(id) << '\n';
    if (!reason.empty())
        err << reason << '\n';
    return status;
}

bool LoadImage(CDibImage& image, const std::string& path)
{
    return image.Load(path) && image.GetDibHandle();
}

// A failed save: the program's text, then, when the system gave one, the
// reason with the user's file, as the program's message boxes word it
// ("Disk full while accessing out.bmp.").
int ReportSaveFailure(std::ostream& err, const CFileException& reason)
{
    err << LoadStringText(IDP_FAILED_TO_SAVE_DOC) << '\n';
    if (reason.m_cause != CFileException::none || reason.m_lOsError != 0 || reason.m_nReasonId != 0)
        err << FileErrorText(reason) << '\n';
    return EXIT_SAVE_FAILED;
}

// Save's refusals and its file errors both mean the output was not written;
// reason takes what the system said.
bool SaveImage(CDibImage& image, const std::string& path, CFileException& reason)
{
    try {
        return image.Save(path, &reason) != FALSE;
    } catch (const CFileException& error) {
        reason = error;
        return false;
    }
}

// Output that could not be written (a full disk behind standard output, a
// closed pipe) is a failure, told as a file error on the file it goes to.
int FinishOutput(std::ostream& out, std::ostream& err, int status)
{
    out.flush();
    if (out)
        return status;
    const int error = errno;
    std::string name = "standard output";
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/fd/1", target, sizeof target - 1);
    if (length > 0 && target[0] == '/')
        name.assign(target, std::size_t(length));
    err << FileErrorText(CFileException(CFileException::CauseFromErrno(error), error, name)) << '\n';
    return EXIT_STEP_FAILED;
}

int RunApply(const CCommandLine& line, std::ostream& err)
{
    SetWorkerThreads(line.nThreads);
    // Noise offsets repeat from one run to the next.
    SetNoiseState(1);
    CDibImage image;
    // Undo snapshots serve only a later undo or redo step; without one, each
    // operation would copy the whole picture for nothing.
    const bool undoes = std::any_of(line.steps.begin(), line.steps.end(),
                                    [](const CStep& step) { return step.pOwn && step.pOwn->bUsesHistory; });
    if (!undoes)
        image.SetUndoLevels(0);
    if (!LoadImage(image, line.paths[0]))
        return Report(err, IDP_FAILED_TO_OPEN_DOC, EXIT_LOAD_FAILED);
    for (const CStep& step : line.steps) {
        std::string reason;
        const UINT failure = RunStep(image, step, &reason);
        if (failure != 0)
            return Report(err, failure, EXIT_STEP_FAILED, reason);
    }
    CFileException reason(CFileException::none, 0, line.paths[1]);
    if (!SaveImage(image, line.paths[1], reason))
        return ReportSaveFailure(err, reason);
    return EXIT_OK;
}

// Writes the three pictures beside their targets, syncs all three, and only
// then puts them in place, one rename right after the other.
bool SaveAllOrNone(CDibImage* const (&images)[3], const std::string* const (&paths)[3], CFileException& reason)
{
    try {
        std::array<CSafeFileWriter, 3> writers;
        CSafeFileWriter* committed[3];
        for (int i = 0; i < 3; ++i) {
            reason = CFileException(CFileException::none, 0, *paths[i]);
            if (!AcceptsSaveName(*paths[i], &reason))
                return false;
            if (!writers[std::size_t(i)].Open(*paths[i], BmpWriteOptions(images[i]->GetDibHandle()), &reason))
                return false;
            if (!WriteBmpFile(images[i]->GetDibHandle(), writers[std::size_t(i)].File())) {
                reason.m_nReasonId = IDS_SAVE_UNWRITABLE_PICTURE;
                return false;
            }
            committed[i] = &writers[std::size_t(i)];
        }
        CSafeFileWriter::CommitAll(committed, 3);
        return true;
    } catch (const CFileException& error) {
        reason = error;
        return false;
    }
}

int RunSplit(const CCommandLine& line, std::ostream& err)
{
    CDibImage source;
    if (!LoadImage(source, line.paths[0]))
        return Report(err, IDP_FAILED_TO_OPEN_DOC, EXIT_LOAD_FAILED);
    CDibImage red, green, blue;
    if (!source.SplitChannels(red, green, blue))
        return Report(err, IDS_FAIL_SPLIT, EXIT_STEP_FAILED);
    CFileException reason(CFileException::none, 0, line.paths[1]);
    if (!SaveAllOrNone({&red, &green, &blue}, {&line.paths[1], &line.paths[2], &line.paths[3]}, reason))
        return ReportSaveFailure(err, reason);
    return EXIT_OK;
}

int RunCombine(const CCommandLine& line, std::ostream& err)
{
    CDibImage red, green, blue;
    if (!LoadImage(red, line.paths[0]) || !LoadImage(green, line.paths[1]) || !LoadImage(blue, line.paths[2]))
        return Report(err, IDP_FAILED_TO_OPEN_DOC, EXIT_LOAD_FAILED);
    CDibImage combined;
    if (!combined.CombineChannels(red, green, blue))
        return Report(err, IDS_FAIL_COMBINE, EXIT_STEP_FAILED);
    CFileException reason(CFileException::none, 0, line.paths[3]);
    if (!SaveImage(combined, line.paths[3], reason))
        return ReportSaveFailure(err, reason);
    return EXIT_OK;
}

// Loads the input of histogram and count-colors and applies --select.
bool LoadSelected(CDibImage& image, const CCommandLine& line)
{
    if (!LoadImage(image, line.paths[0]))
        return false;
    if (line.select)
        image.SetSelection(new CImageSelection(ClipSelection(*line.select, image.GetWidth(), image.GetHeight())));
    return true;
}

int RunHistogram(const CCommandLine& line, std::ostream& out, std::ostream& err)
{
    CDibImage image;
    if (!LoadSelected(image, line))
        return Report(err, IDP_FAILED_TO_OPEN_DOC, EXIT_LOAD_FAILED);
    std::array<int, 256> red{}, green{}, blue{};
    // Counts of zero for a picture that could not be counted would pass for
    // an empty selection.
    if (!image.ComputeHistogram(red.data(), 256, green.data(), 256, blue.data(), 256))
        return Report(err, IDP_COMMAND_FAILURE, EXIT_STEP_FAILED, "the histogram counts only 24-bit pictures");
    for (int value = 0; value < 256; ++value)
        out << value << ' ' << red[value] << ' ' << green[value] << ' ' << blue[value] << '\n';
    return FinishOutput(out, err, EXIT_OK);
}

int RunCountColors(const CCommandLine& line, std::ostream& out, std::ostream& err)
{
    CDibImage image;
    if (!LoadSelected(image, line))
        return Report(err, IDP_FAILED_TO_OPEN_DOC, EXIT_LOAD_FAILED);
    const int count = image.CountColors();
    if (count == CDibImage::COUNT_FAILED)
        return Report(err, IDP_COMMAND_FAILURE, EXIT_STEP_FAILED,
                      image.CanAccessPixels()
                          ? "not enough memory for the count"
                          : "colours are counted only in uncompressed pictures of 1, 4, 8 or 24 bits");
    out << count << '\n';
    return FinishOutput(out, err, EXIT_OK);
}

// Only the headers answer (and an RLE stream, which decides whether the
// picture opens): the pixels of a large file are never read.
int RunInfo(const CCommandLine& line, std::ostream& out, std::ostream& err)
{
    CBmpFileInfo info;
    if (!ReadBmpFileInfo(line.paths[0], info))
        return Report(err, IDP_FAILED_TO_OPEN_DOC, EXIT_LOAD_FAILED);
    out << info.nWidth << ' ' << info.nHeight << ' ' << info.nBitsPerPixel << ' ' << info.nCompression << '\n';
    return FinishOutput(out, err, EXIT_OK);
}

} // namespace

int RunCommand(const CCommandLine& line, std::ostream& out, std::ostream& err)
{
    switch (line.command) {
    case ECommand::Help: out << UsageText(); return FinishOutput(out, err, EXIT_OK);
    case ECommand::Version: out << "imagora-cli " << IMAGORA_VERSION << '\n'; return FinishOutput(out, err, EXIT_OK);
    case ECommand::Apply: return RunApply(line, err);
    case ECommand::Split: return RunSplit(line, err);
    case ECommand::Combine: return RunCombine(line, err);
    case ECommand::Histogram: return RunHistogram(line, out, err);
    case ECommand::CountColors: return RunCountColors(line, out, err);
    case ECommand::Info: return RunInfo(line, out, err);
    }
    return EXIT_USAGE;
}
