#include "dibimage.h"

#include "../platform/stringtable.h"

#include <new>

namespace {

// Appends item to list, first dropping the oldest entries so that at most
// levels entries remain.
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

// A snapshot of image as an item, or null when the copy cannot be made: an
// empty snapshot must never reach a list, where restoring it would empty
// the picture while reporting success.
CUndoItem* Snapshot(const CDibImage& image, const std::string& description)
{
    auto* copy = new (std::nothrow) CDibImage(image);
    if (!copy)
        return nullptr;
    if (image.GetDibHandle() && !copy->GetDibHandle()) {
        delete copy;
        return nullptr;
    }
    auto* item = new (std::nothrow) CUndoItem(copy, description);
    if (!item)
        delete copy;
    return item;
}

// Brings back the state held in from's last entry, after putting the current
// state onto to; the new entry on to is named after the restored one.
BOOL Step(CDibImage& image, std::vector<CUndoItem*>& from, std::vector<CUndoItem*>& to, int levels)
{
    if (from.empty())
        return FALSE;
    CUndoItem* restored = from.back();
    CUndoItem* current = Snapshot(image, restored->GetDescription());
    if (!current)
        return FALSE;
    // Restore into a scratch image first, so a failed copy leaves the image
    // and both lists as they were.
    CDibImage scratch;
    scratch.Assign(*restored->m_pImage);
    if (restored->m_pImage->GetDibHandle() && !scratch.GetDibHandle()) {
        delete current;
        return FALSE;
    }
    image.Attach(scratch.m_hDib);
    image.SetSelection(scratch.m_pSelection);
    scratch.m_hDib = nullptr;
    scratch.m_pSelection = nullptr;
    if (levels > 0)
        AppendLimited(to, current, levels);
    else
        delete current;
    from.pop_back();
    delete restored;
    return TRUE;
}

} // namespace

BOOL CDibImage::PrepareUndo(UINT descriptionId)
{
    return PushUndo(LoadStringText(descriptionId));
}

BOOL CDibImage::PushUndo(const std::string& description)
{
    if (m_nUndoLevels <= 0)
        return FALSE;
    CUndoItem* item = Snapshot(*this, description);
    if (!item)
        return FALSE;
    AppendLimited(m_undoList, item, m_nUndoLevels);
    return TRUE;
}

BOOL CDibImage::Undo()
{
    return Step(*this, m_undoList, m_redoList, m_nUndoLevels);
}

BOOL CDibImage::Redo()
{
    return Step(*this, m_redoList, m_undoList, m_nUndoLevels);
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
