// The histogram bar: the red, green and blue histograms of the active image
// window's selection as three line graphs, with a check box per channel.
// It holds no counts of its own; it reads those of the active view's
// document whenever it paints.
#pragma once

#include "histogramgeometry.h"

#include <QWidget>

class CPictavoDoc;
class QCheckBox;

// Control ids of dialog template 211.
constexpr int IDD_HISTOGRAM_BAR = 211;
constexpr int IDC_HISTOGRAM_TITLE = 1179;
constexpr int IDC_SHOW_RED = 5110;
constexpr int IDC_SHOW_GREEN = 5111;
constexpr int IDC_SHOW_BLUE = 5112;

class CHistogramBar : public QWidget {
public:
    CHistogramBar();

    // Builds the controls of template 211 and checks the three boxes.
    void Create();

    // The figures the bar draws: those of the active view's document, or
    // null without an active image window.
    static const CPictavoDoc* GetActiveDocument();
    // What the next paint draws.
    CHistogramDrawing Layout() const;
    QCheckBox* GetCheckBox(int id) const;

    int m_bShowRed = 1;
    int m_bShowGreen = 1;
    int m_bShowBlue = 1;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnCheckRed();
    void OnCheckGreen();
    void OnCheckBlue();

    QCheckBox* m_pRed = nullptr;
    QCheckBox* m_pGreen = nullptr;
    QCheckBox* m_pBlue = nullptr;
};
