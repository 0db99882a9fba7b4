/*
 * Wraps a file open or save dialog. The setters record the title, filter, flags, default
 * extension, initial name and read-only box choice. DoModal turns them into one CFileDialogRequest
 * for the UI seam, then stores the chosen paths, filter index and check box state for the getters.
 * SetReadOnlyBoxText is the only call that turns the hook on, and only with the hook does DoModal
 * call OnPlaceOwnControl and OnHookDestroy and run OnFileOk in an open dialog. Each run clears the
 * earlier paths first. Two free helpers sit beside the class: the extension fix-up that the
 * default OnFileOk applies, and the report-folder picker.
 */
#include "foundation/filedlg.h"

#include "foundation/files.h"

namespace {

// Label of the dialog's own read-only box.
const char16_t kReadOnlyBoxText[] = u"읽기 전용으로 열기";
// "보고서 보관 폴더"
constexpr unsigned kIdsReportFolderTitle = 4335;

// One shared empty text, so the path getters can return a reference even when there is no path.
const CWideText& EmptyPath()
{
    static const CWideText empty;
    return empty;
}

}  // namespace

bool FixUpFileExtension(CWideText* path, const char16_t* defaultExtension)
{
    // Nothing changes when there is no default extension or no name to add it to.
    if (!defaultExtension || !*defaultExtension || path->IsEmpty())
        return false;
    const char16_t* extension = path->GetExtension();
    // GetExtension points at the '.' or at the terminator, and skipping the dot compares bare
    // extensions: "page.HTML" with "html" stays as it is, while "page" becomes "page.html".
    if (*extension && CompareWideNoCase(extension + 1, defaultExtension) == 0)
        return false;
    path->Append(u".");
    path->Append(defaultExtension);
    return true;
}

CFileDlg::CFileDlg(bool open, const char16_t* defaultExtension, const char16_t* fileName, uint32_t flags,
                   const char16_t* filter, QWidget* parent)
    : m_open(open), m_parent(parent), m_flags(flags), m_filter(filter ? filter : u"")
{
    // Goes through SetDefExt so a leading dot is dropped; the buffer size stays at its default
    // until SetFileBuffer.
    SetDefExt(defaultExtension);
    m_fileBuffer.Set(fileName ? fileName : u"");
}

void CFileDlg::SetDefExt(const char16_t* extension)
{
    if (!extension)
        extension = u"";
    // Stored without the dot because the fix-up appends its own: ".txt" is kept as "txt", so names
    // never get "..txt".
    if (*extension == u'.')
        ++extension;
    m_defExt.Set(extension);
}

void CFileDlg::SetFileBuffer(const char16_t* initialName, int minimumSize)
{
    // Sizes below 260 get the minimum; larger ones get ten characters of headroom but never less
    // than the minimum: 100 gives 270, 260 gives 270, 300 gives 310.
    m_fileBufferChars = minimumSize < 260 ? kFileBufferMinimum
                                          : (minimumSize + 10 > kFileBufferMinimum ? minimumSize + 10
                                                                                    : kFileBufferMinimum);
    m_fileBuffer.Set(initialName ? initialName : u"");
}

void CFileDlg::SetFocusRestore(int mode, QWidget* window)
{
    m_focusMode = mode;
    m_focusWindow = window;
    // With the handle mode, a window that is already gone is replaced by whatever has the focus at
    // this call, not when the dialog closes.
    if (mode == kFocusRestoreHandle && !UiSeam().IsWindowAlive(window))
        m_focusWindow = UiSeam().GetFocusWindow();
}

void CFileDlg::SetReadOnlyBoxText(const char16_t* label, int mode)
{
    m_readOnlyLabel.Set(label ? label : u"");
    m_readOnlyMode = mode;
    // The label mode also clears OFN_HIDEREADONLY, so the box is shown with the given label.
    m_flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
    if (mode == kReadOnlyBoxLabel)
        m_flags &= ~OFN_HIDEREADONLY;
    // Nothing turns the hook off again, so every later DoModal of this object makes the hook
    // calls.
    m_hookInstalled = true;
}

// Places nothing and returns zero, so the dialog is shown.
intptr_t CFileDlg::OnPlaceOwnControl(CFileDialogRequest*) { return 0; }

void CFileDlg::OnFileOk(CWideText* path) { FixUpFileExtension(path, m_defExt.Get()); }

