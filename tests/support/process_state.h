// Whether a process (an engine's renderer) is still running, read from /proc.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The process has ended: gone, or a zombie its parent has not collected yet.
inline bool ProcessEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() || text[close + 2] == 'Z' || text[close + 2] == 'X';
}
