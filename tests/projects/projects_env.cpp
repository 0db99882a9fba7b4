// Engine set-up of the project tests, as start-up does it: the program's schemes before the
// QApplication, then one profile with its page scripts and scheme handlers for the whole run.
#include <gtest/gtest.h>

#include "browser/cefapplication.h"
#include "browser/testscheme.h"
#include "platform/web/webengine.h"
#include "support/local_http_server.h"

namespace {

CCefApplication& TestApplication()
{
    static CCefApplication application;
    return application;
}

class CProjectsEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(WebEngineInit());
        TestApplication().OnContextInitialized(WebEngineProfile());
        ASSERT_TRUE(RegisterTestSchemeHandlerFactory());
    }
    void TearDown() override { WebEngineShutdown(); }
};

}  // namespace

void KstTestBeforeQApplication()
{
    AddEngineTestTlsSwitches();
    WebEnginePreInit([](CSchemeRegistrar& registrar) { TestApplication().OnRegisterCustomSchemes(registrar); });
    ::testing::AddGlobalTestEnvironment(new CProjectsEnvironment);
}