intptr_t CFileDlg::DoModal()
{
    // Results of an earlier run are dropped first, so a cancelled run leaves no paths; the name
    // buffer is kept as the next initial name.
    m_paths.clear();
    m_hookActive = false;
    m_hookFinished = false;

    CFileDialogRequest request;
    // The centre window, when set, takes the owner's place.
    request.owner = m_centerOn ? m_centerOn : m_parent;
    request.open = m_open;
    request.title = m_title;
    request.filter = m_filter;
    request.filterIndex = m_filterIndex;
    request.defaultExtension = m_defExt;
    request.initialFolder = m_initialFolder;
    request.initialFile = m_fileBuffer;
    request.flags = m_flags;
    // The box starts checked when OFN_READONLY is in the flags.
    request.checkBoxState = (m_flags & OFN_READONLY) != 0;

    // Own-control mode means the hook is on and the mode is neither of the two named ones; the
    // dialog's box is then left off unless the subclass adds one.
    bool ownControl = m_hookInstalled && m_readOnlyMode != kReadOnlyBoxLeave && m_readOnlyMode != kReadOnlyBoxLabel;
    if (m_hookInstalled && m_readOnlyMode == kReadOnlyBoxLabel) {
        request.checkBox = true;
        request.checkBoxLabel = m_readOnlyLabel;
    } else if (!ownControl && !(m_flags & OFN_HIDEREADONLY)) {
        request.checkBox = true;
        request.checkBoxLabel.Set(kReadOnlyBoxText);
    }

    if (m_hookInstalled) {
        m_hookActive = true;
        if (ownControl) {
            // A non-zero answer ends the run before the seam is asked: OnHookDestroy still runs
            // and the hook is marked finished, but no focus is restored and the paths stay empty.
            intptr_t early = OnPlaceOwnControl(&request);
            if (early != 0) {
                OnHookDestroy();
                m_hookFinished = true;
                return early;
            }
        }
    }

    CFileDialogResult result;
    // A dialog that reports success with no paths counts as cancelled.
    bool chosen = UiSeam().FileDialog(request, &result) && !result.paths.empty();
    if (chosen) {
        m_paths = result.paths;
        // A save dialog adds the default extension itself; the hook also fixes up other
        // extensions.
        if (m_hookInstalled || !m_open) {
            // Each chosen path gets OnFileOk in turn, so the default fix-up may append the
            // extension to every one of them.
            for (CWideText& path : m_paths)
                OnFileOk(&path);
        }
        m_filterIndex = result.filterIndex;
        m_checkBoxState = result.checkBoxState;
        // OFN_READONLY follows the box only when it is the dialog's box; a subclass's own box is
        // reported through GetCheckBoxState alone.
        if (request.checkBox && !ownControl) {
            if (result.checkBoxState)
                m_flags |= OFN_READONLY;
            else
                m_flags &= ~OFN_READONLY;
        }
        // The first path becomes the initial name of a later run.
        m_fileBuffer = m_paths.front();
    }

    if (m_hookInstalled) {
        OnHookDestroy();
        m_hookFinished = true;
    }
    // Focus goes back only to a window that still exists when the dialog closes.
    if ((m_focusMode == kFocusRestoreWindow || m_focusMode == kFocusRestoreHandle) && m_focusWindow &&
        UiSeam().IsWindowAlive(m_focusWindow))
        UiSeam().SetFocusWindow(m_focusWindow);
    return chosen ? IDOK : IDCANCEL;
}

const CWideText& CFileDlg::GetPathName() const { return m_paths.empty() ? EmptyPath() : m_paths.front(); }

const CWideText& CFileDlg::GetPathAt(int index) const
{
    // Out-of-range indexes, negative ones included, give the empty text instead of failing.
    if (index < 0 || index >= int(m_paths.size()))
        return EmptyPath();
    return m_paths[size_t(index)];
}

CWideText CFileDlg::GetFileName() const
{
    CWideText path(GetPathName());
    CWideText name;
    // When CutFileName reports failure with a negative value, the whole path serves as the name.
    if (path.CutFileName(false, &name) < 0)
        return path;
    return name;
}

CWideText CFileDlg::GetFileExt() const
{
    CWideText name = GetFileName();
    const char16_t* extension = name.GetExtension();
    // The dot is dropped, and a name without an extension gives empty text.
    return CWideText(*extension ? extension + 1 : extension);
}

bool BrowseReportFolder(QWidget* owner, CWideText* folder)
{
    CWideText title;
    // The title is the text resource, then a line break, then the current folder.
    title.LoadString(nullptr, kIdsReportFolderTitle);
    title.Append(u"\n");
    title.Append(folder->Get());
    CWideText chosen(*folder);
    // A cancelled browse or an empty choice leaves the folder as it was.
    if (!UiSeam().BrowseFolder(owner, title.Get(), &chosen) || chosen.IsEmpty())
        return false;
    chosen.EnsureTrailingSlash();
    // The comparison is made after the trailing separator is added, so picking the current folder
    // again creates nothing and reports no change.
    if (chosen.Compare(folder->Get()) == 0)
        return false;
    // A folder that cannot be created is not taken over.
    if (!MakeDirectoryChain(chosen.Get()))
        return false;
    *folder = chosen;
    return true;
}
