/*
 * Keeps the map of command and update handlers and looks ids up in it, and counts nested wait
 * cursors. ExecuteCommand and UpdateCommand share one map, each searching only the entries that
 * hold its own kind of handler. The wait-cursor counters are global to the process, so the cursor
 * spans all targets.
 */
#include "cmdtarget.h"

#include <QApplication>
#include <QCursor>

namespace {
int g_nWaitDepth = 0;
int g_nWaitBegun = 0;
} // namespace

void CCmdTarget::MapCommand(UINT id, std::function<void()> handler)
{
    m_map.push_back({id, id, [handler = std::move(handler)](UINT) { handler(); }, nullptr});
}

void CCmdTarget::MapCommandRange(UINT first, UINT last, Handler handler)
{
    m_map.push_back({first, last, std::move(handler), nullptr});
}

void CCmdTarget::MapUpdate(UINT id, UpdateHandler handler)
{
    m_map.push_back({id, id, nullptr, std::move(handler)});
}

void CCmdTarget::MapUpdateRange(UINT first, UINT last, UpdateHandler handler)
{
    m_map.push_back({first, last, nullptr, std::move(handler)});
}

const CCmdTarget::CEntry* CCmdTarget::FindCommand(UINT id) const
{
    // Searching from the newest entry backwards is what lets later mappings win. Entries without a
    // command are skipped, so an update handler mapped later does not hide a command.
    for (auto it = m_map.rbegin(); it != m_map.rend(); ++it)
        if (it->command && id >= it->nFirst && id <= it->nLast)
            return &*it;
    return nullptr;
}

const CCmdTarget::CEntry* CCmdTarget::FindUpdate(UINT id) const
{
    for (auto it = m_map.rbegin(); it != m_map.rend(); ++it)
        if (it->update && id >= it->nFirst && id <= it->nLast)
            return &*it;
    return nullptr;
}

bool CCmdTarget::ExecuteCommand(UINT id)
{
    const CEntry* entry = FindCommand(id);
    if (!entry)
        return false;
    // A handler may delete this target (closing a document); run a copy.
    const Handler handler = entry->command;
    handler(id);
    return true;
}

bool CCmdTarget::UpdateCommand(CCmdUI& state)
{
    const CEntry* entry = FindUpdate(state.m_nID);
    if (!entry)
        return false;
    // Unlike a command, this handler runs from the map itself, so it must neither delete this
    // target nor add entries.
    entry->update(&state);
    return true;
}

bool CCmdTarget::HasCommandHandler(UINT id) const
{
    return FindCommand(id) != nullptr;
}

bool CCmdTarget::HasUpdateHandler(UINT id) const
{
    return FindUpdate(id) != nullptr;
}

void CCmdTarget::BeginWaitCursor()
{
    ++g_nWaitBegun;
    // Only the step from 0 to 1 sets the cursor; nested calls just count.
    if (g_nWaitDepth++ == 0 && qApp)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void CCmdTarget::EndWaitCursor()
{
    if (g_nWaitDepth == 0)
        return;
    if (--g_nWaitDepth == 0 && qApp)
        QApplication::restoreOverrideCursor();
}

int WaitCursorsBegun()
{
    return g_nWaitBegun;
}
