// Every dialog of the program that can be made here, shown in the program's font: no label,
// button, check box or group title is narrower than its text, and none is covered by a control
// placed over it to its right. Every control that takes input has a name for screen readers, and
// Tab and Shift+Tab leave every multi-line edit.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextEdit>

#include "controls/sourceview.h"
#include "controls/treelist.h"
#include "mainwindow/finddlg.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/propdesk.h"
#include "mainwindow/savedlisttab.h"
#include "mainwindow/updatedlg.h"
#include "platform/askdlg.h"
#include "platform/ddx.h"
#include "platform/uifont.h"
#include "projects/captures.h"
#include "projects/crawldesk.h"
#include "projects/pagelist.h"
#include "projects/reportdlgs.h"
#include "projects/urllistsavedlg.h"
#include "projects/urlmgrview.h"
#include "support/scripted_ui.h"

namespace {

// The text as drawn: a single '&' marks the mnemonic, "&&" is one '&'.
QString Drawn(const QString& text, bool mnemonics)
{
    // With mnemonics off the text comes back unchanged, so a label without a buddy is measured
    // with its '&' characters, which such a label draws as they are.
    if (!mnemonics)
        return text;
    QString out;
    // Each '&' that has a character after it is dropped and that character is kept. For example
    // "Save && &Quit" becomes "Save & Quit". A lone '&' at the very end is kept, because there is
    // no next character.
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out.append(text[i]);
    }
    return out;
}

// Multi-line text is as wide as its longest line. For example "ab\ncdef" measures as "cdef". Empty
// text measures 0.
int Widest(const QFontMetrics& metrics, const QString& text)
{
    int width = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        width = std::max(width, metrics.horizontalAdvance(line));
    return width;
}

// The width the text of a control takes with what is drawn before it (a check box's mark), or
// -1 for a control that shows no text of one line.
int TextWidth(const QWidget* w)
{
    // Uses the control's own font, so a bold or resized control is measured as it is drawn, not in
    // the application font.
    const QFontMetrics metrics(w->font());
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        // Word-wrapped and rich-text labels are skipped, because their drawn width is not the
        // advance of their lines.
        if (label->text().isEmpty() || label->wordWrap() || Qt::mightBeRichText(label->text()))
            return -1;
        // A buddy is what makes a label treat '&' as a mnemonic, so it decides whether Drawn
        // strips the marks.
        return Widest(metrics, Drawn(label->text(), label->buddy() != nullptr));
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(w))
        return group->title().isEmpty() ? -1 : metrics.horizontalAdvance(Drawn(group->title(), true));
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        if (button->text().isEmpty())
            return -1;
        // Push buttons get no frame or margin added, so they are only held to the width of their
        // bare text.
        int width = Widest(metrics, Drawn(button->text(), true));
        // Check boxes and radio buttons also need room for the indicator and the gap after it,
        // both taken from the style for this very button.
        if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(button);
            width += w->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, w) +
                     w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, w);
        }
        return width;
    }
    return -1;
}

