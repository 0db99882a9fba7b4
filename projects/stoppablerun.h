// Runs shown in a modal dialog (a list re-check, a batch save) that a close of the main window
// may stop: while such a dialog is up the main window is blocked, so its close goes to the run.
#pragma once

class QWidget;

class IStoppableRun {
public:
    virtual ~IStoppableRun() = default;
    // The dialog that shows the run.
    virtual QWidget* GetRunWindow() = 0;
    // The main window is asked to close: whether the run is under way, so that a close has to
    // stop it (a dialog that has not started its run holds nothing).
    virtual bool IsRunUnderway() const = 0;
    // Asks whether to stop the run for the close; yes stops it as its own cancel does and ends
    // the dialog. True when the run stopped.
    virtual bool AskStopForClose() = 0;
};

// The dialog of a run registers itself for its lifetime.
void RegisterStoppableRun(IStoppableRun* run);
void UnregisterStoppableRun(IStoppableRun* run);
// The run whose dialog is the given window (the active modal one), or null.
IStoppableRun* FindStoppableRun(const QWidget* window);
