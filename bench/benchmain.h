// The main of the benchmarks that run the whole program: the engine off-screen, the program's
// settings and profile in a scratch home that goes when they end.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "browser/cefapplication.h"
#include "foundation/options.h"
#include "mainwindow/mainframe.h"
#include "platform/web/webengine.h"
#include "resources/resources.h"

inline CCefApplication& BenchApplication()
{
    static CCefApplication application;
    return application;
}

// Makes the scratch home (home, config, cache, data and runtime folders, the environment pointed
// at them) and sets the engine's environment. Empty when no folder could be made.
inline std::string MakeBenchHome()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-background-networking --disable-component-update --no-first-run", 0);
    char pattern[] = "/tmp/kst-bench-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (!root)
        return std::string();
    const char* names[][2] = {{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
                              {"XDG_DATA_HOME", "data"}, {"XDG_RUNTIME_DIR", "runtime"}};
    for (auto& n : names) {
        const std::string dir = std::string(root) + "/" + n[1];
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        setenv(n[0], dir.c_str(), 1);
    }
    return root;
}

// The main frame as start-up shows it (a hidden frame's browsers draw nothing), with a blank
// start page and the check items built; null (the benchmark skipped) when it cannot be shown.
inline std::unique_ptr<CMainFrame> StartBenchFrame(benchmark::State& state)
{
    auto frame = std::make_unique<CMainFrame>(nullptr);
    if (!frame->Create()) {
        state.SkipWithError("no main frame");
        return nullptr;
    }
    frame->SetQuitOnClose(false);
    frame->resize(1280, 900);
    g_HomeUrl.Set(u"about:blank");
    frame->OnFrameStartup();
    if (!frame->isVisible()) {
        state.SkipWithError("the frame is not shown");
        return nullptr;
    }
    frame->GetCheckItemRoot().BuildChildren();
    return frame;
}

// Runs the registered benchmarks with the engine started as the program starts it, then removes
// the scratch home.
inline int RunProgramBenchmarks(int argc, char** argv, const std::string& root)
{
    KstRegisterMainResources();
    WebEnginePreInit([](CSchemeRegistrar& registrar) { BenchApplication().OnRegisterCustomSchemes(registrar); });
    int rc = 0;
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        if (!WebEngineInit()) {
            rc = 1;
        } else {
            BenchApplication().OnContextInitialized(WebEngineProfile());
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        WebEngineShutdown();
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
