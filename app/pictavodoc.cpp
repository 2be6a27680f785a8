/*
 * Holds one picture as a document and carries out the commands on it: image operations, undo,
 * clipboard, channel splitting, opening and saving. The constructor wires menu commands to
 * methods. Commands from the operation table pass through OnOperation, which collects the
 * arguments, and RunImageCommand, which runs the operation and refreshes histogram and views. A
 * save with a dialog goes from RunSaveDialog, which leaves the chosen form in m_optChosenForm, to
 * OnSaveDocument, which asks its questions, and on to SaveAs. What the file lost and what the user
 * has answered is remembered until the next opening.
 */
#include "pictavodoc.h"

#include "../formats/decodelimits.h"
#include "../formats/pastepicture.h"
#include "../framework/app.h"
#include "../framework/colordialog.h"
#include "../framework/doctemplate.h"
#include "../framework/errors.h"
#include "../framework/filedialog.h"
#include "../framework/msgbox.h"
#include "../image/alphaplane.h"
#include "../image/neighbourhood.h"
#include "../image/pixels.h"
#include "../platform/stringtable.h"
#include "../res/commands.h"
#include "../res/resource.h"
#include "clipboardpicture.h"
#include "floatvaluedlg.h"
#include "imageinfodlg.h"
#include "intvaluedlg.h"
#include "intvaluesdlg.h"
#include "operationcommands.h"
#include "picturefilters.h"
#include "userfilterdlg.h"

#include <QSettings>
#include <QFileInfo>

#include <algorithm>
#include <utility>

