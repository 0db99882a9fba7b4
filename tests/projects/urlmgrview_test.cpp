#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <tuple>

#include "controls/addressbox.h"
#include "foundation/options.h"
#include "foundation/packarchive.h"
#include "projects/crawldesk.h"
#include "projects/crawlentry.h"
#include "projects/pagelist.h"
#include "projects/urllistsavedlg.h"
#include "projects/urlmgrview.h"
#include "savedpages_fixture.h"
#include "support/event_wait.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/shown_text.h"

namespace {

// ---- Move targets ------------------------------------------------------------------------------

struct MoveCase {
    const char* name;
    std::vector<bool> checked;
    bool up;
    std::vector<int> order;
};

TEST(MovePages, orderTable)
{
    const MoveCase cases[] = {
        {"nothing checked", {false, false}, true, {0, 1}},
        {"one up", {false, true, false}, true, {1, 0, 2}},
        {"one down", {false, true, false}, false, {0, 2, 1}},
        {"two apart up go together before the target", {false, true, false, true}, true, {1, 3, 0, 2}},
        {"first checked without an unchecked before goes before the next unchecked",
         {true, false, true}, true, {0, 2, 1}},
        {"all checked cannot move", {true, true}, true, {0, 1}},
        {"down after the last unchecked that follows a checked", {true, false, true, false}, false, {1, 3, 0, 2}},
        {"last checked cannot move down", {false, true}, false, {0, 1}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MovedOrder(c.checked, c.up), c.order);
    }
}

// ---- View ----------------------------------------------------------------------------------------

QByteArray Png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class UrlMgrViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_view = std::make_unique<CURLMgrView>(&m_host);
        m_host.list = m_view->GetPageList();
        m_view->resize(900, 600);
    }
    void TearDown() override { m_view.reset(); }
    CPageList& List() { return *m_view->GetPageList(); }
    void Check(CPageRecord* page) { List().SetRowState(page, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected); }
    void Focus(CPageRecord* page)
    {
        List().MoveFocus(kMsgLButtonDown, 0, page, true);
        m_view->OnTimer();
    }
    std::vector<std::u16string> Order()
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < m_host.pages.GetPageCount(); ++i)
            if (m_host.pages.GetPage(i)->m_saved)
                out.push_back(m_host.pages.GetPage(i)->m_title.Get());
        return out;
    }

    CScriptedUiSeam m_ui;
    CListHost m_host;
    std::unique_ptr<CURLMgrView> m_view;
};

TEST_F(UrlMgrViewTest, movingCheckedPagesKeepsTheirOrderAndMarksTheProject)
{
    m_host.Add(u"http://a/", true, u"a");
    CPageRecord* b = m_host.Add(u"http://b/", true, u"b");
    m_host.Add(u"http://live/", false, u"live");
    m_host.Add(u"http://c/", true, u"c");
    CPageRecord* d = m_host.Add(u"http://d/", true, u"d");
    Check(b);
    Check(d);
    EXPECT_TRUE(m_view->IsCommandEnabled(kCmdUrlMoveUp));
    EXPECT_TRUE(m_view->DispatchCommand(kCmdUrlMoveUp, nullptr));
    EXPECT_EQ(Order(), (std::vector<std::u16string>{u"b", u"d", u"a", u"c"}));
    EXPECT_TRUE(m_host.modified);
    EXPECT_EQ(List().CountCheckedPages(), 2);
    EXPECT_FALSE(m_view->IsCommandEnabled(kCmdUrlMoveUp));
    EXPECT_EQ(List().CountSavedPages(), 4);
    EXPECT_EQ(List().GetCellText(d, kPageColNumber).Get(), std::u16string(u"2"));
}

