/*
 * Builds each document together with its window and view through three factories, and keeps a list
 * of the documents it must delete. Opening runs in a fixed order: document, frame with view, then
 * loading or initialising, then the view's first update, and showing last. A creation failure sets
 * a flag and a load failure leaves it clear, so a caller can tell them apart. The list and each
 * document's back pointer change together.
 */
#include "doctemplate.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"
#include "app.h"
#include "document.h"
#include "mdiframewnd.h"
#include "msgbox.h"
#include "view.h"

#include <algorithm>

namespace {
std::function<bool()> g_createFailureHook;
} // namespace

void CDocTemplate::SetCreateFailureHook(std::function<bool()> hook)
{
    g_createFailureHook = std::move(hook);
}

CDocTemplate::CDocTemplate(UINT resourceId, DocumentFactory document, FrameFactory frame, ViewFactory view)
    : m_nResourceId(resourceId)
    , m_documentFactory(std::move(document))
    , m_frameFactory(std::move(frame))
    , m_viewFactory(std::move(view))
{
}

CDocTemplate::~CDocTemplate()
{
    // Iterates over a copy, because each document's destructor calls RemoveDocument, which erases
    // from m_documents.
    const std::vector<CDocument*> documents = m_documents;
    for (CDocument* document : documents)
        delete document;
}

// Fields are separated by newlines and counted from 0: with "A\nB\nC", docName (1) skips one
// newline and gives "B". The last field runs to the end of the text.
std::string CDocTemplate::GetDocString(DocStringIndex index) const
{
    const std::string text = LoadStringText(m_nResourceId);
    std::size_t start = 0;
    for (int field = 0; field < int(index); ++field) {
        start = text.find('\n', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    const std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void CDocTemplate::AddDocument(CDocument* document)
{
    m_documents.push_back(document);
    document->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* document)
{
    m_documents.erase(std::remove(m_documents.begin(), m_documents.end(), document), m_documents.end());
    document->m_pDocTemplate = nullptr;
}

CDocument* CDocTemplate::CreateNewDocument()
{
    if (g_createFailureHook && g_createFailureHook())
        return nullptr;
    CDocument* document = m_documentFactory();
    if (document)
        AddDocument(document);
    return document;
}

CMDIChildWnd* CDocTemplate::CreateNewFrame(CDocument* document)
{
    CMDIFrameWnd* main = AfxGetMainWnd();
    if (!main || !document)
        return nullptr;
    CMDIChildWnd* frame = m_frameFactory();
    CView* view = m_viewFactory();
    // Both factories have already run, so whichever object was made is freed here; deleting null
    // does nothing.
    if (!frame || !view) {
        delete frame;
        delete view;
        return nullptr;
    }
    frame->SetView(view);
    document->AddView(view);
    main->AddChildFrame(frame, false);
    return frame;
}

void CDocTemplate::SetDefaultTitle(CDocument* document)
{
    // Only reads the counter: at 2 the title ends in 3, and a failed attempt leaves 3 for the next
    // document.
    document->SetTitle(GetDocString(docName) + std::to_string(m_nUntitledCount + 1));
}

CDocument* CDocTemplate::OpenDocumentFile(const std::string& path, bool makeVisible)
{
    m_bCreateFailed = false;
    const auto createFailed = [this, &path]() -> CDocument* {
        m_bCreateFailed = true;
        if (!path.empty())
            AppMessageBox(IDP_FAILED_TO_CREATE_DOC, MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    };
    CDocument* document = CreateNewDocument();
    if (!document)
        return createFailed();
    CMDIChildWnd* frame = CreateNewFrame(document);
    if (!frame) {
        // The document's destructor also takes it off the template's list.
        delete document;
        return createFailed();
    }
    try {
        if (path.empty()) {
            SetDefaultTitle(document);
            if (!document->OnNewDocument()) {
                frame->DestroyWindow();
                return nullptr;
            }
            ++m_nUntitledCount;
        } else {
            if (!document->OnOpenDocument(path)) {
                frame->DestroyWindow();
                return nullptr;
            }
            // Comes after loading, so a file that failed to load never enters the recent-file list
            // through here.
            document->SetPathName(path);
        }
    } catch (...) {
        frame->DestroyWindow();
        throw;
    }
    if (CView* view = frame->GetActiveView())
        view->OnInitialUpdate();
    frame->OnUpdateFrameTitle();
    if (makeVisible)
        if (CMDIFrameWnd* main = AfxGetMainWnd()) {
            frame->show();
            main->MDIActivate(frame);
        }
    return document;
}
