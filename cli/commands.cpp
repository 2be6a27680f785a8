#include "commands.h"

#include "formats/codec.h"
#include "formats/decodelimits.h"
#include "formats/picturefile.h"
#include "image/alphaplane.h"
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

// A warning line of the program: "imagora-cli: warning: FILE: TEXT".
void Warn(std::ostream& err, const std::string& path, const std::string& text)
{
    err << "imagora-cli: warning: " << path << ": " << text << '\n';
}

// Loads path; what opening left out or converted is told on one warning
// line. A failure that has a reason prints it after the program's text.
bool LoadImage(CDibImage& image, const std::string& path, std::ostream& err)
{
    CPictureExtras extras;
    std::string reason;
    if (!LoadPicture(path, image, extras, &reason) || !image.GetDibHandle()) {
        err << LoadStringText(IDP_FAILED_TO_OPEN_DOC) << '\n';
        if (!reason.empty())
            err << reason << '\n';
        return false;
    }
    // The picture keeps its alpha plane beside its pixels.
    if (!image.SetAlpha(std::move(extras.alpha))) {
        err << LoadStringText(IDP_FAILED_TO_OPEN_DOC) << '\n' << LibraryReason("Imagora", "out of memory") << '\n';
        return false;
    }
    if (const std::vector<std::string> notes = DescribeOpenNotes(extras.notes); !notes.empty())
        Warn(err, path, JoinNotes(notes));
    return true;
}

// The form a save writes: the one the output's name ends in (BMP for a
// name without a picture extension, which the save then refuses for its
// name).
CSaveRequest SaveRequestFor(const std::string& path, int quality, const CAlphaPlane* alpha)
{
    CSaveRequest request;
    request.form = FormOfExtension(path).value_or(EPictureForm::Bmp);
    request.nQuality = quality;
    request.pAlpha = alpha;
    return request;
}

// A failed save: the program's text, then, when there is one, the reason
// with the user's file, as the program's message boxes word it ("Disk full
// while accessing out.bmp.").
int ReportSaveFailure(std::ostream& err, const CFileException& reason)
{
    err << LoadStringText(IDP_FAILED_TO_SAVE_DOC) << '\n';
    if (reason.m_cause != CFileException::none || reason.m_lOsError != 0 || reason.m_nReasonId != 0)
        err << FileErrorText(reason) << '\n';
    return EXIT_SAVE_FAILED;
}

// A save that leaves out a transparency the picture has says so first.
void WarnOfLostAlpha(const std::string& path, const CSaveRequest& request, std::ostream& err)
{
    if (request.pAlpha && request.pAlpha->HasTransparency() && !FormInfo(request.form).bKeepsAlpha
        && FormInfo(request.form).bWritable && HasPictureExtension(path))
        Warn(err, path, LoadStringText(IDS_NOTE_ALPHA));
}

