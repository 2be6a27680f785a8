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
#include "userfilterdlg.h"

#include <algorithm>

namespace {

// The commands that run one operation with a fixed argument.
struct CFixedCommand {
    UINT nID;
    int (*operation)(CDibImage&);
    UINT nFailureId;
};

constexpr CFixedCommand kFixedCommands[] = {
    {ID_IMAGE_NEGATIVE, [](CDibImage& i) { return i.Negate(); }, IDS_FAIL_NEGATE},
    {ID_IMAGE_GREYSCALE, [](CDibImage& i) { return i.ConvertToGreyscale(); }, IDS_FAIL_GREYSCALE},
    {ID_IMAGE_CONVERT24, [](CDibImage& i) { return i.ConvertTo24Bit(); }, IDS_FAIL_CONVERT24},
    {ID_MEAN_3X3, [](CDibImage& i) { return i.MeanFilter3x3(); }, IDS_FAIL_FILTER},
    {ID_MEAN_5X5, [](CDibImage& i) { return i.MeanFilter5x5(); }, IDS_FAIL_FILTER},
    {ID_MEAN_7X7, [](CDibImage& i) { return i.MeanFilter7x7(); }, IDS_FAIL_FILTER},
    {ID_MEDIAN_3X3, [](CDibImage& i) { return i.MedianFilter3x3(); }, IDS_FAIL_MEDIAN},
    {ID_MEDIAN_5X5, [](CDibImage& i) { return i.MedianFilter5x5(); }, IDS_FAIL_MEDIAN},
    {ID_MEDIAN_7X7, [](CDibImage& i) { return i.MedianFilter7x7(); }, IDS_FAIL_MEDIAN},
    {ID_SHARPEN_BALANCED0, [](CDibImage& i) { return i.Sharpen(0); }, IDS_FAIL_FILTER},
    {ID_SHARPEN_BALANCED1, [](CDibImage& i) { return i.Sharpen(1); }, IDS_FAIL_FILTER},
    {ID_SHARPEN_UNBALANCED, [](CDibImage& i) { return i.Sharpen(2); }, IDS_FAIL_FILTER},
    {ID_PREWITT_NORTH, [](CDibImage& i) { return i.PrewittFilter(0); }, IDS_FAIL_FILTER},
    {ID_PREWITT_NORTHEAST, [](CDibImage& i) { return i.PrewittFilter(1); }, IDS_FAIL_FILTER},
    {ID_PREWITT_EAST, [](CDibImage& i) { return i.PrewittFilter(2); }, IDS_FAIL_FILTER},
    {ID_PREWITT_SOUTHEAST, [](CDibImage& i) { return i.PrewittFilter(3); }, IDS_FAIL_FILTER},
    {ID_PREWITT_SOUTH, [](CDibImage& i) { return i.PrewittFilter(4); }, IDS_FAIL_FILTER},
    {ID_PREWITT_SOUTHWEST, [](CDibImage& i) { return i.PrewittFilter(5); }, IDS_FAIL_FILTER},
    {ID_PREWITT_WEST, [](CDibImage& i) { return i.PrewittFilter(6); }, IDS_FAIL_FILTER},
    {ID_PREWITT_NORTHWEST, [](CDibImage& i) { return i.PrewittFilter(7); }, IDS_FAIL_FILTER},
    {ID_SOBEL_HORIZONTAL, [](CDibImage& i) { return i.SobelFilter(0); }, IDS_FAIL_FILTER},
    {ID_SOBEL_VERTICAL, [](CDibImage& i) { return i.SobelFilter(1); }, IDS_FAIL_FILTER},
    {ID_ROBERTS_135, [](CDibImage& i) { return i.RobertsFilter(0); }, IDS_FAIL_FILTER},
    {ID_ROBERTS_45, [](CDibImage& i) { return i.RobertsFilter(1); }, IDS_FAIL_FILTER},
};

// Commands enabled only for 24-bit pictures.
constexpr UINT k24BitCommands[] = {
    ID_IMAGE_NEGATIVE,    ID_IMAGE_GREYSCALE,     ID_IMAGE_CONTRAST,    ID_IMAGE_GAMMA,       ID_FILTER_NOISE,
    ID_PREWITT_NORTH,     ID_PREWITT_NORTHWEST,   ID_PREWITT_WEST,      ID_PREWITT_SOUTHEAST, ID_PREWITT_SOUTH,
    ID_PREWITT_SOUTHWEST, ID_PREWITT_EAST,        ID_PREWITT_NORTHEAST, ID_MEAN_3X3,          ID_MEAN_5X5,
    ID_MEAN_7X7,          ID_MEDIAN_3X3,          ID_MEDIAN_5X5,        ID_MEDIAN_7X7,        ID_SHARPEN_BALANCED0,
    ID_SHARPEN_BALANCED1, ID_SHARPEN_UNBALANCED,  ID_SOBEL_HORIZONTAL,  ID_SOBEL_VERTICAL,    ID_ROBERTS_135,
    ID_ROBERTS_45,        ID_FILTER_USER_DEFINED, ID_CHANNEL_SPLITTING,
};

} // namespace

