#include "pictavodoc.h"

#include "../framework/app.h"
#include "../framework/doctemplate.h"
#include "../framework/filedialog.h"
#include "../framework/msgbox.h"
#include "../image/neighbourhood.h"
#include "../platform/stringtable.h"
#include "../res/commands.h"
#include "../res/resource.h"
#include "floatvaluedlg.h"
#include "imageinfodlg.h"
#include "intvaluedlg.h"
#include "operationcommands.h"
#include "userfilterdlg.h"

#include <algorithm>

CPictavoDoc::CPictavoDoc(int nNewWidth, int nNewHeight)
    : m_nNewWidth(nNewWidth)
    , m_nNewHeight(nNewHeight)
{
    ClearHistogram();
    // The image commands, their dialogs and enable rules come from the
    // operation table and its commands.
    for (const COperationCommand& command : OperationCommands()) {
        const COperationCommand* entry = &command;
        const COperation* row = OperationOf(command);
        if (!row)
            continue;
        MapCommand(command.nCommandId, [this, entry, row] { OnOperation(*entry, *row); });
        MapUpdate(command.nCommandId, [this, row](CCmdUI* ui) { ui->Enable(OperationApplies(*row, m_image)); });
    }
    MapCommand(ID_CHANNEL_SPLITTING, [this] { OnChannelSplitting(); });
    MapCommand(ID_IMAGE_COUNT_COLORS, [this] { OnCountColors(); });
    MapCommand(ID_IMAGE_INFORMATION, [this] { OnImageInformation(); });
    MapCommand(ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
    MapCommand(ID_EDIT_UNDO, [this] { OnEditUndo(); });
    MapCommand(ID_EDIT_REDO, [this] { OnEditRedo(); });
    MapCommandRange(ID_UNDO_LEVEL_FIRST, ID_UNDO_LEVEL_LAST,
                    [this](UINT id) { m_image.SetUndoLevels(int(id - ID_UNDO_LEVEL_FIRST)); });

    MapUpdate(ID_CHANNEL_SPLITTING, [this](CCmdUI* ui) { ui->Enable(m_image.Is24Bit()); });
    MapUpdate(ID_IMAGE_COUNT_COLORS, [this](CCmdUI* ui) { ui->Enable(m_image.CanAccessPixels()); });
    MapUpdate(ID_IMAGE_INFORMATION, [](CCmdUI* ui) { ui->Enable(true); });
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
    m_maxRed = m_maxGreen = m_maxBlue = m_maxAll = -1;
}

void CPictavoDoc::UpdateHistogram()
{
    m_image.ComputeHistogram(m_histRed, 256, m_histGreen, 256, m_histBlue, 256);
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

BOOL CPictavoDoc::OnOpenDocument(const std::string& path)
{
    DeleteContents();
    CWaitCursor wait;
    const BOOL result = m_image.Load(path);
    if (!result) {
        ReportSaveLoadException(path, nullptr, false, IDP_FAILED_TO_OPEN_DOC);
        return FALSE;
    }
    SetPathName(path);
    SetModifiedFlag(false);
    UpdateHistogram();
    return result;
}

BOOL CPictavoDoc::OnSaveDocument(const std::string& path)
{
    CWaitCursor wait;
    const BOOL result = m_image.Save(path);
    if (result)
        SetModifiedFlag(false);
    else
        ReportSaveLoadException(path, nullptr, true, IDP_FAILED_TO_SAVE_DOC);
    return result;
}

void CPictavoDoc::RunImageCommand(const std::function<int()>& operation, UINT failureId)
{
    CWaitCursor wait;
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
    CKernel7x7 kernel;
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
        std::copy(std::begin(dialog.m_kernel.m_nCoef), std::end(dialog.m_kernel.m_nCoef), std::begin(kernel.m_nCoef));
        kernel.m_nDivisor = dialog.m_kernel.m_nDivisor;
        kernel.m_nBias = dialog.m_kernel.m_nBias;
        args.pFilter = &kernel;
        break;
    }
    case EParameter::None:
    case EParameter::Mask:
    case EParameter::WindowSize: break;
    }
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

CPictavoDoc* CPictavoDoc::OpenDocumentWithPicture(const std::function<bool(CDibImage&)>& fill)
{
    CWinApp* app = AfxGetApp();
    CDocTemplate* documentTemplate = app ? app->GetFirstDocTemplate() : nullptr;
    auto* document = dynamic_cast<CPictavoDoc*>(documentTemplate ? documentTemplate->OpenDocumentFile({}) : nullptr);
    if (!document)
        return nullptr;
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
    if (count == CDibImage::COUNT_FAILED) {
        AppMessageBox(IDP_COMMAND_FAILURE);
        return;
    }
    AppMessageBox(FormatString(LoadStringText(IDS_COLOR_COUNT), std::to_string(count)));
}

void CPictavoDoc::OnImageInformation()
{
    CImageInfoDlg dialog(m_image.GetWidth(), m_image.GetHeight(), m_image.GetBitsPerPixel(), GetPathName());
    dialog.DoModal();
}

void CPictavoDoc::OnFileSaveAs()
{
    CFileDialogRequest request;
    request.bOpen = false;
    request.strInitialName = GetPathName();
    request.filters = ParseFilterString(LoadStringText(IDS_BITMAP_FILTER));
    request.bOverwritePrompt = true;
    const auto chosen = RunFileDialog(request);
    if (!chosen)
        return;
    CWaitCursor wait;
    if (m_image.Save(*chosen)) {
        SetPathName(*chosen);
        SetModifiedFlag(false);
    } else {
        ReportSaveLoadException(*chosen, nullptr, true, IDP_FAILED_TO_SAVE_DOC);
    }
}
