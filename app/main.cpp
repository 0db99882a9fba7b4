// Kestrane: the program's entry; the application object does the rest.
#include <cstdio>
#include <cstring>

#include "browser/checkerapp.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/workview.h"

// Only "--version" is handled here, and it is matched anywhere among the arguments; it prints and
// exits before any factory is installed or the application starts.
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kestrane %s\n", KST_VERSION_TEXT);
            return 0;
        }
    }
    InstallWorkViewFactory();
    // If Create fails, the lambda deletes the half-built frame and returns null; PostStartup runs
    // only on a frame that was created.
    SetMainWindowFactory([](CCheckerApp& app) -> QMainWindow* {
        auto* frame = new CMainFrame(&app);
        if (!frame->Create()) {
            delete frame;
            return nullptr;
        }
        frame->PostStartup();
        return frame;
    });
    return g_CheckerApp.Main(argc, argv);
}
