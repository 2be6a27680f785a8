#include "mainframe.h"

#include "../app/pictavodoc.h"
#include "../framework/app.h"
#include "../framework/doctemplate.h"
#include "../framework/msgbox.h"
#include "../framework/view.h"
#include "../res/commands.h"

namespace {
constexpr UINT IDP_FAILED_TO_CREATE_DOC = 61700;
constexpr UINT IDP_COMMAND_FAILURE = 61705;
} // namespace

CMainFrame::CMainFrame()
{
    const std::pair<UINT, int> tools[] = {
        {ID_TOOL_MAGNIFY, TOOL_MAGNIFY}, {ID_TOOL_RECT_SELECTION, TOOL_RECT_SELECTION},
        {ID_TOOL_SELECT_COLOR, TOOL_SELECT_COLOR}};
    for (const auto& [id, mode] : tools) {
        const int tool = mode;
        MapCommand(id, [this, tool] { m_nToolMode = tool; });
        MapUpdate(id, [this, tool](CCmdUI* ui) {
            ui->Enable(true);
            ui->SetCheck(m_nToolMode == tool);
        });
    }
    MapCommand(ID_SCREEN_CAPTURE, [this] { OnScreenCapture(); });
}

void CMainFrame::InvalidateHistogramBar()
{
    // The histogram bar arrives with the bars of the main window.
}

void CMainFrame::OnScreenCapture()
{
    CWinApp* app = AfxGetApp();
    CDocTemplate* documentTemplate = app ? app->GetFirstDocTemplate() : nullptr;
    auto* document = dynamic_cast<CPictavoDoc*>(documentTemplate ? documentTemplate->OpenDocumentFile({}) : nullptr);
    if (!document) {
        AppMessageBox(IDP_FAILED_TO_CREATE_DOC);
        return;
    }
    const HDIB blank = document->m_image.GetDibHandle();
    document->m_image.CaptureWindow(GetDesktopWindow());
    if (document->m_image.GetDibHandle() == blank) {
        // The platform gave no picture: no document of a black page.
        document->OnCloseDocument();
        AppMessageBox(IDP_COMMAND_FAILURE);
        return;
    }
    document->UpdateHistogram();
    document->SetModifiedFlag(true);
    for (CView* view : document->GetViews())
        view->OnInitialUpdate();
}
