/*
 * Runs the find dialog of a Scintilla view: the controls are built once, on the first DoModal, and
 * are filled from a remembered find state that all dialogs share. The find button stays enabled
 * only while there is search text and the document is not empty. A find runs SCI_FINDTEXT in the
 * chosen direction and selects the match. Closing, by the close button or by Escape through
 * reject, writes the dialog's values back into the shared state, so the next dialog opens with
 * them; ResetFindState clears that state.
 */
#include "mainwindow/finddlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <Qsci/qsciscintillabase.h>

#include "platform/controllayout.h"
#include "platform/ddx.h"
#include "platform/formfields.h"
#include "platform/msgbox.h"
#include "platform/uifont.h"

namespace {

using Sci = QsciScintillaBase;

// The constructor copies from this state and a successful close writes back to it.
CFindState g_FindState;

// Dialog units of the template to pixels at 96 DPI (9-point font: 6 x 13 base units).
QRect Dlu(int x, int y, int w, int h, int dpi)
{
    // Integer division truncates before the DPI scaling: x = 7 gives 42 / 4 = 10 and y = 10 gives
    // 130 / 8 = 16.
    auto dx = [dpi](int v) { return ScaleForDpi(v * 6 / 4, dpi); };
    auto dy = [dpi](int v) { return ScaleForDpi(v * 13 / 8, dpi); };
    return QRect(dx(x), dy(y), dx(w), dy(h));
}

}  // namespace

CFindState& RememberedFindState() { return g_FindState; }

void ResetFindState() { g_FindState = CFindState(); }

CFindDlg::CFindDlg(CWndSCINTILLA* view)
    : QDialog(view),
      m_view(view),
      m_text(g_FindState.text),
      m_matchCase(g_FindState.matchCase),
      m_wholeWord(g_FindState.wholeWord),
      m_direction(g_FindState.direction)
{
}

CFindDlg::~CFindDlg() = default;

void CFindDlg::InitDialog()
{
    // DoModal can be called more than once; the controls made on the first call are reused.
    if (m_initialized)
        return;
    m_initialized = true;
    const int dpi = ScreenLogicalDpi();
    QFont font;
    CreateUiFont(&font, 9, false);
    setFont(font);
    setWindowTitle(QStringLiteral("찾기"));
    setWindowIcon(QApplication::windowIcon());
    setFixedSize(Dlu(0, 0, 275, 55, dpi).size());

    auto* label = new QLabel(QStringLiteral("찾을 문자열(&F):"), this);
    label->setGeometry(Dlu(7, 10, 68, 8, dpi));
    SetControlId(label, 22000);
    m_edit = new QLineEdit(this);
    m_edit->setGeometry(Dlu(53, 8, 163, 12, dpi));
    SetControlId(m_edit, kFindTextEditId);
    SetControlLabel(label, m_edit);

    auto* matchCase = new QCheckBox(QStringLiteral("대소문자 구분(&C)"), this);
    matchCase->setGeometry(Dlu(54, 24, 63, 10, dpi));
    SetControlId(matchCase, kFindMatchCaseId);
    auto* wholeWord = new QCheckBox(QStringLiteral("단어 단위로(&W)"), this);
    wholeWord->setGeometry(Dlu(54, 37, 63, 10, dpi));
    SetControlId(wholeWord, kFindWholeWordId);

    auto* group = new QGroupBox(QStringLiteral("검색 방향"), this);
    group->setGeometry(Dlu(117, 22, 98, 26, dpi));
    SetControlId(group, 22010);
    auto* up = new QRadioButton(QStringLiteral("위로(&U)"), this);
    up->setGeometry(Dlu(124, 33, 37, 10, dpi));
    SetControlId(up, kFindUpId);
    auto* down = new QRadioButton(QStringLiteral("아래로(&D)"), this);
    down->setGeometry(Dlu(166, 33, 43, 10, dpi));
    SetControlId(down, kFindDownId);
    // The button ids 0 and 1 match m_direction's values, where 0 is up and 1 is down.
    auto* directions = new QButtonGroup(this);
    directions->addButton(up, 0);
    directions->addButton(down, 1);

    m_findButton = new QPushButton(QStringLiteral("찾기(&N)"), this);
    m_findButton->setGeometry(Dlu(221, 7, 50, 14, dpi));
    m_findButton->setDefault(true);
    SetControlId(m_findButton, kFindButtonId);
    auto* close = new QPushButton(QStringLiteral("닫기"), this);
    close->setGeometry(Dlu(221, 25, 50, 14, dpi));
    close->setAutoDefault(false);
    SetControlId(close, kFindCloseId);

    // The template's sizes are too small for these texts in the program's font.
    FitControlsToText(this, ScaleForDpi(4, dpi));

    // Every control goes through DispatchCommand, which first copies all the controls into the
    // members.
    connect(m_findButton, &QPushButton::clicked, this, [this] { DispatchCommand(kFindButtonId); });
    connect(close, &QPushButton::clicked, this, [this] { DispatchCommand(kFindCloseId); });
    connect(matchCase, &QCheckBox::clicked, this, [this] { DispatchCommand(kFindMatchCaseId); });
    connect(wholeWord, &QCheckBox::clicked, this, [this] { DispatchCommand(kFindWholeWordId); });
    connect(up, &QRadioButton::clicked, this, [this] { DispatchCommand(kFindUpId); });
    connect(down, &QRadioButton::clicked, this, [this] { DispatchCommand(kFindDownId); });
    connect(m_edit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });

    // The remembered values must be in the controls before the first UpdateButtons reads the edit.
    UpdateData(false);
    // The find button follows its rule on the dialog's refresh timer.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] { UpdateButtons(); });
    // textChanged does not notice a change in the document's length, so the timer checks again
    // every 500 ms.
    m_timer->start(500);
    UpdateButtons();
    m_edit->setFocus();
}

