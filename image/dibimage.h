// The image core: packed DIB blocks, the image object CDibImage with its
// selection, pixel access, undo history and every image operation.
#pragma once

#include "diblayout.h"

#include "../platform/file.h"
#include "../platform/globalmem.h"
#include "../platform/palette.h"
#include "../platform/wintypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAlphaPlane;
class CDC;
class CWnd;
class CUndoItem;
class CPixelFilter;

// Handle of a movable block holding one packed DIB: header, colour table,
// bottom-up pixel rows. Owned by whoever holds it.
using HDIB = HGLOBAL;

// The largest packed DIB a BMP file can hold: the file's 32-bit size field
// counts the 14-byte file header too. No picture block is made larger, so
// every picture can be saved, and the reader takes every size the writer
// writes.
inline constexpr std::uint64_t MAX_DIB_BYTES = 0xFFFFFFFFull - 14;

// ---- Packed DIB block helpers (the header is the locked block start) ----

// First pixel row: header + header size + colour table (+ the three colour
// masks of a bit-field picture).
BYTE* GetDibBits(BYTE* header);
const BYTE* GetDibBits(const BYTE* header);
// biWidth / biHeight in the information form, zero-extended bcWidth /
// bcHeight in the core form.
LONG GetDibWidth(const BYTE* header);
LONG GetDibHeight(const BYTE* header);
// Colour-table size in bytes: entries x 4 (information form) or x 3 (core).
WORD GetDibColorTableBytes(const BYTE* header);
// GetDibColorCount and DibStride are in diblayout.h.

// Builds the display palette of a block into palette; non-zero on success.
BOOL MakeDibPalette(HDIB dib, CPalette& palette);
// A new block with the same size and bytes, or null.
HGLOBAL CloneGlobalBlock(HGLOBAL block);
// A new logical-palette record holding all entries of palette, or null.
LOGPALETTE* CopyPaletteEntries(HPALETTE palette);
void FreePaletteEntries(LOGPALETTE* record);

// ---- Selection ----

// One rectangle in image pixels, right and bottom exclusive. Made once and
// never changed; a new selection replaces the old object.
class CImageSelection {
public:
    explicit CImageSelection(const RECT& rect)
        : m_rect(rect)
    {
    }
    virtual ~CImageSelection() = default;

    // Non-zero when left <= x < right and top <= y < bottom.
    virtual BOOL HitTest(const POINT& point) const;
    // Copies the rectangle into *rect and returns rect.
    virtual RECT* GetRect(RECT* rect) const;
    // A new selection with the same rectangle, or null.
    virtual CImageSelection* Clone() const;

    RECT m_rect;
};

// The pixels a selection rectangle covers: a rectangle whose right edge lies
// left of its left edge (or bottom above top) covers none, and counts as 0
// wide (0 high).
struct CSelectionBounds {
    LONG left, top, width, height;
    LONG Right() const { return left + width; }
    LONG Bottom() const { return top + height; }
    bool IsEmpty() const { return width <= 0 || height <= 0; }
};
CSelectionBounds BoundsOf(const RECT& rect);

// ---- The image object ----

class CDibImage {
public:
    CDibImage();
    // Copies the content as Assign does (the alpha plane shared); the
    // copy's history is empty.
    CDibImage(const CDibImage& source);
    CDibImage& operator=(const CDibImage&) = delete;
    ~CDibImage();

