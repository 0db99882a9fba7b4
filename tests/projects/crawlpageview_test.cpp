// The crawl step views as dialog views: tooltips by control id and the tooltip mode, the page
// preview and details that follow the list's focus row, and opening the focus row's address.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

#include <memory>
#include <string>

#include "browser/htmlsync.h"
#include "controls/addressbox.h"
#include "foundation/options.h"
#include "platform/ddx.h"
#include "platform/web/webbrowser.h"
#include "projects/crawldesk.h"
#include "support/event_wait.h"
#include "support/local_http_server.h"
#include "support/scripted_ui.h"

namespace {

class CPageViewOwner final : public IHtmlSyncOwner {
public:
    QWidget* GetFrameWindow() override { return &m_window; }
    bool IsResultBrowser(const CHTMLSync*) override { return false; }
    IKsaInfosTarget* GetKsaInfosTarget() override { return nullptr; }
    bool ShowGuide(unsigned) override { return false; }
    QWidget m_window;
};

class CPageViewHost final : public ICrawlDeskHost {
public:
    IHtmlSyncOwner* GetHtmlSyncOwner() override { return &m_owner; }
    QWidget* GetFrameWindow() override { return &m_owner.m_window; }
    CCrawlSettings GetCrawlSettings() override { return CCrawlSettings(); }
    void SetCrawlSettings(const CCrawlSettings&) override {}
    IBatchSaveHost* GetBatchSaveHost() override { return nullptr; }
    void BeginBatch() override {}
    void EndBatch() override {}
    void PushStatusText(const char16_t*) override {}
    CPageViewOwner m_owner;
};

// Keeps the user's tooltip mode of the test run.
class CTooltipModeScope {
public:
    CTooltipModeScope() : m_saved(g_Options.m_tooltipCommand) {}
    ~CTooltipModeScope()
    {
        g_Options.m_tooltipCommand = m_saved;
        CDialogView::ApplyTooltipSettingsToAll();
    }

private:
    unsigned m_saved;
};

QString Text(unsigned id)
{
    CWideText text;
    text.LoadString(nullptr, id);
    return QString::fromUtf16(text.Get());
}

const char16_t* U(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

QString ControlText(QWidget* view, int id)
{
    auto* edit = qobject_cast<QLineEdit*>(FindControl(view, id));
    return edit ? edit->text() : QStringLiteral("<none>");
}

// Asks a control for its tooltip as the mouse would; true when one is shown with that text.
bool ShowsTooltip(QWidget* control, const QString& text)
{
    // hideText() hides only after a delay.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel"))
            top->hide();
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), control->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(control, &help);
    return QToolTip::isVisible() && QToolTip::text() == text;
}

// Checks tooltip texts by control id for the rules, collect and save steps, the tooltip property
// and shown tip on the rules view's controls, and the accessible names of the collecting step's
// buttons.
TEST(CrawlViewTooltips, TextsByControlIdWithTheStepsOwnNextButton)
{
    // Restores the run's tooltip mode when the test ends, whatever mode the test leaves behind.
    CTooltipModeScope mode;
    // Forces the default mode so the expected texts do not depend on the mode saved in the user's
    // options.
    g_Options.m_tooltipCommand = kTooltipModeDefault;
    CPageViewHost host;
    CCrawlDesk desk(&host);
    ASSERT_TRUE(desk.Open());
    CURLCrawlView* rules = desk.GetView();
    // The collect and save views share a separate session and are never set up, because
    // GetTooltipText is asked by id alone and needs no controls.
    CCrawlSession other;
    CURLCrawlView collect(kCrawlStepCollect, nullptr, &other, &host);
    CURLCrawlView save(kCrawlStepSave, nullptr, &other, &host);

    // An empty expected text means no tooltip; id 1609 gives a different text per step (4106 for
    // rules, 4107 for collect, none for save), and ids 1502, 0 and -1 give none.
    struct Case {
        const CURLCrawlView* view;
        int id;
        QString text;
    } cases[] = {
        {rules, 1562, QStringLiteral("수집할 기본 페이지 주소를 입력하십시오.")},
        {rules, 1609, Text(4106)},
        {&collect, 1609, Text(4107)},
        {&save, 1609, QString()},  // no string 1609: no tooltip
        {&collect, 1592, QStringLiteral("페이지 수집을 시작하거나 일시 멈춤합니다.")},
        {&collect, 1593, QStringLiteral("페이지 수집을 중지합니다.")},
        {rules, 1502, QString()},
        {rules, 0, QString()},
        {rules, -1, QString()},
    };
    // The step and id are streamed so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(QString::fromUtf16(c.view->GetTooltipText(c.id).Get()), c.text)
            << c.view->GetStep() << " " << c.id;
    EXPECT_FALSE(rules->HasTooltip(0));
    EXPECT_FALSE(rules->HasTooltip(-1));

    // The controls of the set-up view carry them; a control without a string has none.
    ASSERT_TRUE(FindControl(rules, 1562) && FindControl(rules, 1609) && FindControl(rules, 1502));
    // On the opened rules view each control's toolTip property holds the same text GetTooltipText
    // returns, and 1502 stays empty.
    EXPECT_EQ(FindControl(rules, 1562)->toolTip(), cases[0].text);
    EXPECT_EQ(FindControl(rules, 1609)->toolTip(), Text(4106));
    EXPECT_TRUE(FindControl(rules, 1502)->toolTip().isEmpty());
    // A real help event on 1609 also shows the tip, not just the property.
    EXPECT_TRUE(ShowsTooltip(FindControl(rules, 1609), Text(4106)));

    // The symbol-only buttons of the collecting step are named by their tool texts.
    for (const int id : {1592, 1593}) {
        // A fresh collect view per id, set up so its controls exist to be found.
        CURLCrawlView step(kCrawlStepCollect, nullptr, &other, &host);
        ASSERT_TRUE(step.Setup());
        QWidget* button = FindControl(&step, id);
        ASSERT_TRUE(button) << id;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(face) << id;
        // The accessible name equals the string loaded with the control's own id, so a button with
        // only a symbol still has a name.
        EXPECT_EQ(face->text(QAccessible::Name), Text(id)) << id;
    }
}

// Checks that tooltips turn off when the mode is applied, that a changed mode is read again at the
// next help event, and that a new view starts in the current mode.
TEST(CrawlViewTooltips, FollowTheTooltipMode)
{
    CTooltipModeScope mode;
    g_Options.m_tooltipCommand = kTooltipModeDefault;
    CPageViewHost host;
    CCrawlDesk desk(&host);
    ASSERT_TRUE(desk.Open());
    CURLCrawlView* view = desk.GetView();
    QWidget* address = FindControl(view, 1562);
    ASSERT_TRUE(address);
    const QString tip = Text(1562);
    // Precondition: with the default mode the desk's view starts with tooltips active.
    ASSERT_TRUE(view->AreTooltipsActive());

    // Off, as the frame tells the views: no tool text, nothing shows.
    g_Options.m_tooltipCommand = kTooltipModeOff;
    // The static call pushes the mode to every view; the delay is read from the class, not from
    // one view.
    CDialogView::ApplyTooltipSettingsToAll();
    EXPECT_FALSE(view->AreTooltipsActive());
    EXPECT_EQ(CDialogView::GetTooltipDelay(), kTooltipDelayOff);
    EXPECT_TRUE(address->toolTip().isEmpty());
    EXPECT_FALSE(ShowsTooltip(address, tip));

    // A mode changed without telling the views is taken at the next tooltip.
    g_Options.m_tooltipCommand = 22103;
    EXPECT_TRUE(ShowsTooltip(address, tip));
    EXPECT_TRUE(view->AreTooltipsActive());
    EXPECT_EQ(CDialogView::GetTooltipDelay(), 300);
    // Going back to off, again without applying, stops the very next tip.
    g_Options.m_tooltipCommand = kTooltipModeOff;
    EXPECT_FALSE(ShowsTooltip(address, tip));

    // A view made while tooltips are off starts without them.
    CCrawlDesk second(&host);
    ASSERT_TRUE(second.Open());
    EXPECT_FALSE(second.GetView()->AreTooltipsActive());
    EXPECT_TRUE(FindControl(second.GetView(), 1562)->toolTip().isEmpty());
    // Hides any tip left over so it cannot reach later tests.
    QToolTip::hideText();
}

// Checks that the preview loads the focus row's page once per change of row, shows about:blank
// with no row, and drops a row removed from the session.
TEST(CrawlPageView, PreviewFollowsTheFocusRowOncePerChange)
{
    // The local server serves one page at two paths, and its request log counts the GETs that tell
    // a new load from a reused one.
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    const QByteArray page("<!DOCTYPE html><html><head><title>p</title></head><body>p</body></html>");
    server.Put(QStringLiteral("/a/"), page);
    server.Put(QStringLiteral("/b/"), page);
    CPageViewHost host;
    CCrawlDesk desk(&host);
    ASSERT_TRUE(desk.Open());
    CURLCrawlView* view = desk.GetView();
    CHTMLSync* preview = view->GetPageView().GetPreview();
    ASSERT_TRUE(preview && preview->GetBrowser());
    EXPECT_EQ(ControlId(preview), 1553);
    // Outside pages: the isolated profile, and busy for good.
    EXPECT_TRUE(preview->IsIsolated());
    // The busy count stays at 1 through every load; it is checked again after both rows are shown.
    EXPECT_EQ(preview->GetBusyCount(), 1);
    // Controls 1555 to 1557 exist on the opened view but are hidden.
    for (int id : {1555, 1556, 1557})
        EXPECT_TRUE(FindControl(view, id) && FindControl(view, id)->isHidden()) << id;

    CCrawlEntry* a = desk.Session().AddStartUrl(false, U(server.Url(QStringLiteral("/a/")))).entry;
    CCrawlEntry* b = desk.Session().AddStartUrl(false, U(server.Url(QStringLiteral("/b/")))).entry;
    ASSERT_TRUE(a && b);
    const QString addressA = QString::fromUtf16(a->m_address.Get());
    const QString addressB = QString::fromUtf16(b->m_address.Get());
    CCrawlList* list = view->GetList();
    // Counts log lines exactly equal to "GET " plus the path.
    auto gets = [&](const char* path) { return server.RequestLog().count(QStringLiteral("GET ") + path); };
    // Waits up to 20000 ms for the browser to be at url and done loading; on timeout it records
    // the current URL and loading flag, then returns false so the ASSERT stops the test.
    auto shows = [&](const QString& url) {
        const bool done = KstWaitUntil(
            [&]() { return preview->GetBrowser()->GetURL() == url && !preview->GetBrowser()->IsLoading(); }, 20000);
        if (!done)
            ADD_FAILURE() << preview->GetBrowser()->GetURL().toStdString() << " loading "
                          << preview->GetBrowser()->IsLoading();
        return done;
    };

    list->SetFocusRow(a);
    // The view reads the focus row only on its timer tick, so each SetFocusRow is followed by
    // OnTimerTick.
    view->OnTimerTick();
    ASSERT_TRUE(shows(addressA));
    EXPECT_EQ(view->GetPageView().GetShownEntry(), a);
    // Further ticks on the same row load nothing again.
    for (int i = 0; i < 3; ++i)
        view->OnTimerTick();
    // After three more ticks on a, the count of 1 for /a/ below shows those ticks loaded nothing.
    list->SetFocusRow(b);
    view->OnTimerTick();
    ASSERT_TRUE(shows(addressB));
    EXPECT_EQ(gets("/a/"), 1);
    EXPECT_EQ(gets("/b/"), 1);
    EXPECT_EQ(preview->GetBusyCount(), 1);

    // Without a focus row the preview is blank; back on a row it loads that row again.
    list->SelectAll(false, nullptr);
    list->SetFocusRow(nullptr);
    view->OnTimerTick();
    ASSERT_TRUE(shows(QStringLiteral("about:blank")));
    list->SetFocusRow(a);
    view->OnTimerTick();
    ASSERT_TRUE(shows(addressA));
    // Going back to a after about:blank fetches it again, so its GET count goes from 1 to 2.
    EXPECT_EQ(gets("/a/"), 2);

    // A previewed row that leaves the session counts as none.
    desk.Session().RemoveEntry(a);
    view->OnTimerTick();
    ASSERT_TRUE(shows(QStringLiteral("about:blank")));
    EXPECT_EQ(view->GetPageView().GetShownEntry(), nullptr);
}

// Checks that the save step fills its read-only detail fields from the focus row and empties them
// when there is none.
TEST(CrawlPageView, DetailsOfTheFocusRowInTheSaveStep)
{
    CPageViewHost host;
    CCrawlSession session;
    // Kept in the canonical form, shown as a reader types it.
    auto* entry = new CCrawlEntry(nullptr, u"http://127.0.0.1:9/%EC%9E%90%EB%A3%8C/page.html");
    entry->m_title.Set(u"제목");
    entry->m_docType.Set(u"html");
    entry->m_contentType.Set(u"text/html");
    entry->m_imageCount = 3;
    entry->m_tableCount = 0;
    entry->m_labelCount = 12;
    entry->m_doneTick = 1;
    session.AddEntry(entry);
    CURLCrawlView view(kCrawlStepSave, nullptr, &session, &host);
    ASSERT_TRUE(view.Setup());
    // Sized and shown so the widths compared below come from a real layout.
    view.resize(1280, 600);
    view.show();
    ASSERT_TRUE(view.GetPageView().GetPreview());

    struct Case {
        int id;
        QString text;
    } cases[] = {
        {1531, QStringLiteral("http://127.0.0.1:9/\uC790\uB8CC/page.html")},
        {1526, QStringLiteral("제목")},
        {1537, QStringLiteral("html")},
        {1539, QStringLiteral("text/html")},
        {1541, QStringLiteral("3")},
        {1543, QStringLiteral("0")},
        {1545, QStringLiteral("12")},
    };
    view.GetList()->SetFocusRow(entry);
    view.OnTimerTick();
    for (const Case& c : cases) {
        EXPECT_EQ(ControlText(&view, c.id), c.text) << c.id;
        // Each detail field must be a read-only line edit; a missing control would crash the cast
        // here.
        EXPECT_TRUE(qobject_cast<QLineEdit*>(FindControl(&view, c.id))->isReadOnly()) << c.id;
    }
    // The address field is a CColoredEdit whose background value is checked below.
    auto* address = qobject_cast<CColoredEdit*>(FindControl(&view, 1531));
    ASSERT_TRUE(address);
    EXPECT_EQ(address->GetBkColor(), 0x00C0C0C0u);
    // Each detail field has its label control.
    for (int label : {1530, 1525, 1536, 1538, 1540, 1542, 1544})
        EXPECT_TRUE(FindControl(&view, label)) << label;
    // The list keeps the larger part of the view.
    EXPECT_GT(view.GetList()->width(), FindControl(&view, 1550)->width());

    // With no focus row the next tick empties every field, which the loop below checks.
    view.GetList()->SetFocusRow(nullptr);
    view.OnTimerTick();
    for (const Case& c : cases)
        EXPECT_EQ(ControlText(&view, c.id), QString()) << c.id;
}

// Checks that opening the focus row's address is disabled and does nothing without a row, and
// hands exactly that address to the shell once a row is focused.
TEST(CrawlPageView, OpenInTheWebBrowserNeedsAFocusRow)
{
    // The scripted seam records shell opens instead of launching them, so ShellOpens lists each
    // request.
    CScriptedUiSeam ui;
    CPageViewHost host;
    CCrawlDesk desk(&host);
    ASSERT_TRUE(desk.Open());
    CURLCrawlView* view = desk.GetView();
    CCrawlEntry* entry = desk.Session().AddStartUrl(false, u"http://site.test/a/").entry;
    ASSERT_TRUE(entry);

    bool enabled = true;
    // Given the enabled pointer, the command reports its state instead of running; the true result
    // means the view handled it.
    ASSERT_TRUE(view->DispatchCommand(kCrawlCmdOpenInBrowser, &enabled));
    EXPECT_FALSE(enabled);
    // Running it anyway with no focus row opens nothing.
    view->DispatchCommand(kCrawlCmdOpenInBrowser);
    EXPECT_TRUE(ui.ShellOpens().empty());

    view->GetList()->SetFocusRow(entry);
    view->DispatchCommand(kCrawlCmdOpenInBrowser, &enabled);
    EXPECT_TRUE(enabled);
    view->DispatchCommand(kCrawlCmdOpenInBrowser);
    ASSERT_EQ(ui.ShellOpens().size(), 1u);
    // The shell gets the entry's stored address unchanged.
    EXPECT_EQ(ui.ShellOpens()[0], std::u16string(entry->m_address.Get()));
}

}  // namespace

