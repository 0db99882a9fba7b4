// Engine set-up of the browser layer tests: schemes before the QApplication, one profile for
// the whole run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/web/webengine.h"
#include "support/local_http_server.h"

void KstTestBeforeQApplication()
{
    // The engine's sandbox cannot run as root (the test containers); ctest's environment list
    // may not reach here whole, so it is set once more.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    AddEngineTestTlsSwitches();
    WebEnginePreInit([](CSchemeRegistrar& registrar) {
        registrar.AddCustomScheme(QStringLiteral("client"), kSchemeStandard | kSchemeCorsEnabled);
    });
    class CWebEnvironment final : public ::testing::Environment {
    public:
        void SetUp() override { ASSERT_TRUE(WebEngineInit()); }
        void TearDown() override { WebEngineShutdown(); }
    };
    ::testing::AddGlobalTestEnvironment(new CWebEnvironment);
}
