#include "dialog.h"

#include "../res/dialogs.h"
#include "ddx.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

CDialog::ModalHook& ModalHookRef()
{
    static CDialog::ModalHook hook;
    return hook;
}

// value * numerator / denominator rounded half away from zero.
int MulDiv(int value, int numerator, int denominator)
{
    const std::int64_t product = std::int64_t(value) * numerator;
    const std::int64_t half = denominator / 2;
    return int(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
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

constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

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

// ---- Dialog units ----

CDialogBaseUnits DialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(QLatin1String(kAlphabet)), metrics.height()};
}

void MapDialogUnits(const CDialogBaseUnits& units, RECT& rect)
{
    // A horizontal unit is a quarter of the average letter, a 52nd of the
    // alphabet.
    rect.left = MulDiv(rect.left, units.nAlphabetWidth, 4 * 52);
    rect.right = MulDiv(rect.right, units.nAlphabetWidth, 4 * 52);
    rect.top = MulDiv(rect.top, units.nCharHeight, 8);
    rect.bottom = MulDiv(rect.bottom, units.nCharHeight, 8);
}

QFont DialogFont(int nPointSize)
{
    QFont font = QApplication::font();
    if (nPointSize > 0)
        font.setPointSize(nPointSize);
    return font;
}

// ---- Up-down control ----

CUpDownCtrl::CUpDownCtrl(QWidget* parent)
    : QWidget(parent)
    , m_pUp(new QToolButton(this))
    , m_pDown(new QToolButton(this))
{
    setFocusPolicy(Qt::NoFocus);
    for (QToolButton* button : {m_pUp, m_pDown}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->setAutoRaise(false);
    }
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    connect(m_pUp, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CUpDownCtrl::SetBuddy(QLineEdit* buddy)
{
    if (m_pBuddy)
        m_pBuddy->removeEventFilter(this);
    m_pBuddy = buddy;
    if (!buddy)
        return;
    buddy->installEventFilter(this);
    const QRect field = buddy->geometry();
    const int width = std::min(this->width(), field.width() - 1);
    buddy->setGeometry(field.x(), field.y(), field.width() - width, field.height());
    setGeometry(field.x() + field.width() - width, field.y(), width, field.height());
}

void CUpDownCtrl::SetRange(int nLower, int nUpper)
{
    m_nLower = nLower;
    m_nUpper = nUpper;
}

void CUpDownCtrl::GetRange(int& nLower, int& nUpper) const
{
    nLower = m_nLower;
    nUpper = m_nUpper;
}

int CUpDownCtrl::SetPos(int nPos)
{
    const int previous = m_nPos;
    m_nPos = std::clamp(nPos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
    if (m_pBuddy)
        m_pBuddy->setText(QString::number(m_nPos));
    return previous;
}

void CUpDownCtrl::Step(int nDelta)
{
    // The buddy's text is the current position when it reads as a number;
    // otherwise the last position stands.
    if (m_pBuddy) {
        if (const std::optional<int> typed = ParseDialogInt(FromQt(m_pBuddy->text())))
            m_nPos = *typed;
    }
    // Up moves towards the upper bound even when it is the smaller one.
    const int direction = m_nUpper >= m_nLower ? nDelta : -nDelta;
    const std::int64_t next = std::int64_t(m_nPos) + direction;
    const std::int64_t low = std::min(m_nLower, m_nUpper);
    const std::int64_t high = std::max(m_nLower, m_nUpper);
    SetPos(int(std::clamp(next, low, high)));
    if (m_pBuddy)
        m_pBuddy->selectAll();
}

void CUpDownCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int upperHeight = height() / 2;
    m_pUp->setGeometry(0, 0, width(), upperHeight);
    m_pDown->setGeometry(0, upperHeight, width(), height() - upperHeight);
}

bool CUpDownCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pBuddy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Control wrappers ----

void CSpinButtonCtrl::SetRange32(int nLower, int nUpper)
{
    if (m_pCtrl)
        m_pCtrl->SetRange(nLower, nUpper);
}

void CSpinButtonCtrl::GetRange32(int& nLower, int& nUpper) const
{
    nLower = nUpper = 0;
    if (m_pCtrl)
        m_pCtrl->GetRange(nLower, nUpper);
}

int CSpinButtonCtrl::SetPos32(int nPos)
{
    return m_pCtrl ? m_pCtrl->SetPos(nPos) : 0;
}

int CSpinButtonCtrl::GetPos32() const
{
    return m_pCtrl ? m_pCtrl->GetPos() : 0;
}

int CComboBox::AddString(const std::string& text)
{
    if (!m_pCombo)
        return -1;
    m_pCombo->addItem(ToQt(text));
    return m_pCombo->count() - 1;
}

void CComboBox::ResetContent()
{
    if (m_pCombo)
        m_pCombo->clear();
}

int CComboBox::GetCount() const
{
    return m_pCombo ? m_pCombo->count() : 0;
}

int CComboBox::GetCurSel() const
{
    return m_pCombo ? m_pCombo->currentIndex() : -1;
}

int CComboBox::SetCurSel(int index)
{
    if (!m_pCombo || index < -1 || index >= m_pCombo->count()) {
        if (m_pCombo)
            m_pCombo->setCurrentIndex(-1);
        return -1;
    }
    m_pCombo->setCurrentIndex(index);
    return index;
}

std::string CComboBox::GetLBText(int index) const
{
    if (!m_pCombo || index < 0 || index >= m_pCombo->count())
        return {};
    return FromQt(m_pCombo->itemText(index));
}

void CComboBox::SetItemData(int index, std::intptr_t data)
{
    if (m_pCombo && index >= 0 && index < m_pCombo->count())
        m_pCombo->setItemData(index, QVariant::fromValue<qlonglong>(data));
}

std::intptr_t CComboBox::GetItemData(int index) const
{
    if (!m_pCombo || index < 0 || index >= m_pCombo->count())
        return -1;
    const QVariant data = m_pCombo->itemData(index);
    return data.isValid() ? std::intptr_t(data.toLongLong()) : 0;
}

// ---- CDialog ----

CDialog::CDialog(UINT templateId, QWidget* parent)
    : QDialog(parent)
    , m_nTemplateId(templateId)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);
    const DialogTemplate* tmpl = FindDialogTemplate(templateId);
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
    FitCaption();

    std::vector<QLabel*> mnemonicLabels; // labels whose '&' names the next control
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
    }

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
            setParent(owner, windowFlags());
            bOwned = true;
        }
    }

    m_bEnded = false;
    m_nResult = IDCANCEL;
    if (OnInitDialog())
        FocusFirstControl();

    int result = m_nResult;
    if (!m_bEnded) {
        if (ModalHookRef()) {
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
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK()
{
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
    if (id == IDC_STATIC)
        return nullptr;
    for (const auto& [controlId, widget] : m_controls)
        if (controlId == id)
            return widget;
    return nullptr;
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
    setFixedSize(std::max(m_templateSize.width(), caption), m_templateSize.height());
}

void CDialog::accept()
{
    OnOK();
}

void CDialog::reject()
{
    OnCancel();
}

void CDialog::FocusFirstControl()
{
    for (const auto& entry : m_controls) {
        QWidget* widget = entry.second;
        if (widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::TabFocusReason);
            // A field reached this way shows its whole text selected.
            if (auto* edit = qobject_cast<QLineEdit*>(widget))
                edit->selectAll();
            return;
        }
    }
}
