// The system's colour dialog, with a test hook that stands in for it.
#pragma once

#include "../platform/wintypes.h"

#include <functional>
#include <optional>
#include <string>

// Asks for a colour, opening on initial (a packed colour 0x00BBGGRR), under
// the caption title; the colour chosen, or nothing for Cancel. The dialog's
// owner is the main window (GetAppMainWindow).
std::optional<DWORD> RunColorDialog(DWORD initial, const std::string& title);

// While set, the hook answers instead of the dialog window.
using ColorDialogHook = std::function<std::optional<DWORD>(DWORD initial, const std::string& title)>;
void SetColorDialogHook(ColorDialogHook hook);