// The width a control shows of itself from its left edge: its own, cut by its parent's right
// edge and by a later sibling that lies over it on its row.
int ShownWidth(const QWidget* w)
{
    // Starts from the control's full width and only ever shrinks it.
    int right = w->width();
    const QWidget* parent = w->parentWidget();
    // Clipped at the parent's right edge. For example, a 100-wide control at x=250 in a 300-wide
    // parent shows 50.
    if (parent)
        right = std::min(right, parent->width() - w->x());
    if (!parent)
        return right;
    // Later siblings in the children list are painted above earlier ones, so only the siblings
    // after w can cover it.
    const QObjectList& siblings = parent->children();
    const int index = int(siblings.indexOf(const_cast<QWidget*>(w)));
    for (int i = index + 1; i < siblings.size(); ++i) {
        const auto* other = qobject_cast<const QWidget*>(siblings[i]);
        // Siblings that are not widgets, are separate windows, or are hidden within the parent
        // cannot cover the text.
        if (!other || other->isWindow() || !other->isVisibleTo(parent))
            continue;
        // A group box's text is its title, on its top edge.
        QRect a = w->geometry();
        // Only the top band of a group box, one font line high, holds its title, so controls
        // beside the lower frame do not count.
        if (qobject_cast<const QGroupBox*>(w))
            a.setHeight(std::min(a.height(), w->fontMetrics().height()));
        const QRect b = other->geometry();
        // The rows must overlap strictly. With Qt's inclusive bottom, a control at y 0..19 and one
        // starting at y=19 are not on the same row.
        const bool sameRow = a.top() < b.bottom() && b.top() < a.bottom();
        // A group box drawn over a control only covers it with its frame.
        if (sameRow && b.left() > a.left() && b.left() < a.left() + right && !b.contains(a))
            right = b.left() - a.left();
    }
    // The smallest cut found is the result, because each cut shortens right for the siblings
    // checked after it.
    return right;
}

// Every cut text below root, described for the failure message.
std::vector<std::string> CutTexts(const QWidget* root)
{
    std::vector<std::string> cut;
    // findChildren searches all descendants, so controls inside group boxes and pages are checked
    // as well.
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        // Only controls that would be visible when root is shown are checked; separate top-level
        // windows are left out.
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        // Controls for which TextWidth returns -1 have no one-line text to check.
        const int text = TextWidth(w);
        if (text < 0)
            continue;
        const int shown = ShownWidth(w);
        // Each failure reads as the text, then the shown and needed widths, for example "OK (40 <
        // 52)".
        if (shown < text) {
            // TextWidth returns a non-negative width only for labels, group boxes and buttons, so
            // only a button reaches the last branch.
            const QString name = qobject_cast<const QLabel*>(w)            ? static_cast<const QLabel*>(w)->text()
                                 : qobject_cast<const QGroupBox*>(w)        ? static_cast<const QGroupBox*>(w)->title()
                                                                            : static_cast<const QAbstractButton*>(w)->text();
            cut.push_back(name.toStdString() + " (" + std::to_string(shown) + " < " + std::to_string(text) + ")");
        }
    }
    return cut;
}

QString AccessibleName(QWidget* w)
{
    // A widget with no accessible interface gets an empty name and so counts as unnamed.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    return face ? face->text(QAccessible::Name) : QString();
}

// The shown controls below root that take input, as a screen reader meets them: buttons, edits,
// spin boxes, drop-down lists and lists (the edit inside a spin box or drop-down list is part of it).
std::vector<QWidget*> InputControls(const QWidget* root)
{
    std::vector<QWidget*> found;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        QWidget* parent = w->parentWidget();
        // The line edit inside a spin box or drop-down list is skipped, because a screen reader
        // names it through its parent.
        if (qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent))
            continue;
        // CTreeListWnd is listed by its own name next to the Qt base classes.
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
            qobject_cast<QAbstractItemView*>(w) || qobject_cast<CTreeListWnd*>(w))
            found.push_back(w);
    }
    return found;
}

std::vector<std::string> Unnamed(const QWidget* root)
{
    std::vector<std::string> unnamed;
    for (QWidget* w : InputControls(root)) {
        // Whitespace-only names count as missing. Each miss is reported with its class, object
        // name and position, so it can be found in a dialog with many nameless widgets.
        if (AccessibleName(w).trimmed().isEmpty())
            unnamed.push_back(std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() +
                              " at " + std::to_string(w->x()) + "," + std::to_string(w->y()));
    }
    return unnamed;
}

std::string Joined(const std::vector<std::string>& texts)
{
    std::string all;
    // Each entry goes on its own indented line, after the dialog name that the caller streams
    // first.
    for (const std::string& t : texts)
        all += "\n  " + t;
    return all;
}

