/*
 * Keeps one process-wide registry of the runs that a main-window close may stop. Dialogs add
 * themselves and remove themselves, and the close finds the run by its window.
 */
#include "projects/stoppablerun.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<IStoppableRun*>& Runs()
{
    static std::vector<IStoppableRun*> runs;
    return runs;
}

}  // namespace

void RegisterStoppableRun(IStoppableRun* run)
{
    // Null and repeated registrations are ignored, so each run is listed at most once.
    if (run != nullptr && std::find(Runs().begin(), Runs().end(), run) == Runs().end())
        Runs().push_back(run);
}

void UnregisterStoppableRun(IStoppableRun* run)
{
    Runs().erase(std::remove(Runs().begin(), Runs().end(), run), Runs().end());
}

IStoppableRun* FindStoppableRun(const QWidget* window)
{
    if (window == nullptr)
        return nullptr;
    // The search starts from the newest registration, so the latest run wins when two report the
    // same window.
    for (auto it = Runs().rbegin(); it != Runs().rend(); ++it)
        if ((*it)->GetRunWindow() == window)
            return *it;
    return nullptr;
}