int CFindDlg::DoModal()
{
    InitDialog();
    return exec();
}

bool CFindDlg::UpdateData(bool save)
{
    CDataExchange dx(this, save);
    DdxText(dx, kFindTextEditId, m_text);
    DdxCheckBox(dx, kFindMatchCaseId, m_matchCase);
    DdxCheckBox(dx, kFindWholeWordId, m_wholeWord);
    auto* up = qobject_cast<QRadioButton*>(FindControl(this, kFindUpId));
    auto* down = qobject_cast<QRadioButton*>(FindControl(this, kFindDownId));
    // If either radio cannot be found, m_direction keeps its value in both directions.
    if (up && down) {
        if (save)
            m_direction = up->isChecked() ? 0 : 1;
        else
            (m_direction == 0 ? up : down)->setChecked(true);
    }
    return !dx.m_bFail;
}

bool CFindDlg::CanFind() const
{
    // The members change only on dispatch, so this reads the edit as it is now; before InitDialog
    // it falls back to m_text.
    const CWideText text = m_edit ? CWideText(reinterpret_cast<const char16_t*>(m_edit->text().utf16())) : m_text;
    return !text.IsEmpty() && m_view && m_view->Call(Sci::SCI_GETLENGTH) > 0;
}

void CFindDlg::UpdateButtons()
{
    if (m_findButton)
        m_findButton->setEnabled(CanFind());
}

// Escape takes the close path, so its values are remembered too.
void CFindDlg::reject() { DispatchCommand(kFindCloseId); }

void CFindDlg::DispatchCommand(int id)
{
    // Before InitDialog there are no controls to read; a failed exchange ignores the command.
    if (m_initialized && !UpdateData(true))
        return;
    // When the view has lost its editor, the dialog closes without storing its values.
    if (!m_view || !m_view->HasEditor()) {
        done(IDCANCEL);
        return;
    }
    if (id == kFindCloseId) {
        g_FindState.text = m_text;
        g_FindState.matchCase = m_matchCase;
        g_FindState.wholeWord = m_wholeWord;
        g_FindState.direction = m_direction;
        done(IDCANCEL);
        return;
    }
    if (id == kFindButtonId)
        Find();
}

void CFindDlg::Find()
{
    if (m_text.IsEmpty())
        return;
    const long length = m_view->Call(Sci::SCI_GETLENGTH);
    if (length <= 0)
        return;
    int flags = 0;
    if (m_matchCase)
        flags |= kSciFindMatchCase;
    if (m_wholeWord)
        flags |= kSciFindWholeWord;
    // Down: from the caret to the end; up: from the anchor back to the start.
    CSciTextToFind find{};
    // With a selection from 10 to 15 (anchor 10, caret 15), down searches 15..length and up
    // searches 10..0. Because cpMin is greater than cpMax, Scintilla searches backwards, so the
    // selected match is not found again.
    if (m_direction == 1) {
        find.cpMin = m_view->Call(Sci::SCI_GETCURRENTPOS);
        find.cpMax = length;
    } else {
        find.cpMin = m_view->Call(Sci::SCI_GETANCHOR);
        find.cpMax = 0;
    }
    // The editor's code page is UTF-8; a standard conversion keeps characters beyond the basic
    // plane whole.
    const QByteArray utf8 = QString::fromUtf16(m_text.Get()).toUtf8();
    find.text = utf8.constData();
    const long found = m_view->Call(Sci::SCI_FINDTEXT, uintptr_t(flags), reinterpret_cast<intptr_t>(&find));
    // When there is no match, the selection stays as it was.
    if (found < 0) {
        MessageBoxById(this, kFindNotFoundText, nullptr, MB_ICONWARNING);
        return;
    }
    // SCI_SETSEL takes the anchor, then the caret, so the caret ends after the match and the next
    // down search starts past it.
    m_view->Call(Sci::SCI_SETSEL, uintptr_t(find.foundMin), find.foundMax);
}