class DialogLabelsTest : public ::testing::Test {
protected:
    // The font is set for the whole application before the frame is built, so every dialog made
    // afterwards inherits it. The previous font is kept so TearDown can put it back.
    void SetUp() override
    {
        // The program's font, as the application sets it.
        QFont font;
        CreateUiFont(&font, 9, false);
        m_appFont = QApplication::font();
        QApplication::setFont(font);
        CMainFrame::SetWorkViewFactory({});
        m_frame = std::make_unique<CMainFrame>(nullptr);
        m_frame->SetQuitOnClose(false);
        // An assertion failure here stops the test before any dialog is built on a frame that did
        // not build.
        ASSERT_TRUE(m_frame->Create());
    }
    void TearDown() override
    {
        // The modal runner set in ForEachLaidOutDialog captures that function's locals by
        // reference, so it is cleared before they can be reached again.
        CPropDesk::SetModalRunner(nullptr);
        // The frame is destroyed before the font is restored, so no widget of this test outlives
        // the font change.
        m_frame.reset();
        QApplication::setFont(m_appFont);
    }
    void ForEachLaidOutDialog(const std::function<void(const char*, QWidget*)>& visit);
    // The frame shown with its saved-page list tab current.
    CURLMgrView* ShowSavedList()
    {
        // Startup runs before the frame is shown, so the work space has its tabs when tab 0 is
        // looked up.
        m_frame->OnFrameStartup();
        m_frame->showNormal();
        QWidget* tab = m_frame->GetWorkSpace().GetTabWindow(0);
        if (!tab)
            return nullptr;
        m_frame->GetWorkSpace().ActivateView(tab);
        // Pending events run so the activated tab is laid out before its view is searched for and
        // measured.
        QApplication::processEvents();
        return tab->findChild<CURLMgrView*>();
    }
    void Expect(const char* name, QWidget* dialog)
    {
        // The dialog must be shown for isVisibleTo and the layout to reflect what a user sees. It
        // is hidden again so the next dialog is checked alone.
        dialog->show();
        const std::vector<std::string> cut = CutTexts(dialog);
        EXPECT_TRUE(cut.empty()) << name << ":" << Joined(cut);
        dialog->hide();
    }

