// What the BMP fuzz target does with one input, shared with the regression
// test that replays every kept input in the normal and sanitizer builds.
//
// The bytes go through the image core as a user's file would: read as a BMP
// file and attached, drawn at scale 1 and at several zooms, converted to 24
// bits, filtered within a selection, undone and redone, split and combined,
// saved and read back. The same bytes, less the 14-byte file header, are also
// read as a packed DIB (a ".dib" file without the file header), and attached
// directly as a packed block, unchecked by the reader, so the image object
// itself must cope with any block it is given (the round trip through a file
// is only required of pictures the reader made: every one of them saves).
//
// Then the same bytes go through again with allocations made to fail at
// points the input picks, blocks and heap alike.
//
// Bytes of the other picture forms (PNG, JPEG, TIFF, WebP, GIF, HEIF) go
// through the formats layer's readers the same way, and a small picture is
// saved in every form Imagora writes and read back.
//
// Besides memory errors (found by the sanitizers) the pipeline checks what
// must hold for every input and returns a description of the first broken
// rule, or an empty string.
#pragma once

#include "../formats/picturefile.h"
#include "../image/bmpfile.h"
#include "../image/dibdraw.h"
#include "../image/dibimage.h"
#include "../image/neighbourhood.h"
#include "../image/noise.h"
#include "../image/operations.h"
#include "../platform/devicecontext.h"
#include "../platform/file.h"
#include "../platform/globalmem.h"
#include "../tests/core/heapfaults.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzpipeline {

// A file that lives in memory and that CFile opens by its /proc path.
class CMemoryFile {
public:
    CMemoryFile()
        : m_nFd(::memfd_create("imagora-fuzz", MFD_CLOEXEC))
    {
        m_strPath = "/proc/self/fd/" + std::to_string(m_nFd);
    }
    ~CMemoryFile()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;

    bool IsValid() const { return m_nFd >= 0; }
    const std::string& Path() const { return m_strPath; }

    bool Fill(const std::uint8_t* data, std::size_t size)
    {
        if (::ftruncate(m_nFd, 0) != 0)
            return false;
        std::size_t done = 0;
        while (done < size) {
            const ssize_t put = ::pwrite(m_nFd, data + done, size - done, off_t(done));
            if (put <= 0)
                return false;
            done += std::size_t(put);
        }
        return true;
    }

private:
    int m_nFd;
    std::string m_strPath;
};

// Picks the variations of one run (zoom, filter, selection) from the input
// itself, so each input always takes the same road.
class CChoices {
public:
    CChoices(const std::uint8_t* data, std::size_t size)
    {
        // FNV-1a of the input.
        std::uint64_t hash = 14695981039346656037ull;
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ data[i]) * 1099511628211ull;
        m_nState = hash | 1;
    }
    unsigned Next(unsigned bound)
    {
        m_nState ^= m_nState << 13;
        m_nState ^= m_nState >> 7;
        m_nState ^= m_nState << 17;
        return bound ? unsigned(m_nState % bound) : 0;
    }

private:
    std::uint64_t m_nState;
};

