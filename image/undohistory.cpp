#include "dibimage.h"

#include "alphaplane.h"

#include "../platform/stringtable.h"

#include <new>
#include <utility>

namespace {

// Makes room for one more entry in a list that keeps at most levels, so that
// appending cannot fail once the oldest entries are gone; false when memory
// runs out, with the list as it was.
bool ReserveAppend(std::vector<CUndoItem*>& list, int levels)
{
    if (list.size() >= std::size_t(levels) || list.size() < list.capacity())
        return true;
    try {
        list.reserve(list.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Appends item to list, first dropping the oldest entries so that at most
// levels entries remain. ReserveAppend has made room.
void AppendLimited(std::vector<CUndoItem*>& list, CUndoItem* item, int levels)
{
    const std::size_t keep = levels > 0 ? std::size_t(levels) - 1 : 0;
    while (list.size() > keep) {
        delete list.front();
        list.erase(list.begin());
    }
    list.push_back(item);
}

void TrimFront(std::vector<CUndoItem*>& list, int levels)
{
    const std::size_t keep = std::size_t(levels);
    while (list.size() > keep) {
        delete list.front();
        list.erase(list.begin());
    }
}

bool HasColourTable(const CDibImage& image)
{
    CGlobalLock lock(image.GetDibHandle());
    return lock && GetDibColorCount(lock.Bytes()) > 0;
}

// A snapshot of image as an item, or null when the copy cannot be made: an
// empty snapshot must never reach a list, where restoring it would empty
// the picture while reporting success, nor one whose colour table lost its
// palette for lack of memory.
CUndoItem* Snapshot(const CDibImage& image, const std::string& description)
{
    auto* copy = new (std::nothrow) CDibImage(image);
    if (!copy)
        return nullptr;
    if ((image.GetDibHandle() && !copy->GetDibHandle()) || (!copy->GetPaletteHandle() && HasColourTable(*copy))) {
        delete copy;
        return nullptr;
    }
    CUndoItem* item = nullptr;
    try {
        item = new CUndoItem(copy, description);
    } catch (const std::bad_alloc&) {
        delete copy;
    }
    return item;
}

// Brings back the state held in from's last entry, after putting the current
// state onto to; the new entry on to is named after the restored one. When
// the current state cannot be kept for lack of memory, nothing changes,
// unless keepCurrent is false: then the state is restored all the same and
// to gains nothing.
BOOL Step(CDibImage& image, std::vector<CUndoItem*>& from, std::vector<CUndoItem*>& to, int levels, bool keepCurrent)
{
    if (from.empty())
        return FALSE;
    CUndoItem* restored = from.back();
    CUndoItem* current = levels > 0 ? Snapshot(image, restored->m_strDescription) : nullptr;
    if (current && !ReserveAppend(to, levels)) {
        delete current;
        current = nullptr;
    }
    if (levels > 0 && !current && keepCurrent)
        return FALSE;
    // The snapshot's block and selection move into the image: nothing is
    // copied, so nothing can fail for memory.
    CDibImage* snapshot = restored->m_pImage;
    if (snapshot && snapshot->GetDibHandle()) {
        CImageSelection* selection = nullptr;
        std::shared_ptr<const CAlphaPlane> alpha = snapshot->ShareAlpha();
        HDIB dib = snapshot->Detach(&selection);
        if (image.AttachWithSelection(dib, selection))
            image.SetAlpha(std::move(alpha));
    } else {
        image.FreeContents();
    }
    if (current)
        AppendLimited(to, current, levels);
    from.pop_back();
    delete restored;
    return TRUE;
}

} // namespace

BOOL CDibImage::PrepareUndo(UINT descriptionId)
{
    try {
        return PushUndo(LoadStringText(descriptionId));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL CDibImage::PushUndo(const std::string& description)
{
    if (m_nUndoLevels <= 0 || !ReserveAppend(m_undoList, m_nUndoLevels))
        return FALSE;
    CUndoItem* item = Snapshot(*this, description);
    if (!item)
        return FALSE;
    AppendLimited(m_undoList, item, m_nUndoLevels);
    return TRUE;
}

BOOL CDibImage::Undo()
{
    return Step(*this, m_undoList, m_redoList, m_nUndoLevels, true);
}

BOOL CDibImage::Redo()
{
    return Step(*this, m_redoList, m_undoList, m_nUndoLevels, true);
}

BOOL CDibImage::UndoFailedOperation()
{
    return Step(*this, m_undoList, m_redoList, m_nUndoLevels, false);
}

std::string CDibImage::GetUndoDescription() const
{
    return m_undoList.empty() ? std::string() : m_undoList.back()->GetDescription();
}

std::string CDibImage::GetRedoDescription() const
{
    return m_redoList.empty() ? std::string() : m_redoList.back()->GetDescription();
}

void CDibImage::SetUndoLevels(int levels)
{
    // A negative limit would keep the trimming loops from ever ending.
    m_nUndoLevels = levels < 0 ? 0 : levels;
    TrimFront(m_undoList, m_nUndoLevels);
    TrimFront(m_redoList, m_nUndoLevels);
}
