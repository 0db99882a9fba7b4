/*
 * Drives the question dialog and the Qt UI seam through real Qt widgets. A modal dialog blocks its
 * caller, so each such test first starts a 10 ms timer whose ticks run inside the dialog's event
 * loop. Each tick looks for the expected active modal widget and clicks, types or presses Esc on
 * it; after 500 misses it ends any open dialog so the run cannot hang. Results are checked after
 * the blocking call returns. Non-blocking notices are checked against their owner's visibility and
 * lifetime, and the layout against the template size, a long message and yes/no mode.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

#include "platform/askdlg.h"
#include "platform/ddx.h"
#include "platform/qtuiseam.h"
#include "platform/uifont.h"
#include "support/shown_text.h"

namespace {

// Runs the question's real dialog modally and acts on it once it is up.
int AnswerModally(CAskDlg& dialog, const std::function<void(QWidget*)>& act)
{
    // The timer starts before RunDialog blocks, and its ticks are delivered inside the dialog's
    // own loop, where the act can run. 500 tries at 10 ms give the dialog about five seconds to
    // become the active modal widget.
    QTimer poll;
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == &dialog) {
            poll.stop();
            act(modal);
        } else if (++tries > 500) {
            // Never came up: end the wait rather than hang the run.
            poll.stop();
            ADD_FAILURE() << "the dialog never came up";
            // Ending with -1 makes RunDialog return, so the case fails instead of waiting forever.
            dialog.done(-1);
        }
    });
    poll.start(10);
    return dialog.RunDialog();
}


}  // namespace

TEST(AskDlg, escapeAndButtonsEndTheDialog)
{
    struct Case {
        int mode;
        int button;  // 0: Esc
        bool tickBox;
        int expected;
    };
    // Esc answers No in yes/no mode and Cancel when a Cancel button exists; a clicked button
    // returns its own id. The don't-ask state is read after the dialog closes and must match
    // whether the box was ticked.
    const Case cases[] = {
        {CAskDlg::kModeYesNo, 0, false, IDNO},
        {CAskDlg::kModeYesNoCancel, 0, true, IDCANCEL},
        {CAskDlg::kModeYesNoCancel, IDNO, false, IDNO},
        {CAskDlg::kModeYesNo, IDYES, true, IDYES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " button " << c.button);
        CAskDlg dialog;
        dialog.SetMode(c.mode);
        dialog.SetMessage(u"계속할까요?");
        const int answer = AnswerModally(dialog, [&](QWidget* modal) {
            if (c.tickBox)
                QTest::mouseClick(static_cast<QCheckBox*>(FindControl(modal, IDC_ASK_DONT_ASK)), Qt::LeftButton);
            if (c.button == 0)
                QTest::keyClick(modal, Qt::Key_Escape);
            else
                QTest::mouseClick(static_cast<QPushButton*>(FindControl(modal, c.button)), Qt::LeftButton);
        });
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(dialog.GetDontAskAgain(), c.tickBox);
    }
}

TEST(AskDlg, qtSeamShowsTheQuestionDialog)
{
    CQtUiSeam qtSeam;
    // Installs the Qt seam and keeps the previous one to restore at the end. DoModal must then
    // bring up a CAskDlg that the poll below can find.
    IUiSeam* previous = SetUiSeam(&qtSeam);
    QTimer poll;
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* modal = dynamic_cast<CAskDlg*>(QApplication::activeModalWidget())) {
            poll.stop();
            EXPECT_EQ(modal->GetMode(), CAskDlg::kModeYesNo);
            // In yes/no mode Yes is shown and Cancel hidden, and Esc then makes DoModal return No.
            EXPECT_TRUE(FindControl(modal, IDYES)->isVisible());
            EXPECT_FALSE(FindControl(modal, IDCANCEL)->isVisible());
            QTest::keyClick(modal, Qt::Key_Escape);
        } else if (++tries > 500) {
            poll.stop();
            ADD_FAILURE() << "the question never came up";
            // Closes any question dialog still up, so DoModal returns and the seam is restored.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* dialog = dynamic_cast<CAskDlg*>(top))
                    dialog->done(-1);
            }
        }
    });
    poll.start(10);
    CAskDlg ask;
    ask.SetMode(CAskDlg::kModeYesNo);
    ask.SetMessage(u"닫을까요?");
    EXPECT_EQ(ask.DoModal(), IDNO);
    SetUiSeam(previous);
}

TEST(QtUiSeam, textPromptTakesWhatIsTypedAndCancelKeepsTheValue)
{
    CQtUiSeam qtSeam;
    struct Case {
        bool accept;
        const char16_t* expected;
        const char16_t* text;  // a page's prompt() text is shown as written
    };
    // Each row gives whether to accept, the value expected afterwards and the text shown.
    // Accepting stores the typed name. Esc returns false and leaves the value at its default. The
    // third row's markup must appear literally.
    for (const Case c : {Case{true, u"새 이름", u"이름?"}, Case{false, u"기본", u"이름?"},
                         Case{true, u"새 이름", u"<img src=x><b>t</b>"}}) {
        QTimer poll;
        int tries = 0;
        QString shownAtFirst;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* modal = dynamic_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (modal) {
                poll.stop();
                // Records what the prompt opened with, which must be the incoming value.
                shownAtFirst = modal->textValue();
                EXPECT_EQ(modal->labelText(), QString::fromUtf16(c.text));
                const QList<QLabel*> labels = modal->findChildren<QLabel*>();
                // There must be exactly one label, and its shown text must equal the raw text, so
                // nothing in it is rendered as markup.
                ASSERT_EQ(labels.size(), 1);
                EXPECT_EQ(ShownText(labels[0]), QString::fromUtf16(c.text));
                modal->setTextValue(QStringLiteral("새 이름"));
                if (c.accept)
                    modal->accept();
                else
                    QTest::keyClick(modal, Qt::Key_Escape);
            } else if (++tries > 500) {
                poll.stop();
                ADD_FAILURE() << "the prompt never came up";
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* dialog = dynamic_cast<QInputDialog*>(top))
                        dialog->done(QDialog::Rejected);
            }
        });
        poll.start(10);
        CWideText value(u"기본");
        EXPECT_EQ(qtSeam.TextPrompt(nullptr, c.text, nullptr, &value), c.accept);
        EXPECT_EQ(shownAtFirst, QStringLiteral("기본"));
        EXPECT_EQ(value.Compare(c.expected), 0);
    }
}

// A page's prompt text is shown as it stands: markup in it is never read (an image of a
// device file would hang the program).
TEST(QtUiSeam, textPromptShowsThePagesTextAsPlainText)
{
    CQtUiSeam qtSeam;
    const QString text = QStringLiteral("<b>굵게</b> &amp; <img src=\"missing.png\">");
    QTimer poll;
    int tries = 0;
    bool seen = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* modal = dynamic_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (modal) {
            poll.stop();
            // seen proves that one label holds the text exactly as given, and that label must use
            // plain text.
            for (QLabel* label : modal->findChildren<QLabel*>()) {
                if (label->text() != text)
                    continue;
                seen = true;
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
            }
            modal->reject();
        } else if (++tries > 500) {
            poll.stop();
            ADD_FAILURE() << "the prompt never came up";
        }
    });
    poll.start(10);
    CWideText value(u"");
    // Rejecting the prompt makes TextPrompt return false.
    EXPECT_FALSE(qtSeam.TextPrompt(nullptr, reinterpret_cast<const char16_t*>(text.utf16()), nullptr, &value));
    EXPECT_TRUE(seen);
}

TEST(QtUiSeam, noticeLeavesTheProgramUsable_andGoesWithItsOwner)
{
    CQtUiSeam qtSeam;
    auto owner = std::make_unique<QWidget>();
    owner->show();
    CNoticeRequest request;
    request.owner = owner.get();
    request.text.Set(u"<img src=x><b>t</b>");
    request.caption.Set(u"Kestrane: JavaScript Alert");
    request.checkBoxLabel.Set(u"이 페이지에서 추가 대화상자를 만들지 않음");
    int calls = 0;
    bool ticked = false;
    // ShowNotice returns at once with a visible, non-modal child box of the owner. No modal widget
    // is active, so the program keeps taking input, and the callback has not run yet.
    ASSERT_TRUE(qtSeam.ShowNotice(request, [&](bool checked) {
        ++calls;
        ticked = checked;
    }));
    auto* box = owner->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // nothing else is blocked
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Kestrane: JavaScript Alert"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("<img src=x><b>t</b>"));
    ASSERT_NE(box->checkBox(), nullptr);
    EXPECT_EQ(box->checkBox()->text(), QStringLiteral("이 페이지에서 추가 대화상자를 만들지 않음"));
    EXPECT_EQ(calls, 0);
    box->checkBox()->setChecked(true);
    const QPointer<QMessageBox> first = box;
    auto* ok = qobject_cast<QPushButton*>(box->buttons().value(0));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("확인"));
    // Clicking OK runs the callback once with the check box state. The box is deleted later, so
    // deferred deletions are delivered before the QPointer is tested.
    ok->click();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ticked);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    // Without a label no check box; a box whose owner goes goes with it, done never runs.
    request.checkBoxLabel.Empty();
    ASSERT_TRUE(qtSeam.ShowNotice(request, [&](bool) { ++calls; }));
    const QPointer<QMessageBox> second = owner->findChild<QMessageBox*>();
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(second->checkBox(), nullptr);
    // As the owner's child, the box goes with the owner at once. Running events afterwards shows
    // the callback is never called.
    owner.reset();
    EXPECT_TRUE(second.isNull());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

// A notice is seen only while its owner is (a page's box and its tab), and the program can close
// it again without it counting as the user's answer.
TEST(QtUiSeam, noticeHidesAndComesBackWithItsOwner_andClosesUnanswered)
{
    CQtUiSeam qtSeam;
    QWidget tab;
    auto* owner = new QWidget(&tab);
    QWidget other;
    tab.show();
    other.show();
    CNoticeRequest request;
    request.owner = owner;
    request.text.Set(u"first");
    int calls = 0;
    // The box follows the visibility of both its owner and the owner's parent tab, hiding and
    // showing with either.
    ASSERT_TRUE(qtSeam.ShowNotice(request, [&](bool) { ++calls; }));
    const QPointer<QMessageBox> box = owner->findChild<QMessageBox*>();
    ASSERT_FALSE(box.isNull());
    EXPECT_TRUE(box->isVisible());
    tab.hide();
    EXPECT_FALSE(box->isVisible());
    tab.show();
    EXPECT_TRUE(box->isVisible());
    owner->hide();
    EXPECT_FALSE(box->isVisible());
    owner->show();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("first"));

    // A notice of an owner that is not seen comes once it is.
    tab.hide();
    request.text.Set(u"second");
    // With the tab hidden, the second notice is created hidden, and both boxes appear once the tab
    // is shown.
    ASSERT_TRUE(qtSeam.ShowNotice(request, [&](bool) { ++calls; }));
    std::vector<QPointer<QMessageBox>> boxes;
    for (QMessageBox* each : owner->findChildren<QMessageBox*>())
        boxes.emplace_back(each);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FALSE(boxes[0]->isVisible());
    EXPECT_FALSE(boxes[1]->isVisible());
    tab.show();
    EXPECT_TRUE(boxes[0]->isVisible());
    EXPECT_TRUE(boxes[1]->isVisible());

    // Closed by the program: gone, done never runs; another owner's notice stays.
    auto* stays = new QWidget(&other);
    stays->show();
    request.owner = stays;
    ASSERT_TRUE(qtSeam.ShowNotice(request, [&](bool) { ++calls; }));
    const QPointer<QMessageBox> staying = stays->findChild<QMessageBox*>();
    ASSERT_FALSE(staying.isNull());
    // Closing by owner hides that owner's boxes at once and deletes them once deferred deletions
    // run. The null call leaves the other owner's notice open, as the check after the tab toggle
    // shows. No callback runs for a notice closed this way, so calls stays 0 until the remaining
    // box is answered.
    qtSeam.CloseNotices(owner);
    qtSeam.CloseNotices(nullptr);
    EXPECT_FALSE(boxes[0]->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(boxes[0].isNull());
    EXPECT_TRUE(boxes[1].isNull());
    tab.hide();
    tab.show();
    EXPECT_TRUE(staying->isVisible());
    EXPECT_EQ(calls, 0);
    staying->buttons().value(0)->click();
    EXPECT_EQ(calls, 1);
}

TEST(AskDlg, shortMessageKeepsTemplateSizeCentredOnOwner)
{
    QWidget owner;
    owner.setGeometry(100, 80, 900, 700);
    CAskDlg dialog(&owner);
    dialog.SetMessage(u"저장할까요?");
    dialog.InitDialog();
    // The expected size is the template size at the screen's logical DPI, centred in the owner's
    // 900 by 700 rectangle at 100,80. For example, a 400 by 200 dialog would land at 350,330.
    const QSize size = CAskDlg::TemplateSize(ScreenLogicalDpi());
    EXPECT_EQ(dialog.size(), size);
    EXPECT_EQ(dialog.pos(), QPoint(100 + (900 - size.width()) / 2, 80 + (700 - size.height()) / 2));
}

TEST(AskDlg, longMessageGrowsDialogAndMovesButtons)
{
    CAskDlg base;
    base.SetMessage(u"짧음");
    base.InitDialog();
    CAskDlg grown;
    grown.SetMessage(u"이 프로젝트에는 저장하지 않은 변경 내용이 있습니다. 닫기 전에 저장하시겠습니까? 저장하지 않으면 변경 내용은 사라집니다.\n"
                     u"둘째 줄\n셋째 줄\n넷째 줄");
    grown.InitDialog();
    // The long text makes the dialog grow both ways. Yes moves by the full growth, keeping its
    // distance to the bottom right corner, while the check box only moves down and keeps its left
    // edge.
    const int dx = grown.width() - base.width();
    const int dy = grown.height() - base.height();
    EXPECT_GT(dx, 0);
    EXPECT_GT(dy, 0);
    const QRect yes0 = FindControl(&base, IDYES)->geometry();
    const QRect yes1 = FindControl(&grown, IDYES)->geometry();
    EXPECT_EQ(yes1.topLeft(), yes0.topLeft() + QPoint(dx, dy));
    const QRect box0 = FindControl(&base, IDC_ASK_DONT_ASK)->geometry();
    const QRect box1 = FindControl(&grown, IDC_ASK_DONT_ASK)->geometry();
    EXPECT_EQ(box1.topLeft(), box0.topLeft() + QPoint(0, dy));
}

TEST(AskDlg, yesNoModeMovesButtonsIntoCancelsPlace)
{
    CAskDlg three;
    three.SetMessage(u"질문");
    three.InitDialog();
    CAskDlg four;
    four.SetMode(CAskDlg::kModeYesNo);
    four.SetMessage(u"질문");
    four.InitDialog();
    // Yes/no mode keeps the three-button dialog's size. No takes Cancel's exact geometry, and
    // Cancel is hidden.
    EXPECT_EQ(four.size(), three.size());
    EXPECT_EQ(FindControl(&four, IDNO)->geometry(), FindControl(&three, IDCANCEL)->geometry());
    EXPECT_TRUE(FindControl(&four, IDCANCEL)->isHidden());
}
