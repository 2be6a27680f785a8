// Menus 128 (no image open) and 129 (an image window active) and
// accelerator table 128, as plain data that the frame turns into widgets.
#pragma once

#include <span>

struct CMenuItem {
    enum Kind { Command, Separator, Popup };
    Kind nKind;
    unsigned nID;                     // Command only
    const char* pszText;              // Command and Popup; "\t" starts the key name
    std::span<const CMenuItem> items; // Popup only
};

struct CAccelerator {
    const char* pszKey; // in the notation of a key sequence, "Ctrl+O"
    unsigned nID;
};

// The top-level popups of menu 128 or 129; empty for any other id.
std::span<const CMenuItem> GetMenuResource(unsigned id);
// Accelerator table 128.
std::span<const CAccelerator> GetAcceleratorTable();