    // Life cycle and content.
    // Clone of the source's block and selection, sharing its alpha plane;
    // history and limit kept.
    void Assign(const CDibImage& source);
    // New zero-filled picture with an information header; non-zero on success.
    // With zeroPixels false the pixel rows (padding included) are left as
    // they come: for callers that write every byte of every row at once.
    // A picture whose block would pass MAX_DIB_BYTES is refused.
    BOOL CreateBlank(int width, int height, int bitsPerPixel, bool zeroPixels = true);
    // Takes ownership of dib (whatever happens); non-zero unless dib is null
    // or does not hold the header, masks, colour table and pixel rows its
    // header declares, in which case the block is freed and the image stays
    // empty. Without memory for the new selection the block is freed and
    // the image keeps its content.
    BOOL Attach(HDIB dib);
    // Attach with a selection already made, which the image keeps in place
    // of a whole-picture one; takes ownership of both whatever happens.
    // Nothing is allocated but the display palette, so a block that must
    // not be lost (a snapshot being restored) is never lost for memory.
    BOOL AttachWithSelection(HDIB dib, CImageSelection* selection);
    // Deletes selection, palette and block.
    void FreeContents();
    // Gives up the block, which the caller then owns, and leaves the image
    // empty; null without a block. The selection goes to *selection when
    // selection is given (the caller then owns it too) and is deleted
    // otherwise; the palette is deleted. Nothing is copied, so nothing can
    // fail: for handing a picture to another image with AttachWithSelection.
    HDIB Detach(CImageSelection** selection = nullptr);

