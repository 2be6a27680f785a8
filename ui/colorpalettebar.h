// The colour palette bar: the red, green, blue and intensity values of the
// colour under the cursor in the active image window, the image pixel
// there, and a swatch of the colour. It refreshes itself at idle moments.
#pragma once

#include "readout.h"

#include <QWidget>

class QLabel;
class CColourSwatch;

// Control ids of dialog template 3100.
constexpr int IDD_COLOR_PALETTE_BAR = 3100;
constexpr int IDC_SWATCH = 1000;
constexpr int IDC_VALUE_RED = 5110;
constexpr int IDC_VALUE_GREEN = 5111;
constexpr int IDC_VALUE_BLUE = 5112;
constexpr int IDC_VALUE_INTENSITY = 5113;
constexpr int IDC_VALUE_X = 5114;
constexpr int IDC_VALUE_Y = 5116;

class CColorPaletteBar : public QWidget {
public:
    CColorPaletteBar();

    // Builds the controls of template 3100; every field shows "...".
    void Create();

    // The idle refresh: reads the active view's pixel under the cursor and
    // sets the six fields and the swatch, changed or not.
    void OnIdleUpdatePixelInfo();

    QLabel* GetField(int id) const;
    QString GetFieldText(int id) const;
    COLORREF GetSwatchColour() const { return m_swatch; }
    // The filled part of the swatch, in the bar's client pixels.
    QRect GetSwatchFillRect() const;

private:
    QLabel* m_fields[6] = {};
    CColourSwatch* m_pSwatch = nullptr;
    COLORREF m_swatch = 0x00FFFFFF;
};
