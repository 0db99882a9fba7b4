// The renderer performance tests: the window functions GetPerfTests, RunPerfTest and
// PerfTestReturnValue, given to every script context of the program's own pages ("client://" and
// the pseudo host and in-memory pages) for the performance test pages.
#pragma once

#include <QString>

#include "browser/cefapplication.h"

// Iterations of every test.
constexpr int kPerfTestIterations = 100000;
// Tests in the table.
constexpr int kPerfTestCount = 21;

// The script that defines the three functions; it does nothing on pages of other schemes.
QString PerfTestScriptSource();

class CPerfTestRenderDelegate final : public CRenderDelegate {
public:
    QList<QWebEngineScript> GetContextScripts(CCefApplication* application) override;
};

void RegisterPerfTestDelegate(CRenderDelegateSet& delegates);
