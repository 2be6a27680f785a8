/*
 * Sets the program up and carries out the commands that act on the application or on several
 * documents at once. The constructor ties command ids to handlers, and one shared update handler
 * greys those that need an open document. InitInstance goes in a fixed order: document template,
 * main frame, command line, and the frame is shown last.
 */
#include "pictavoapp.h"

#include "../app/aboutdlg.h"
#include "../app/combinedlg.h"
#include "../app/pictavodoc.h"
#include "../app/picturefilters.h"
#include "../framework/doctemplate.h"
#include "../framework/filedialog.h"
#include "../framework/msgbox.h"
#include "../platform/stringtable.h"
#include "../res/commands.h"
#include "../res/resource.h"
#include "childframe.h"
#include "mainframe.h"
#include "pictavoview.h"
#include "resourceimages.h"

#include <QApplication>

CPictavoApp::CPictavoApp()
{
    MapCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
    MapCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    MapCommand(ID_WINDOW_CLOSE_ALL, [this] { OnCloseAll(); });
    MapUpdate(ID_WINDOW_CLOSE_ALL, [this](CCmdUI* ui) { OnUpdateNeedsDocument(ui); });
    MapCommand(ID_CHANNEL_COMBINING, [this] { OnChannelCombining(); });
    MapUpdate(ID_CHANNEL_COMBINING, [this](CCmdUI* ui) { OnUpdateNeedsDocument(ui); });
}

BOOL CPictavoApp::InitInstance()
{
    // Every window of the program, the image windows and dialogs among them,
    // shows the program's own icon.
    QApplication::setWindowIcon(LoadAppIcon());
    // The name of the program's desktop entry
    // (packaging/com.lumetra.Imagora.desktop), by which a desktop matches
    // the windows to the entry in its menu and dock.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.lumetra.Imagora"));
    SetRegistryKey("Lumetra");
    LoadStdProfileSettings(4);
    // The document factory reads the two size members at each call, so a changed size applies to
    // documents made afterwards.
    AddDocTemplate(new CDocTemplate(
        IDR_IMAGETYPE, [this] { return new CPictavoDoc(m_nNewWidth, m_nNewHeight); }, [] { return new CChildFrame; },
        [] { return new CPictavoView; }));

    auto* frame = new CMainFrame;
    if (!frame->LoadFrame(IDR_MAINFRAME)) {
        delete frame;
        return FALSE;
    }
    // Set only once LoadFrame has succeeded, so the frame deleted above is never left behind as
    // the main window, and before the command line is carried out.
    m_pMainWnd = frame;

    ParseCommandLine(m_cmdInfo);
    // No file named: the program starts without a document.
    if (m_cmdInfo.m_nShellCommand == CCommandLineInfo::FileNew)
        m_cmdInfo.m_nShellCommand = CCommandLineInfo::FileNothing;
    if (!ProcessShellCommand(m_cmdInfo))
        return FALSE;
    // With zero the frame stays hidden, yet start-up still succeeds.
    if (m_nCmdShow) {
        frame->show();
        frame->raise();
        frame->activateWindow();
    }
    return TRUE;
}

void CPictavoApp::OnAppAbout()
{
    CAboutDlg about;
    about.DoModal();
}

void CPictavoApp::OnFileOpen()
{
    CFileDialogRequest request;
    request.bOpen = true;
    request.filters = OpenFilters();
    const auto chosen = RunFileDialog(request);
    if (chosen)
        OpenDocumentFile(*chosen);
}

void CPictavoApp::OnCloseAll()
{
    for (CDocTemplate* documentTemplate : GetDocTemplates()) {
        // A snapshot, so that closing documents cannot disturb the loop.
        const std::vector<CDocument*> documents = documentTemplate->GetDocuments();
        for (CDocument* document : documents) {
            // A refusal ends the whole command: if the second of three documents refuses, the
            // first is already closed and the other two stay open.
            if (!document->SaveModified())
                return;
            document->OnCloseDocument();
        }
    }
}

void CPictavoApp::OnChannelCombining()
{
    std::vector<std::string> titles;
    std::vector<CDibImage*> images;
    // Both lists grow together, so one index names the same picture in each. The image pointers
    // are borrowed from the open documents.
    for (CDocument* document : GetAllDocuments())
        if (auto* picture = dynamic_cast<CPictavoDoc*>(document)) {
            titles.push_back(picture->GetTitle());
            images.push_back(&picture->m_image);
        }
    CCombineDlg dialog(titles, images);
    if (dialog.DoModal() != IDOK || !dialog.m_pRed || !dialog.m_pGreen || !dialog.m_pBlue)
        return;

    CDibImage result;
    // Combined into a local image first, so a failure opens no document.
    if (!result.CombineChannels(*dialog.m_pRed, *dialog.m_pGreen, *dialog.m_pBlue)) {
        AppMessageBox(IDS_FAIL_COMBINE);
        return;
    }
    // The callback holds a reference to the local result, so it has to run before this function
    // returns.
    const CPictavoDoc* combined = CPictavoDoc::OpenDocumentWithPicture([&result](CDibImage& image) {
        image.Assign(result);
        return true;
    });
    if (!combined)
        AppMessageBox(IDP_FAILED_TO_CREATE_DOC);
}

void CPictavoApp::OnUpdateNeedsDocument(CCmdUI* cmdUI)
{
    cmdUI->Enable(GetOpenDocumentCount() != 0);
}