TEST_F(UrlMgrViewTest, keysOfTheListMoveAndCopy)
{
    m_host.Add(u"http://a/", true, u"a");
    CPageRecord* b = m_host.Add(u"http://b/", true, u"b");
    Check(b);
    QTest::keyClick(&List(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Order(), (std::vector<std::u16string>{u"b", u"a"}));
    QTest::keyClick(&List(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(Order(), (std::vector<std::u16string>{u"a", u"b"}));
    QApplication::clipboard()->clear();
    QTest::keyClick(&List(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("http://b/"));
    EXPECT_TRUE(m_ui.MessageBoxes().empty());
}

// The focused page moves alone, step after step, by the keys and by the buttons: the focus stays
// on it and no row it passes is checked.
TEST_F(UrlMgrViewTest, focusedPageMovesAloneAndKeepsTheFocus)
{
    m_host.Add(u"http://a/", true, u"a");
    m_host.Add(u"http://b/", true, u"b");
    CPageRecord* c = m_host.Add(u"http://c/", true, u"c");
    m_host.Add(u"http://d/", true, u"d");
    Focus(c);
    ASSERT_EQ(List().PeekFocusRow(), c);
    ASSERT_EQ(List().CountCheckedPages(), 1);
    struct Step {
        const char* name;
        bool byKey;
        bool up;
        std::vector<std::u16string> order;
    };
    const Step steps[] = {
        {"key up", true, true, {u"a", u"c", u"b", u"d"}},
        {"key up again", true, true, {u"c", u"a", u"b", u"d"}},
        {"button down", false, false, {u"a", u"c", u"b", u"d"}},
        {"key down", true, false, {u"a", u"b", u"c", u"d"}},
        {"button down again", false, false, {u"a", u"b", u"d", u"c"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.byKey)
            QTest::keyClick(&List(), step.up ? Qt::Key_Up : Qt::Key_Down, Qt::AltModifier);
        else
            m_view->GetButton(step.up ? kCmdUrlMoveUp : kCmdUrlMoveDown)->click();
        m_view->OnTimer();
        EXPECT_EQ(Order(), step.order);
        EXPECT_EQ(List().PeekFocusRow(), c);
        std::vector<CPageRecord*> checked;
        List().GetCheckedPages(&checked);
        EXPECT_EQ(checked, std::vector<CPageRecord*>{c});
        EXPECT_EQ(m_view->GetCurrentPage(), c);
    }
}

TEST_F(UrlMgrViewTest, copyPutsTheCheckedAddressesOnTheClipboard)
{
    CPageRecord* pages[] = {m_host.Add(u"http://a/", true), m_host.Add(u"http://b/", true),
                            m_host.Add(u"http://c/", true)};
    EXPECT_FALSE(m_view->IsCommandEnabled(kCmdUrlCopy));
    for (CPageRecord* p : pages)
        Check(p);
    m_ui.AnswerMessageBox(IDOK);
    m_view->DispatchCommand(kCmdUrlCopy, nullptr);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("http://a/\r\nhttp://b/\r\nhttp://c/"));
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(m_ui.MessageBoxes()[0].text, u"선택된 페이지의 주소가 클립보드에 복사 되었습니다.");
    QApplication::clipboard()->clear();
    m_view->DispatchCommand(kCmdUrlCopyQuiet, nullptr);
    EXPECT_EQ(QApplication::clipboard()->text().count(QStringLiteral("\r\n")), 2);
    EXPECT_EQ(m_ui.MessageBoxes().size(), 1u);
}

// A stored description that the edit gives back in another form (line breaks, no-break spaces)
// is unchanged: the save question, which commits the edit, neither stores it nor marks the
// project.
TEST_F(UrlMgrViewTest, descriptionInAnotherFormOfTheEditIsUnchanged)
{
    struct Case {
        const char* name;
        const char16_t* stored;
    };
    const Case cases[] = {
        {"CR LF", u"first line\r\nsecond line"},
        {"lone CR", u"first line\rsecond line"},
        {"no-break space", u"no\u00A0break"},
        {"line separator", u"first\u2028second"},
        {"paragraph separator", u"first\u2029second"},
        {"all of them, ending in a break", u"a\r\nb\rc\u00A0d\u2028e\u2029f\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPageRecord* page = m_host.Add(u"http://a/", true, u"Title");
        page->m_description = c.stored;
        Focus(page);
        ASSERT_EQ(m_view->GetCurrentPage(), page);
        m_host.modified = false;
        EXPECT_FALSE(m_view->IsCommandEnabled(kCmdUrlStoreDescription));
        EXPECT_FALSE(m_view->OnDescriptionEdit());
        EXPECT_FALSE(m_host.modified);
        EXPECT_EQ(std::u16string(page->m_description.Get()), c.stored);
        // A real change is still one.
        m_view->GetDescriptionEdit()->appendPlainText(QStringLiteral("more"));
        EXPECT_TRUE(m_view->IsCommandEnabled(kCmdUrlStoreDescription));
    }
}

TEST_F(UrlMgrViewTest, detailsAndStoringTitleAndDescription)
{
    CPageRecord* a = m_host.Add(u"http://a/", true, u"Title");
    a->m_description = u"Words";
    Focus(a);
    EXPECT_EQ(m_view->GetCurrentPage(), a);
    EXPECT_EQ(m_view->GetTitleEdit()->text(), QStringLiteral("Title"));
    EXPECT_EQ(m_view->GetAddressEdit()->text(), QStringLiteral("http://a/"));
    EXPECT_TRUE(m_view->GetAddressEdit()->isReadOnly());

    // An unchanged description (up to blanks) is not stored.
    m_view->GetDescriptionEdit()->setPlainText(QStringLiteral("  Words \n"));
    EXPECT_FALSE(m_view->IsCommandEnabled(kCmdUrlStoreDescription));
    EXPECT_FALSE(m_view->OnDescriptionEdit());
    EXPECT_FALSE(m_host.modified);
    m_view->GetDescriptionEdit()->setPlainText(QStringLiteral(" New words "));
    EXPECT_TRUE(m_view->IsCommandEnabled(kCmdUrlStoreDescription));
    EXPECT_TRUE(m_view->OnDescriptionEdit());
    EXPECT_EQ(std::u16string(a->m_description.Get()), u"New words");
    EXPECT_TRUE(m_host.modified);

    m_host.modified = false;
    m_view->OnTimer();  // the edits become writable with a current page
    m_view->GetTitleEdit()->setText(QStringLiteral(" Renamed "));
    ASSERT_TRUE(m_view->IsCommandEnabled(kCmdUrlStoreTitle));
    m_view->DispatchCommand(kCmdUrlStoreTitle, nullptr);
    EXPECT_EQ(std::u16string(a->m_title.Get()), u"Renamed");
    EXPECT_TRUE(m_host.modified);
}

// What is typed in the page information and not stored yet goes into that page when the list's
// focus moves to another row: it is there on coming back, and the other row shows its own.
TEST_F(UrlMgrViewTest, typedTextIsKeptWhenTheFocusMovesToAnotherRow)
{
    struct Case {
        const char* name;
        const char* title;        // typed over the title, or null
        const char* description;  // typed over the description, or null
        const char16_t* storedTitle;
        const char16_t* storedDescription;
        bool modified;
    };
    const Case cases[] = {
        {"description", nullptr, "Notes for the auditor", u" Spaced ", u"Notes for the auditor", true},
        {"title", "Renamed", nullptr, u"Renamed", u"Words", true},
        {"both, with blanks", " Both ", " Both notes ", u"Both", u"Both notes", true},
        {"nothing typed", nullptr, nullptr, u" Spaced ", u"Words", false},
        {"typed back as it was", nullptr, "Words", u" Spaced ", u"Words", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPageRecord* a = m_host.Add(u"http://a/", true, u" Spaced ");
        a->m_description = u"Words";
        CPageRecord* b = m_host.Add(u"http://b/", true, u"Other");
        Focus(a);
        ASSERT_EQ(m_view->GetCurrentPage(), a);
        m_host.modified = false;
        List().setFocus();
        if (c.title) {
            m_view->GetTitleEdit()->selectAll();
            QTest::keyClicks(m_view->GetTitleEdit(), QString::fromUtf8(c.title));
        }
        if (c.description) {
            m_view->GetDescriptionEdit()->selectAll();
            QTest::keyClicks(m_view->GetDescriptionEdit(), QString::fromUtf8(c.description));
        }
        // To the next row and back, by the keys of the list.
        QTest::keyClick(&List(), Qt::Key_Down);
        ASSERT_EQ(List().PeekFocusRow(), b);
        m_view->OnTimer();
        ASSERT_EQ(m_view->GetCurrentPage(), b);
        EXPECT_EQ(m_view->GetTitleEdit()->text(), QStringLiteral("Other"));
        EXPECT_EQ(m_view->GetDescriptionEdit()->toPlainText(), QString());
        EXPECT_EQ(std::u16string(a->m_title.Get()), c.storedTitle);
        EXPECT_EQ(std::u16string(a->m_description.Get()), c.storedDescription);
        EXPECT_EQ(m_host.modified, c.modified);
        QTest::keyClick(&List(), Qt::Key_Up);
        m_view->OnTimer();
        ASSERT_EQ(m_view->GetCurrentPage(), a);
        EXPECT_EQ(m_view->GetTitleEdit()->text(), QString::fromUtf16(c.storedTitle));
        EXPECT_EQ(m_view->GetDescriptionEdit()->toPlainText(), QString::fromUtf16(c.storedDescription));
        EXPECT_EQ(std::u16string(b->m_title.Get()), u"Other");
        EXPECT_TRUE(b->m_description.IsEmpty());
    }
}

// A page's first title arriving while the page is shown reaches the title edit, unless the user
// has typed a title of their own there; a press of "변경" never puts the text it replaced back.
TEST_F(UrlMgrViewTest, titleArrivingWhileShownReachesTheEdit)
{
    struct Case {
        const char* name;
        const char16_t* before;  // the page's title when it was shown
        const char* typed;       // the user's text in the edit, if any
        bool tick;               // the view's tick runs before "변경"
        const char16_t* stored;  // the page's title at the end
        const char* edit;        // the edit's text at the end
    };
    const Case cases[] = {
        {"first title, tick", u"", nullptr, true, u"First", "First"},
        {"first title, press before the tick", u"", nullptr, false, u"First", "First"},
        {"address stand-in replaced", u"http://a/", nullptr, false, u"First", "First"},
        {"user's own text kept and stored", u"", " Mine ", true, u"Mine", " Mine "},
        {"user's own text stored before the tick", u"", "Mine", false, u"Mine", "Mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPageRecord* page = m_host.Add(u"http://a/", true, c.before);
        Focus(page);
        ASSERT_EQ(m_view->GetCurrentPage(), page);
        if (c.typed)
            m_view->GetTitleEdit()->setText(QString::fromUtf8(c.typed));
        page->m_title = u"First";
        if (c.tick) {
            m_view->OnTimer();
            EXPECT_EQ(m_view->IsCommandEnabled(kCmdUrlStoreTitle), c.typed != nullptr);
        } else {
            EXPECT_EQ(m_view->IsCommandEnabled(kCmdUrlStoreTitle), c.typed != nullptr);
        }
        m_view->DispatchCommand(kCmdUrlStoreTitle, nullptr);
        EXPECT_EQ(std::u16string(page->m_title.Get()), c.stored);
        m_view->OnTimer();
        EXPECT_EQ(m_view->GetTitleEdit()->text(), QString::fromUtf8(c.edit));
        EXPECT_FALSE(m_view->IsCommandEnabled(kCmdUrlStoreTitle));
    }
}

TEST_F(UrlMgrViewTest, listMenuCarriesTheViewCommands)
{
    const CMenuTemplate* menu = FindMenuResource(704);
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(menu->size(), 2u);
    std::vector<unsigned> ids;
    for (const CMenuTemplateItem& item : (*menu)[1].items)
        if (item.id != 0)
            ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<unsigned>{5400, 1102, 1103, 1104, 1105, 1106, 1107}));
}

TEST_F(UrlMgrViewTest, webButtonOpensOnlyWebAddresses)
{
    CPageRecord* a = m_host.Add(u"http://a/", true);
    Focus(a);
    // The address edit's text ("웹") and the current page's address (5400) alike: only what
    // parses as an http or https address is opened, anything else shows 4199.
    const char16_t* const refused[] = {u"ftp://a/", u"http://exa mple/", u"http://user:pw@a.example/",
                                       u"http://a.example:99999/", u"https://"};
    for (const char16_t* address : refused) {
        SCOPED_TRACE(QString::fromUtf16(address).toStdString());
        for (unsigned id : {kCmdUrlOpenWeb, kCmdUrlOpenCurrentWeb}) {
            m_view->GetAddressEdit()->setText(QString::fromUtf16(address));
            a->m_address = address;
            const size_t shown = m_ui.MessageBoxes().size();
            m_ui.AnswerMessageBox(IDOK);
            m_view->DispatchCommand(id, nullptr);
            EXPECT_TRUE(m_ui.ShellOpens().empty());
            ASSERT_EQ(m_ui.MessageBoxes().size(), shown + 1);
            EXPECT_EQ(m_ui.MessageBoxes().back().text, u"http://와 https:// 형태의 주소만 IE창 띄우기가 가능합니다.");
        }
    }
    a->m_address = u"http://a/";
    m_view->DispatchCommand(kCmdUrlOpenCurrentWeb, nullptr);
    EXPECT_EQ(m_ui.ShellOpens(), (std::vector<std::u16string>{u"http://a/"}));
}

TEST_F(UrlMgrViewTest, selectedSavedPageGetsAViewWhileTheListIsCurrent)
{
    CPageRecord* a = m_host.Add(u"http://a/", true);
    Focus(a);
    EXPECT_FALSE(m_host.HasWorkView(a));
    m_host.listCurrent = true;
    m_view->OnTimer();
    EXPECT_TRUE(m_host.HasWorkView(a));
    EXPECT_EQ(m_host.inPane, a);

    // A page whose address is not a web address is never opened.
    CPageRecord* file = m_host.Add(u"file:///etc/hosts", true);
    Focus(file);
    m_view->OnTimer();
    EXPECT_FALSE(m_host.HasWorkView(file));
    EXPECT_EQ(m_host.inPane, file);
}

TEST_F(UrlMgrViewTest, thumbnailTakesTheDecodedSize)
{
    CPageRecord* a = m_host.Add(u"http://a/", true);
    const QByteArray png = Png(12, 8);
    struct SizeCase {
        int width;
        int height;
    };
    const SizeCase stored[] = {{5000, 5000}, {0, 0}, {12, 8}, {-3, 7}};
    CScrThumbButton* thumb = m_view->GetThumbnail();
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    for (const SizeCase& c : stored) {
        SCOPED_TRACE(c.width);
        a->m_pageCapture.Clear();
        a->m_pageCapture.m_image.Append(png.constData(), int(png.size()));
        a->m_pageCapture.m_width = c.width;
        a->m_pageCapture.m_height = c.height;
        thumb->Refresh(nullptr);
        thumb->Refresh(a);
        ASSERT_TRUE(thumb->HasImage());
        EXPECT_EQ(thumb->GetImage().size(), QSize(12, 8));
        EXPECT_EQ(thumb->GetImage().pixelColor(0, 0), QColor(Qt::red));
        thumb->grab();  // paints without dividing by a stored 0
    }
    // A picture larger than the loader takes is not decoded: a grey of its shape within the button.
    a->m_pageCapture.Clear();
    const QByteArray wide = Png(20000, 2);
    a->m_pageCapture.m_image.Append(wide.constData(), int(wide.size()));
    a->m_pageCapture.m_width = 20000;
    a->m_pageCapture.m_height = 2;
    thumb->Refresh(a);
    ASSERT_TRUE(thumb->HasImage());
    EXPECT_EQ(thumb->GetImage().size(), QSize(qRound(thumb->width() * thumb->devicePixelRatioF()), 1));
    EXPECT_EQ(thumb->GetImage().pixelColor(0, 0), QColor(192, 192, 192));
    // Bytes that do not decode: light grey at the stored size, or no image without one.
    a->m_pageCapture.Clear();
    a->m_pageCapture.m_image.Append("not a png", 9);
    a->m_pageCapture.m_width = 4;
    a->m_pageCapture.m_height = 3;
    thumb->Refresh(a);
    ASSERT_TRUE(thumb->HasImage());
    EXPECT_EQ(thumb->GetImage().pixelColor(1, 1), QColor(192, 192, 192));
}

// Screen readers name the page's fields by the labels beside them.
TEST_F(UrlMgrViewTest, pageFieldsAreNamedByTheirLabels)
{
    const std::pair<QWidget*, const char*> fields[] = {{m_view->GetTitleEdit(), "제목"},
                                                       {m_view->GetAddressEdit(), "주소"},
                                                       {m_view->GetDescriptionEdit(), "설명"}};
    for (const auto& [field, label] : fields) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
        ASSERT_TRUE(face) << label;
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(label));
    }
}

// The thumbnail is decoded once, at the button's size in device pixels: a hidden list reads
// nothing, the ticks neither read nor decode it again (also once the loaded budget gave the bytes
// back), and a new size or another page makes it again.
TEST_F(UrlMgrViewTest, thumbnailIsMadeOnceAtItsShownSize)
{
    CPackEntry tallEntry{};
    CPackEntry otherEntry{};
    m_host.entryBytes[&tallEntry] = Png(300, 2000).toStdString();
    m_host.entryBytes[&otherEntry] = Png(40, 30).toStdString();
    CPageRecord* a = m_host.Add(u"http://a/", true);
    CPageRecord* b = m_host.Add(u"http://b/", true);
    for (auto [page, entry, w, h] : {std::tuple{a, &tallEntry, 300, 2000}, std::tuple{b, &otherEntry, 40, 30}}) {
        page->m_pageCapture.m_archiveEntry = entry;
        page->m_pageCapture.m_width = w;
        page->m_pageCapture.m_height = h;
    }
    CScrThumbButton* thumb = m_view->GetThumbnail();
    auto box = [&] { return thumb->size() * thumb->devicePixelRatioF(); };
    Focus(a);
    m_view->OnTimer();
    EXPECT_EQ(m_host.entryReads, 0) << "read for a hidden list";
    EXPECT_FALSE(thumb->HasImage());

    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    m_view->OnTimer();
    ASSERT_TRUE(thumb->HasImage());
    EXPECT_EQ(m_host.entryReads, 1);
    const QImage first = thumb->GetImage();
    EXPECT_EQ(first.height(), box().height());
    EXPECT_NEAR(first.width(), box().height() * 300 / 2000, 1);
    EXPECT_EQ(first.pixelColor(first.width() / 2, first.height() / 2), QColor(Qt::red));

    // The budget gives the bytes back, as it does for the oldest loaded ones.
    a->m_pageCapture.Unlink(m_host.m_loadedCaptures);
    a->m_pageCapture.m_image.Free();
    for (int i = 0; i < 3; ++i)
        m_view->OnTimer();
    EXPECT_EQ(m_host.entryReads, 1) << "read again for a thumbnail already made";
    EXPECT_EQ(thumb->GetImage().cacheKey(), first.cacheKey());

    // A new size: made again at it.
    thumb->resize(thumb->width() + 20, thumb->height() + 40);
    EXPECT_EQ(m_host.entryReads, 2);
    EXPECT_EQ(thumb->GetImage().height(), box().height());

    // Another page: its own capture, never larger than its picture.
    Focus(b);
    EXPECT_EQ(m_host.entryReads, 3);
    EXPECT_EQ(thumb->GetImage().size(), QSize(40, 30));
    m_view->OnTimer();
    EXPECT_EQ(m_host.entryReads, 3);
}

// ---- Page check ----------------------------------------------------------------------------------

// The next page is taken up while the one before still waits for its load, scan delay or check:
// the pages' waits overlap, and each page is let go when its own check ended.
TEST_F(UrlMgrViewTest, pageCheckTakesUpTheNextPageWhileOthersWait)
{
    CPageRecord* a = m_host.Add(u"http://a/", true);
    CPageRecord* b = m_host.Add(u"http://b/", true);
    m_host.OpenPageInWorkView(b, false, false);
    b->m_checkState = kPageStateReady;
    Check(a);
    Check(b);
    CPageCheckDlg dialog(&m_host, {a, b});
    dialog.SetPageList(&List());
    dialog.OnTick();  // a has no view: one is opened to check after its load
    EXPECT_TRUE(m_host.HasWorkView(a));
    EXPECT_EQ(dialog.GetStartedCount(), 0);
    dialog.OnTick();  // a is loading already: only waited for
    EXPECT_EQ(dialog.GetStartedCount(), 1);
    EXPECT_EQ(m_host.rechecks, 0);
    dialog.OnTick();  // b has a view: its check starts again while a still loads
    EXPECT_EQ(m_host.rechecks, 1);
    EXPECT_EQ(dialog.GetStartedCount(), 2);
    EXPECT_EQ(dialog.GetUnderwayCount(), 2);
    b->m_checkState = kPageStateReady;
    dialog.OnTick();
    EXPECT_EQ(dialog.GetEndedCount(), 1);
    std::vector<CPageRecord*> checked;
    List().GetCheckedPages(&checked);
    EXPECT_EQ(checked, std::vector<CPageRecord*>{a});  // b's mark is cleared once it is done
    EXPECT_EQ(dialog.result(), 0);
    a->m_checkState = kPageStateReady;
    dialog.OnTick();
    EXPECT_EQ(dialog.GetEndedCount(), 2);
    EXPECT_EQ(List().CountCheckedPages(), 0);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(m_ui.MessageBoxes().empty());
}

// At most ten pages are under way: the eleventh is opened only when one of them ended.
TEST_F(UrlMgrViewTest, pageCheckKeepsAtMostTenPagesUnderway)
{
    std::vector<CPageRecord*> pages;
    for (int i = 0; i < 11; ++i) {
        CWideText address;
        address.Format(u"http://p%d/", i);
        pages.push_back(m_host.Add(address, true));
    }
    CPageCheckDlg dialog(&m_host, pages);
    for (int tick = 0; tick < 30; ++tick)
        dialog.OnTick();
    EXPECT_EQ(dialog.GetUnderwayCount(), CPageCheckDlg::kMaxUnderway);
    EXPECT_EQ(m_host.CountOpenWorkViews(), 10);
    EXPECT_FALSE(m_host.HasWorkView(pages.back()));
    pages.front()->m_checkState = kPageStateReady;
    dialog.OnTick();
    EXPECT_EQ(dialog.GetEndedCount(), 1);
    EXPECT_TRUE(m_host.HasWorkView(pages.back()));
}

// A page whose check failed is an error of the batch and keeps its mark; the others go on.
TEST_F(UrlMgrViewTest, pageCheckCountsAFailedCheckAsAnError)
{
    CPageRecord* a = m_host.Add(u"http://a/", true);
    CPageRecord* b = m_host.Add(u"http://b/", true);
    for (CPageRecord* page : {a, b}) {
        m_host.OpenPageInWorkView(page, false, false);
        page->m_checkState = kPageStateReady;
        Check(page);
    }
    CPageCheckDlg dialog(&m_host, {a, b});
    dialog.SetPageList(&List());
    dialog.OnTick();
    dialog.OnTick();
    ASSERT_EQ(dialog.GetUnderwayCount(), 2);
    a->m_checkState = kPageStateCheckFailed;
    dialog.OnTick();
    EXPECT_EQ(dialog.GetErrorCount(), 1);
    EXPECT_EQ(dialog.GetEndedCount(), 1);
    b->m_checkState = kPageStateReady;
    m_ui.AnswerMessageBox(IDOK);
    dialog.OnTick();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.GetErrorCount(), 1);
    std::vector<CPageRecord*> checked;
    List().GetCheckedPages(&checked);
    EXPECT_EQ(checked, std::vector<CPageRecord*>{a});
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(m_ui.MessageBoxes()[0].text.rfind(u"페이지 검사를 마쳤으나 1 개의 페이지는 검사하지 못했습니다.", 0), 0u);
}

// A run that leaves pages unchecked ends in its own words once its progress is gone: how many
// pages it left unchecked, those another try may check (a failed load or check) apart from those
// no try changes (a moved address, an empty or frameset page, an address that cannot be
// opened); nothing when every page it took up was checked. A page deleted meanwhile counts for
// nothing.
TEST_F(UrlMgrViewTest, pageCheckEndsSayingHowManyPagesItLeftUncheckedAndWhy)
{
    const struct Row {
        const char* name;
        int32_t ends[2];  // the states the two pages end in
        bool refused;     // the first page's address cannot be opened
        bool deleted;     // the second page is deleted while it is checked
        int retry;
        int noRetry;
    } rows[] = {
        {"both checked", {kPageStateReady, kPageStateReady}, false, false, 0, 0},
        {"a failed check", {kPageStateCheckFailed, kPageStateReady}, false, false, 1, 0},
        {"a failed load", {kPageStateReady, kPageStateLoadError}, false, false, 1, 0},
        {"a load that timed out", {kPageStateTimedOut, kPageStateReady}, false, false, 1, 0},
        {"an address that moved", {kPageStateRedirected, kPageStateReady}, false, false, 0, 1},
        {"an empty page", {kPageStateEmpty, kPageStateReady}, false, false, 0, 1},
        {"a frameset page", {kPageStateReady, kPageStateFrameset}, false, false, 0, 1},
        {"both failed", {kPageStateLoadError, kPageStateCheckFailed}, false, false, 2, 0},
        {"a failed load and a moved address", {kPageStateLoadError, kPageStateRedirected}, false, false, 1, 1},
        {"an address that cannot be opened", {kPageStateReady, kPageStateReady}, true, false, 0, 1},
        {"a failed load deleted meanwhile", {kPageStateReady, kPageStateLoadError}, false, true, 0, 0},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CWideText first;
        CWideText second;
        first.Format(row.refused ? u"http://user:secret@a%d.example/" : u"http://a%d.example/", n);
        second.Format(u"http://b%d.example/", n++);
        CPageRecord* pages[2] = {m_host.Add(first, true), m_host.Add(second, true)};
        for (CPageRecord* page : pages) {
            m_host.OpenPageInWorkView(page, false, false);
            page->m_checkState = kPageStateReady;
            Check(page);
        }
        const size_t before = m_ui.MessageBoxes().size();
        CPageCheckDlg dialog(&m_host, {pages[0], pages[1]});
        dialog.SetPageList(&List());
        dialog.show();
        for (int tick = 0; tick < 3; ++tick)
            dialog.OnTick();
        ASSERT_EQ(dialog.GetStartedCount(), 2);
        for (int i = 0; i < 2; ++i)
            if (m_host.HasWorkView(pages[i]))
                pages[i]->m_checkState = row.ends[i];
        if (row.deleted)
            m_host.RemovePage(pages[1]);
        const int unchecked = row.retry + row.noRetry;
        bool progressShownUnderMessage = false;
        if (unchecked > 0)
            m_ui.AnswerMessageBox(IDOK);
        m_ui.WhileMessageBoxOpen([&] { progressShownUnderMessage = dialog.isVisible(); });
        dialog.OnTick();
        m_ui.WhileMessageBoxOpen({});
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.GetUncheckedCount(), unchecked);
        EXPECT_EQ(dialog.GetRetryCount(), row.retry);
        EXPECT_EQ(dialog.GetNoRetryCount(), row.noRetry);
        ASSERT_EQ(m_ui.MessageBoxes().size(), before + (unchecked > 0 ? 1 : 0));
        if (unchecked > 0) {
            EXPECT_FALSE(progressShownUnderMessage) << "the message comes once the progress is gone";
            QString said = QStringLiteral("페이지 검사를 마쳤으나 %1 개의 페이지는 검사하지 못했습니다.").arg(unchecked);
            if (row.retry > 0)
                said += QStringLiteral("\n\n* 불러오지 못했거나 검사 중 오류가 난 페이지: %1\n- 다시 검사하면 검사될 수 "
                                       "있습니다(재시도 필요).")
                            .arg(row.retry);
            if (row.noRetry > 0)
                said += QStringLiteral("\n\n* 다시 검사해도 달라지지 않는 페이지: %1\n- 다른 주소로 이동했거나(Redirected), "
                                       "빈 페이지나 프레임셋이거나, 열 수 없는 주소입니다.")
                            .arg(row.noRetry);
            EXPECT_EQ(m_ui.MessageBoxes().back().text, said.toStdU16String());
            EXPECT_EQ(m_ui.MessageBoxes().back().type & MB_ICONMASK, unsigned(MB_ICONINFORMATION));
        }
        List().CheckAll(false);
        m_host.views.clear();
    }
}

// The address of the page being checked is shown as written: markup in it is text.
TEST_F(UrlMgrViewTest, pageCheckShowsTheAddressAsWritten)
{
    const QString address = QStringLiteral("http://a/?") + kMarkupTitle;
    CPageRecord* a = m_host.Add(reinterpret_cast<const char16_t*>(address.utf16()), true);
    m_host.OpenPageInWorkView(a, false, false);
    a->m_checkState = kPageStateReady;
    CPageCheckDlg dialog(&m_host, {a});
    dialog.OnTick();
    ASSERT_EQ(dialog.GetUnderwayCount(), 1);
    const QLabel* shown = nullptr;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == address)
            shown = label;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(ShownText(shown), address);
}

