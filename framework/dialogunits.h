// Dialog units: the measure of the dialog templates, a fraction of the
// dialog font's average letter, and the font itself.
#pragma once

#include "../platform/wintypes.h"

#include <QFont>

// The size of one average character of a dialog font: a dialog unit is a
// quarter of the width and an eighth of the height. The width is kept as
// that of all 52 letters, so that controls grow exactly with the font's
// letters and the text a template was laid out for keeps fitting whatever
// the font and scale.
struct CDialogBaseUnits {
    int nAlphabetWidth = 0; // the 52 letters A-Z and a-z side by side
    int nCharHeight = 0;
};
// The 52 letters' width and the line height of font.
CDialogBaseUnits DialogBaseUnits(const QFont& font);
// Converts a rectangle given as left, top, right, bottom in dialog units to
// pixels, rounding each value to the nearest pixel.
void MapDialogUnits(const CDialogBaseUnits& units, RECT& rect);
// The font that dialogs and dialog bars are built with and measured in: the
// desktop's user-interface font at nPointSize points (the size a template
// names; its face is a Windows font that is not there).
QFont DialogFont(int nPointSize);
