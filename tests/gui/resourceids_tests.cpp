// The ids of the resources: every id in use lies below the free-id mark of
// its kind (res/commands.h, res/resource.h), so that the mark is where a new
// id comes from, and no menu carries a command twice.
#include "../../app/operationcommands.h"
#include "../../platform/stringtable.h"
#include "../../res/commands.h"
#include "../../res/menus.h"
#include "../../res/resource.h"

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <vector>

// Defined in res/stringtable.cpp.
extern const std::span<const CStringEntry> g_stringTable;

namespace {

// The program's own command ids; the framework's lie from 57344 on.
constexpr UINT kFirstCommand = 32768;
constexpr UINT kFirstFrameworkId = 57344;

void CollectCommands(std::span<const CMenuItem> items, std::vector<UINT>& ids)
{
    for (const CMenuItem& item : items) {
        if (item.nKind == CMenuItem::Popup)
            CollectCommands(item.items, ids);
        else if (item.nKind == CMenuItem::Command)
            ids.push_back(item.nID);
    }
}

TEST(ResourceIds, TextsLieBelowTheFreeMarkOfTheirRange)
{
    for (const CStringEntry& entry : g_stringTable) {
        // The mark each id lies below, if its range has one.
        UINT mark = UINT(-1);
        if (entry.nId >= 128 && entry.nId < 1000)
            mark = IDS_NEXT_FREE;
        else if (entry.nId > 1000 && entry.nId < 10000)
            mark = IDS_UNDO_NEXT_FREE;
        else if (entry.nId >= kFirstCommand && entry.nId < kFirstFrameworkId)
            mark = ID_NEXT_FREE;
        EXPECT_LT(entry.nId, mark) << "the text " << entry.nId << " \"" << entry.pszText
                                   << "\" lies at or above the free-id mark of its range: move the mark past it";
    }
}

TEST(ResourceIds, CommandsLieBelowTheFreeMarkAndEachMenuCarriesThemOnce)
{
    std::vector<UINT> all;
    for (UINT menu : {IDR_MAINFRAME, IDR_IMAGETYPE}) {
        std::vector<UINT> ids;
        CollectCommands(GetMenuResource(menu), ids);
        std::map<UINT, int> seen;
        for (UINT id : ids)
            EXPECT_EQ(++seen[id], 1) << "menu " << menu << " carries the command " << id << " twice";
        all.insert(all.end(), ids.begin(), ids.end());
    }
    for (const CAccelerator& accelerator : GetAcceleratorTable())
        all.push_back(accelerator.nID);
    for (const COperationCommand& command : OperationCommands())
        all.push_back(command.nCommandId);
    for (UINT id : all) {
        if (id >= kFirstCommand && id < kFirstFrameworkId) {
            EXPECT_LT(id, ID_NEXT_FREE) << "command " << id << ": move ID_NEXT_FREE past it";
        }
    }
}

} // namespace