// Pages from a file whose address begins like a web address but does not pass the address check
// are counted as errors and passed over; the list view tries their view once and leaves the
// keyboard focus where the user put it.
TEST_F(UrlMgrViewTest, pagesThatCannotBeOpenedAreErrorsNotRetries)
{
    const char16_t* const refused[] = {u"http://user:secret@a.example/", u"http://a.example:99999/",
                                       u"https://exa mple.com/", u"ftp://a.example/"};
    for (const char16_t* address : refused) {
        SCOPED_TRACE(QString::fromUtf16(address).toStdString());
        CPageRecord* bad = m_host.Add(address, true);
        CPageRecord* good = m_host.Add(u"http://good.example/", true);
        Check(bad);
        Check(good);
        CPageCheckDlg dialog(&m_host, {bad, good});
        dialog.SetPageList(&List());
        dialog.OnTick();
        EXPECT_EQ(dialog.GetErrorCount(), 1);
        EXPECT_EQ(dialog.GetEndedCount(), 1);
        dialog.OnTick();  // the next page is opened to be checked
        EXPECT_TRUE(m_host.HasWorkView(good));
        dialog.OnTick();
        good->m_checkState = kPageStateReady;
        m_ui.AnswerMessageBox(IDOK);  // the run's end: one page left unchecked
        dialog.OnTick();
        dialog.OnTick();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(m_ui.MessageBoxes().back().text.rfind(u"페이지 검사를 마쳤으나 1 개의 페이지는 검사하지 못했습니다.", 0), 0u);
        EXPECT_FALSE(m_host.HasWorkView(bad));
        std::vector<CPageRecord*> checked;
        List().GetCheckedPages(&checked);
        EXPECT_EQ(checked, std::vector<CPageRecord*>{bad});  // the error keeps its mark

        // The list view: one try, and the focus stays in the description edit.
        m_view->show();
        m_view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
        m_host.listCurrent = true;
        Focus(bad);
        const int attempts = m_host.openAttempts;
        m_view->GetDescriptionEdit()->setFocus();
        for (int i = 0; i < 3; ++i)
            m_view->OnTimer();
        EXPECT_EQ(m_host.openAttempts, attempts);
        EXPECT_EQ(QApplication::focusWidget(), m_view->GetDescriptionEdit());
        EXPECT_FALSE(m_view->GetDescriptionEdit()->isReadOnly());
        m_host.listCurrent = false;
        List().CheckAll(false);
        m_host.views.clear();
    }
}