    // Queries.
    HDIB GetDibHandle() const { return m_hDib; }
    HPALETTE GetPaletteHandle() const { return m_hPalette; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetStride() const { return m_nStride; }
    int GetBitsPerPixel() const { return m_nBitsPerPixel; }
    // Bit count from the block's header; 0 without a block.
    int ReadBitCount() const;
    // Non-zero for an information header with RLE8 or RLE4 compression.
    BOOL IsCompressed() const;
    // Non-zero for an uncompressed picture of 1, 4, 8 or 24 bits.
    BOOL CanAccessPixels() const;
    BOOL Is24Bit() const { return m_nBitsPerPixel == 24; }
    static int ColorCountForDepth(int bitsPerPixel);
    CImageSelection* GetSelection() const { return m_pSelection; }

    // Transparency (alphaplane.h): the picture's alpha plane, or null when
    // it has none (or one of another size). Copies and undo snapshots share
    // the plane, which never changes once given: an operation that changes
    // it gives the image a new one. Every change of content (Attach,
    // CreateBlank, FreeContents) drops it.
    const CAlphaPlane* GetAlpha() const;
    const std::shared_ptr<const CAlphaPlane>& ShareAlpha() const { return m_pAlpha; }
    // Gives the picture a plane; an empty one, or one of another size than
    // the picture, leaves it without. False when memory runs out for taking
    // plane over (the picture then has none).
    void SetAlpha(std::shared_ptr<const CAlphaPlane> alpha);
    bool SetAlpha(CAlphaPlane&& plane);

    // Selection and pixels.
    // Takes ownership of selection, deleting the current one.
    void SetSelection(CImageSelection* selection);
    // The byte holding pixel (x, y) within the locked pixel rows; no range check.
    BYTE* GetPixelAddress(int x, int y, BYTE* bits) const;
    // Reads a pixel: a colour-table index (1, 4, 8 bits) or a packed colour
    // 0x00BBGGRR (24 bits). bits is the locked pixel-row pointer, or null to
    // lock the block for this one call. Fails outside the picture.
    BOOL ReadPixel(int x, int y, DWORD* value, BYTE* bits = nullptr) const;
    BOOL WritePixel(int x, int y, const DWORD* value, BYTE* bits = nullptr);
    // target becomes a 24-bit copy of the selection's bounding rectangle.
    BOOL CopySelectionTo(CDibImage& target) const;

    // Files (bmpfile.cpp). Load refuses extensions other than .bmp and .dib
    // and reads a ".dib" file that lacks the file header as a packed DIB;
    // Save lets a CFileException from writing pass to its caller. When Save
    // refuses (0), refusal, if given, holds the reason and the path: the
    // system's, or the program's own (m_nReasonId) for a name other than
    // .bmp or .dib and for a picture the writer cannot write (or none).
    BOOL Load(const std::string& path);
    BOOL Save(const std::string& path, CFileException* refusal = nullptr);

    // History (undohistory.cpp).
    BOOL PrepareUndo(UINT descriptionId);
    BOOL PushUndo(const std::string& description);
    BOOL Undo();
    BOOL Redo();
    // Undo for an operation that failed after its snapshot: as Undo, but
    // the picture is brought back even when memory runs out for keeping the
    // failed state on the redo list (which then gains nothing).
    BOOL UndoFailedOperation();
    BOOL CanUndo() const { return !m_undoList.empty(); }
    BOOL CanRedo() const { return !m_redoList.empty(); }
    std::string GetUndoDescription() const;
    std::string GetRedoDescription() const;
    void SetUndoLevels(int levels);
    int GetUndoLevels() const { return m_nUndoLevels; }
    int GetUndoCount() const { return int(m_undoList.size()); }
    int GetRedoCount() const { return int(m_redoList.size()); }

    // Drawing (dibdraw.cpp): dest and src default to the whole picture.
    int Draw(CDC* dc, const RECT* dest = nullptr, const RECT* src = nullptr, CPalette* palette = nullptr);
    // Window capture (capture.cpp): on success the image holds the capture.
    void CaptureWindow(CWnd* window, const RECT* rect = nullptr);

    // The operations of the operation table (operations.h), each of which
    // runs its row (operations.cpp): point operations, neighbourhood
    // filters, noise. AdjustContrast and GammaCorrect apply any value;
    // AddNoise takes 1 to 100 and refuses the rest.
    int Negate();
    int ConvertToGreyscale();
    int AdjustContrast(int percent);
    int GammaCorrect(float gamma);
    // The filter engine over the selection, recording "Filter".
    int ApplyNeighbourhoodFilter(CPixelFilter& filter);
    int Sharpen(int kind);
    int SobelFilter(int kind);
    int RobertsFilter(int kind);
    int PrewittFilter(int kind);
    int MeanFilter3x3();
    int MeanFilter5x5();
    int MeanFilter7x7();
    int MedianFilter3x3();
    int MedianFilter5x5();
    int MedianFilter7x7();
    int AddNoise(int percent);

    // Channels (channels.cpp).
    int SplitChannels(CDibImage& red, CDibImage& green, CDibImage& blue) const;
    int CombineChannels(const CDibImage& red, const CDibImage& green, const CDibImage& blue);

    // Histogram (histogram.cpp). 1 when every selected pixel was counted; 0
    // otherwise (no pixel block, not a 24-bit picture, a selection reaching
    // past the picture), the counts then not those of the selection.
    int ComputeHistogram(int* red, int redCount, int* green, int greenCount, int* blue, int blueCount) const;

    // Colour depth (a row of the table, operations.cpp) and count
    // (colourcount.cpp).
    int ConvertTo24Bit();
    // The number of distinct pixel values in the selection (0 without a
    // pixel block or for an empty selection); COUNT_FAILED when they cannot
    // be counted: pixels the program cannot access (RLE, 16 or 32 bits), or
    // no memory for the count.
    static constexpr int COUNT_FAILED = -1;
    int CountColors() const;

    HDIB m_hDib;
    HPALETTE m_hPalette;
    LONG m_nWidth;
    LONG m_nHeight;
    LONG m_nStride;
    LONG m_nBitsPerPixel;
    CImageSelection* m_pSelection;
    LONG m_nUndoLevels;
    std::vector<CUndoItem*> m_undoList;
    std::vector<CUndoItem*> m_redoList;
    std::shared_ptr<const CAlphaPlane> m_pAlpha;
};

// One undo or redo entry: an owned snapshot and the operation's name.
class CUndoItem {
public:
    CUndoItem(CDibImage* snapshot, std::string description)
        : m_pImage(snapshot)
        , m_strDescription(std::move(description))
    {
    }
    ~CUndoItem() { delete m_pImage; }
    CUndoItem(const CUndoItem&) = delete;
    CUndoItem& operator=(const CUndoItem&) = delete;

    std::string GetDescription() const { return m_strDescription; }

    CDibImage* m_pImage;
    std::string m_strDescription;
};