CPictavoDoc::CPictavoDoc(int nNewWidth, int nNewHeight)
    : m_nNewWidth(nNewWidth)
    , m_nNewHeight(nNewHeight)
{
    ClearHistogram();
    for (const CFixedCommand& command : kFixedCommands) {
        const CFixedCommand* entry = &command;
        MapCommand(command.nID, [this, entry] {
            RunImageCommand([this, entry] { return entry->operation(m_image); }, entry->nFailureId);
        });
    }
    MapCommand(ID_IMAGE_CONTRAST, [this] { OnImageContrast(); });
    MapCommand(ID_IMAGE_GAMMA, [this] { OnImageGamma(); });
    MapCommand(ID_FILTER_NOISE, [this] { OnFilterNoise(); });
    MapCommand(ID_FILTER_USER_DEFINED, [this] { OnFilterUserDefined(); });
    MapCommand(ID_CHANNEL_SPLITTING, [this] { OnChannelSplitting(); });
    MapCommand(ID_IMAGE_COUNT_COLORS, [this] { OnCountColors(); });
    MapCommand(ID_IMAGE_INFORMATION, [this] { OnImageInformation(); });
    MapCommand(ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
    MapCommand(ID_EDIT_UNDO, [this] { OnEditUndo(); });
    MapCommand(ID_EDIT_REDO, [this] { OnEditRedo(); });
    MapCommandRange(ID_UNDO_LEVEL_FIRST, ID_UNDO_LEVEL_LAST,
                    [this](UINT id) { m_image.SetUndoLevels(int(id - ID_UNDO_LEVEL_FIRST)); });

    for (UINT id : k24BitCommands)
        MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(m_image.Is24Bit()); });
    MapUpdate(ID_IMAGE_CONVERT24, [this](CCmdUI* ui) { ui->Enable(!m_image.Is24Bit() && m_image.CanAccessPixels()); });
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

// Asks for a percentage in the one-value dialog (default 100, 0 to 500);
// false when the user cancels.
static bool AskPercent(UINT captionId, UINT labelId, int& percent)
{
    CIntValueDlg dialog;
    dialog.m_strCaption = LoadStringText(captionId);
    dialog.m_strLabel = LoadStringText(labelId);
    dialog.m_nValue = 100;
    dialog.m_nMin = 0;
    dialog.m_nMax = 500;
    if (dialog.DoModal() != IDOK)
        return false;
    percent = dialog.m_nValue;
    return true;
}

void CPictavoDoc::OnImageContrast()
{
    int percent;
    if (AskPercent(IDS_CONTRAST_CAPTION, IDS_CONTRAST_LABEL, percent))
        RunImageCommand([this, percent] { return m_image.AdjustContrast(percent); }, IDS_FAIL_CONTRAST);
}

void CPictavoDoc::OnImageGamma()
{
    CFloatValueDlg dialog;
    dialog.m_strCaption = LoadStringText(IDS_GAMMA_CAPTION);
    dialog.m_strLabel = LoadStringText(IDS_GAMMA_LABEL);
    dialog.m_fValue = 1.0f;
    dialog.m_fMin = 0.0f;
    dialog.m_fMax = 10.0f;
    if (dialog.DoModal() != IDOK)
        return;
    const float gamma = dialog.m_fValue;
    RunImageCommand([this, gamma] { return m_image.GammaCorrect(gamma); }, IDS_FAIL_GAMMA);
}

void CPictavoDoc::OnFilterNoise()
{
    int percent;
    if (AskPercent(IDS_NOISE_CAPTION, IDS_NOISE_LABEL, percent))
        RunImageCommand([this, percent] { return m_image.AddNoise(percent); }, IDS_FAIL_NOISE);
}

void CPictavoDoc::OnFilterUserDefined()
{
    CUserFilterDlg dialog;
    if (dialog.DoModal() != IDOK)
        return;
    CKernel7x7 kernel;
    std::copy(std::begin(dialog.m_kernel.m_nCoef), std::end(dialog.m_kernel.m_nCoef), std::begin(kernel.m_nCoef));
    kernel.m_nDivisor = dialog.m_kernel.m_nDivisor;
    kernel.m_nBias = dialog.m_kernel.m_nBias;
    RunImageCommand([this, &kernel] { return m_image.ApplyNeighbourhoodFilter(kernel); }, IDS_FAIL_FILTER);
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
