/*
 * Takes a colour from the installed hook, or else from Qt's dialog, converting between the packed
 * value and QColor.
 */
#include "colordialog.h"

#include "msgbox.h"

#include <QColor>
#include <QColorDialog>

#include <utility>

namespace {

ColorDialogHook& Hook()
{
    static ColorDialogHook hook;
    return hook;
}

} // namespace

std::optional<DWORD> RunColorDialog(DWORD initial, const std::string& title)
{
    if (Hook())
        return Hook()(initial, title);
    // Red is the low byte: 0x00FF8000 opens on red 0, green 128, blue 255.
    const QColor start(int(initial & 0xFF), int((initial >> 8) & 0xFF), int((initial >> 16) & 0xFF));
    const QColor chosen = QColorDialog::getColor(start, GetAppMainWindow(), QString::fromStdString(title));
    if (!chosen.isValid())
        return std::nullopt;
    return DWORD(chosen.red()) | DWORD(chosen.green()) << 8 | DWORD(chosen.blue()) << 16;
}

void SetColorDialogHook(ColorDialogHook hook)
{
    Hook() = std::move(hook);
}
