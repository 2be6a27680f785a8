/*
 * Runs the page set-up or print dialog modally over the application's main window, unless a hook
 * is set, which then gets the printer and supplies the answer itself.
 */
#include "printdialogs.h"

#include "msgbox.h"

#include <QPageSetupDialog>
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
        QPageSetupDialog dialog(&printer, GetAppMainWindow());
        return dialog.exec() == QDialog::Accepted;
    }
    QPrintDialog dialog(&printer, GetAppMainWindow());
    // The page range offered is 1 to 1, a single page.
    dialog.setMinMax(1, 1);
    return dialog.exec() == QDialog::Accepted;
}
