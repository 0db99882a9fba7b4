// Test entry: every test run gets private user folders, so no test touches the real ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#ifdef KST_TEST_QAPPLICATION
#include <QApplication>
#endif

#include "resources/resources.h"
#include "support/test_env.h"

namespace {
std::string g_TestRoot;
}

#ifdef KST_TEST_BEFORE_QAPPLICATION
// Set-up that must come before the QApplication (custom URL schemes, engine flags); the test
// folder that defines KST_TEST_BEFORE_QAPPLICATION provides it.
void KstTestBeforeQApplication();
#endif

const std::string& TestRoot() { return g_TestRoot; }

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/kst-tests-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (!root)
        return 2;
    g_TestRoot = root;
    const char* names[][2] = {{"HOME", "home"},
                              {"XDG_CONFIG_HOME", "config"},
                              {"XDG_CACHE_HOME", "cache"},
                              {"XDG_DATA_HOME", "data"},
                              {"XDG_RUNTIME_DIR", "runtime"}};
    for (auto& n : names) {
        std::string dir = g_TestRoot + "/" + n[1];
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        setenv(n[0], dir.c_str(), 1);
    }
    KstRegisterMainResources();
    ::testing::InitGoogleTest(&argc, argv);
#ifdef KST_TEST_QAPPLICATION
    // Widget tests run without a display unless one is asked for; the engine's sandbox
    // cannot run as root.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
#ifdef KST_TEST_BEFORE_QAPPLICATION
    KstTestBeforeQApplication();
#endif
    QApplication app(argc, argv);
#endif
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(g_TestRoot, ec);
    return rc;
}