// Save's refusals and its file errors both mean the output was not written;
// reason takes the cause.
bool SaveImage(CDibImage& image, const std::string& path, const CSaveRequest& request, CFileException& reason,
               std::ostream& err)
{
    WarnOfLostAlpha(path, request, err);
    try {
        return SavePicture(path, image, request, &reason);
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
    if (!LoadImage(image, line.paths[0], err))
        return EXIT_LOAD_FAILED;
    // The alpha plane goes through the steps with the picture.
    for (const CStep& step : line.steps) {
        std::string reason;
        const UINT failure = RunStep(image, step, &reason);
        if (failure != 0)
            return Report(err, failure, EXIT_STEP_FAILED, reason);
    }
    CFileException reason(CFileException::none, 0, line.paths[1]);
    if (!SaveImage(image, line.paths[1], SaveRequestFor(line.paths[1], line.nQuality, image.GetAlpha()), reason, err))
        return ReportSaveFailure(err, reason);
    return EXIT_OK;
}

// Writes the three pictures beside their targets, syncs all three, and only
// then puts them in place, one rename right after the other. Each goes in
// the form its name ends in.
bool SaveAllOrNone(CDibImage* const (&images)[3], const std::string* const (&paths)[3], int quality,
                   CFileException& reason)
{
    try {
        std::array<CSafeFileWriter, 3> writers;
        CSafeFileWriter* committed[3];
        for (int i = 0; i < 3; ++i) {
            CSafeFileWriter& writer = writers[std::size_t(i)];
            if (!WritePicture(writer, *paths[i], *images[i], SaveRequestFor(*paths[i], quality, nullptr), &reason))
                return false;
            committed[i] = &writer;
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
    if (!LoadImage(source, line.paths[0], err))
        return EXIT_LOAD_FAILED;
    CDibImage red, green, blue;
    if (!source.SplitChannels(red, green, blue))
        return Report(err, IDS_FAIL_SPLIT, EXIT_STEP_FAILED);
    CFileException reason(CFileException::none, 0, line.paths[1]);
    if (!SaveAllOrNone({&red, &green, &blue}, {&line.paths[1], &line.paths[2], &line.paths[3]}, line.nQuality, reason))
        return ReportSaveFailure(err, reason);
    return EXIT_OK;
}

int RunCombine(const CCommandLine& line, std::ostream& err)
{
    CDibImage red, green, blue;
    if (!LoadImage(red, line.paths[0], err) || !LoadImage(green, line.paths[1], err)
        || !LoadImage(blue, line.paths[2], err))
        return EXIT_LOAD_FAILED;
    CDibImage combined;
    if (!combined.CombineChannels(red, green, blue))
        return Report(err, IDS_FAIL_COMBINE, EXIT_STEP_FAILED);
    CFileException reason(CFileException::none, 0, line.paths[3]);
    if (!SaveImage(combined, line.paths[3], SaveRequestFor(line.paths[3], line.nQuality, nullptr), reason, err))
        return ReportSaveFailure(err, reason);
    return EXIT_OK;
}

// Loads the input of histogram and count-colors and applies --select.
bool LoadSelected(CDibImage& image, const CCommandLine& line, std::ostream& err)
{
    if (!LoadImage(image, line.paths[0], err))
        return false;
    if (line.select)
        image.SetSelection(new CImageSelection(ClipSelection(*line.select, image.GetWidth(), image.GetHeight())));
    return true;
}

int RunHistogram(const CCommandLine& line, std::ostream& out, std::ostream& err)
{
    CDibImage image;
    if (!LoadSelected(image, line, err))
        return EXIT_LOAD_FAILED;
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
    if (!LoadSelected(image, line, err))
        return EXIT_LOAD_FAILED;
    const int count = image.CountColors();
    if (count == CDibImage::COUNT_FAILED)
        return Report(err, IDP_COMMAND_FAILURE, EXIT_STEP_FAILED,
                      image.CanAccessPixels()
                          ? "not enough memory for the count"
                          : "colours are counted only in uncompressed pictures of 1, 4, 8 or 24 bits");
    out << count << '\n';
    return FinishOutput(out, err, EXIT_OK);
}

// For a BMP file only the headers answer (and an RLE stream, which decides
// whether the picture opens): the pixels of a large file are never read.
int RunInfo(const CCommandLine& line, std::ostream& out, std::ostream& err)
{
    CBmpFileInfo info;
    if (ReadBmpFileInfo(line.paths[0], info)) {
        out << info.nWidth << ' ' << info.nHeight << ' ' << info.nBitsPerPixel << ' ' << info.nCompression << '\n';
        return FinishOutput(out, err, EXIT_OK);
    }
    // A picture of another form, or a BMP file under another picture name,
    // is read whole: what it becomes is known only then.
    CDibImage image;
    if (!LoadImage(image, line.paths[0], err))
        return EXIT_LOAD_FAILED;
    // The core header has no compression field: its pictures are plain.
    DWORD compression = BI_RGB;
    {
        CGlobalLock lock(image.GetDibHandle());
        if (!lock || GlobalSize(image.GetDibHandle()) < sizeof(DWORD))
            return Report(err, IDP_COMMAND_FAILURE, EXIT_STEP_FAILED);
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(lock.Bytes());
        if (header->biSize == sizeof(BITMAPINFOHEADER))
            compression = header->biCompression;
    }
    out << image.GetWidth() << ' ' << image.GetHeight() << ' ' << image.GetBitsPerPixel() << ' ' << compression << '\n';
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