CPictavoDoc::CPictavoDoc(int nNewWidth, int nNewHeight)
    : m_nNewWidth(nNewWidth)
    , m_nNewHeight(nNewHeight)
{
    ClearHistogram();
    // The image commands, their dialogs and enable rules come from the
    // operation table and its commands.
    for (const COperationCommand& command : OperationCommands()) {
        // The handlers run long after the loop, so they keep pointers, which stay good because the
        // command table lives as long as the program.
        const COperationCommand* entry = &command;
        const COperation* row = OperationOf(command);
        // A command whose word the core's table does not know gets no handler here, which keeps
        // row non-null in the lambdas.
        if (!row)
            continue;
        MapCommand(command.nCommandId, [this, entry, row] { OnOperation(*entry, *row); });
        // A row that takes a picture (paste) takes the clipboard's.
        const bool takesPicture = row->parameter.kind == EParameter::Picture;
        MapUpdate(command.nCommandId, [this, row, takesPicture](CCmdUI* ui) {
            // The clipboard is asked last and just for paste, since the && and || stop early for
            // the other commands.
            ui->Enable(OperationApplies(*row, m_image) && (!takesPicture || ClipboardHasPicture()));
        });
    }
    MapCommand(ID_CHANNEL_SPLITTING, [this] { OnChannelSplitting(); });
    MapCommand(ID_IMAGE_COUNT_COLORS, [this] { OnCountColors(); });
    MapCommand(ID_IMAGE_INFORMATION, [this] { OnImageInformation(); });
    MapCommand(ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
    MapCommand(ID_EDIT_UNDO, [this] { OnEditUndo(); });
    MapCommand(ID_EDIT_REDO, [this] { OnEditRedo(); });
    MapCommand(ID_EDIT_COPY, [this] { OnEditCopy(); });
    MapCommand(ID_EDIT_PASTE_NEW, [this] { OnEditPasteNew(); });
    // The offset of the id is the level count itself: the first id of the range sets 0 levels, the
    // fourth sets 3.
    MapCommandRange(ID_UNDO_LEVEL_FIRST, ID_UNDO_LEVEL_LAST,
                    [this](UINT id) { m_image.SetUndoLevels(int(id - ID_UNDO_LEVEL_FIRST)); });

    MapUpdate(ID_CHANNEL_SPLITTING, [this](CCmdUI* ui) { ui->Enable(m_image.Is24Bit()); });
    MapUpdate(ID_IMAGE_COUNT_COLORS, [this](CCmdUI* ui) { ui->Enable(m_image.CanAccessPixels()); });
    MapUpdate(ID_IMAGE_INFORMATION, [](CCmdUI* ui) { ui->Enable(true); });
    MapUpdate(ID_EDIT_COPY, [this](CCmdUI* ui) { ui->Enable(m_image.GetDibHandle() != nullptr); });
    MapUpdate(ID_EDIT_PASTE_NEW, [](CCmdUI* ui) { ui->Enable(ClipboardHasPicture()); });
    MapUpdate(ID_EDIT_UNDO, [this](CCmdUI* ui) {
        const bool can = m_image.CanUndo();
        ui->SetText(can ? FormatString(LoadStringText(IDS_UNDO_TEXT), m_image.GetUndoDescription())
                        : LoadStringText(IDS_UNDO_PLAIN));
        ui->Enable(can);
    });
    MapUpdate(ID_EDIT_REDO, [this](CCmdUI* ui) {
        const bool can = m_image.CanRedo();
        ui->SetText(can ? FormatString(LoadStringText(IDS_REDO_TEXT), m_image.GetRedoDescription())
                        : LoadStringText(IDS_REDO_PLAIN));
        ui->Enable(can);
    });
    MapUpdateRange(ID_UNDO_LEVEL_FIRST, ID_UNDO_LEVEL_LAST, [this](CCmdUI* ui) {
        ui->Enable(true);
        ui->SetCheck(int(ui->m_nID - ID_UNDO_LEVEL_FIRST) == m_image.GetUndoLevels());
    });
}

void CPictavoDoc::ClearHistogram()
{
    std::fill(std::begin(m_histRed), std::end(m_histRed), 0);
    std::fill(std::begin(m_histGreen), std::end(m_histGreen), 0);
    std::fill(std::begin(m_histBlue), std::end(m_histBlue), 0);
    // -1 is below any real count, so it tells an absent histogram from one whose bins are all 0.
    m_maxRed = m_maxGreen = m_maxBlue = m_maxAll = -1;
}

void CPictavoDoc::UpdateHistogram()
{
    m_image.ComputeHistogram(m_histRed, 256, m_histGreen, 256, m_histBlue, 256);
    // The maxima start at -1 and rise with the bins: red bins of 0, 5 and 2 with zeros elsewhere
    // give m_maxRed 5, and m_maxAll ends as the largest of the three.
    m_maxRed = m_maxGreen = m_maxBlue = m_maxAll = -1;
    for (int i = 0; i < 256; ++i) {
        m_maxRed = std::max(m_maxRed, m_histRed[i]);
        m_maxGreen = std::max(m_maxGreen, m_histGreen[i]);
        m_maxBlue = std::max(m_maxBlue, m_histBlue[i]);
        m_maxAll = std::max({m_maxAll, m_maxRed, m_maxGreen, m_maxBlue});
    }
    UpdateAllViews(nullptr, HINT_HISTOGRAM);
}

void CPictavoDoc::DeleteContents()
{
    m_image.FreeContents();
    // The notes and the form describe the file the picture came from, so they go with it; Bmp is
    // the form a picture without a file starts from.
    m_notes = CPictureNotes();
    m_eForm = EPictureForm::Bmp;
    ClearHistogram();
    CDocument::DeleteContents();
}

BOOL CPictavoDoc::OnNewDocument()
{
    BOOL result = CDocument::OnNewDocument();
    if (result)
        result = m_image.CreateBlank(m_nNewWidth, m_nNewHeight, 24);
    UpdateHistogram();
    return result;
}

namespace {

// The lines of a note as a list in a message box.
std::string Listed(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "- " : "\n- ") + line;
    return text;
}

std::string FileNameOf(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// Printing from the command line runs without a window and so without
// questions.
bool RunsUnattended()
{
    const CWinApp* app = AfxGetApp();
    const CCommandLineInfo* line = app ? app->GetShellCommand() : nullptr;
    return line
           && (line->m_nShellCommand == CCommandLineInfo::FilePrint
               || line->m_nShellCommand == CCommandLineInfo::FilePrintTo);
}

// AskQuality reads and writes this one key, so the last quality accepted becomes the next
// proposal.
constexpr const char* kQualityKey = "Settings/Quality";

} // namespace

BOOL CPictavoDoc::OnOpenDocument(const std::string& path)
{
    // The old picture goes before the new one is read, so after a failed load the document is
    // empty.
    DeleteContents();
    CPictureExtras extras;
    std::string reason;
    bool loaded = false;
    {
        CWaitCursor wait;
        loaded = LoadPicture(path, m_image, extras, &reason);
    }
    // The picture keeps its alpha plane beside its pixels.
    if (loaded && !m_image.SetAlpha(std::move(extras.alpha))) {
        // Pixels without their alpha would be a different picture, so the load as a whole counts
        // as failed.
        m_image.FreeContents();
        loaded = false;
        reason = LibraryReason("Imagora", "out of memory");
    }
    if (!loaded) {
        // With no reason to add, the framework words the report; otherwise the reason goes on a
        // line of its own.
        if (reason.empty())
            ReportSaveLoadException(path, nullptr, false, IDP_FAILED_TO_OPEN_DOC);
        else
            AppMessageBox(LoadStringText(IDP_FAILED_TO_OPEN_DOC) + "\n" + reason, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    m_eForm = extras.form;
    m_notes = extras.notes;
    // Answers given for the previous file do not carry over: -1 makes AskQuality ask again, and
    // the cleared list makes ConfirmLosses warn again.
    m_nQuality = -1;
    m_confirmedForms.clear();
    SetPathName(path);
    SetModifiedFlag(false);
    UpdateHistogram();
    // What the picture lost or had converted on its way in is told once.
    const std::vector<std::string> notes = DescribeOpenNotes(m_notes);
    if (!notes.empty() && !RunsUnattended())
        AppMessageBox(FormatString(LoadStringText(IDS_OPEN_CHANGES), FileNameOf(path), Listed(notes)),
                      MB_OK | MB_ICONEXCLAMATION);
    return TRUE;
}

BOOL CPictavoDoc::OnSaveDocument(const std::string& path)
{
    // The document's own file keeps its form; another name gets the form
    // of its extension.
    // The form chosen in the save dialog, if the name came from it.
    const bool own = !GetPathName().empty() && NormalizeDocumentPath(path) == GetPathName();
    // Taken and cleared in one step, so a choice made in the dialog serves one save and cannot
    // leak into a later one, even when this save is given up below.
    const std::optional<EPictureForm> chosen = std::exchange(m_optChosenForm, std::nullopt);
    // The dialog's choice wins, then the document's present form if the path is its own, then the
    // form of the extension. A new name with an unknown extension therefore ends as BMP.
    const EPictureForm form = chosen ? *chosen : own ? m_eForm : FormOfExtension(path).value_or(EPictureForm::Bmp);
    // Both questions come before anything is written, so a No or a Cancel leaves the file on disk
    // as it was.
    if (!ConfirmLosses(form, path) || (FormInfo(form).bAsksQuality && !AskQuality(form)))
        return FALSE;
    return SaveAs(path, form);
}

BOOL CPictavoDoc::SaveAs(const std::string& path, EPictureForm form)
{
    CSaveRequest request;
    request.form = form;
    request.nQuality = m_nQuality > 0 ? m_nQuality : DEFAULT_QUALITY;
    request.pAlpha = m_image.GetAlpha();
    CFileException refusal(CFileException::none, 0, path);
    BOOL result = FALSE;
    {
        CWaitCursor wait;
        result = SavePicture(path, m_image, request, &refusal);
    }
    if (result) {
        SetModifiedFlag(false);
        // Set after success alone: a failed save must not change which form a later plain save
        // uses.
        m_eForm = form;
    } else {
        // The program's text, with the refusal's reason when it has one.
        ReportSaveLoadException(path, &refusal, true, IDP_FAILED_TO_SAVE_DOC);
    }
    return result;
}

BOOL CPictavoDoc::DoFileSave()
{
    // A form Imagora can read but not write cannot be saved in place, so the empty name asks
    // DoSave for a new one instead.
    if (!FormInfo(m_eForm).bWritable)
        return DoSave(std::string());
    return CDocument::DoFileSave();
}

bool CPictavoDoc::AskQuality(EPictureForm form)
{
    if (m_nQuality > 0)
        return true;
    CWinApp* app = AfxGetApp();
    int quality = DEFAULT_QUALITY;
    // The stored setting may be anything: a text that is no number reads as 0 and becomes 1, and
    // 250 becomes 100.
    if (app)
        quality = std::clamp(app->OpenSettings()->value(QLatin1String(kQualityKey), DEFAULT_QUALITY).toInt(), 1, 100);
    CIntValueDlg dialog;
    dialog.m_strCaption = FormatString(LoadStringText(IDS_QUALITY_CAPTION), FormInfo(form).pszName);
    dialog.m_strLabel = LoadStringText(IDS_QUALITY_LABEL);
    dialog.m_nValue = quality;
    dialog.m_nMin = 1;
    dialog.m_nMax = 100;
    if (dialog.DoModal() != IDOK)
        return false;
    m_nQuality = dialog.m_nValue;
    if (app)
        app->OpenSettings()->setValue(QLatin1String(kQualityKey), m_nQuality);
    return true;
}

bool CPictavoDoc::ConfirmLosses(EPictureForm form, const std::string& path)
{
    if (!FormInfo(form).bWritable
        || std::find(m_confirmedForms.begin(), m_confirmedForms.end(), form) != m_confirmedForms.end())
        return true;
    const CAlphaPlane* alpha = m_image.GetAlpha();
    const bool alphaLost = alpha && alpha->HasTransparency() && !FormInfo(form).bKeepsAlpha;
    const std::vector<std::string> losses = DescribeSaveLosses(m_notes, alphaLost);
    if (losses.empty())
        return true;
    if (AppMessageBox(FormatString(LoadStringText(IDS_SAVE_LOSSES), FileNameOf(path), Listed(losses)),
                      MB_YESNO | MB_ICONEXCLAMATION)
        != IDYES)
        return false;
    // Reached after a Yes, so a No is not remembered and the next save in this form asks again.
    m_confirmedForms.push_back(form);
    return true;
}

void CPictavoDoc::RunImageCommand(const std::function<int()>& operation, UINT failureId)
{
    CWaitCursor wait;
    // Non-zero means success. The histogram is renewed before the general view update, so views
    // that draw it then find the counts of the new picture; on 0 neither the modified flag nor the
    // views are touched.
    if (operation()) {
        UpdateHistogram();
        SetModifiedFlag(true);
        UpdateAllViews(nullptr);
    } else {
        AppMessageBox(failureId);
    }
}

void CPictavoDoc::OnOperation(const COperationCommand& command, const COperation& operation)
{
    // Parameter commands ask first, with a fresh dialog at its defaults;
    // Cancel ends the command before anything happens.
    const COperationParameter& parameter = operation.parameter;
    const CValueRange range = DialogRange(command, operation);
    COperationArgs args;
    // Declared outside the switch because args holds pointers to kernel and picture, which must
    // live until RunOperation has returned.
    CKernel7x7 kernel;
    CDibImage picture;
    switch (parameter.kind) {
    case EParameter::Integer: {
        CIntValueDlg dialog;
        dialog.m_strCaption = LoadStringText(command.nCaptionId);
        dialog.m_strLabel = LoadStringText(command.nLabelId);
        dialog.m_nValue = int(parameter.fInitial);
        dialog.m_nMin = int(range.fMin);
        dialog.m_nMax = int(range.fMax);
        if (dialog.DoModal() != IDOK)
            return;
        args.nValue = dialog.m_nValue;
        break;
    }
    case EParameter::Real: {
        CFloatValueDlg dialog;
        dialog.m_strCaption = LoadStringText(command.nCaptionId);
        dialog.m_strLabel = LoadStringText(command.nLabelId);
        dialog.m_fValue = float(parameter.fInitial);
        dialog.m_fMin = float(range.fMin);
        dialog.m_fMax = float(range.fMax);
        if (dialog.DoModal() != IDOK)
            return;
        args.fValue = dialog.m_fValue;
        break;
    }
    case EParameter::Kernel: {
        CUserFilterDlg dialog;
        if (dialog.DoModal() != IDOK)
            return;
        // Copied out because the dialog, and its kernel with it, ends with this case block, while
        // args.pFilter is used after the switch.
        std::copy(std::begin(dialog.m_kernel.m_nCoef), std::end(dialog.m_kernel.m_nCoef), std::begin(kernel.m_nCoef));
        kernel.m_nDivisor = dialog.m_kernel.m_nDivisor;
        kernel.m_nBias = dialog.m_kernel.m_nBias;
        args.pFilter = &kernel;
        break;
    }
    case EParameter::Integers: {
        if (command.bChoosesColour) {
            // Values 0, 1 and 2 are red, green and blue, the order in which they are packed here
            // and unpacked below.
            const DWORD initial =
                PackColour(parameter.values[0].nInitial, parameter.values[1].nInitial, parameter.values[2].nInitial);
            const std::optional<DWORD> colour = RunColorDialog(initial, LoadStringText(command.nCaptionId));
            if (!colour)
                return;
            args.values = {RedOf(*colour), GreenOf(*colour), BlueOf(*colour)};
            break;
        }
        CIntValuesDlg dialog;
        dialog.m_strCaption = LoadStringText(command.nCaptionId);
        // Stops at the smaller of the dialog's three fields and the row's own count; fields beyond
        // that keep the value 0 and a range of 0 to 0.
        for (int i = 0; i < CIntValuesDlg::FIELDS && i < parameter.nValues; ++i) {
            dialog.m_strLabel[i] = LoadStringText(command.nValueLabelIds[i]);
            dialog.m_nValue[i] = parameter.values[i].nInitial;
            dialog.m_nMin[i] = parameter.values[i].nMin;
            dialog.m_nMax[i] = parameter.values[i].nMax;
        }
        if (dialog.DoModal() != IDOK)
            return;
        std::copy(std::begin(dialog.m_nValue), std::end(dialog.m_nValue), args.values.begin());
        break;
    }
    case EParameter::Picture: {
        std::string reason;
        bool taken = false;
        {
            CWaitCursor wait;
            taken = TakeClipboardPicture(picture, &reason);
        }
        if (!taken) {
            AppMessageBox(LoadStringText(operation.nFailureId) + "\n" + reason, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        args.pPicture = &picture;
        break;
    }
    // These kinds are settled by the table row itself, so there is nothing to ask.
    case EParameter::None:
    case EParameter::Mask:
    case EParameter::WindowSize:
    case EParameter::Choice: break;
    }
    // The lambda may hold references to locals because RunImageCommand calls it before returning.
    RunImageCommand([this, &operation, &args] { return RunOperation(operation, m_image, args); }, operation.nFailureId);
}

void CPictavoDoc::OnEditUndo()
{
    CWaitCursor wait;
    if (m_image.Undo()) {
        UpdateHistogram();
        UpdateAllViews(nullptr);
    } else {
        AppMessageBox(IDS_FAIL_UNDO);
    }
}

void CPictavoDoc::OnEditRedo()
{
    CWaitCursor wait;
    if (m_image.Redo()) {
        UpdateHistogram();
        UpdateAllViews(nullptr);
    } else {
        AppMessageBox(IDS_FAIL_REDO);
    }
}

void CPictavoDoc::OnEditCopy()
{
    CDibImage picture;
    std::string reason;
    bool copied = false;
    {
        CWaitCursor wait;
        copied = MakeCopyPicture(m_image, picture, &reason) && PutPictureOnClipboard(picture, &reason);
    }
    if (!copied)
        AppMessageBox(LoadStringText(IDS_FAIL_COPY) + "\n" + reason, MB_OK | MB_ICONEXCLAMATION);
}

void CPictavoDoc::OnEditPasteNew()
{
    CDibImage picture;
    std::string reason;
    bool taken = false;
    {
        CWaitCursor wait;
        taken = TakeClipboardPicture(picture, &reason);
    }
    if (!taken) {
        AppMessageBox(LoadStringText(IDS_FAIL_PASTE_NEW) + "\n" + reason, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The new document takes the picture's block over: nothing is copied.
    if (!OpenDocumentWithPicture([&picture](CDibImage& image) {
            // The alpha plane is shared out while picture still owns its block; Detach then hands
            // over the block and the selection together.
            const std::shared_ptr<const CAlphaPlane> alpha = picture.ShareAlpha();
            CImageSelection* selection = nullptr;
            HDIB dib = picture.Detach(&selection);
            if (!image.AttachWithSelection(dib, selection))
                return false;
            image.SetAlpha(alpha);
            return true;
        }))
        AppMessageBox(IDP_FAILED_TO_CREATE_DOC);
}

CPictavoDoc* CPictavoDoc::OpenDocumentWithPicture(const std::function<bool(CDibImage&)>& fill)
{
    CWinApp* app = AfxGetApp();
    CDocTemplate* documentTemplate = app ? app->GetFirstDocTemplate() : nullptr;
    // The empty path names no file, so the template starts a new document. The cast turns both a
    // failure and a document of another class into null.
    auto* document = dynamic_cast<CPictavoDoc*>(documentTemplate ? documentTemplate->OpenDocumentFile({}) : nullptr);
    if (!document)
        return nullptr;
    // The function writes straight into the new document's image; if it fails, the half-made
    // document is closed rather than left open.
    if (!fill(document->m_image)) {
        document->OnCloseDocument();
        return nullptr;
    }
    document->UpdateHistogram();
    document->SetModifiedFlag(true);
    document->UpdateAllViews(nullptr);
    return document;
}

void CPictavoDoc::OnChannelSplitting()
{
    CDibImage red, green, blue;
    CWaitCursor wait;
    if (!m_image.SplitChannels(red, green, blue)) {
        AppMessageBox(IDS_FAIL_SPLIT);
        return;
    }
    const std::string title = GetTitle();
    const std::pair<const CDibImage*, UINT> channels[] = {
        {&red, IDS_SPLIT_RED}, {&green, IDS_SPLIT_GREEN}, {&blue, IDS_SPLIT_BLUE}};
    // Remembers the documents opened so far, so that a failure at green can close red again.
    std::vector<CDocument*> made;
    for (const auto& [channel, titleId] : channels) {
        const CDibImage* picture = channel;
        CPictavoDoc* document = OpenDocumentWithPicture([picture](CDibImage& image) {
            image.Assign(*picture);
            return true;
        });
        if (!document) {
            // Half a split helps nobody: the documents of this split go too.
            for (CDocument* partial : made)
                partial->OnCloseDocument();
            AppMessageBox(IDP_FAILED_TO_CREATE_DOC);
            return;
        }
        made.push_back(document);
        document->SetTitle(FormatString(LoadStringText(titleId), title));
    }
}

void CPictavoDoc::OnCountColors()
{
    CWaitCursor wait;
    const int count = m_image.CountColors();
    // The failure mark comes back in place of the count, so it must be tested before the number is
    // shown.
    if (count == CDibImage::COUNT_FAILED) {
        AppMessageBox(IDP_COMMAND_FAILURE);
        return;
    }
    AppMessageBox(FormatString(LoadStringText(IDS_COLOR_COUNT), std::to_string(count)));
}

void CPictavoDoc::OnImageInformation()
{
    CImageInfoDlg dialog(m_image.GetWidth(), m_image.GetHeight(), m_image.GetBitsPerPixel(), GetPathName());
    if (!GetPathName().empty()) {
        std::vector<std::string> lines = DescribeOpenNotes(m_notes);
        lines.insert(lines.begin(), FormInfo(m_eForm).pszName);
        dialog.m_strFormat = JoinNotes(lines);
    }
    dialog.DoModal();
}

void CPictavoDoc::OnFileSaveAs()
{
    DoSave(std::string());
}

// Returns the path and leaves the form in m_optChosenForm, where OnSaveDocument picks it up.
// Cancel returns nullopt and sets no form.
std::optional<std::string> CPictavoDoc::RunSaveDialog(const std::string& proposal, bool replace)
{
    // The forms Imagora writes; a picture of a form it only reads is
    // proposed as PNG, which keeps its alpha. After a save that failed the
    // dialog comes back with the name and the type chosen then.
    std::vector<EPictureForm> forms;
    CFileDialogRequest request;
    request.bOpen = false;
    // SaveFilters also fills forms, whose index has to match the filter's: both the preselection
    // and the lookup after the dialog count on it.
    request.filters = SaveFilters(forms);
    const EPictureForm proposed = FormInfo(m_eForm).bWritable ? m_eForm : EPictureForm::Png;
    if (proposal.empty()) {
        // Set for a fresh dialog alone; with a proposal the type chosen in the last round stays.
        m_nSaveFilter = int(std::find(forms.begin(), forms.end(), proposed) - forms.begin());
        if (!GetPathName().empty())
            request.strInitialName =
                FormInfo(m_eForm).bWritable ? GetPathName() : WithExtensionOf(GetPathName(), proposed);
        else if (replace)
            request.strInitialName = WithExtensionOf(GetTitleFileName() + ".", proposed);
    } else {
        request.strInitialName = proposal;
    }
    request.strTitle = LoadStringText(IDS_SAVE_AS_TITLE);
    request.bOverwritePrompt = true;
    request.bPathMustExist = true;
    // The dialog reports its filter to a local, and m_nSaveFilter takes it over after OK, so a
    // Cancel does not change the remembered type.
    int chosenFilter = m_nSaveFilter;
    request.pChosenFilter = &chosenFilter;
    for (;;) {
        request.nFilterIndex = m_nSaveFilter;
        const auto chosen = RunFileDialog(request);
        if (!chosen)
            return std::nullopt;
        m_nSaveFilter = chosenFilter;
        // A name ending in a written form's extension is saved in that
        // form; any other gets the extension of the type chosen, and the
        // dialog comes back when the file of that name is not to be
        // replaced.
        std::string path = *chosen;
        const std::optional<EPictureForm> typed = FormOfExtension(path);
        EPictureForm form = EPictureForm::Bmp;
        // A typed extension counts when its form can be written; one Imagora merely reads is
        // treated like an unknown one.
        if (typed && FormInfo(*typed).bWritable) {
            form = *typed;
        } else {
            // The clamp keeps the index inside forms whatever the dialog reports: with 4 forms, -1
            // becomes 0 and 7 becomes 3.
            form = forms[std::size_t(std::clamp<int>(chosenFilter, 0, int(forms.size()) - 1))];
            // The added dot gives the name an empty last extension, so the dot in a name like
            // scan.v2 is no longer the last one.
            path = WithExtensionOf(path + ".", form);
            // The dialog's own overwrite prompt saw the name before the extension was added, so
            // the final name needs a check of its own.
            if (QFileInfo::exists(QString::fromStdString(path))
                && AppMessageBox(FormatString(LoadStringText(IDS_REPLACE_EXISTING), path),
                                 MB_YESNO | MB_ICONEXCLAMATION)
                       != IDYES) {
                request.strInitialName = path;
                continue;
            }
        }
        m_optChosenForm = form;
        return path;
    }
}