namespace {

// Checks that a typed start address becomes the one selected row of the list and that the row
// keeps neither its selected nor its shown flag once the view is gone.
TEST(CrawlPageView, ATypedRuleIsListedAndItsCheckedRowLetsTheViewGo)
{
    CScriptedUiSeam ui;
    CPageViewHost host;
    CCrawlSession session;
    CCrawlEntry* entry = nullptr;
    {
        // The view lives in an inner scope so it is destroyed before the last check, while the
        // session and entry live on.
        CURLCrawlView view(kCrawlStepRules, nullptr, &session, &host);
        ASSERT_TRUE(view.Setup());
        auto* address = qobject_cast<QLineEdit*>(FindControl(&view, 1562));
        ASSERT_TRUE(address);
        address->setText(QStringLiteral("http://site.test/a/"));
        // AddStartUrl reads the address box and adds one entry, which comes back selected.
        view.AddStartUrl(false);
        ASSERT_EQ(session.GetEntryCount(), 1);
        entry = session.GetEntry(0);
        ASSERT_TRUE(entry->m_flags & CTreeListRow::kRowSelected);
        // The typed rule takes its place in the list.
        RECT rect{};
        // GetRowRect returns 1 for a laid-out row, and the list's content height equals that
        // single row's height.
        EXPECT_EQ(view.GetList()->GetRowRect(entry, &rect), 1);
        EXPECT_GT(view.GetList()->GetContentHeight(), 0);
        EXPECT_EQ(view.GetList()->GetContentHeight(), rect.bottom - rect.top);
    }
    // Destroying the view clears the entry's selected and shown flags even though the session
    // still holds it.
    EXPECT_EQ(entry->m_flags & (CTreeListRow::kRowSelected | CTreeListRow::kRowShown), 0u);
}

}  // namespace
