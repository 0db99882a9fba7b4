// Drags and drops delivered to a widget as the window system delivers them.
#pragma once

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

// Delivers a drag and drop of these addresses at the view's centre as the window system does: to
// the widget under the point that takes drops (the application passes a refused drag on to its
// parents). True when the drag was accepted and dropped.
inline bool DropUrls(QWidget* view, const QList<QUrl>& urls, Qt::DropActions actions)
{
    const QPoint centre = view->rect().center();
    QWidget* target = view->childAt(centre);
    if (!target)
        target = view;
    while (target && target != view && !target->acceptDrops())
        target = target->parentWidget();
    const QPoint at = target->mapFrom(view, centre);
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    if (enter.isAccepted())
        move.accept();
    QCoreApplication::sendEvent(target, &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(target, &leave);
        return false;
    }
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return true;
}

