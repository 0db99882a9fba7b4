// Every dialog of the program that can be made here, shown in the program's font: no label,
// button, check box or group title is narrower than its text, and none is covered by a control
// placed over it to its right.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "controls/sourceview.h"
#include "mainwindow/finddlg.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/propdesk.h"
#include "mainwindow/savedlisttab.h"
#include "mainwindow/updatedlg.h"
#include "platform/askdlg.h"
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
    if (!mnemonics)
        return text;
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out.append(text[i]);
    }
    return out;
}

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
    const QFontMetrics metrics(w->font());
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty() || label->wordWrap() || Qt::mightBeRichText(label->text()))
            return -1;
        return Widest(metrics, Drawn(label->text(), label->buddy() != nullptr));
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(w))
        return group->title().isEmpty() ? -1 : metrics.horizontalAdvance(Drawn(group->title(), true));
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        if (button->text().isEmpty())
            return -1;
        int width = Widest(metrics, Drawn(button->text(), true));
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
    int right = w->width();
    const QWidget* parent = w->parentWidget();
    if (parent)
        right = std::min(right, parent->width() - w->x());
    if (!parent)
        return right;
    const QObjectList& siblings = parent->children();
    const int index = int(siblings.indexOf(const_cast<QWidget*>(w)));
    for (int i = index + 1; i < siblings.size(); ++i) {
        const auto* other = qobject_cast<const QWidget*>(siblings[i]);
        if (!other || other->isWindow() || !other->isVisibleTo(parent))
            continue;
        // A group box's text is its title, on its top edge.
        QRect a = w->geometry();
        if (qobject_cast<const QGroupBox*>(w))
            a.setHeight(std::min(a.height(), w->fontMetrics().height()));
        const QRect b = other->geometry();
        const bool sameRow = a.top() < b.bottom() && b.top() < a.bottom();
        // A group box drawn over a control only covers it with its frame.
        if (sameRow && b.left() > a.left() && b.left() < a.left() + right && !b.contains(a))
            right = b.left() - a.left();
    }
    return right;
}

// Every cut text below root, described for the failure message.
std::vector<std::string> CutTexts(const QWidget* root)
{
    std::vector<std::string> cut;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        const int text = TextWidth(w);
        if (text < 0)
            continue;
        const int shown = ShownWidth(w);
        if (shown < text) {
            const QString name = qobject_cast<const QLabel*>(w)            ? static_cast<const QLabel*>(w)->text()
                                 : qobject_cast<const QGroupBox*>(w)        ? static_cast<const QGroupBox*>(w)->title()
                                                                            : static_cast<const QAbstractButton*>(w)->text();
            cut.push_back(name.toStdString() + " (" + std::to_string(shown) + " < " + std::to_string(text) + ")");
        }
    }
    return cut;
}

std::string Joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (const std::string& t : texts)
        all += "\n  " + t;
    return all;
}

class DialogLabelsTest : public ::testing::Test {
protected:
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
        ASSERT_TRUE(m_frame->Create());
    }
    void TearDown() override
    {
        CPropDesk::SetModalRunner(nullptr);
        m_frame.reset();
        QApplication::setFont(m_appFont);
    }
    void Expect(const char* name, QWidget* dialog)
    {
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
    ASSERT_TRUE(source.Create(nullptr, RECT{0, 0, 500, 300}, 59650, true, 6));
    CFindDlg find(&source);
    find.InitDialog();
    Expect("찾기", &find);

    struct AskCase {
        const char* name;
        int mode;
        const char16_t* box;
    } asks[] = {
        {"question", CAskDlg::kModeYesNoCancel, nullptr},
        {"yes/no question", CAskDlg::kModeYesNo, nullptr},
        {"long box text", CAskDlg::kModeYesNoCancel, u"이 작업화면으로 이동할 때마다 다시 묻지 않고 바로 이동하기"},
    };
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

TEST_F(DialogLabelsTest, laidOutDialogsShowEveryTextWhole)
{
    int desks = 0;
    CPropDesk::SetModalRunner([&](CPropDesk* desk) {
        ++desks;
        for (int i = 0; i < desk->GetPageCount(); ++i) {
            desk->ChoosePage(i);
            desk->OnPageSwitchTimer();
            const std::string name = "desk page " + std::to_string(i);
            Expect(name.c_str(), desk);
        }
        return IDCANCEL;
    });
    ShowOptionsDesk(m_frame.get(), 33791);
    CReportFields fields;
    ShowProjectSettingsDesk(m_frame.get(), 33784, fields, nullptr);
    EXPECT_EQ(desks, 2);

    CDetailReportDlg detail(m_frame.get());
    Expect("상세보고서", &detail);
    CSelfReportDlg self(m_frame.get());
    Expect("자체보고서", &self);
    CReportListDlg reports(m_frame.get());
    Expect("보고서 목록", &reports);
    CCapturePropsDlg capture(m_frame.get());
    Expect("캡쳐 이미지 속성", &capture);

    CFrameSavedPagesHost host(m_frame.get());
    CUrlListSaveDlg urlList(&host, m_frame.get());
    Expect("주소 목록 저장", &urlList);
    CPageCheckDlg check(&host, {}, m_frame.get());
    Expect("페이지 검사", &check);
    CSavedPagesBatchHost batchHost(&host);
    CBatchSaveDlg batch(m_frame.get(), &batchHost, {}, nullptr);
    Expect("일괄 저장", &batch);

    CAboutDlg about(m_frame.get(), -1);
    about.InitDialog();
    Expect("정보", &about);
    CUpdateInfoDlg update(m_frame.get());
    update.InitDialog();
    Expect("업데이트", &update);

    m_frame->ShowCrawlDesk();
    ASSERT_NE(m_frame->GetCrawlDesk(), nullptr);
    Expect("페이지 수집", m_frame->GetCrawlDesk());
}

TEST_F(DialogLabelsTest, savedPageListShowsEveryButtonWholeAtTheFrameMinimum)
{
    m_frame->OnFrameStartup();
    m_frame->showNormal();
    m_frame->resize(m_frame->minimumSize());
    QWidget* list = m_frame->GetWorkSpace().GetTabWindow(0);
    ASSERT_NE(list, nullptr);
    m_frame->GetWorkSpace().ActivateView(list);
    QApplication::processEvents();
    const std::vector<std::string> cut = CutTexts(list);
    EXPECT_TRUE(cut.empty()) << Joined(cut);
    auto* view = list->findChild<CURLMgrView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->AreButtonsWrapped());

    // With room the buttons share one row again.
    m_frame->resize(1200, 750);
    QApplication::processEvents();
    EXPECT_FALSE(view->AreButtonsWrapped());
    EXPECT_EQ(view->GetButton(kCmdUrlCheck)->y(), view->GetButton(kCmdUrlDelete)->y());
    const std::vector<std::string> wide = CutTexts(list);
    EXPECT_TRUE(wide.empty()) << Joined(wide);
}

}  // namespace