TEST_F(UrlMgrViewTest, pageCheckKeepsAtMostTenViews)
{
    std::vector<CPageRecord*> open;
    for (int i = 0; i < 11; ++i) {
        CWideText address;
        address.Format(u"http://v%d/", i);
        open.push_back(m_host.Add(address, true));
        m_host.OpenPageInWorkView(open.back(), false, false);
    }
    CPageRecord* a = m_host.Add(u"http://a/", true);
    CPageCheckDlg dialog(&m_host, {a});
    dialog.OnTick();
    EXPECT_EQ(m_host.closed, 1);
    EXPECT_FALSE(m_host.HasWorkView(a));
    dialog.OnTick();
    EXPECT_TRUE(m_host.HasWorkView(a));
}

// ---- Address-list save ---------------------------------------------------------------------------

class UrlListSaveTest : public UrlMgrViewTest {
protected:
    void SetUp() override
    {
        UrlMgrViewTest::SetUp();
        m_savedLimit = g_MaxWorkViews;
        g_MaxWorkViews = 0;
    }
    void TearDown() override
    {
        g_MaxWorkViews = m_savedLimit;
        UrlMgrViewTest::TearDown();
    }
    int m_savedLimit = 0;
    CFakeClock m_clock;
};

TEST_F(UrlListSaveTest, pastedListSavesOnePagePerTickAndReportsErrors)
{
    m_host.Add(u"http://old.example/", true);
    CUrlListSaveDlg dialog(&m_host);
    EXPECT_FALSE(dialog.IsSaveEnabled());
    dialog.GetEdit()->setPlainText(QStringLiteral(
        "Home\thttp://a.example/\nNews\thttp://b.example/news\nBad\tb.example/x\n\nAgain\tHTTP://A.EXAMPLE/\n"
        "Old\thttp://OLD.example/"));
    ASSERT_TRUE(dialog.IsSaveEnabled());
    m_ui.AnswerMessageBox(IDOK);
    dialog.OnSave();
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    const std::u16string message = m_ui.MessageBoxes()[0].text;
    EXPECT_EQ(message.rfind(u"1 개의 URL이 저장되지 않았습니다.\n\n* URL 주소 오류: 1\n", 0), 0u);
    EXPECT_TRUE(dialog.GetEdit()->isReadOnly());
    // The repeat of a line (ignoring case) is dropped as the list is read.
    EXPECT_EQ(dialog.GetPendingCount(), 3);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("페이지 일괄 저장 - 3 페이지 대기중"));
    EXPECT_FALSE(dialog.IsSaveEnabled());

    dialog.OnTick();
    EXPECT_EQ(m_host.pages.CountSaved(), 2);
    for (int i = 0; i < 2; ++i) {
        m_clock.Advance(250);
        dialog.OnTick();
    }
    // An address already saved is passed over with the last new one: two ticks for two pages.
    EXPECT_EQ(m_host.pages.CountSaved(), 3);
    EXPECT_EQ(dialog.GetPendingCount(), 0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("페이지 일괄 저장 - 작업 완료중"));
    const int b = m_host.pages.FindByUrl(u"http://b.example/news", 1);
    ASSERT_GE(b, 0);
    EXPECT_EQ(std::u16string(m_host.pages.GetPage(b)->m_title.Get()), u"News");
    EXPECT_EQ(List().CountSavedPages(), 3);

    // Waits for the opened pages to settle, then ends.
    dialog.OnTick();
    EXPECT_FALSE(dialog.IsDone());
    for (CPageRecord* page : m_host.views)
        page->m_checkState = kPageStateReady;
    dialog.OnTick();
    EXPECT_FALSE(dialog.IsDone());  // loaded, but no result or capture yet
    m_clock.Advance(kBatchSettleLimitMs + 1);
    dialog.OnTick();
    EXPECT_TRUE(dialog.IsDone());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// A run longer than the views it keeps open: the views of the first pages, whose checks failed
