// The document: one image with its histograms, and the image commands that
// turn into calls of the image's operations.
#pragma once

#include "../formats/picturefile.h"
#include "../framework/document.h"
#include "../image/dibimage.h"

#include <functional>

struct COperation;
struct COperationCommand;

class CPictavoDoc : public CDocument {
public:
    // OnNewDocument makes a black 24-bit picture of nNewWidth by
    // nNewHeight pixels (the application gives its size for new documents).
    explicit CPictavoDoc(int nNewWidth = 600, int nNewHeight = 800);

    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(const std::string& path) override;
    BOOL OnSaveDocument(const std::string& path) override;
    void DeleteContents() override;
    // Save: a picture opened in a form Imagora does not write goes through
    // Save As.
    BOOL DoFileSave() override;

    // Recounts the histograms over the selection; the maxima start again
    // from -1, so they always belong to the current counts. Then tells the
    // views and the histogram bar with HINT_HISTOGRAM.
    void UpdateHistogram();

    // A new untitled document of the application's first template, shown in
    // its own window, whose picture fill makes out of its blank one (a
    // finished picture assigned, or a capture): its histograms are counted,
    // it is marked modified and its views show the picture. Null when no
    // document could be made, and null with the new document closed again
    // when fill returns false; the caller tells the user.
    static CPictavoDoc* OpenDocumentWithPicture(const std::function<bool(CDibImage&)>& fill);

    // The hint of UpdateAllViews when only the histogram counts changed:
    // the histogram bar repaints, the views keep what they show.
    static constexpr long HINT_HISTOGRAM = 1;

    CDibImage m_image;
    int m_histRed[256];
    int m_histGreen[256];
    int m_histBlue[256];
    int m_maxRed = -1;
    int m_maxGreen = -1;
    int m_maxBlue = -1;
    int m_maxAll = -1;

    // The form the picture was opened in or last saved as; what a save
    // writes without a new name.
    EPictureForm m_eForm = EPictureForm::Bmp;
    // What opening changed or left out (the alpha plane is the image's).
    CPictureNotes m_notes;

private:
    int m_nNewWidth;
    int m_nNewHeight;

    void ClearHistogram();
    // The command pattern: wait cursor, one operation, then histogram,
    // modified flag and views on success, or the failure text.
    void RunImageCommand(const std::function<int()>& operation, UINT failureId);

    // An image command of the operation table: its dialog, if it takes a
    // value, then the command pattern.
    void OnOperation(const COperationCommand& command, const COperation& operation);
    void OnEditUndo();
    void OnEditRedo();
    // Copy: the selection's picture onto the clipboard. Paste as New Image:
    // the clipboard's picture in a new untitled document.
    void OnEditCopy();
    void OnEditPasteNew();
    void OnChannelSplitting();
    void OnCountColors();
    void OnImageInformation();
    void OnFileSaveAs();
    // The save dialog of Save As and of a Save that needs a name: every
    // form Imagora writes; a name without the extension of a written form
    // gets that of the type chosen (asking before it replaces a file).
    std::optional<std::string> RunSaveDialog(const std::string& proposal, bool replace) override;

    // The quality of JPEG and WebP saves, asked once per document (the
    // settings keep the last answer); false when the user cancels.
    bool AskQuality(EPictureForm form);
    // Asks, once per document and form, whether to save when the form or
    // the opening loses something; false for No.
    bool ConfirmLosses(EPictureForm form, const std::string& path);
    // Saves as form, without any question; TRUE on success.
    BOOL SaveAs(const std::string& path, EPictureForm form);

    int m_nQuality = -1;                         // not asked yet
    int m_nSaveFilter = 0;                       // the type last chosen in the save dialog
    std::optional<EPictureForm> m_optChosenForm; // the form of the name the save dialog gave
    std::vector<EPictureForm> m_confirmedForms;
};
