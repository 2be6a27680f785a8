// The printer set-up dialog (File > Print Setup): the printer, from the
// system's printers (those of CUPS where it runs) and the PDF file, the
// paper size and the orientation of the print jobs to come.
#pragma once

#include "combobox.h"
#include "dialog.h"

#include <QPageSize>

#include <string>
#include <vector>

class QPrinter;

// A printer the dialog offers. An empty name stands for printing to a PDF
// file.
struct CPrinterEntry {
    std::string strName;
    std::string strType;          // make and model, as the system tells it
    std::string strWhere;         // its location
    std::vector<QPageSize> sizes; // the paper it takes; empty: the common sizes
};

// The system's printers, the default one first, then the PDF file.
std::vector<CPrinterEntry> AvailablePrinters();

class CPrintSetupDlg : public CDialog {
public:
    // Offers printers for printer, whose current printer, paper and
    // orientation are selected at the start; OK sets them on printer.
    CPrintSetupDlg(QPrinter& printer, std::vector<CPrinterEntry> printers, QWidget* parent = nullptr);

    CComboBox m_comboPrinter; // list 1139
    CComboBox m_comboSize;    // list 1137
    // Set at OK: the printer chosen, empty for the PDF file.
    std::string m_strPrinterName;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    // The type, place and paper sizes of the printer chosen in the list.
    void OnPrinterChanged();
    const CPrinterEntry* ChosenPrinter() const;

    QPrinter& m_printer;
    std::vector<CPrinterEntry> m_printers;
    std::vector<QPageSize> m_sizes; // those of the size list, in its order
};
