// A script's value in a page of the program's browsers, waited for in an event loop.
#pragma once

#include "support/event_wait.h"
#include <gtest/gtest.h>

#include <QString>
#include <QVariant>

#include "platform/web/webbrowser.h"

// Runs code in the browser's page (worldId: its script world) and gives its value; a test
// failure, and an invalid value, when none came within timeoutMs.
inline QVariant KstEvalInBrowser(CWebBrowser* browser, const QString& code, int worldId = 0, int timeoutMs = 60000)
{
    bool done = false;
    QVariant value;
    browser->EvaluateJavaScript(code, [&](const QVariant& v) {
        value = v;
        done = true;
    }, worldId);
    EXPECT_TRUE(KstWaitUntil([&] { return done; }, timeoutMs)) << code.toStdString();
    return value;
}
