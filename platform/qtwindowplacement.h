// Window placements over Qt: IPlacementWindow for a top-level widget (its client geometry is the
// placement's rectangle) and the desktop metrics taken from the screens.
#pragma once

#include <QPointer>
#include <QWidget>

#include "foundation/profile.h"

class CQtPlacementWindow final : public IPlacementWindow {
public:
    explicit CQtPlacementWindow(QWidget* widget) : m_widget(widget) {}

    bool IsWindow() const override;
    bool IsWindowVisible() const override;
    bool GetWindowPlacement(CWindowPlacement& placement) const override;
    bool SetWindowPlacement(const CWindowPlacement& placement) override;
    void ShowMaximized() override;
    // The available geometry of the widget's screen.
    bool GetWorkArea(RECT& area) const override;

private:
    QPointer<QWidget> m_widget;
};

// Installs the primary screen's available geometry as the work area and its size as the
// screen size (SetDesktopMetrics).
void InstallQtDesktopMetrics();
