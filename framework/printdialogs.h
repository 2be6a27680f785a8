// The system's print dialog (File > Print) and printer set-up dialog, with
// a test hook that stands in for both.
#pragma once

#include <functional>

class QPrinter;

enum class CPrintDialogKind { Print, Setup };

// Shows the dialog on printer; true on OK.
bool RunPrintDialog(QPrinter& printer, CPrintDialogKind kind);

// While set, the hook answers instead of the dialog window.
using PrintDialogHook = std::function<bool(QPrinter& printer, CPrintDialogKind kind)>;
void SetPrintDialogHook(PrintDialogHook hook);
