// Engine set-up of the result page tests: one profile for the whole run, no custom schemes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/web/webengine.h"

void KstTestBeforeQApplication()
{
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    WebEnginePreInit();
    class CWebEnvironment final : public ::testing::Environment {
    public:
        void SetUp() override { ASSERT_TRUE(WebEngineInit()); }
        void TearDown() override { WebEngineShutdown(); }
    };
    ::testing::AddGlobalTestEnvironment(new CWebEnvironment);
}
