// The string table: every user-visible text of the program, addressed by id.
// The entries themselves live in res/stringtable.cpp.
#pragma once

#include "wintypes.h"

#include <string>

struct CStringEntry {
    UINT nId;
    const char* pszText; // UTF-8
};

// Copies the text of id into text; FALSE (text cleared) when the table has
// no such entry.
BOOL LoadString(UINT id, std::string& text);
// The text of id, or an empty string.
std::string LoadStringText(UINT id);
// Replaces each %1, %2 ... in format by the matching argument, as the
// framework's message formatting does.
std::string FormatString(const std::string& format, const std::string& arg1, const std::string& arg2 = {});