// early, are closed for later ones, and their failures still count in the end message.
TEST_F(UrlListSaveTest, failedPagesWhoseViewsWereClosedStillCount)
{
    QString text;
    for (int i = 1; i <= 15; ++i)
        text += QStringLiteral("http://p%1.example/\n").arg(i);
    CUrlListSaveDlg dialog(&m_host);
    dialog.GetEdit()->setPlainText(text);
    dialog.OnSave();
    ASSERT_EQ(dialog.GetPendingCount(), 15);
    // Each page's check ends as soon as it was opened: the first two fail, the others pass.
    auto check = [&] {
        for (CPageRecord* page : m_host.views) {
            if (page->m_checkState != kPageStateLoading)
                continue;
            if (page->m_address.Compare(u"http://p1.example/") == 0 || page->m_address.Compare(u"http://p2.example/") == 0) {
                page->m_checkState = kPageStateCheckFailed;
            } else {
                page->m_checkState = kPageStateReady;
                page->m_resultJson = u"{}";
                page->m_pageCapture.m_image.Append("png", 3);
            }
        }
    };
    m_ui.AnswerMessageBox(IDOK);
    for (int tick = 0; tick < 100 && !dialog.IsDone(); ++tick) {
        dialog.OnTick();
        check();
        m_clock.Advance(CUrlListSaveDlg::kTimerMs);
    }
    ASSERT_TRUE(dialog.IsDone());
    EXPECT_EQ(m_host.pages.CountSaved(), 15);
    EXPECT_FALSE(m_host.HasWorkView(m_host.pages.GetPage(m_host.pages.FindByUrl(u"http://p1.example/", 1))));
    EXPECT_FALSE(m_host.HasWorkView(m_host.pages.GetPage(m_host.pages.FindByUrl(u"http://p2.example/", 1))));
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(m_ui.MessageBoxes()[0].text.rfind(u"2 개의 페이지는 저장되었으나 검사하지 못했습니다.", 0), 0u);
}

