// The application object: start-up and shut-down.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocale>
#include <QMainWindow>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "browser/checkerapp.h"
#include "browser/instancechannel.h"
#include "foundation/profile.h"
#include "foundation/uiseam.h"
#include "support/test_env.h"

namespace {

// Gives a UTF-16 text in the native narrow form, so paths and profile values compare directly with
// std::string and std::filesystem results.
std::string Utf8(const char16_t* s) { return NativePath(s); }

}  // namespace

// An app that never loaded its recent list must not write it back on exit: the added address would
// otherwise replace the stored URL1.
TEST(CheckerAppShutdown, anAppThatNeverReadTheRecentUrlsLeavesThemStored)
{
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    profile.WriteString(u"Recent URL List", u"URL1", u"http://kept/");
    SetAppProfile(&profile);
    {
        CCheckerApp app;
        app.GetRecentUrlList().Add(u"http://not-written/");
        app.ExitInstance();
    }
    EXPECT_EQ(std::u16string(profile.GetString(u"Recent URL List", u"URL1", u"")), u"http://kept/");
    // ExitInstance without InitInstance leaves a profile set from outside in place; the lifecycle
    // test below shows that a started app clears it.
    EXPECT_EQ(GetAppProfile(), &profile);
    SetAppProfile(nullptr);
    // A null key and value clear the whole section, as done before and after each test, so no
    // entry reaches another test.
    profile.WriteString(u"Recent URL List", nullptr, nullptr);
}

TEST(CheckerAppLifecycle, startUpSetsTheProcessUpAndShutDownUndoesIt)
{
    // SetUiSeam returns the seam it replaces; putting it straight back keeps that seam, so it can
    // be restored at the end.
    IUiSeam* seam = SetUiSeam(nullptr);
    SetUiSeam(seam);
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    profile.WriteString(u"Recent URL List", nullptr, nullptr);
    profile.WriteString(u"Recent URL List", u"URL2", u"http://two/");

    CWideText temp;
    ASSERT_TRUE(GetTempFolder(temp, u"Kestrane"));
    // A file named like another process's marker, with its times set far in the past, which
    // start-up must remove as stale.
    const std::string stale = NativePath(temp) + "kst--3#0.tmp";
    std::ofstream(stale).put('x');
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, stale.c_str(), old, 0);

    // Start-up speaks Korean whatever the system's language.
    QLocale::setDefault(QLocale::c());
    CCheckerApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(QLocale().name(), QStringLiteral("ko_KR"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("다음에서 찾기:"));
    EXPECT_EQ(Utf8(g_AppTempFolder), NativePath(temp));
    EXPECT_FALSE(std::filesystem::exists(stale));
    ASSERT_TRUE(g_ProcessMarkerFile.IsOpen());
    const std::string marker = Utf8(g_ProcessMarkerFile.GetPath());
    // The marker of this process has the same shape as the planted file, ending in "#<pid>.tmp".
    EXPECT_NE(marker.find("#" + std::to_string(getpid()) + ".tmp"), std::string::npos) << marker;

    EXPECT_EQ(Utf8(g_ExePath).substr(Utf8(g_ExeFolder).size()), "browser_tests");
    uint8_t digest[kMd5DigestBytes];
    ASSERT_TRUE(Md5OfFile(digest, g_ExePath));
    EXPECT_EQ(std::memcmp(digest, g_ExeMd5, kMd5DigestBytes), 0);
    EXPECT_NE(g_ModuleVersion, 0u);
    EXPECT_FALSE(g_VersionText.IsEmpty());
    EXPECT_EQ(std::u16string(g_OffscreenWindowClass), u"Kestrane-OSR-WIDGET");
    EXPECT_TRUE(std::filesystem::exists(TestRoot() + "/data/applications/Halvorix.Kestrane.desktop"));
    EXPECT_TRUE(std::filesystem::exists(TestRoot() + "/data/mime/packages/halvorix-kestrane.xml"));
    ASSERT_NE(app.GetMainWindow(), nullptr);
    EXPECT_TRUE(app.GetMainWindow()->isVisible());
    EXPECT_EQ(NativePath(app.GetRecentUrlList().GetEntry(1)), "http://two/");
    // A later instance's activation reaches the socket that the started app opened under its temp
    // folder.
    EXPECT_TRUE(SendInstanceActivation(InstanceActivationSocketPath(QString::fromUtf16(g_AppTempFolder.Get()))));

    // Positions are kept: URL1 was empty and URL2 held two, so entry 1 is two; the added address
    // goes in front, which writes URL1 new, URL2 empty and URL3 two.
    app.GetRecentUrlList().Add(u"http://new/");
    app.ExitInstance();
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(g_ProcessMarkerFile.IsOpen());
    EXPECT_EQ(GetAppProfile(), nullptr);
    EXPECT_EQ(std::u16string(profile.GetString(u"Recent URL List", u"URL1", u"")), u"http://new/");
    EXPECT_EQ(std::u16string(profile.GetString(u"Recent URL List", u"URL2", u"")), u"");
    EXPECT_EQ(std::u16string(profile.GetString(u"Recent URL List", u"URL3", u"")), u"http://two/");
    // The engine of the test process was not this object's to stop.
    EXPECT_TRUE(WebEngineIsInitialized());

    profile.WriteString(u"Recent URL List", nullptr, nullptr);
    // Files queued for opening during start-up are dropped, so later tests find the queue empty.
    g_PendingOpenFiles.RemoveAll();
    SetUiSeam(seam);
}