    QFont m_appFont;
    CScriptedUiSeam m_ui;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(DialogLabelsTest, templateDialogsShowEveryTextWhole)
{
    CWndSCINTILLA source;
    // The dialog is built over a real source view, because CFindDlg takes one.
    ASSERT_TRUE(source.Create(nullptr, RECT{0, 0, 500, 300}, 59650, true, 6));
    CFindDlg find(&source);
    find.InitDialog();
    Expect("찾기", &find);

    struct AskCase {
        const char* name;
        int mode;
        // A null box means the dialog is built without a check-box label.
        const char16_t* box;
    } asks[] = {
        {"question", CAskDlg::kModeYesNoCancel, nullptr},
        {"yes/no question", CAskDlg::kModeYesNo, nullptr},
        {"long box text", CAskDlg::kModeYesNoCancel, u"이 작업화면으로 이동할 때마다 다시 묻지 않고 바로 이동하기"},
    };
    // A fresh dialog each time, so one case's mode or check-box text cannot carry over into the
    // next.
    for (const AskCase& c : asks) {
        CAskDlg ask(m_frame.get());
        ask.SetMode(c.mode);
        ask.SetMessage(u"저장된 페이지의 작업화면으로 이동하시겠습니까?");
        if (c.box)
            ask.SetCheckBoxLabel(c.box);
        ask.InitDialog();
        Expect(c.name, &ask);
    }
}

// Every laid-out dialog, shown: visit gets its name and its window (the desks once per page).
void DialogLabelsTest::ForEachLaidOutDialog(const std::function<void(const char*, QWidget*)>& visit)
{
    // Every dialog is shown only while visit runs, the same way Expect does it.
    auto show = [&](const char* name, QWidget* dialog) {
        dialog->show();
        visit(name, dialog);
        dialog->hide();
    };
    // Counts the calls to the runner. The first comes from the options desk at the call below and
    // the second from the project desk, which is how the page names tell them apart.
    int desks = 0;
    // Instead of running modally, each desk has every page chosen and visited in turn. It then
    // returns IDCANCEL, so the desk closes without keeping anything.
    CPropDesk::SetModalRunner([&](CPropDesk* desk) {
        ++desks;
        for (int i = 0; i < desk->GetPageCount(); ++i) {
            // The page-switch handler is called directly after choosing, so the page is in place
            // without running the event loop.
            desk->ChoosePage(i);
            desk->OnPageSwitchTimer();
            // Names such as "options desk page 0" are the ones that everyInputControlHasAName
            // looks up in its table.
            const std::string name = std::string(desks == 1 ? "options" : "project") + " desk page " + std::to_string(i);
            show(name.c_str(), desk);
        }
        return IDCANCEL;
    });
    ShowOptionsDesk(m_frame.get(), 33791);
    CReportFields fields;
    ShowProjectSettingsDesk(m_frame.get(), 33784, fields, nullptr);
    // Both desks must have reached the runner; otherwise their pages went unchecked.
    EXPECT_EQ(desks, 2);

    CDetailReportDlg detail(m_frame.get());
    show("상세보고서", &detail);
    CSelfReportDlg self(m_frame.get());
    show("자체보고서", &self);
    CReportListDlg reports(m_frame.get());
    show("보고서 목록", &reports);
    CCapturePropsDlg capture(m_frame.get());
    show("캡쳐 이미지 속성", &capture);

    // One saved-pages host serves both the address-list and page-check dialogs, and the batch host
    // wraps it.
    CFrameSavedPagesHost host(m_frame.get());
    CUrlListSaveDlg urlList(&host, m_frame.get());
    show("주소 목록 저장", &urlList);
    CPageCheckDlg check(&host, {}, m_frame.get());
    show("페이지 검사", &check);
    CSavedPagesBatchHost batchHost(&host);
    CBatchSaveDlg batch(m_frame.get(), &batchHost, {}, nullptr);
    show("일괄 저장", &batch);

    CAboutDlg about(m_frame.get(), -1);
    about.InitDialog();
    show("정보", &about);
    CUpdateInfoDlg update(m_frame.get());
    update.InitDialog();
    show("업데이트", &update);

    // The crawl desk is owned by the frame and fetched back from it, not built locally like the
    // other dialogs.
    m_frame->ShowCrawlDesk();
    ASSERT_NE(m_frame->GetCrawlDesk(), nullptr);
    show("페이지 수집", m_frame->GetCrawlDesk());
}

TEST_F(DialogLabelsTest, laidOutDialogsShowEveryTextWhole)
{
    ForEachLaidOutDialog([&](const char* name, QWidget* dialog) {
        const std::vector<std::string> cut = CutTexts(dialog);
        EXPECT_TRUE(cut.empty()) << name << ":" << Joined(cut);
    });
}

// A screen reader names each control by its label (or its group's title), as on Windows.
TEST_F(DialogLabelsTest, everyInputControlHasAName)
{
    CWndSCINTILLA source;
    ASSERT_TRUE(source.Create(nullptr, RECT{0, 0, 500, 300}, 59650, true, 6));
    CFindDlg find(&source);
    find.InitDialog();
    find.show();
    // The find dialog's edit must carry the text of its label as its accessible name.
    EXPECT_EQ(AccessibleName(find.findChild<QLineEdit*>()).toStdString(), "찾을 문자열(F):");
    // Unnamed is called twice so the failure message can list what is missing.
    EXPECT_TRUE(Unnamed(&find).empty()) << Joined(Unnamed(&find));
    find.hide();

    ForEachLaidOutDialog([&](const char* name, QWidget* dialog) {
        const std::vector<std::string> unnamed = Unnamed(dialog);
        EXPECT_TRUE(unnamed.empty()) << name << ":" << Joined(unnamed);
    });

    CURLMgrView* list = ShowSavedList();
    ASSERT_NE(list, nullptr);
    // The saved-page list is a tab, not a dialog, so it is checked on its own after being shown
    // through the frame.
    EXPECT_TRUE(Unnamed(list).empty()) << Joined(Unnamed(list));

    // The controls whose label is beside them, not around them.
    struct NameCase {
        const char* form;
        std::function<QWidget*(QWidget*)> control;
        const char* name;
    };
    // byId turns a control id into a lookup over whichever form is visited.
    auto byId = [](int id) { return [id](QWidget* form) { return FindControl(form, id); }; };
    const NameCase cases[] = {
        {"자체보고서", [](QWidget* form) { return form->findChild<QLineEdit*>(); }, "대상 페이지명"},
        {"상세보고서", [](QWidget* form) { return form->findChild<QLineEdit*>(); }, "대상 페이지명"},
        {"상세보고서", [](QWidget* form) { return form->findChild<QPlainTextEdit*>(); }, "종합 의견"},
        {"options desk page 0", [](QWidget* form) { return static_cast<CPropDesk*>(form)->GetPageList(); }, "설정 페이지"},
        {"options desk page 0", byId(22306), "기본 페이지 설정"},
        {"options desk page 0", byId(22314), "최대 저장 페이지 제한"},
        {"project desk page 0", byId(20100), "대상 페이지명"},
        {"project desk page 0", byId(20103), "종합 의견"},
        {"보고서 목록", [](QWidget* form) { return form->findChild<QLineEdit*>(); }, "경로"},
        {"캡쳐 이미지 속성", [](QWidget* form) { return form->findChild<QPlainTextEdit*>(); }, "설명"},
        {"페이지 수집", byId(1562), "주소"},
        {"페이지 수집", byId(1572), "수집 페이지 수"},
    };
    // met counts matched cases. If a form name in the table matched no visited dialog, met would
    // end below the table size at the check after the loop.
    int met = 0;
    ForEachLaidOutDialog([&](const char* form, QWidget* dialog) {
        for (const NameCase& c : cases) {
            if (std::string(c.form) != form)
                continue;
            ++met;
            QWidget* control = c.control(dialog);
            // ASSERT_NE leaves only this lambda, so the remaining cases and dialogs are still
            // visited.
            ASSERT_NE(control, nullptr) << form << " " << c.name;
            EXPECT_EQ(AccessibleName(control).toStdString(), c.name) << form;
        }
    });
    EXPECT_EQ(met, int(std::size(cases)));
    EXPECT_EQ(AccessibleName(list->GetPageList()).toStdString(), "저장된 페이지 목록");
    EXPECT_EQ(AccessibleName(list->GetDescriptionEdit()).toStdString(), "설명");
}

// A multi-line edit hands Tab and Shift+Tab on to the controls beside it and takes Ctrl+Tab as a
// tab character, in every form.
TEST_F(DialogLabelsTest, tabAndShiftTabLeaveEveryMultiLineEdit)
{
    struct Leave {
        const char* form;
        QPlainTextEdit* edit;
        QWidget* window;
    };
    // A null next or previous only requires that focus has left the edit, not where it went.
    auto check = [](const Leave& c, QWidget* next, QWidget* previous) {
        SCOPED_TRACE(c.form);
        QPlainTextEdit* edit = c.edit;
        ASSERT_TRUE(edit->isEnabled() && !edit->isReadOnly());
        // Known text lets the test see that Tab and Shift+Tab inserted nothing, while Ctrl+Tab
        // appends exactly one tab character.
        edit->setPlainText(QStringLiteral("ab"));
        edit->setFocus(Qt::OtherFocusReason);
        // The focus must really be in the edit first; otherwise a move away proves nothing.
        ASSERT_EQ(c.window->focusWidget(), edit);
        QTest::keyClick(edit, Qt::Key_Tab);
        QWidget* after = c.window->focusWidget();
        EXPECT_NE(after, edit) << "Tab stayed in the edit";
        if (next) {
            EXPECT_EQ(after, next);
        }
        EXPECT_EQ(edit->toPlainText().toStdString(), "ab");
        edit->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* before = c.window->focusWidget();
        EXPECT_NE(before, edit) << "Shift+Tab stayed in the edit";
        if (previous) {
            EXPECT_EQ(before, previous);
        }
        // Tab from the control that Shift+Tab reached must lead back into the edit, so the tab
        // order is a round trip.
        if (before != edit && before) {
            QTest::keyClick(before, Qt::Key_Tab);
            EXPECT_EQ(c.window->focusWidget(), edit) << "Tab from the control before does not come back";
        }
        edit->setFocus(Qt::OtherFocusReason);
        // The cursor goes to the end so the tab from Ctrl+Tab lands after "ab", which gives
        // "ab\t".
        edit->moveCursor(QTextCursor::End);
        QTest::keyClick(edit, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(c.window->focusWidget(), edit);
        EXPECT_EQ(edit->toPlainText().toStdString(), "ab\t");
    };
    int edits = 0;
    ForEachLaidOutDialog([&](const char* form, QWidget* dialog) {
        for (QPlainTextEdit* edit : dialog->findChildren<QPlainTextEdit*>()) {
            if (!edit->isVisibleTo(dialog))
                continue;
            ++edits;
            check(Leave{form, edit, dialog}, nullptr, nullptr);
        }
    });
    // Counts only visible multi-line edits across all laid-out dialogs and desk pages.
    EXPECT_EQ(edits, 4);  // the detailed report, the project desk, the capture and the address list

    // The page information: 설명 sits between 웹 and 저장.
    CURLMgrView* list = ShowSavedList();
    ASSERT_NE(list, nullptr);
    // The edit is made writable and both neighbouring buttons are enabled, because check asserts
    // an editable edit and disabled buttons cannot take the focus.
    list->GetDescriptionEdit()->setReadOnly(false);
    for (unsigned id : {kCmdUrlOpenWeb, kCmdUrlStoreDescription})
        list->GetButton(id)->setEnabled(true);
    check(Leave{"페이지 정보", list->GetDescriptionEdit(), list->window()}, list->GetButton(kCmdUrlStoreDescription),
          list->GetButton(kCmdUrlOpenWeb));
}

TEST_F(DialogLabelsTest, savedPageListShowsEveryButtonWholeAtTheFrameMinimum)
{
    m_frame->OnFrameStartup();
    m_frame->showNormal();
    // At the frame's minimum size the list's buttons must wrap onto more rows rather than be cut.
    m_frame->resize(m_frame->minimumSize());
    QWidget* list = m_frame->GetWorkSpace().GetTabWindow(0);
    ASSERT_NE(list, nullptr);
    m_frame->GetWorkSpace().ActivateView(list);
    QApplication::processEvents();
    // Measured after pending events, so the wrapped layout is the one that gets checked.
    const std::vector<std::string> cut = CutTexts(list);
    EXPECT_TRUE(cut.empty()) << Joined(cut);
    auto* view = list->findChild<CURLMgrView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->AreButtonsWrapped());

    // With room the buttons share one row again.
    m_frame->resize(1200, 750);
    QApplication::processEvents();
    EXPECT_FALSE(view->AreButtonsWrapped());
    // Buttons on one row share a y, which here is compared for the check and delete buttons.
    EXPECT_EQ(view->GetButton(kCmdUrlCheck)->y(), view->GetButton(kCmdUrlDelete)->y());
    const std::vector<std::string> wide = CutTexts(list);
    EXPECT_TRUE(wide.empty()) << Joined(wide);
}

}  // namespace
