#include "mdichildwnd.h"

#include "app.h"
#include "document.h"
#include "errors.h"
#include "mdiframewnd.h"
#include "view.h"

#include <QApplication>
#include <QCloseEvent>

#include <algorithm>

CMDIChildWnd::CMDIChildWnd()
{
    // Closing must not delete the window; DestroyWindow does that through deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The program's own icon in the caption and the window menu, never the
    // toolkit's.
    setWindowIcon(QApplication::windowIcon());
}

CMDIChildWnd::~CMDIChildWnd()
{
    if (CDocument* document = GetActiveDocument())
        document->RemoveView(m_pView);
}

CDocument* CMDIChildWnd::GetActiveDocument() const
{
    return m_pView ? m_pView->GetDocument() : nullptr;
}

void CMDIChildWnd::SetView(CView* view)
{
    m_pView = view;
    setWidget(view);
}

void CMDIChildWnd::OnUpdateFrameTitle()
{
    CDocument* document = GetActiveDocument();
    if (!document)
        return;
    QString title = QString::fromStdString(document->GetTitle());
    const auto& views = document->GetViews();
    if (views.size() > 1) {
        const auto position = std::find(views.begin(), views.end(), m_pView);
        title += QStringLiteral(":%1").arg(int(position - views.begin()) + 1);
    }
    setWindowTitle(title);
    // The main title names the active window.
    if (CMDIFrameWnd* main = AfxGetMainWnd(); main && main->MDIGetActive() == this)
        main->OnUpdateFrameTitle();
}

void CMDIChildWnd::DestroyWindow()
{
    if (m_bDestroyed)
        return;
    // Set first, so that a call arriving during the steps below returns at once.
    m_bDestroyed = true;
    CDocument* document = GetActiveDocument();
    if (document)
        document->RemoveView(m_pView);
    if (CMDIFrameWnd* main = AfxGetMainWnd())
        main->RemoveChildFrame(this);
    hide();
    // Deferred because the call may come from this window's own closeEvent.
    deleteLater();
    if (!document)
        return;
    if (document->GetViews().empty() && document->m_bAutoDelete) {
        document->OnCloseDocument();
        return;
    }
    // The remaining windows are numbered anew; a single one loses its number.
    for (CView* view : document->GetViews())
        if (CMDIChildWnd* frame = view->GetParentFrame())
            frame->OnUpdateFrameTitle();
}

void CMDIChildWnd::setVisible(bool visible)
{
    // The area maximises a window shown while the active one is maximised
    // as it shows; placed first, it keeps that place to be restored to. In
    // a frame not yet on the screen the area has no size yet: the window
    // is placed when it comes on the screen with the frame.
    if (visible)
        Place(false);
    QMdiSubWindow::setVisible(visible);
}

void CMDIChildWnd::showEvent(QShowEvent* event)
{
    Place(true);
    QMdiSubWindow::showEvent(event);
}

void CMDIChildWnd::Place(bool onScreen)
{
    CMDIFrameWnd* main = AfxGetMainWnd();
    if (m_bPlaced || m_bDestroyed || !main || !(onScreen || main->isVisible()))
        return;
    m_bPlaced = true;
    main->PlaceNewChild(this);
}

void CMDIChildWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();
    RunReportingErrors([this] {
        CDocument* document = GetActiveDocument();
        if (document && !document->CanCloseFrame(this))
            return;
        if (document && document->GetViews().size() == 1)
            document->OnCloseDocument();
        else
            DestroyWindow();
    });
}
