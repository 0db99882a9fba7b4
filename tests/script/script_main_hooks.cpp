// Engine set-up of this test program: before the QApplication, and shut down after the tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/web/webengine.h"

namespace {

class CEngineEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { WebEngineShutdown(); }
};

}  // namespace

void KstTestBeforeQApplication()
{
    // The tests may run as root (containers), where Chromium needs its sandbox off.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    WebEnginePreInit();
    ::testing::AddGlobalTestEnvironment(new CEngineEnvironment);
}
