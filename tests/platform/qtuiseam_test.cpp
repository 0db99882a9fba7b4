#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "foundation/uiseam.h"
#include "platform/qtuiseam.h"
#include "platform/uilanguage.h"

namespace {

// What the desktop is handed for a shell "open": addresses as addresses, paths as local files, and
// nothing for a text that looks like an address but is none.
TEST(ShellOpenUrl, addressesPathsAndRefusals)
{
    struct Case {
        const char16_t* target;
        const char* url;  // empty: refused
    };
    const Case cases[] = {
        {u"http://a.example/x?q=1", "http://a.example/x?q=1"},
        {u"HTTPS://A.example/", "https://a.example/"},
        {u"mailto:someone@example.com", "mailto:someone@example.com"},
        {u"http://a.example/\uD55C\uAE00?q=a|b", "http://a.example/\xED\x95\x9C\xEA\xB8\x80?q=a%7Cb"},
        {u"/home/user/report.html", "file:///home/user/report.html"},
        {u"/home/user/a:b.html", "file:///home/user/a:b.html"},
        // Web addresses that do not parse, or have no host, never become local paths.
        {u"http://exa mple.com/", ""},
        {u"http://[broken/", ""},
        {u"https:relative/path", ""},
        {u"http://", ""},
        {u"http:// /etc/passwd", ""},
        {u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.target).toStdString());
        const QUrl url = ShellOpenUrl(c.target);
        if (c.url[0] == '\0') {
            EXPECT_FALSE(url.isValid()) << url.toString().toStdString();
        } else {
            ASSERT_TRUE(url.isValid());
            EXPECT_EQ(url.toString().toStdString(), c.url);
        }
    }
}

// Qt's own dialogs and menus speak Korean whatever the system's language: the project save
// dialog as the seam shows it, its buttons, and the edit menu of a text field.
TEST(KoreanLanguage, qtsOwnDialogsAndMenusReadInKorean)
{
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(InstallKoreanLanguage());
    EXPECT_EQ(QLocale().name(), QStringLiteral("ko_KR"));

    InstallQtUiSeam();
    CFileDialogRequest request;
    request.open = false;
    request.title = u"프로젝트 저장";
    request.filter = u"Kestrane 프로젝트 파일(*.kst)|*.kst|";
    request.defaultExtension = u"kst";
    request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            if (auto* label = dialog->findChild<QLabel*>(QLatin1String(name)))
                seen << label->text();
        }
        if (auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
            for (QAbstractButton* button : box->buttons())
                seen << button->text();
        }
        dialog->reject();
    });
    CFileDialogResult result;
    EXPECT_FALSE(UiSeam().FileDialog(request, &result));
    EXPECT_EQ(seen, QStringList({QStringLiteral("다음에서 찾기:"), QStringLiteral("파일 이름(&N):"),
                                 QStringLiteral("파일 형식:"), QStringLiteral("저장(&S)"), QStringLiteral("취소")}));

    // The standard buttons and a text field's edit menu.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("확인"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("취소"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text(), QStringLiteral("예(&Y)"));
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    }
    EXPECT_EQ(texts, QStringList({QStringLiteral("실행 취소(&U)"), QStringLiteral("다시 실행(&R)"),
                                  QStringLiteral("잘라내기(&T)"), QStringLiteral("복사(&C)"), QStringLiteral("붙여넣기(&P)"),
                                  QStringLiteral("삭제"), QStringLiteral("모두 선택")}));
}

}  // namespace