TEST_F(UrlListSaveTest, limitReachedBeforeTheFirstPageSavesNothing)
{
    g_MaxWorkViews = 1;
    m_host.Add(u"http://old.example/", true);
    CUrlListSaveDlg dialog(&m_host);
    dialog.GetEdit()->setPlainText(QStringLiteral("http://a.example/\nhttp://b.example/"));
    dialog.OnSave();
    m_ui.AnswerMessageBox(IDOK);
    dialog.OnTick();
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(m_ui.MessageBoxes()[0].text.rfind(u"페이지 저장 수는 1개로 제한 됩니다.\n", 0), 0u);
    EXPECT_EQ(m_host.pages.CountSaved(), 1);
    EXPECT_EQ(dialog.GetPendingCount(), 0);
}

TEST_F(UrlListSaveTest, cancelWithPendingPagesAsks)
{
    CUrlListSaveDlg dialog(&m_host);
    dialog.GetEdit()->setPlainText(QStringLiteral("http://a.example/\nhttp://b.example/"));
    dialog.OnSave();
    m_ui.AnswerMessageBox(IDNO);
    dialog.reject();
    EXPECT_EQ(dialog.GetPendingCount(), 2);
    m_ui.AnswerMessageBox(IDYES);
    dialog.reject();
    EXPECT_EQ(dialog.GetPendingCount(), 0);
    EXPECT_EQ(m_host.pages.CountSaved(), 0);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// The crawl's saves go through one host that lives as long as the frame: each save counts only
// the pages it saved, from zero; a page that was open and failed before is none of them.
TEST(SavedPagesBatch, eachCrawlSaveCountsOnlyItsOwnPages)
{
    CScriptedUiSeam ui;
    CListHost host;
    CPageRecord* before = host.Add(u"http://before.example/", true);
    host.views.push_back(before);
    before->m_checkState = kPageStateCheckFailed;

    CSavedPagesBatchHost batchHost(&host);
    CCrawlSession session;
    struct Save {
        const char16_t* address;
        int endState;
        int failed;
    } saves[] = {
        {u"http://first.example/", kPageStateCheckFailed, 1},
        {u"http://second.example/", kPageStateReady, 0},
        {u"http://third.example/", kPageStateLoadError, 1},
    };
    for (const Save& save : saves) {
        SCOPED_TRACE(Utf8ForTest(save.address));
        auto* entry = new CCrawlEntry(nullptr, save.address);
        session.AddEntry(entry);
        const size_t shown = ui.MessageBoxes().size();
        if (save.failed > 0)
            ui.AnswerMessageBox(IDOK);
        CBatchSaveDlg dialog(nullptr, &batchHost, {entry}, nullptr);
        bool ended = false;
        QObject::connect(&dialog, &QDialog::finished, [&] { ended = true; });
        dialog.Start();
        // The page loads and is checked once its view is open.
        ASSERT_TRUE(KstWaitUntil(
            [&] {
                for (CPageRecord* page : host.views) {
                    if (page->m_checkState != kPageStateLoading)
                        continue;
                    page->m_checkState = save.endState;
                    if (save.endState == kPageStateReady) {
                        page->m_resultJson = u"{}";
                        page->m_pageCapture.m_image.Append("png", 3);
                    }
                }
                return ended;
            },
            10000));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(entry->m_status, kCrawlStatusSaved);
        ASSERT_EQ(ui.MessageBoxes().size(), shown + (save.failed > 0 ? 1 : 0));
        if (save.failed > 0) {
            EXPECT_EQ(ui.MessageBoxes().back().text.rfind(u"1 개의 페이지는 저장되었으나 검사하지 못했습니다.", 0), 0u);
        }
    }
}

}  // namespace

