// Engine set-up of this folder's tests, as start-up does it: the custom scheme before the
// QApplication, then one profile with the program's page scripts and scheme handlers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "browser/cefapplication.h"
#include "browser/testscheme.h"
#include "platform/uilanguage.h"
#include "platform/web/webengine.h"

namespace {

CCefApplication& TestApplication()
{
    static CCefApplication application;
    return application;
}

class CBrowserEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Korean before the engine starts, as start-up has it.
        ASSERT_TRUE(InstallKoreanLanguage());
        ASSERT_TRUE(WebEngineInit());
        TestApplication().OnContextInitialized(WebEngineProfile());
        ASSERT_TRUE(RegisterTestSchemeHandlerFactory());
    }
    void TearDown() override { WebEngineShutdown(); }
};

}  // namespace

void KstTestBeforeQApplication()
{
    // The test run may be root in a container, where the engine's sandbox cannot start.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    WebEnginePreInit([](CSchemeRegistrar& registrar) { TestApplication().OnRegisterCustomSchemes(registrar); });
    ::testing::AddGlobalTestEnvironment(new CBrowserEnvironment);
}
