/*
 * Lets the user pick a printer, a paper size and an orientation, and writes them to the caller's
 * QPrinter only when OK is accepted. OnInitDialog fills the printer list and calls
 * OnPrinterChanged, which rebuilds the size list; later each change of the printer does the same.
 * Both lists are backed by vectors, m_printers and m_sizes, and OnOK reads its choice from these
 * rather than from the texts shown.
 */
#include "printsetupdlg.h"

#include "../platform/stringtable.h"
#include "../res/dialogs.h"
#include "../res/resource.h"
#include "ddx.h"

#include <QComboBox>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <utility>

namespace {

// The paper of a printer that does not list its own, and of a PDF file.
constexpr QPageSize::PageSizeId kCommonSizes[] = {QPageSize::A4, QPageSize::Letter, QPageSize::Legal,    QPageSize::A3,
                                                  QPageSize::A5, QPageSize::B5,     QPageSize::Executive};

// A printer without a name counts as PDF too, matching the empty name of the PDF entry.
bool PrintsToPdf(const QPrinter& printer)
{
    return printer.outputFormat() == QPrinter::PdfFormat || printer.printerName().isEmpty();
}

} // namespace

std::vector<CPrinterEntry> AvailablePrinters()
{
    std::vector<CPrinterEntry> printers;
    const QString standard = QPrinterInfo::defaultPrinterName();
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
        CPrinterEntry entry;
        entry.strName = info.printerName().toStdString();
        entry.strType = info.makeAndModel().toStdString();
        entry.strWhere = info.location().toStdString();
        const QList<QPageSize> sizes = info.supportedPageSizes();
        entry.sizes.assign(sizes.begin(), sizes.end());
        // The default goes to the front and the others to the end, so A, B, C with B as default
        // become B, A, C.
        printers.insert(info.printerName() == standard ? printers.begin() : printers.end(), std::move(entry));
    }
    // With this entry the list is never empty, even on a system without printers.
    printers.push_back({});
    return printers;
}

CPrintSetupDlg::CPrintSetupDlg(QPrinter& printer, std::vector<CPrinterEntry> printers, QWidget* parent)
    : CDialog(IDD_PRINTSETUP, parent)
    , m_printer(printer)
    , m_printers(std::move(printers))
{
}

void CPrintSetupDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PRINTER_NAME, m_comboPrinter);
    DDX_Control(pDX, IDC_PAPER_SIZE, m_comboSize);
}

BOOL CPrintSetupDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_comboPrinter.ResetContent();
    int current = -1;
    // The empty name makes the comparison below select the PDF entry.
    const std::string name = PrintsToPdf(m_printer) ? std::string() : m_printer.printerName().toStdString();
    for (std::size_t i = 0; i < m_printers.size(); ++i) {
        const CPrinterEntry& entry = m_printers[i];
        const int index =
            m_comboPrinter.AddString(entry.strName.empty() ? LoadStringText(IDS_PRINT_TO_PDF) : entry.strName);
        // The row carries its index in m_printers, which ChosenPrinter reads back.
        m_comboPrinter.SetItemData(index, std::intptr_t(i));
        if (entry.strName == name)
            current = index;
    }
    // A printer that is not in the list falls back to the first row.
    m_comboPrinter.SetCurSel(current >= 0 ? current : 0);
    // Called by hand because the signal is connected only afterwards. m_sizes is still empty here,
    // so the paper selected comes from m_printer.
    OnPrinterChanged();
    if (QComboBox* list = m_comboPrinter.GetCtrl())
        QObject::connect(list, &QComboBox::currentIndexChanged, this, [this] { OnPrinterChanged(); });
    const bool landscape = m_printer.pageLayout().orientation() == QPageLayout::Landscape;
    CheckDlgButton(IDC_PORTRAIT, landscape ? 0 : 1);
    CheckDlgButton(IDC_LANDSCAPE, landscape ? 1 : 0);
    return TRUE;
}

// Null when no row is selected or its index is out of range; otherwise a pointer into m_printers.
const CPrinterEntry* CPrintSetupDlg::ChosenPrinter() const
{
    const int selection = m_comboPrinter.GetCurSel();
    const std::intptr_t index = selection < 0 ? -1 : m_comboPrinter.GetItemData(selection);
    return index >= 0 && std::size_t(index) < m_printers.size() ? &m_printers[std::size_t(index)] : nullptr;
}

void CPrintSetupDlg::OnPrinterChanged()
{
    const CPrinterEntry* entry = ChosenPrinter();
    SetDlgItemText(IDC_PRINTER_TYPE, entry ? entry->strType : std::string());
    SetDlgItemText(IDC_PRINTER_WHERE, entry ? entry->strWhere : std::string());
    // The paper shown stays chosen where the printer takes it.
    const int shown = m_comboSize.GetCurSel();
    // Copied before m_sizes is cleared, since the row number means nothing in the next printer's
    // list.
    const QPageSize wanted = shown >= 0 && std::size_t(shown) < m_sizes.size() ? m_sizes[std::size_t(shown)]
                                                                               : m_printer.pageLayout().pageSize();
    m_sizes.clear();
    if (entry && !entry->sizes.empty())
        m_sizes = entry->sizes;
    else
        for (QPageSize::PageSizeId id : kCommonSizes)
            m_sizes.emplace_back(id);
    m_comboSize.ResetContent();
    int current = 0;
    for (std::size_t i = 0; i < m_sizes.size(); ++i) {
        const int index = m_comboSize.AddString(m_sizes[i].name().toStdString());
        // Compares the dimensions, not the names. When no size matches, row 0 stays chosen.
        if (m_sizes[i].isEquivalentTo(wanted))
            current = index;
    }
    m_comboSize.SetCurSel(current);
}

void CPrintSetupDlg::OnOK()
{
    const CPrinterEntry* entry = ChosenPrinter();
    const int size = m_comboSize.GetCurSel();
    // Without a valid printer and size the dialog stays open and m_printer is untouched.
    if (!entry || size < 0 || std::size_t(size) >= m_sizes.size())
        return;
    m_strPrinterName = entry->strName;
    if (entry->strName.empty()) {
        m_printer.setOutputFormat(QPrinter::PdfFormat);
    } else {
        // The format comes first: switching to NativeFormat can select the default printer, which
        // the name set next replaces.
        m_printer.setOutputFormat(QPrinter::NativeFormat);
        m_printer.setPrinterName(QString::fromStdString(entry->strName));
    }
    m_printer.setPageSize(m_sizes[std::size_t(size)]);
    m_printer.setPageOrientation(IsDlgButtonChecked(IDC_LANDSCAPE) ? QPageLayout::Landscape : QPageLayout::Portrait);
    CDialog::OnOK();
}
