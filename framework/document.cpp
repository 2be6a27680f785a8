#include "document.h"

#include "../platform/file.h"
#include "../platform/stringtable.h"
#include "../res/commands.h"
#include "../res/resource.h"
#include "app.h"
#include "doctemplate.h"
#include "errors.h"
#include "filedialog.h"
#include "mdiframewnd.h"
#include "msgbox.h"
#include "view.h"

#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

CDocument::CDocument()
{
    MapCommand(ID_FILE_CLOSE, [this] { OnFileClose(); });
    MapCommand(ID_FILE_SAVE, [this] { OnFileSave(); });
}

CDocument::~CDocument()
{
    // Views may outlive the document, so their pointers are cleared before it goes.
    for (CView* view : m_viewList)
        view->SetDocument(nullptr);
    if (m_pDocTemplate)
        m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(const std::string& title)
{
    m_strTitle = title;
    for (CView* view : m_viewList)
        if (CMDIChildWnd* frame = view->GetParentFrame())
            frame->OnUpdateFrameTitle();
    if (CMDIFrameWnd* main = AfxGetMainWnd())
        main->OnUpdateFrameTitle();
}

void CDocument::SetPathName(const std::string& path, bool addToMRU)
{
    // The title comes from the normalised path's last part: "/a/b.bmp" gives "b.bmp".
    m_strPathName = NormalizeDocumentPath(path);
    SetTitle(QFileInfo(QString::fromStdString(m_strPathName)).fileName().toStdString());
    if (addToMRU)
        if (CWinApp* app = AfxGetApp())
            app->AddToRecentFileList(m_strPathName);
}

void CDocument::SetModifiedFlag(bool modified)
{
    m_bModified = modified;
}

void CDocument::AddView(CView* view)
{
    // Adding a view twice keeps one entry, so UpdateAllViews calls it once.
    if (std::find(m_viewList.begin(), m_viewList.end(), view) == m_viewList.end())
        m_viewList.push_back(view);
    view->SetDocument(this);
}

void CDocument::RemoveView(CView* view)
{
    m_viewList.erase(std::remove(m_viewList.begin(), m_viewList.end(), view), m_viewList.end());
    view->SetDocument(nullptr);
}

void CDocument::UpdateAllViews(CView* sender, long hint)
{
    // A copy, so that a view may join or leave the list during OnUpdate without breaking the loop.
    const std::vector<CView*> views = m_viewList;
    for (CView* view : views)
        if (view != sender)
            view->OnUpdate(sender, hint);
    if (CMDIFrameWnd* main = AfxGetMainWnd())
        main->OnDocumentUpdate(this, hint);
}

BOOL CDocument::OnNewDocument()
{
    DeleteContents();
    // With no path, the next save has to ask for a name.
    m_strPathName.clear();
    SetModifiedFlag(false);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(const std::string&)
{
    DeleteContents();
    SetModifiedFlag(false);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(const std::string&)
{
    SetModifiedFlag(false);
    return TRUE;
}

void CDocument::OnCloseDocument()
{
    // The windows go first; while they close, the document must not delete
    // itself when its last view leaves.
    const bool autoDelete = m_bAutoDelete;
    m_bAutoDelete = false;
    // Destroying a window can take its view off m_viewList, hence the copy.
    const std::vector<CView*> views = m_viewList;
    for (CView* view : views)
        if (CMDIChildWnd* frame = view->GetParentFrame())
            frame->DestroyWindow();
    // Restored before the test below, which decides whether the object deletes itself. When it
    // does, callers must not touch the document after this method returns.
    m_bAutoDelete = autoDelete;
    DeleteContents();
    if (m_bAutoDelete)
        delete this;
}

std::string CDocument::GetSaveQuestionName() const
{
    if (!m_strPathName.empty())
        return QFileInfo(QString::fromStdString(m_strPathName)).fileName().toStdString();
    if (!m_strTitle.empty())
        return m_strTitle;
    return LoadStringText(IDS_UNTITLED);
}

BOOL CDocument::SaveModified()
{
    if (!IsModified())
        return TRUE;
    const std::string prompt = FormatString(LoadStringText(IDP_ASK_TO_SAVE), GetSaveQuestionName());
    switch (AppMessageBox(prompt, MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL: return FALSE;
    // A failed save or a cancelled file dialog gives FALSE here, so the document stays open.
    case IDYES: return DoFileSave();
    default: return TRUE;
    }
}

BOOL CDocument::CanCloseFrame(CMDIChildWnd* frame)
{
    // One view in another frame is enough to skip the question, since the document lives on there.
    // Without such a view, this is the last window and unsaved changes matter.
    for (CView* view : m_viewList)
        if (view->GetParentFrame() != frame)
            return TRUE;
    return SaveModified();
}

BOOL CDocument::DoSave(const std::string& path, bool replace)
{
    std::string newName = path;
    std::string proposal;
    for (;;) {
        if (newName.empty()) {
            const auto chosen = RunSaveDialog(proposal, replace);
            if (!chosen)
                return FALSE;
            newName = *chosen;
        }
        // A failed save leaves the chosen file as it was: the writer
        // replaces a file only when the new one is complete, so nothing is
        // removed here.
        bool saved = false;
        m_bSaveFailed = false;
        try {
            saved = OnSaveDocument(newName);
        } catch (const CFileException& error) {
            // A file error of the writer (a full disk): the same box as a
            // refusal, with its reason.
            ReportSaveLoadException(newName, &error, true, IDP_FAILED_TO_SAVE_DOC);
        }
        if (saved) {
            if (replace)
                SetPathName(newName);
            return TRUE;
        }
        // A save the user called off (a question answered No) ends here.
        // One that failed leaves the document as it was, still modified:
        // the save dialog offers another name, from the one that failed.
        if (!m_bSaveFailed)
            return FALSE;
        proposal = newName;
        newName.clear();
    }
}

std::string CDocument::GetTitleFileName() const
{
    std::string name = m_strTitle;
    const std::size_t cut = name.find_first_of(" #%;/\\");
    if (cut != std::string::npos)
        name.resize(cut);
    return name;
}

std::optional<std::string> CDocument::RunSaveDialog(const std::string& proposal, bool replace)
{
    std::string name = proposal.empty() ? m_strPathName : proposal;
    if (replace && name.empty()) {
        // The title's clean part, then the template's extension.
        name = GetTitleFileName();
        if (m_pDocTemplate)
            name += m_pDocTemplate->GetDocString(CDocTemplate::filterExt);
    }
    CFileDialogRequest request;
    request.bOpen = false;
    request.strTitle = LoadStringText(IDS_SAVE_AS_TITLE);
    request.strInitialName = name;
    if (m_pDocTemplate) {
        const std::string ext = m_pDocTemplate->GetDocString(CDocTemplate::filterExt);
        request.filters.emplace_back(m_pDocTemplate->GetDocString(CDocTemplate::filterName), "*" + ext);
        request.strDefaultExt = ext.size() > 1 && ext[0] == '.' ? ext.substr(1) : ext;
    }
    request.filters.emplace_back(LoadStringText(IDS_ALL_FILES), "*.*");
    request.bOverwritePrompt = true;
    request.bPathMustExist = true;
    return RunFileDialog(request);
}

BOOL CDocument::DoFileSave()
{
    // A file without any write permission counts as read-only also for a
    // user the system would let write it, as the BMP writer treats it.
    struct stat info {};
    // 0222 covers the write bits of owner, group and others. For a file of mode 0444, access() can
    // still succeed for root, but the mask gives 0 and the file counts as read-only.
    const bool writable = !m_strPathName.empty() && ::stat(m_strPathName.c_str(), &info) == 0
                          && (info.st_mode & 0222) != 0 && ::access(m_strPathName.c_str(), W_OK) == 0;
    // An empty path makes DoSave open the dialog, which covers new, missing and read-only files
    // alike.
    return DoSave(writable ? m_strPathName : std::string());
}

void CDocument::ReportSaveLoadException(const std::string&, const std::exception* error, bool saving, UINT defaultId)
{
    if (saving)
        m_bSaveFailed = true;
    const auto* fileError = dynamic_cast<const CFileException*>(error);
    const std::string text = FailureWithReason(defaultId, fileError);
    AppMessageBox(text, MB_OK | (text.find('\n') != std::string::npos ? MB_ICONSTOP : MB_ICONEXCLAMATION));
}

void CDocument::OnFileClose()
{
    if (!SaveModified())
        return;
    // Must stay the last step, as the document may have deleted itself on return.
    OnCloseDocument();
}

void CDocument::OnFileSave()
{
    DoFileSave();
}
