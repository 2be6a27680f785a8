/*
 * Finds user-visible texts by binary search in the id-sorted table, and fills the two placeholders
 * of a format text in one left-to-right pass.
 */
#include "stringtable.h"

#include <algorithm>
#include <span>

// Defined in res/stringtable.cpp, sorted by id.
extern const std::span<const CStringEntry> g_stringTable;

BOOL LoadString(UINT id, std::string& text)
{
    const auto it = std::lower_bound(g_stringTable.begin(), g_stringTable.end(), id,
                                     [](const CStringEntry& entry, UINT key) { return entry.nId < key; });
    // lower_bound gives the first entry not below id, which may be the end or an entry with a
    // higher id, so both are tested.
    if (it == g_stringTable.end() || it->nId != id) {
        text.clear();
        return FALSE;
    }
    text = it->pszText;
    return TRUE;
}

std::string LoadStringText(UINT id)
{
    std::string text;
    LoadString(id, text);
    return text;
}

std::string FormatString(const std::string& format, const std::string& arg1, const std::string& arg2)
{
    std::string result;
    result.reserve(format.size() + arg1.size() + arg2.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '%' at the end or before another character is copied as it stands. Inserted arguments
        // are not scanned again: "%1" with arg1 "%2" gives "%2".
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == '1' || format[i + 1] == '2')) {
            result += format[i + 1] == '1' ? arg1 : arg2;
            ++i;
        } else {
            result += format[i];
        }
    }
    return result;
}
