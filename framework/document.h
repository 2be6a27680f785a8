// The document of the document/view framework: title, path, modified flag,
// its views, and the standard open, save and close behaviour.
#pragma once

#include "cmdtarget.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

class CDocTemplate;
class CMDIChildWnd;
class CView;

class CDocument : public CCmdTarget {
public:
    CDocument();
    ~CDocument() override;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    const std::string& GetTitle() const { return m_strTitle; }
    // Sets the title and shows it on every window of the document.
    virtual void SetTitle(const std::string& title);
    const std::string& GetPathName() const { return m_strPathName; }
    // Stores the absolute path, takes the file's name as title and, when
    // addToMRU is set, puts the path at the head of the recent-file list.
    virtual void SetPathName(const std::string& path, bool addToMRU = true);
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true);

    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
    const std::vector<CView*>& GetViews() const { return m_viewList; }
    void AddView(CView* view);
    void RemoveView(CView* view);
    // Lets every view except sender update itself (CView::OnUpdate), then
    // tells the main frame (CMDIFrameWnd::OnDocumentUpdate); hint is the
    // document's own word for what changed, 0 for anything.
    void UpdateAllViews(CView* sender, long hint = 0);

    // Framework steps; each returns TRUE on success.
    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(const std::string& path);
    virtual BOOL OnSaveDocument(const std::string& path);
    virtual void DeleteContents() {}
    // Closes every window of the document, empties and deletes it.
    virtual void OnCloseDocument();

    // Asks "Save changes to %1?" when modified: Yes saves (TRUE only when
    // the save worked), No gives TRUE, Cancel FALSE. A file error of the
    // save passes to the caller.
    virtual BOOL SaveModified();
    // Whether frame may close: TRUE at once when the document has other
    // windows, otherwise SaveModified.
    virtual BOOL CanCloseFrame(CMDIChildWnd* frame);
    // Saves under path, or asks for a name when path is empty; with replace
    // the document takes the new name. A save that fails (its message
    // shown, a file error of the writer reported as such) shows the save
    // dialog again with the name that failed, until a save works (TRUE) or
    // the user cancels (FALSE, the document as it was); one the user calls
    // off inside OnSaveDocument ends with FALSE.
    BOOL DoSave(const std::string& path, bool replace = true);
    // Save: the document's own file when it exists and may be written,
    // otherwise DoSave with a name from the save dialog.
    virtual BOOL DoFileSave();
    // Shows the failure of a load or save: the text of defaultId, followed,
    // when error is a file error with a reason, by that reason and the
    // file's name (FailureWithReason), in a stop box; without a reason in
    // an exclamation box. A save's failure is noted for DoSave.
    void ReportSaveLoadException(const std::string& path, const std::exception* error, bool saving, UINT defaultId);

    // The name the save question gives the document.
    std::string GetSaveQuestionName() const;

    bool m_bAutoDelete = true;

protected:
    // The save dialog ("Save As", the template's file types and "All Files
    // (*.*)"): proposes proposal, else the path, else (with replace) a name
    // made of the title. The chosen path, or nothing.
    virtual std::optional<std::string> RunSaveDialog(const std::string& proposal, bool replace);
    // The title up to the first character that cannot start a clean file
    // name.
    std::string GetTitleFileName() const;
    void OnFileClose();
    void OnFileSave();

private:
    friend class CDocTemplate;
    std::string m_strTitle;
    std::string m_strPathName;
    bool m_bModified = false;
    bool m_bSaveFailed = false; // the last save reported a failure
    CDocTemplate* m_pDocTemplate = nullptr;
    std::vector<CView*> m_viewList;
};
