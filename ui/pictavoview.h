// The image view: the document's picture in a scrolling window, at scale 1
// in this version, with the dotted frame of the selection.
#pragma once

#include "../framework/view.h"

class CPictavoDoc;

class CPictavoView : public CScrollView {
public:
    CPictavoView();

    CPictavoDoc* GetDocument() const;

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, long hint) override;
    void OnDraw(CDC* dc) override;
    void OnActivateView(bool activate, CView* activated, CView* deactivated) override;
    BOOL OnPreparePrinting(CPrintInfo* info) override;
    // The picture's size (and the border), within the main window.
    QSize sizeHint() const override;
    // The whole picture stretched over the printable area, in bands.
    void OnPrint(CDC* dc, CPrintInfo* info) override;

    int m_bZoomIn = 1;
    int m_nZoomInFactor = 1;
    int m_nZoomOutFactor = 1;

private:
    bool m_bSized = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnEditSelectAll();
    QSize DisplayedSize() const;
};
