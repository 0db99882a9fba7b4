/*
 * Implements the value types handed to CBrowserClient callbacks: a list-backed context-menu model
 * and thin views over a QWebEngineDownloadRequest. CMenuModel keeps its items in a QList, and
 * AddItem and AddSeparator append through the Insert methods. Lookups by command id take the first
 * command item with that id, and bad indexes give false, -1, an empty label or kItemSeparator.
 * CDownloadItem and CDownloadCallback hold the request pointer without owning it and answer with
 * neutral values when it is null. Continue can show a save dialog through UiSeam before it sets
 * the target and accepts.
 */
#include "platform/web/browserclient.h"

#include <QDir>
#include <QFileInfo>
#include <QWebEngineDownloadRequest>

#include "foundation/uiseam.h"
#include "platform/web/webengine.h"

// ---- CMenuModel ----

bool CMenuModel::AddItem(int commandId, const QString& label) { return InsertItemAt(GetCount(), commandId, label); }

bool CMenuModel::AddSeparator() { return InsertSeparatorAt(GetCount()); }

bool CMenuModel::InsertItemAt(int index, int commandId, const QString& label)
{
    // An index equal to the count appends. Duplicate ids are allowed, and a negative id is
    // refused, since -1 stands for "none" in the lookups.
    if (index < 0 || index > GetCount() || commandId < 0)
        return false;
    CItem item;
    item.type = kItemCommand;
    item.commandId = commandId;
    item.label = label;
    m_items.insert(index, item);
    return true;
}

bool CMenuModel::InsertSeparatorAt(int index)
{
    if (index < 0 || index > GetCount())
        return false;
    CItem item;
    item.type = kItemSeparator;
    m_items.insert(index, item);
    return true;
}

// A missing id gives -1, which RemoveAt refuses.
bool CMenuModel::Remove(int commandId) { return RemoveAt(GetIndexOf(commandId)); }

bool CMenuModel::RemoveAt(int index)
{
    if (index < 0 || index >= GetCount())
        return false;
    m_items.removeAt(index);
    return true;
}

int CMenuModel::GetIndexOf(int commandId) const
{
    // Separators are skipped by the type test, so their commandId of -1 never matches.
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].type == kItemCommand && m_items[i].commandId == commandId)
            return i;
    return -1;
}

int CMenuModel::GetCommandIdAt(int index) const
{
    if (index < 0 || index >= GetCount() || m_items[index].type != kItemCommand)
        return -1;
    return m_items[index].commandId;
}

CMenuModel::EItemType CMenuModel::GetTypeAt(int index) const
{
    // An index out of range reports a separator, the type that has no command.
    if (index < 0 || index >= GetCount())
        return kItemSeparator;
    return m_items[index].type;
}

QString CMenuModel::GetLabelAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return QString();
    return m_items[index].label;
}

bool CMenuModel::SetEnabled(int commandId, bool enabled)
{
    // Only the first item with that id changes.
    const int i = GetIndexOf(commandId);
    if (i < 0)
        return false;
    m_items[i].enabled = enabled;
    return true;
}

// ---- CDownloadItem ----

bool CDownloadItem::IsValid() const { return m_request != nullptr; }

bool CDownloadItem::IsInProgress() const
{
    // A request that Continue has not yet accepted counts as in progress.
    return m_request && (m_request->state() == QWebEngineDownloadRequest::DownloadInProgress ||
                         m_request->state() == QWebEngineDownloadRequest::DownloadRequested);
}

bool CDownloadItem::IsComplete() const
{
    return m_request && m_request->state() == QWebEngineDownloadRequest::DownloadCompleted;
}

bool CDownloadItem::IsCanceled() const
{
    // An interrupted download counts as canceled.
    return m_request && (m_request->state() == QWebEngineDownloadRequest::DownloadCancelled ||
                         m_request->state() == QWebEngineDownloadRequest::DownloadInterrupted);
}

int CDownloadItem::GetPercentComplete() const
{
    if (!m_request)
        return -1;
    const qint64 total = m_request->totalBytes();
    if (total <= 0)
        return IsComplete() ? 100 : -1;
    // The percentage is truncated; for example, 1,500 of 4,000 bytes gives 37. With an unknown
    // total the result is 100 only once the download is complete.
    return static_cast<int>(m_request->receivedBytes() * 100 / total);
}

int64_t CDownloadItem::GetReceivedBytes() const { return m_request ? m_request->receivedBytes() : 0; }

int64_t CDownloadItem::GetTotalBytes() const { return m_request ? m_request->totalBytes() : 0; }

QString CDownloadItem::GetURL() const
{
    return m_request ? WebToVisibleUrl(m_request->url()).toString() : QString();
}

QString CDownloadItem::GetFullPath() const
{
    // The path is empty while the request is still Requested, because the folder and name are set
    // only in Continue.
    if (!m_request || m_request->state() == QWebEngineDownloadRequest::DownloadRequested)
        return QString();
    return QDir(m_request->downloadDirectory()).filePath(m_request->downloadFileName());
}

QString CDownloadItem::GetSuggestedFileName() const
{
    return m_request ? m_request->suggestedFileName() : QString();
}

QString CDownloadItem::GetMimeType() const { return m_request ? m_request->mimeType() : QString(); }

uint32_t CDownloadItem::GetId() const { return m_request ? m_request->id() : 0; }

// ---- CDownloadCallback ----

void CDownloadCallback::Continue(const QString& path, bool showDialog)
{
    if (!m_request)
        return;
    QString target = path;
    if (showDialog) {
        // The dialog starts at path or, when path is empty, at the suggested name. A failed dialog
        // or an empty choice cancels the download.
        const QString start = target.isEmpty() ? m_request->suggestedFileName() : target;
        CFileDialogRequest ask;
        ask.open = false;
        ask.initialFile = CWideText(reinterpret_cast<const char16_t*>(start.utf16()));
        CFileDialogResult chosen;
        target.clear();
        if (UiSeam().FileDialog(ask, &chosen) && !chosen.paths.empty())
            target = QString::fromUtf16(chosen.paths.front().Get());
        if (target.isEmpty()) {
            Cancel();
            return;
        }
    }
    // After the dialog, the request must still be Requested; otherwise nothing more is done. An
    // empty target keeps the engine's own folder and name.
    if (m_request->state() != QWebEngineDownloadRequest::DownloadRequested)
        return;
    if (!target.isEmpty()) {
        // The path is split into an absolute folder and a file name, and a relative path resolves
        // against the current directory.
        const QFileInfo info(target);
        m_request->setDownloadDirectory(info.absolutePath());
        m_request->setDownloadFileName(info.fileName());
    }
    m_request->accept();
}

void CDownloadCallback::Cancel()
{
    if (m_request)
        m_request->cancel();
}
