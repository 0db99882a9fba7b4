// The source of a checked page with real browsers: a live page is checked, its source tab opens
// with the source the browser delivered (Hangul and an emoji intact), and the find command
// selects a word in it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <Qsci/qsciscintillabase.h>

#include "controls/commands.h"
#include "mainwindow/checkrunner.h"
#include "mainwindow/finddlg.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/workview.h"
#include "platform/ddx.h"
#include "support/event_wait.h"
#include "support/local_http_server.h"
#include "support/scripted_ui.h"

namespace {

// The page declares utf-8 so the escaped multibyte paragraph reaches the source tab as text, and
// the word needle appears twice: once as the id value, followed by a quote, and once as the
// paragraph text, followed by "</p>".
const QByteArray kSourcePage = QByteArrayLiteral(
    "<html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Source road</title></head><body>"
    "<p>\xED\x95\x9C\xEA\xB8\x80 \xEB\xAC\xB8\xEB\x8B\xA8 \xF0\x9F\x98\x80</p>"
    "<img src=\"a.png\" alt=\"logo\" width=\"20\" height=\"20\"><p id=\"needle\">needle</p>"
    "</body></html>");

// Reinterprets the QString's UTF-16 code units as char16_t to build the program's wide text type
// from a Qt string.
CWideText W(const QString& text) { return CWideText(reinterpret_cast<const char16_t*>(text.utf16())); }

TEST(SourceRoad, CheckedPageSourceOpensAndAWordIsFound)
{
    CScriptedUiSeam ui;
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/source.html"), kSourcePage);
    InstallWorkViewFactory();
    auto frame = std::make_unique<CMainFrame>(nullptr);
    ASSERT_TRUE(frame->Create());
    frame->SetQuitOnClose(false);
    frame->resize(1200, 800);
    frame->GetCheckItemRoot().BuildChildren();

    auto* page = new CPageRecord(&frame->GetProject(), W(server.Url(QStringLiteral("/source.html"))), false);
    auto* view = dynamic_cast<CWorkView*>(frame->OpenPageInWorkView(page, 0, false, true));
    ASSERT_NE(view, nullptr);
    // Each wait polls for up to 30 seconds: first until the browser has loaded the page, then,
    // after the Check command, until scores exist, so the source tab opens on a checked page.
    ASSERT_TRUE(KstWaitUntil([&] { return page->m_checkState == kPageStateReady; }, 30000));
    EXPECT_TRUE(view->DispatchCommand(kCheckCmdCheck, nullptr));
    ASSERT_TRUE(KstWaitUntil([&] { return page->HasScores(); }, 30000));

    ASSERT_TRUE(RunCommand(frame.get(), kCmdSourceTab));
    CSourceViewTab* source = frame->FindSourceView(page, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(frame->GetWorkSpace().GetActiveView(), source);
    // The source text arrives asynchronously, so the test waits until the editor holds the word
    // before reading it.
    ASSERT_TRUE(KstWaitUntil(
        [&] { return QString::fromUtf16(source->CWndSCINTILLA::GetText().Get()).contains(QStringLiteral("needle")); },
        30000));
    const QString shown = QString::fromUtf16(source->CWndSCINTILLA::GetText().Get());
    EXPECT_TRUE(shown.contains(QString::fromUtf8("한글 문단 😀"))) << shown.toStdString();
    // The source tab is read-only, so find can select text but nothing can edit the delivered
    // source.
    EXPECT_EQ(source->Call(QsciScintillaBase::SCI_GETREADONLY), 1);

    ResetFindState();
    bool handled = false;
    // The find dialog is modal and RunCommand blocks inside its loop, so a 10 ms timer drives it:
    // it types "needle<", presses Find, and closes, once only because of handled.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<CFindDlg*>(QApplication::activeModalWidget());
        if (!dlg || handled)
            return;
        handled = true;
        qobject_cast<QLineEdit*>(FindControl(dlg, kFindTextEditId))->setText(QStringLiteral("needle<"));
        dlg->DispatchCommand(kFindButtonId);
        qobject_cast<QPushButton*>(FindControl(dlg, kFindCloseId))->click();
    });
    poll.start(10);
    // The caret is put at 0 so the search starts at the top and lands on the first "needle<", the
    // paragraph text rather than the id value.
    source->Call(QsciScintillaBase::SCI_SETSEL, 0, 0);
    ASSERT_TRUE(RunCommand(frame.get(), kCmdFind));
    poll.stop();
    EXPECT_TRUE(handled);
    // Scintilla positions count UTF-8 bytes, and the Hangul and emoji before the word take more
    // bytes than characters, so the expected start comes from the UTF-8 bytes and the end is 7
    // bytes later.
    const QByteArray utf8 = shown.toUtf8();
    const long at = long(utf8.indexOf("needle<"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(source->Call(QsciScintillaBase::SCI_GETSELECTIONSTART), at);
    EXPECT_EQ(source->Call(QsciScintillaBase::SCI_GETSELECTIONEND), at + 7);
    EXPECT_TRUE(ui.MessageBoxes().empty());
    ResetFindState();

    // The frame is destroyed and deferred deletions are flushed before the view factory is
    // cleared.
    frame.reset();
    QCoreApplication::processEvents();
    CMainFrame::SetWorkViewFactory(nullptr);
}

}  // namespace
