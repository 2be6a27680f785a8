#include "dialog.h"

#include "../res/dialogs.h"
#include "ddx.h"
#include "updownctrl.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace {

CDialog::ModalHook& ModalHookRef()
{
    // One hook serves all dialogs of the process. It is empty until SetModalHook fills it, and
    // DoModal then calls it instead of running an event loop.
    static CDialog::ModalHook hook;
    return hook;
}

QString ToQt(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string FromQt(const QString& text)
{
    return text.toUtf8().toStdString();
}

// The application icon of the icon controls: the program's own icon, which
// the application gives every window of the program.
QPixmap AppIconPixmap(int size)
{
    return QApplication::windowIcon().pixmap(size, size);
}

constexpr int kIconPixels = 32;

// Widens the horizontal unit where a font's letters are wider, against the
// template's texts, than those the template was laid out with: each
// one-line static text, button and group-box caption must fit its control.
// Proportions stay; the dialog just grows a little.
CDialogBaseUnits FitUnitsToTexts(CDialogBaseUnits units, const DialogTemplate& tmpl, const QFont& font,
                                 const QStyle* style)
{
    const QFontMetrics metrics(font);
    const int buttonPadding =
        2 * (style->pixelMetric(QStyle::PM_ButtonMargin) + style->pixelMetric(QStyle::PM_DefaultFrameWidth));
    for (const DialogItemTemplate& item : tmpl.items) {
        if (!item.pszText || item.cx <= 0)
            continue;
        QString text = QString::fromUtf8(item.pszText);
        if (!(item.nFlags & DIF_NOPREFIX))
            text.remove('&');
        int need = metrics.horizontalAdvance(text);
        switch (item.kind) {
        case DialogItemKind::Label:
            // Texts of more than one line wrap at spaces.
            if (item.cy >= 16)
                continue;
            break;
        case DialogItemKind::PushButton:
        case DialogItemKind::DefPushButton: need += buttonPadding; break;
        case DialogItemKind::GroupBox: break;
        case DialogItemKind::RadioButton:
            need += style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth)
                    + style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
            break;
        default: continue;
        }
        // cx units map to about cx * width / 208 pixels, each edge rounded on
        // its own: a pixel more covers the rounding.
        const int width = ((need + 1) * 4 * 52 + item.cx - 1) / item.cx;
        units.nAlphabetWidth = std::max(units.nAlphabetWidth, width);
    }
    return units;
}

} // namespace

// ---- CDialog ----

CDialog::CDialog(UINT templateId, QWidget* parent)
    : QDialog(parent)
    , m_nTemplateId(templateId)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);
    const DialogTemplate* tmpl = FindDialogTemplate(templateId);
    // The font must be set before the units are measured, and the units must be final before
    // BuildControls maps any rectangle. Without a template there are no controls, and DoModal
    // returns -1.
    setFont(DialogFont(tmpl ? tmpl->nPointSize : 0));
    m_units = DialogBaseUnits(font());
    if (tmpl)
        m_units = FitUnitsToTexts(m_units, *tmpl, font(), style());
    if (tmpl) {
        m_bTemplateFound = true;
        BuildControls(*tmpl);
    }
}

CDialog::~CDialog() = default;