// ---- Page check: the user's marks and captures ---------------------------------------------------

namespace {

// A result whose one finding the user marked by hand.
const char16_t kMarkedJson[] = u"{\"Version\":\"1.0\",\"Scores\":\"/altText:1:1:0:0:-1\",\"Sections\":[{\"SectID\":"
                               u"\"altText\",\"QEval\":0,\"RECs\":[{\"hidden\":false,\"validStatus\":\"pass\","
                               u"\"seltype\":0,\"xspath\":\"a\",\"contents\":[],\"marked\":true}]}]}";

void GiveCapture(CPageCapture& capture, uint8_t byte)
{
    capture.m_width = 4;
    capture.m_height = 3;
    capture.m_image.Free();
    capture.m_image.Append(&byte, 1);
}

}  // namespace

// The list's page check asks once for the whole run when pages have marks or captures, naming how
// many (Enter keeps them); the answer reaches every page's check, and captures are dropped only on
// No.
TEST_F(UrlMgrViewTest, pageCheckAsksOnceForMarksAndCaptures)
{
    InitCheckItems();
    m_host.rechecksEndAtOnce = true;
    CPageRecord* marked = m_host.Add(u"http://a/", true);
    marked->m_resultJson = kMarkedJson;
    CPageRecord* captured = m_host.Add(u"http://b/", true);
    CPageRecord* plain = m_host.Add(u"http://c/", true);
    for (CPageRecord* page : {marked, captured, plain}) {
        m_host.OpenPageInWorkView(page, false, false);
        page->m_checkState = kPageStateReady;
    }
    const struct {
        int answer;
        int rechecks;
        int captures;
    } rows[] = {{IDCANCEL, 0, 2}, {IDYES, 3, 2}, {IDNO, 3, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        m_host.rechecks = 0;
        m_host.answersGiven.clear();
        captured->m_itemCaptures.DeleteAll();
        for (int i = 0; i < 2; ++i)
            captured->m_itemCaptures.Add(new CPageCapture(captured, u"subtitle"));
        for (CPageRecord* page : {marked, captured, plain})
            Check(page);
        const size_t asked = m_ui.MessageBoxes().size();
        m_ui.AnswerMessageBox(row.answer);
        m_view->DispatchCommand(kCmdUrlCheck, nullptr);
        ASSERT_EQ(m_ui.MessageBoxes().size(), asked + 1);
        EXPECT_NE(m_ui.MessageBoxes().back().text.find(u"선택된 페이지 중 2 개 페이지"), std::u16string::npos);
        EXPECT_EQ(m_ui.MessageBoxes().back().type & MB_DEFMASK, MB_DEFBUTTON1) << "Enter keeps them";
        EXPECT_EQ(m_host.rechecks, row.rechecks);
        if (row.answer != IDCANCEL) {
            EXPECT_EQ(m_host.answersGiven, std::vector<int>(3, row.answer));
        }
        EXPECT_EQ(captured->m_itemCaptures.GetCount(), row.captures);
        EXPECT_EQ(std::u16string(marked->m_resultJson.Get()), kMarkedJson) << "the view's check decides the marks";
        EXPECT_EQ(m_host.batch, 0);
    }
    // Without marks or captures nothing is asked.
    m_host.rechecks = 0;
    captured->m_itemCaptures.DeleteAll();
    marked->m_resultJson.Empty();
    for (CPageRecord* page : {marked, captured, plain})
        Check(page);
    const size_t asked = m_ui.MessageBoxes().size();
    m_view->DispatchCommand(kCmdUrlCheck, nullptr);
    EXPECT_EQ(m_ui.MessageBoxes().size(), asked);
    EXPECT_EQ(m_host.rechecks, 3);
}

// 취소 leaves every page taken up and not ended as it was before the run (state, result, scores,
// title, captures); its check is stopped. A page that ended keeps its new result; a page not taken
// up is untouched.
TEST_F(UrlMgrViewTest, pageCheckCancelledLeavesThePagesUnderWayAsTheyWere)
{
    InitCheckItems();
    CPageRecord* done = m_host.Add(u"http://a/", true, u"A");
    CPageRecord* underway = m_host.Add(u"http://b/", true, u"B");
    CPageRecord* opened = m_host.Add(u"http://c/", true, u"C");
    CPageRecord* later = m_host.Add(u"http://d/", true, u"D");
    for (CPageRecord* page : {done, underway, opened, later}) {
        if (page != opened)
            m_host.OpenPageInWorkView(page, false, false);
        page->m_checkState = kPageStateReady;
        page->m_resultJson = kMarkedJson;
        page->SetScores(kNoWorkView, nullptr, u"/altText:1:1:0:0:-1");
        GiveCapture(page->m_pageCapture, 7);
        page->m_itemCaptures.Add(new CPageCapture(page, u"subtitle"));
    }
    CPageCheckDlg dialog(&m_host, {done, underway, opened, later});
    dialog.SetMarksAnswer(IDNO);
    dialog.OnTick();
    dialog.OnTick();
    ASSERT_EQ(dialog.GetUnderwayCount(), 2);
    dialog.OnTick();  // opened gets its view, to be checked after its load
    ASSERT_TRUE(m_host.HasWorkView(opened));
    ASSERT_EQ(dialog.GetStartedCount(), 2);
    for (CPageRecord* page : {done, underway, opened}) {
        EXPECT_TRUE(page->m_pageCapture.IsEmpty()) << "taken anew by the check";
        EXPECT_EQ(page->m_itemCaptures.GetCount(), 0) << "dropped, as answered";
    }

    // done: its new result, scores and capture are in.
    done->m_resultJson = u"{\"new\":1}";
    done->SetScores(kNoWorkView, nullptr, u"/altText:2:0:0:2:-1");
    GiveCapture(done->m_pageCapture, 9);
    done->m_checkState = kPageStateReady;
    // underway: its result came, its capture did not yet; its title followed the document.
    underway->m_resultJson = u"{\"new\":2}";
    underway->SetScores(kNoWorkView, nullptr, u"/altText:3:0:0:3:-1");
    underway->m_title = u"B, reloaded";
    dialog.OnTick();
    EXPECT_EQ(dialog.GetEndedCount(), 1);

    // While the user answers, the run holds still: underway does not end meanwhile.
    m_ui.WhileMessageBoxOpen([&] {
        GiveCapture(underway->m_pageCapture, 9);
        underway->m_checkState = kPageStateReady;
        dialog.OnTick();
    });
    m_ui.AnswerMessageBox(IDYES);  // 4196: cancel the run
    dialog.reject();
    m_ui.WhileMessageBoxOpen(nullptr);
    EXPECT_EQ(dialog.GetEndedCount(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(m_host.stopped, (std::vector<CPageRecord*>{underway, opened}));
    for (CPageRecord* page : {underway, opened, later}) {
        SCOPED_TRACE(QString::fromUtf16(page->m_address.Get()).toStdString());
        EXPECT_EQ(page->m_checkState, kPageStateReady);
        EXPECT_EQ(std::u16string(page->m_resultJson.Get()), kMarkedJson);
        ASSERT_NE(page->FindScore(u"altText"), nullptr);
        EXPECT_EQ(page->FindScore(u"altText")->Alls, 1);
        ASSERT_EQ(page->m_pageCapture.m_image.GetCount(), 1);
        EXPECT_EQ(page->m_pageCapture.m_image[0], 7);
        EXPECT_EQ(page->m_itemCaptures.GetCount(), 1);
    }
    EXPECT_EQ(std::u16string(underway->m_title.Get()), u"B");
    EXPECT_EQ(std::u16string(done->m_resultJson.Get()), u"{\"new\":1}");
    ASSERT_EQ(done->m_pageCapture.m_image.GetCount(), 1);
    EXPECT_EQ(done->m_pageCapture.m_image[0], 9);
    EXPECT_EQ(done->m_itemCaptures.GetCount(), 0);
}

// A page ends only when everything its check changes is in: its capture arriving after the
// result keeps it under way; a capture that never comes ends it after the wait, with its old
// capture back.
TEST_F(UrlMgrViewTest, pageCheckEndsAPageWhenItsCaptureIsIn)
{
    CFakeClock clock;
    clock.SetMonotonicMs(5000000);
    m_host.capturesDue = true;
    for (const bool captureComes : {true, false}) {
        SCOPED_TRACE(captureComes);
        CPageRecord* page = m_host.Add(captureComes ? u"http://a/" : u"http://b/", true);
        m_host.OpenPageInWorkView(page, false, false);
        page->m_checkState = kPageStateReady;
        GiveCapture(page->m_pageCapture, 7);
        CPageCheckDlg dialog(&m_host, {page});
        dialog.OnTick();
        ASSERT_EQ(dialog.GetUnderwayCount(), 1);
        EXPECT_FALSE(page->m_pageCapture.HasImage());
        page->m_resultJson = u"{\"new\":1}";
        page->m_checkState = kPageStateReady;  // the check's result is in
        dialog.OnTick();
        clock.Advance(CPageCheckDlg::kCaptureWaitMs - 1);
        dialog.OnTick();
        EXPECT_EQ(dialog.GetEndedCount(), 0) << "the capture is still to come";
        if (captureComes) {
            GiveCapture(page->m_pageCapture, 9);
        } else {
            clock.Advance(1);
        }
        dialog.OnTick();
        EXPECT_EQ(dialog.GetEndedCount(), 1);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        ASSERT_EQ(page->m_pageCapture.m_image.GetCount(), 1);
        EXPECT_EQ(page->m_pageCapture.m_image[0], captureComes ? 9 : 7);
    }
}