inline LONG ClampLong(std::int64_t value)
{
    return LONG(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Collects the first broken rule.
struct CFindings {
    std::string text;
    void Check(bool holds, const char* rule)
    {
        if (!holds && text.empty())
            text = rule;
    }
};

inline void CheckInvariants(const CDibImage& image, CFindings& findings)
{
    findings.Check(GlobalLockCount(image.GetDibHandle()) == 0, "a call left the block locked");
    findings.Check(image.GetUndoCount() <= image.GetUndoLevels(), "undo list longer than the levels");
    findings.Check(image.GetRedoCount() <= image.GetUndoLevels(), "redo list longer than the levels");
    findings.Check(!image.ShareAlpha() || image.GetAlpha(), "an alpha plane of another size than its picture");
}

// Draws the picture at scale 1, zoomed in and out, scrolled, clipped and from
// a part of the picture, onto a small raster.
inline void DrawAtZooms(CDibImage& image, CChoices& choices)
{
    const std::int64_t width = image.GetWidth();
    const std::int64_t height = image.GetHeight();
    CRasterDC dc(40, 30);
    image.Draw(&dc);

    static constexpr int ZOOM_IN[] = {2, 3, 16};
    const int in = ZOOM_IN[choices.Next(3)];
    // A view scrolled to somewhere inside the zoomed picture.
    const std::int64_t scrollX =
        width > 1 ? std::int64_t(choices.Next(unsigned(std::min<std::int64_t>(width, 1 << 20)))) * in : 0;
    const std::int64_t scrollY =
        height > 1 ? std::int64_t(choices.Next(unsigned(std::min<std::int64_t>(height, 1 << 20)))) * in : 0;
    const RECT zoomed{ClampLong(-scrollX), ClampLong(-scrollY), ClampLong(width * in - scrollX),
                      ClampLong(height * in - scrollY)};
    image.Draw(&dc, &zoomed);

    static constexpr int ZOOM_OUT[] = {2, 4, 16};
    const int out = ZOOM_OUT[choices.Next(3)];
    const RECT shrunk{0, 0, ClampLong(std::max<std::int64_t>(width / out, 1)),
                      ClampLong(std::max<std::int64_t>(height / out, 1))};
    dc.SetClipBox(RECT{5, 3, 33, 21});
    image.Draw(&dc, &shrunk);

    // A part of the picture, stretched and unstretched.
    const RECT part{ClampLong(width / 3), ClampLong(height / 3), ClampLong(width / 2 + 1), ClampLong(height / 2 + 1)};
    const RECT box{0, 0, 40, 30};
    image.Draw(&dc, &box, &part);
    const RECT same{7, 4, 7 + part.right - part.left, 4 + part.bottom - part.top};
    image.Draw(&dc, &same, &part);
}

// A selection of at most 24 x 24 pixels inside the picture; now and then the
// whole picture, an empty one, or one that reaches outside it.
inline RECT PickSelection(const CDibImage& image, CChoices& choices)
{
    const LONG width = image.GetWidth();
    const LONG height = image.GetHeight();
    const unsigned kind = choices.Next(16);
    if (kind == 0 && width > 0 && height > 0 && std::int64_t(width) * height <= 4096)
        return RECT{0, 0, width, height};
    if (kind == 1)
        return RECT{3, 3, 3, 3};
    if (kind == 2)
        return RECT{-2, -2, 5, 5};
    const LONG left = width > 1 ? LONG(choices.Next(unsigned(std::min<LONG>(width, 1 << 30)))) : 0;
    const LONG top = height > 1 ? LONG(choices.Next(unsigned(std::min<LONG>(height, 1 << 30)))) : 0;
    const LONG right =
        ClampLong(std::min<std::int64_t>(std::int64_t(left) + 1 + choices.Next(24), std::max<LONG>(width, 0)));
    const LONG bottom =
        ClampLong(std::min<std::int64_t>(std::int64_t(top) + 1 + choices.Next(24), std::max<LONG>(height, 0)));
    return RECT{left, top, std::max(left, right), std::max(top, bottom)};
}

// One of the pixel-changing operations of the program, from the operation
// table, with a value from a little beyond its range (values the operation
// refuses included) or a random kernel.
inline void RunSomeOperation(CDibImage& image, CChoices& choices)
{
    const std::span<const COperation> operations = Operations();
    const COperation& operation = operations[choices.Next(unsigned(operations.size()))];
    const COperationParameter& parameter = operation.parameter;
    COperationArgs args;
    CKernel7x7 kernel;
    CDibImage picture;
    switch (parameter.kind) {
    case EParameter::Integer: {
        const int low = int(parameter.fMin) - 1;
        args.nValue = low + int(choices.Next(unsigned(int(parameter.fMax) + 1 - low + 1)));
        break;
    }
    case EParameter::Real:
        args.fValue = float(parameter.fMin + (parameter.fMax - parameter.fMin) * choices.Next(1001) / 1000.0);
        break;
    case EParameter::Kernel: {
        std::array<int, 49> cells{};
        for (int& cell : cells)
            cell = int(choices.Next(2001)) - 1000;
        kernel = CKernel7x7::FromGrid(cells, int(choices.Next(201)) - 100, int(choices.Next(511)) - 255);
        args.pFilter = &kernel;
        break;
    }
    case EParameter::Integers:
        for (int i = 0; i < parameter.nValues; ++i) {
            const COperationValue& range = parameter.values[i];
            args.values[std::size_t(i)] = range.nMin - 1 + int(choices.Next(unsigned(range.nMax - range.nMin + 3)));
        }
        break;
    case EParameter::Picture:
        // A part of the picture itself, with its alpha plane: the selection
        // of a copy of it, cut out.
        if (picture.CreateBlank(1, 1, 24) && image.CopySelectionTo(picture))
            args.pPicture = &picture;
        break;
    case EParameter::None:
    case EParameter::Mask:
    case EParameter::WindowSize:
    case EParameter::Choice: break;
    }
    RunOperation(operation, image, args);
}

// Saves the image into out. For a picture that came from the reader
// (roundTrip), when the writer accepts it and it has pixels, reading the file
// back must give a picture of the same size and depth, and saving that one
// must give the same bytes. (A picture of no pixels, such as the conversion
// of an empty selection leaves, is written but not read.)
inline void SaveAndReload(CDibImage& image, CMemoryFile& out, bool roundTrip, CFindings& findings)
{
    BOOL written = FALSE;
    std::uint64_t firstLength = 0;
    {
        CFile file;
        if (!file.Open(out.Path(), CFile::modeCreate | CFile::modeWrite))
            return;
        try {
            written = WriteBmpFile(image.GetDibHandle(), file);
        } catch (const CFileException&) {
            findings.Check(false, "writing into memory failed");
            return;
        }
        firstLength = file.GetLength();
    }
    findings.Check(GlobalLockCount(image.GetDibHandle()) == 0, "saving left the block locked");
    if (!roundTrip || image.GetWidth() < 1 || image.GetHeight() < 1)
        return;
    findings.Check(written != 0, "a picture the reader made cannot be saved");
    if (!written)
        return;

    std::string first(firstLength, '\0');
    CDibImage again;
    {
        CFile file;
        if (!file.Open(out.Path(), CFile::modeRead))
            return;
        findings.Check(file.Read(first.data(), firstLength) == firstLength, "saved file unreadable");
    }
    {
        CFile file;
        if (!file.Open(out.Path(), CFile::modeRead))
            return;
        again.Attach(ReadBmpFile(file));
    }
    findings.Check(again.GetDibHandle() != nullptr, "a saved picture does not load again");
    if (!again.GetDibHandle())
        return;
    findings.Check(again.GetWidth() == image.GetWidth() && again.GetHeight() == image.GetHeight()
                       && again.GetBitsPerPixel() == image.GetBitsPerPixel(),
                   "a saved picture loads with another size or depth");

    CFile file;
    if (!file.Open(out.Path(), CFile::modeCreate | CFile::modeWrite))
        return;
    BOOL rewritten = FALSE;
    try {
        rewritten = WriteBmpFile(again.GetDibHandle(), file);
    } catch (const CFileException&) {
        findings.Check(false, "writing into memory failed");
        return;
    }
    findings.Check(rewritten != 0, "a loaded saved picture cannot be saved again");
    std::string second(file.GetLength(), '\0');
    CFile reader;
    if (rewritten && reader.Open(out.Path(), CFile::modeRead)) {
        reader.Read(second.data(), second.size());
        findings.Check(first == second, "saving a reloaded picture gives other bytes");
    }
}

// Everything the program does with an open picture.
inline void Exercise(CDibImage& image, CChoices& choices, CMemoryFile& out, bool roundTrip, CFindings& findings)
{
    CheckInvariants(image, findings);
    image.SetUndoLevels(int(choices.Next(3)));
    DrawAtZooms(image, choices);

    // Large pictures are counted, converted and filtered within a small
    // selection, which keeps every run quick.
    const bool large = std::int64_t(image.GetWidth()) * image.GetHeight() > 4096;
    if (large || choices.Next(2))
        image.SetSelection(new CImageSelection(PickSelection(image, choices)));
    DWORD value = 0;
    image.ReadPixel(0, 0, &value);
    image.ReadPixel(ClampLong(std::int64_t(image.GetWidth()) - 1), ClampLong(std::int64_t(image.GetHeight()) - 1),
                    &value);
    image.CountColors();
    int red[256], green[256], blue[256];
    image.ComputeHistogram(red, 256, green, 256, blue, 256);
    CheckInvariants(image, findings);

    if (!image.Is24Bit() && image.CanAccessPixels())
        image.ConvertTo24Bit();
    CheckInvariants(image, findings);

    image.SetSelection(new CImageSelection(PickSelection(image, choices)));
    RunSomeOperation(image, choices);
    RunSomeOperation(image, choices);
    CheckInvariants(image, findings);
    image.Undo();
    image.Redo();
    image.Undo();
    CheckInvariants(image, findings);
    image.CountColors();
    image.ComputeHistogram(red, 256, green, 256, blue, 256);
    DrawAtZooms(image, choices);

    if (std::int64_t(image.GetWidth()) * image.GetHeight() <= 4096) {
        CDibImage channels[3];
        if (image.SplitChannels(channels[0], channels[1], channels[2])) {
            CDibImage combined;
            findings.Check(combined.CombineChannels(channels[0], channels[1], channels[2]) != 0,
                           "split channels do not combine");
        }
    }
    SaveAndReload(image, out, roundTrip, findings);
    CheckInvariants(image, findings);
}

// Runs call with the allocation-failure hook armed, for blocks and the heap
// alike, at the allocation the input picks (and the one or two after it).
template <class Call>
void UnderFault(CChoices& choices, Call&& call)
{
    GlobalFailAllocations(int(choices.Next(32)), 1 + int(choices.Next(3)));
    {
        fixtures::CHeapFaults heap;
        call();
    }
    GlobalFailAllocations(0, 0);
}

// The same input with allocations failing at random points of loading,
// converting, filtering, undoing, drawing, counting, splitting and saving:
// every call must fail cleanly (no crash, no exception, no leak, no locked
// block) and leave an image whose rules hold.
inline void ExerciseUnderFaults(CMemoryFile& input, CMemoryFile& output, CChoices& choices, CFindings& findings)
{
    CDibImage image;
    {
        CFile file;
        if (!file.Open(input.Path(), CFile::modeRead))
            return;
        UnderFault(choices, [&] { image.Attach(ReadBmpFile(file)); });
    }
    if (!image.GetDibHandle())
        return;
    CheckInvariants(image, findings);
    image.SetUndoLevels(1 + int(choices.Next(3)));
    if (!image.Is24Bit() && image.CanAccessPixels())
        UnderFault(choices, [&] { image.ConvertTo24Bit(); });
    if (auto* selection = new (std::nothrow) CImageSelection(PickSelection(image, choices)))
        image.SetSelection(selection);
    for (int i = 0; i < 2; ++i)
        UnderFault(choices, [&] { RunSomeOperation(image, choices); });
    CheckInvariants(image, findings);
    UnderFault(choices, [&] { image.Undo(); });
    UnderFault(choices, [&] { image.Redo(); });
    CheckInvariants(image, findings);
    int red[256], green[256], blue[256];
    UnderFault(choices, [&] {
        image.CountColors();
        image.ComputeHistogram(red, 256, green, 256, blue, 256);
    });
    CRasterDC dc(40, 30);
    UnderFault(choices, [&] { image.Draw(&dc); });
    if (std::int64_t(image.GetWidth()) * image.GetHeight() <= 4096) {
        CDibImage channels[3];
        CDibImage combined;
        UnderFault(choices, [&] {
            if (image.SplitChannels(channels[0], channels[1], channels[2]))
                combined.CombineChannels(channels[0], channels[1], channels[2]);
        });
    }
    CFile file;
    if (file.Open(output.Path(), CFile::modeCreate | CFile::modeWrite))
        UnderFault(choices, [&] {
            try {
                WriteBmpFile(image.GetDibHandle(), file);
            } catch (const CFileException&) {
                findings.Check(false, "writing into memory failed");
            }
        });
    CheckInvariants(image, findings);
}

// A picture of another form: the alpha plane must match the picture; small
// pictures are saved in each written form and must read again with the same
// size (and the same pixels, for the lossless forms).
inline void ExerciseForms(const std::uint8_t* data, std::size_t size, CChoices& choices, CMemoryFile& out,
                          CFindings& findings)
{
    {
        CDibImage image;
        CPictureExtras extras;
        if (!DecodePicture(data, size, image, extras))
            return;
        findings.Check(
            extras.alpha.IsEmpty()
                || (extras.alpha.GetWidth() == image.GetWidth() && extras.alpha.GetHeight() == image.GetHeight()),
            "an alpha plane of another size than its picture");
        // The picture takes its plane along through the operations below.
        if (!image.SetAlpha(std::move(extras.alpha)))
            return;
        if (std::int64_t(image.GetWidth()) * image.GetHeight() <= 4096) {
            for (EPictureForm form : {EPictureForm::Png, EPictureForm::Tiff, EPictureForm::Jpeg, EPictureForm::WebP}) {
                CSaveRequest request;
                request.form = form;
                request.nQuality = 50;
                request.pAlpha = image.GetAlpha();
                std::vector<BYTE> bytes;
                std::string reason;
                if (!EncodePicture(image, request, bytes, reason))
                    continue;
                CDibImage again;
                CPictureExtras back;
                findings.Check(DecodePicture(bytes.data(), bytes.size(), again, back),
                               "a saved picture does not read again");
                findings.Check(again.GetWidth() == image.GetWidth() && again.GetHeight() == image.GetHeight(),
                               "a saved picture reads with another size");
                if ((form == EPictureForm::Png || form == EPictureForm::Tiff) && image.Is24Bit() && again.Is24Bit()) {
                    CGlobalLock first(image.GetDibHandle()), second(again.GetDibHandle());
                    const std::uint64_t rows = std::uint64_t(image.GetStride()) * std::uint64_t(image.GetHeight());
                    findings.Check(first && second
                                       && std::memcmp(GetDibBits(first.Bytes()), GetDibBits(second.Bytes()), rows) == 0,
                                   "a lossless save reads back with other pixels");
                }
            }
        }
        Exercise(image, choices, out, false, findings);
    }
    CDibImage image;
    CPictureExtras extras;
    UnderFault(choices, [&] { DecodePicture(data, size, image, extras); });
    CheckInvariants(image, findings);
}

// Runs one input through the image core; empty when every rule held.
inline std::string RunPipeline(const std::uint8_t* data, std::size_t size)
{
    static CMemoryFile input;
    static CMemoryFile output;
    CFindings findings;
    if (!input.IsValid() || !output.IsValid() || !input.Fill(data, size))
        return "no memory file";

    CChoices choices(data, size);
    SetNoiseState(1);
    const std::int64_t blocksBefore = GlobalLiveBlocks();
    {
        CDibImage image;
        {
            CFile file;
            if (file.Open(input.Path(), CFile::modeRead | CFile::shareDenyWrite))
                image.Attach(ReadBmpFile(file));
        }
        const bool readAsBmp = image.GetDibHandle() != nullptr;
        if (readAsBmp)
            Exercise(image, choices, output, true, findings);

        // Bytes that are no BMP file: the same bytes behind the file header
        // read as a packed DIB, as a ".dib" file without the file header is
        // read. (Where the file reads, this would mostly be the same
        // picture again.)
        if (!readAsBmp) {
            CDibImage packed;
            CFile file;
            if (size > 14 && file.Open(input.Path(), CFile::modeRead) && file.Seek(14))
                packed.Attach(ReadPackedDibFile(file));
            if (packed.GetDibHandle())
                Exercise(packed, choices, output, true, findings);
        }

        // The same bytes handed to the image as a block, as they lie behind
        // the file header.
        if (size > 14) {
            HDIB raw = GlobalAlloc(size - 14);
            if (raw) {
                {
                    CGlobalLock lock(raw);
                    std::memcpy(lock.Bytes(), data + 14, size - 14);
                }
                CDibImage attached;
                if (attached.Attach(raw))
                    Exercise(attached, choices, output, false, findings);
            }
        }
        ExerciseUnderFaults(input, output, choices, findings);
        ExerciseForms(data, size, choices, output, findings);
    }
    findings.Check(GlobalLiveBlocks() == blocksBefore, "blocks left alive after the images were destroyed");
    return findings.text;
}

} // namespace fuzzpipeline