void CDialog::BuildControls(const DialogTemplate& tmpl)
{
    if (tmpl.pszCaption)
        setWindowTitle(QString::fromUtf8(tmpl.pszCaption));
    RECT client{0, 0, tmpl.cx, tmpl.cy};
    MapDialogUnits(m_units, client);
    m_templateSize = QSize(client.right, client.bottom);

    std::vector<QLabel*> mnemonicLabels; // labels whose '&' names the next control
    int lowest = 0;
    bool lowestIsList = false;
    int topMargin = m_templateSize.height();
    for (const DialogItemTemplate& item : tmpl.items) {
        RECT rect{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogUnits(m_units, rect);
        const QRect geometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        const QString text = item.pszText ? QString::fromUtf8(item.pszText) : QString();
        QWidget* widget = nullptr;

        switch (item.kind) {
        case DialogItemKind::Label: {
            auto* label = new QLabel(text, this);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            label->setGeometry(geometry);
            if (!(item.nFlags & DIF_NOPREFIX) && text.contains(u'&'))
                mnemonicLabels.push_back(label);
            widget = label;
            break;
        }
        case DialogItemKind::Icon: {
            // An icon control takes the size of the icon.
            auto* icon = new QLabel(this);
            icon->setPixmap(AppIconPixmap(kIconPixels));
            icon->setGeometry(geometry.x(), geometry.y(), kIconPixels, kIconPixels);
            widget = icon;
            break;
        }
        case DialogItemKind::Edit: {
            auto* edit = new QLineEdit(this);
            edit->setFrame(true);
            edit->setGeometry(geometry);
            widget = edit;
            break;
        }
        case DialogItemKind::UpDown: {
            auto* upDown = new CUpDownCtrl(this);
            upDown->setGeometry(geometry);
            if (!m_controls.empty())
                upDown->SetBuddy(qobject_cast<QLineEdit*>(m_controls.back().second));
            widget = upDown;
            break;
        }
        case DialogItemKind::PushButton:
        case DialogItemKind::DefPushButton: {
            auto* button = new QPushButton(text, this);
            button->setGeometry(geometry);
            if (item.kind == DialogItemKind::DefPushButton)
                button->setDefault(true);
            if (item.nId == IDOK)
                connect(button, &QPushButton::clicked, this, &CDialog::accept);
            else if (item.nId == IDCANCEL)
                connect(button, &QPushButton::clicked, this, &CDialog::reject);
            widget = button;
            break;
        }
        case DialogItemKind::GroupBox: {
            auto* group = new QGroupBox(text, this);
            group->setFocusPolicy(Qt::NoFocus);
            group->setGeometry(geometry);
            group->lower();
            widget = group;
            break;
        }
        case DialogItemKind::ListBox: {
            auto* list = new QListWidget(this);
            list->setGeometry(geometry);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            widget = list;
            break;
        }
        case DialogItemKind::RadioButton: {
            auto* radio = new QRadioButton(text, this);
            radio->setGeometry(geometry);
            widget = radio;
            break;
        }
        case DialogItemKind::EtchedHorzLine: {
            auto* line = new QFrame(this);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            line->setGeometry(geometry.x(), geometry.y(), geometry.width(), std::max(2, geometry.height()));
            widget = line;
            break;
        }
        case DialogItemKind::DropDownList: {
            auto* combo = new QComboBox(this);
            combo->setEditable(false);
            combo->setInsertPolicy(QComboBox::NoInsert);
            // The template height includes the opened list; the closed box
            // keeps the height its font needs.
            const int boxHeight = combo->sizeHint().height();
            const int itemHeight = std::max(1, QFontMetrics(combo->font()).height());
            combo->setMaxVisibleItems(std::max(1, (geometry.height() - boxHeight) / itemHeight));
            combo->setGeometry(geometry.x(), geometry.y(), geometry.width(), boxHeight);
            widget = combo;
            break;
        }
        }
        AddControl(item.nId, widget);
        // The lowest control, as it shows closed.
        const int bottom = widget->geometry().bottom() + 1;
        if (bottom >= lowest) {
            lowest = bottom;
            lowestIsList = item.kind == DialogItemKind::DropDownList;
        }
        topMargin = std::min(topMargin, geometry.top());
    }
    // A template's height takes in the opened list of a drop-down list at
    // its bottom; closed, the list would leave a blank strip there. The
    // dialog then ends below the list's box by the margin above its first
    // control.
    if (lowestIsList && lowest + topMargin < m_templateSize.height())
        m_templateSize.setHeight(lowest + topMargin);
    FitCaption();

    // A label's mnemonic moves the focus to the next control that takes it.
    for (QLabel* label : mnemonicLabels) {
        auto it = std::find_if(m_controls.begin(), m_controls.end(),
                               [label](const auto& entry) { return entry.second == label; });
        for (++it; it != m_controls.end(); ++it) {
            if (it->second->focusPolicy() & Qt::TabFocus) {
                label->setBuddy(it->second);
                break;
            }
        }
    }
}

void CDialog::AddControl(int id, QWidget* widget)
{
    m_controls.emplace_back(id, widget);
}

int CDialog::DoModal()
{
    if (!m_bTemplateFound)
        return -1;

    // Owned by the main window for the time of the run only: the dialog lives
    // on its creator's stack and must never be deleted by the owner.
    bool bOwned = false;
    if (!parentWidget()) {
        QWidget* owner = GetAppMainWindow();
        if (owner && owner != this && owner->window() != this) {
            // The flags are passed again because setParent without them would turn the dialog into
            // a child widget inside the owner instead of a window.
            setParent(owner, windowFlags());
            bOwned = true;
        }
    }

    // Both are reset before OnInitDialog, which may already call EndDialog. IDCANCEL remains the
    // result if the event loop stops without EndDialog.
    m_bEnded = false;
    m_nResult = IDCANCEL;
    // FALSE from OnInitDialog means the focus is left as that method set it.
    if (OnInitDialog())
        FocusFirstControl();

    int result = m_nResult;
    // A dialog ended during initialisation skips the loop and returns the result it was given.
    if (!m_bEnded) {
        if (ModalHookRef()) {
            // The hook's own return value is the result here, not m_nResult.
            result = ModalHookRef()(*this);
        } else {
            exec();
            result = m_nResult;
        }
    }
    hide();
    if (bOwned)
        setParent(nullptr, windowFlags());
    return result;
}

BOOL CDialog::OnInitDialog()
{
    // Fills the controls from the members and binds the control wrappers. An override that relies
    // on either has to call this first.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK()
{
    // A refused field keeps the dialog open, with the focus already placed by Fail.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int nResult)
{
    // QDialog keeps no record that tells ending with IDCANCEL from not having ended, so m_bEnded
    // holds it separately.
    m_bEnded = true;
    m_nResult = nResult;
    QDialog::done(nResult);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange exchange(this, bSaveAndValidate);
    try {
        DoDataExchange(&exchange);
    } catch (const CDataExchangeFailure&) {
        return FALSE;
    }
    return TRUE;
}

void CDialog::SetWindowText(const std::string& text)
{
    setWindowTitle(ToQt(text));
}

std::string CDialog::GetWindowText() const
{
    return FromQt(windowTitle());
}

void CDialog::SetDlgItemText(int id, const std::string& text)
{
    QWidget* widget = GetDlgItem(id);
    const QString value = ToQt(text);
    // An unknown id gives a null widget, for which each cast fails, so nothing happens. Drop-down
    // lists are not among the kinds written here, though GetDlgItemText reads their current item.
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(value);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(value);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(value);
}

std::string CDialog::GetDlgItemText(int id) const
{
    QWidget* widget = GetDlgItem(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return FromQt(edit->text());
    if (auto* label = qobject_cast<QLabel*>(widget))
        return FromQt(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return FromQt(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return FromQt(group->title());
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return FromQt(combo->currentText());
    return {};
}

QWidget* CDialog::GetDlgItem(int id) const
{
    // Several controls can share IDC_STATIC, so it names none in particular. For other ids the
    // first match in template order wins.
    if (id == IDC_STATIC)
        return nullptr;
    for (const auto& [controlId, widget] : m_controls)
        if (controlId == id)
            return widget;
    return nullptr;
}

void CDialog::CheckDlgButton(int id, UINT check)
{
    if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id)); button && button->isCheckable())
        button->setChecked(check != 0);
}

UINT CDialog::IsDlgButtonChecked(int id) const
{
    const auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
    return button && button->isChecked() ? 1 : 0;
}

void CDialog::MapDialogRect(RECT* rect) const
{
    if (rect)
        MapDialogUnits(m_units, *rect);
}

void CDialog::SetModalHook(ModalHook hook)
{
    ModalHookRef() = std::move(hook);
}

bool CDialog::ClickOK()
{
    // Clearing the flag keeps an earlier end from counting. The click runs through accept to OnOK,
    // and false afterwards means that the dialog did not end with IDOK, for instance because a
    // field was refused.
    m_bEnded = false;
    if (auto* button = qobject_cast<QPushButton*>(GetDlgItem(IDOK)); button && button->isEnabled())
        button->click();
    else
        OnOK();
    return m_bEnded && m_nResult == IDOK;
}

bool CDialog::ClickCancel()
{
    m_bEnded = false;
    if (auto* button = qobject_cast<QPushButton*>(GetDlgItem(IDCANCEL)); button && button->isEnabled())
        button->click();
    else
        OnCancel();
    return m_bEnded;
}

void CDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange)
        FitCaption();
}

void CDialog::FitCaption()
{
    // The caption bar holds the icon, the caption in the desktop's bold
    // title font and the window manager's buttons (some draw three on every
    // window, whatever it asks for); a short template widens to that, its
    // controls staying where they are.
    if (m_templateSize.isEmpty())
        return;
    QFont title = QApplication::font();
    title.setBold(true);
    const int bar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int caption = QFontMetrics(title).horizontalAdvance(windowTitle()) + 6 * bar;
    const int width = std::max(m_templateSize.width(), caption);
    setFixedSize(width, m_templateSize.height());
    // The controls keep their places to one another, in the middle of the
    // wider dialog rather than at its left.
    const int shift = (width - m_templateSize.width()) / 2;
    if (shift != m_nShift) {
        for (const auto& entry : m_controls)
            entry.second->move(entry.second->pos() + QPoint(shift - m_nShift, 0));
        m_nShift = shift;
    }
}

void CDialog::accept()
{
    // Replaces QDialog's own accept, which would close the dialog without reading or validating
    // the fields.
    OnOK();
}

void CDialog::reject()
{
    // Qt also calls reject for Escape and the close button, so these run OnCancel just as the
    // Cancel button does.
    OnCancel();
}

void CDialog::FocusFirstControl()
{
    for (const auto& entry : m_controls) {
        QWidget* widget = entry.second;
        // Labels, lines and group boxes do not take the Tab focus, and disabled controls are
        // passed over, so the first usable control in template order gets it.
        if (widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::TabFocusReason);
            // A field reached this way shows its whole text selected.
            if (auto* edit = qobject_cast<QLineEdit*>(widget))
                edit->selectAll();
            return;
        }
    }
}
