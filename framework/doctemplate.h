// The multiple-document template: makes a document with its child frame and
// view, owns the documents, and numbers new untitled ones.
#pragma once

#include "../platform/wintypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDocument;
class CMDIChildWnd;
class CView;

class CDocTemplate {
public:
    enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };

    using DocumentFactory = std::function<CDocument*()>;
    using FrameFactory = std::function<CMDIChildWnd*()>;
    using ViewFactory = std::function<CView*()>;

    // resourceId names the menu and the template string of the documents.
    CDocTemplate(UINT resourceId, DocumentFactory document, FrameFactory frame, ViewFactory view);
    ~CDocTemplate();
    CDocTemplate(const CDocTemplate&) = delete;
    CDocTemplate& operator=(const CDocTemplate&) = delete;

    UINT GetResourceId() const { return m_nResourceId; }
    // A field of the template string; empty when it has none.
    std::string GetDocString(DocStringIndex index) const;

    // With a path: a new document loaded from it in its own window, or null
    // (the document has told the user why the file did not load, or, when
    // the document or its window could not be made, this template says
    // "Failed to create empty document."). Without: a new untitled document
    // "Image<n>" through OnNewDocument, or null with no message (the caller
    // tells); n advances only on success.
    CDocument* OpenDocumentFile(const std::string& path, bool makeVisible = true);
    // Whether the last OpenDocumentFile failed because the document or its
    // window could not be made (rather than because the file did not load).
    bool WasCreateFailure() const { return m_bCreateFailed; }
    // One more window with a new view of document; null on failure.
    CMDIChildWnd* CreateNewFrame(CDocument* document);
    void SetDefaultTitle(CDocument* document);

    const std::vector<CDocument*>& GetDocuments() const { return m_documents; }
    void AddDocument(CDocument* document);
    void RemoveDocument(CDocument* document);

    // Test hook: while it returns true, making a document fails as when
    // memory runs out.
    static void SetCreateFailureHook(std::function<bool()> hook);

private:
    CDocument* CreateNewDocument();

    UINT m_nResourceId;
    DocumentFactory m_documentFactory;
    FrameFactory m_frameFactory;
    ViewFactory m_viewFactory;
    std::vector<CDocument*> m_documents;
    int m_nUntitledCount = 0;
    bool m_bCreateFailed = false;
};
