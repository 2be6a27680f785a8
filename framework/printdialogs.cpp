/*
 * Runs the print or the set-up dialog modally and reports whether it was accepted; a hook, if set,
 * answers before either dialog is built.
 */
#include "printdialogs.h"

#include "msgbox.h"
#include "printsetupdlg.h"

#include <QPrintDialog>
#include <QPrinter>

namespace {
PrintDialogHook g_printDialogHook;
} // namespace

void SetPrintDialogHook(PrintDialogHook hook)
{
    g_printDialogHook = std::move(hook);
}

bool RunPrintDialog(QPrinter& printer, CPrintDialogKind kind)
{
    if (g_printDialogHook)
        return g_printDialogHook(printer, kind);
    if (kind == CPrintDialogKind::Setup) {
        CPrintSetupDlg dialog(printer, AvailablePrinters());
        return dialog.DoModal() == IDOK;
    }
    QPrintDialog dialog(&printer, GetAppMainWindow());
    // The page range offered is page 1 alone.
    dialog.setMinMax(1, 1);
    return dialog.exec() == QDialog::Accepted;
}
