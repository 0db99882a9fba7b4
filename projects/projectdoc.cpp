// The project document: file commands, opening, the save question, saving through a temporary
// file, the reset of the project, page removal and the modified state.
#include "projects/projectdoc.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "foundation/cmdui.h"
#include "foundation/files.h"
#include "foundation/profile.h"
#include "foundation/uiseam.h"

namespace {

constexpr unsigned kOpeningStatus = 4064;
constexpr unsigned kSavingStatus = 4065;
constexpr unsigned kSaveFailedText = 4275;
constexpr unsigned kSaveFailedCaption = 4276;
constexpr unsigned kNoProjectFile = 4277;
constexpr unsigned kSaveQuestion = 4278;
constexpr unsigned kSaveCaption = 4279;
constexpr unsigned kFileFilter = 4280;
constexpr unsigned kOldVersionText = 4282;
constexpr unsigned kNewerVersionText = 4283;
constexpr unsigned kDamagedText = 4284;
constexpr unsigned kOpenTitle = 4286;
constexpr unsigned kPartlyReadText = 4287;
constexpr unsigned kNewFileKeptText = 4289;
constexpr unsigned kNewFileUnreadText = 4298;
constexpr unsigned kCapturesKeptText = 4299;
constexpr unsigned kOverCeilingText = 4268;
constexpr unsigned kOverFileSizeText = 4269;
constexpr unsigned kNewFileOnlyUnreadText = 4270;
constexpr int kMaxRecentFiles = 9;
constexpr int kFirstPageViews = 10;
constexpr int kMaxTempNames = 10000;

const char16_t kRecentSection[] = u"Recent File List";

CWideText Text(unsigned id)
{
    CWideText text;
    text.LoadString(nullptr, id);
    return text;
}

// The folder part of a path, up to and including its last separator.
CWideText FolderOf(const char16_t* path)
{
    CWideText folder(path);
    const int cut = folder.ReverseFindOneOf(u"/\\");
    if (cut < 0)
        folder.Empty();
    else
        folder.Assign(path, cut + 1);
    return folder;
}

// The first "<folder><stem><n>.ks~" (n from 0) that nothing has.
CWideText FreeName(const CWideText& folder, const char16_t* stem)
{
    CWideText name;
    for (int n = 0; n < kMaxTempNames; ++n) {
        name.Format(u"%s%s%d.ks~", folder.Get(), stem, n);
        if (!PathTaken(name))
            return name;
    }
    return CWideText();
}

// A size as a reader takes it in ("2 GiB", "2.01 GiB", "812.5 KiB", "900 바이트"), independent
// of the locale; rounded up, so that a size just past a limit never reads as the limit.
CWideText SizeText(uint64_t bytes)
{
    static const struct {
        uint64_t unit;
        const char16_t* name;
    } kUnits[] = {{1ull << 30, u"GiB"}, {1ull << 20, u"MiB"}, {1ull << 10, u"KiB"}};
    CWideText text;
    for (const auto& u : kUnits) {
        if (bytes < u.unit)
            continue;
        uint64_t whole = bytes / u.unit;
        uint64_t hundredths = ((bytes % u.unit) * 100 + u.unit - 1) / u.unit;
        if (hundredths == 100) {
            ++whole;
            hundredths = 0;
        }
        if (hundredths == 0)
            text.Format(u"%llu %s", static_cast<unsigned long long>(whole), u.name);
        else if (hundredths % 10 == 0)
            text.Format(u"%llu.%llu %s", static_cast<unsigned long long>(whole),
                        static_cast<unsigned long long>(hundredths / 10), u.name);
        else
            text.Format(u"%llu.%02llu %s", static_cast<unsigned long long>(whole),
                        static_cast<unsigned long long>(hundredths), u.name);
        return text;
    }
    text.Format(u"%llu 바이트", static_cast<unsigned long long>(bytes));
    return text;
}

}  // namespace

int CProjectHost::ProjectMessage(const CWideText& text, const CWideText& caption, unsigned style)
{
    return UiSeam().MessageBox(GetDialogOwner(), text, caption.IsEmpty() ? nullptr : caption.Get(), style);
}

// ---- Life ------------------------------------------------------------------------------------------

CProjectDocument::CProjectDocument(CProjectHost* host) : m_host(host), m_archive(host)
{
    m_archive.Create();
    if (CProfile* profile = GetAppProfile()) {
        for (int i = 1; i <= kMaxRecentFiles; ++i) {
            CWideText key;
            key.Format(u"File%d", i);
            const char16_t* value = profile->GetString(kRecentSection, key, u"");
            if (value != nullptr && value[0])
                m_recentFiles.emplace_back(value);
        }
    }
}

CProjectDocument::~CProjectDocument() { ClearCaptureRing(); }

void CProjectDocument::Warn(const CWideText& text) { m_warnings.Add(text); }

void CProjectDocument::ClearCaptureRing()
{
    while (m_loadedCaptures != nullptr)
        m_loadedCaptures->Unlink(m_loadedCaptures);
}

// ---- Modified state ----------------------------------------------------------------------------------

void CProjectDocument::SetModified(bool modified)
{
    m_modified = modified ? 1 : 0;
    m_titleRequest = 1;
    if (m_host != nullptr)
        m_host->ProjectTitleChanged();
}

void CProjectDocument::MarkPageModified(const CPageRecord* page, bool value)
{
    if (page == nullptr || page->m_saved)
        SetModified(value);
}

bool CProjectDocument::TakeTitleRequest()
{
    const bool request = m_titleRequest != 0;
    m_titleRequest = 0;
    return request;
}

bool CProjectDocument::SetPageDescription(CPageRecord* page, const char16_t* text)
{
    if (page == nullptr)
        return false;
    CWideText trimmed(text ? text : u"");
    trimmed.TrimLeft();
    trimmed.TrimRight();
    if (trimmed.Compare(page->m_description) == 0)
        return false;
    page->m_description = trimmed;
    MarkPageModified(page, true);
    return true;
}

// ---- Recent files ------------------------------------------------------------------------------------

void CProjectDocument::AddRecentFile(const char16_t* path)
{
    if (path == nullptr || !path[0])
        return;
    for (size_t i = 0; i < m_recentFiles.size(); ++i)
        if (m_recentFiles[i].Compare(path) == 0) {
            m_recentFiles.erase(m_recentFiles.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    m_recentFiles.insert(m_recentFiles.begin(), CWideText(path));
    if (m_recentFiles.size() > kMaxRecentFiles)
        m_recentFiles.resize(kMaxRecentFiles);
    StoreRecentFiles();
}

void CProjectDocument::RemoveRecentFile(int index)
{
    if (index < 0 || index >= static_cast<int>(m_recentFiles.size()))
        return;
    m_recentFiles.erase(m_recentFiles.begin() + index);
    StoreRecentFiles();
}

void CProjectDocument::StoreRecentFiles()
{
    CProfile* profile = GetAppProfile();
    if (profile == nullptr)
        return;
    for (int i = 1; i <= kMaxRecentFiles; ++i) {
        CWideText key;
        key.Format(u"File%d", i);
        const size_t at = static_cast<size_t>(i - 1);
        profile->WriteString(kRecentSection, key, at < m_recentFiles.size() ? m_recentFiles[at].Get() : u"");
    }
}

// ---- Commands ------------------------------------------------------------------------------------------

bool CProjectDocument::OnFileCommand(unsigned id, CCmdUI* cmdUI)
{
    const bool recent = id >= kCmdRecentFirst && id <= kCmdRecentLast;
    if (id != kCmdFileNew && id != kCmdFileOpen && id != kCmdFileSave && id != kCmdFileSaveAs && !recent)
        return false;
    if (cmdUI != nullptr) {
        if (id == kCmdFileSave)
            cmdUI->Enable(IsModified());
        else if (recent)
            cmdUI->Enable(id - kCmdRecentFirst < m_recentFiles.size());
        else
            cmdUI->Enable(true);
        return true;
    }
    switch (id) {
    case kCmdFileNew:
        if (QuerySave(false, true) >= 0)
            LoadFrom(kCmdFileNew, nullptr);
        break;
    case kCmdFileOpen: {
        CWideText path;
        if (!AskPath(true, &path))
            break;
        if (m_host != nullptr)
            m_host->CommitDescriptionEdit();
        if (QuerySave(false, true) >= 0)
            Open(path, true);
        break;
    }
    case kCmdFileSave:
        QuerySave(false, true);
        break;
    case kCmdFileSaveAs:
        QuerySave(true, false);
        break;
    default:
        OpenRecent(static_cast<int>(id - kCmdRecentFirst));
        break;
    }
    return true;
}

int CProjectDocument::OpenRecent(int index)
{
    if (index < 0 || index >= static_cast<int>(m_recentFiles.size()))
        return -1;
    if (QuerySave(false, true) < 0)
        return -1;
    const CWideText path = m_recentFiles[static_cast<size_t>(index)];
    const int result = Open(path, false);
    if (result != kPackOk) {
        for (size_t i = 0; i < m_recentFiles.size(); ++i)
            if (m_recentFiles[i].Compare(path) == 0) {
                RemoveRecentFile(static_cast<int>(i));
                break;
            }
    }
    return result;
}

bool CProjectDocument::AskPath(bool open, CWideText* path)
{
    CFileDialogRequest request;
    request.owner = m_host != nullptr ? m_host->GetDialogOwner() : nullptr;
    request.open = open;
    request.title = Text(open ? kOpenTitle : kSaveCaption);
    request.filter = Text(kFileFilter);
    request.filterIndex = 1;
    request.defaultExtension = u"kst";
    request.initialFile = m_path;
    request.flags = open ? OFN_HIDEREADONLY : (OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    QWidget* focus = UiSeam().GetFocusWindow();
    CFileDialogResult result;
    const bool ok = UiSeam().FileDialog(request, &result) && !result.paths.empty();
    if (focus != nullptr && UiSeam().IsWindowAlive(focus))
        UiSeam().SetFocusWindow(focus);
    if (!ok)
        return false;
    *path = result.paths.front();
    return !path->IsEmpty();
}

// ---- The save question and saving ----------------------------------------------------------------

int CProjectDocument::QuerySave(bool saveAs, bool ask)
{
    if (m_host != nullptr)
        m_host->CommitDescriptionEdit();
    bool answeredYes = false;
    if (!saveAs && ask) {
        if (!IsModified())
            return 1;
        CWideText text;
        const CWideText name = m_path.IsEmpty() ? Text(kNoProjectFile) : m_path;
        text.FormatResource(nullptr, kSaveQuestion, name.Get());
        const int answer = m_host->ProjectMessage(text, Text(kSaveCaption), MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDNO)
            return 1;
        if (answer != IDYES)
            return -1;
        answeredYes = true;
    }
    CWideText path = m_path;
    if (saveAs || path.IsEmpty()) {
        // After Yes, a cancelled dialog cancels what was to follow: the project was not saved.
        if (!AskPath(false, &path))
            return answeredYes ? -1 : 0;
    }
    return SafeSave(path, true) ? 1 : -1;
}

int CProjectDocument::SafeSave(const char16_t* target, bool showErrors)
{
    if (target == nullptr || !target[0])
        return 0;
    const CWideText targetPath(target);
    m_host->PushProjectStatus(kSavingStatus);
    ClearWarnings();

    // A target that is a symbolic link stays one: the file it names is written, and the temporary
    // and backup files go beside that file.
    const CWideText fileTarget = FollowFileLinks(targetPath);
    const CWideText folder = FolderOf(fileTarget);
    const CWideText temp = FreeName(folder, u"sav");
    const CWideText oldFile = m_archive.GetPath();
    const bool replacesOldFile = !oldFile.IsEmpty() && IsSameFile(oldFile, fileTarget);
    CWideText remembered;
    bool rememberedSaved = false;
    const bool hasTab = m_host->GetCurrentTabPage(&remembered, &rememberedSaved);

    CWideText failure;  // the message's text: where the new and the old project are kept
    CWideText keptFile;  // the file that still holds the captures this save could not read
    bool ok = false;
    int detail = 0;
    const int written = temp.IsEmpty() ? kWriteFailed : WriteFile(temp, &detail);
    if (written == kWriteTooLarge) {
        // The next Open would refuse the file: the target keeps what it holds, the project stays.
        const CRefusedLoad& refused = m_refusedLoad;
        if (refused.limit == EProjectLoad::kOverCeiling)
            failure.FormatResource(nullptr, kOverCeilingText, SizeText(refused.loadBytes).Get(),
                                   SizeText(m_loadCeiling).Get(), targetPath.Get());
        else
            failure.FormatResource(nullptr, kOverFileSizeText, SizeText(refused.loadBytes).Get(),
                                   SizeText(static_cast<uint64_t>(std::max<int64_t>(refused.fileSize, 0))).Get(),
                                   static_cast<unsigned>(kMaxInflateRatio), targetPath.Get());
    }
    if (written == kWriteOk) {
        // Every warning of the write is a capture left out: the file it was read from must stay.
        const bool skipped = m_warnings.GetCount() > 0;
        // The new file is durable; the old one becomes the backup until the new one is read back.
        const CWideText backup = FreeName(folder, u"org");
        m_archive.GetFile().Close();
        // Only a save that is to replace the target makes it writable: a refused one leaves it as it was.
        MakeWritable(targetPath);
        const int replaced = backup.IsEmpty() ? kReplaceTargetLocked : ReplaceFileDurably(temp, fileTarget, backup);
        if (skipped)
            keptFile = replacesOldFile ? backup : oldFile;
        // The new save is at the target but did not read back: the message names it and the file
        // that holds the previous save.
        auto unread = [&]() {
            const CWideText& previous = PathTaken(backup) ? backup : oldFile;
            if (!previous.IsEmpty())
                failure.FormatResource(nullptr, kNewFileUnreadText, targetPath.Get(), previous.Get());
            else
                failure.FormatResource(nullptr, kNewFileOnlyUnreadText, targetPath.Get());
        };
        if (replaced != 0) {
            // The target still holds the previous save; the project stays in memory as it is.
            m_archive.GetFile().Open(m_archive.GetPath(), 0);
            failure.FormatResource(nullptr, kNewFileKeptText, temp.Get(), targetPath.Get());
        } else {
            auto reopened = std::unique_ptr<CProjectArchive>(new (std::nothrow) CProjectArchive(m_host));
            if (reopened == nullptr || reopened->Open(targetPath) != kPackOk) {
                // The new file does not read back: the project stays in memory, the previous save
                // in the backup, which the message names with the new save.
                if (!oldFile.IsEmpty())
                    m_archive.GetFile().Open(replacesOldFile ? backup.Get() : oldFile.Get(), 0);
                unread();
            } else {
                LoadFrom(kCmdFileNew, nullptr);
                if (LoadFrom(kCmdFileOpen, reopened.get())) {
                    if (keptFile.Compare(backup) != 0)
                        DeleteFilePath(backup);
                    m_path = targetPath;
                    m_host->OpenFirstPageViews(kFirstPageViews);
                    m_host->ReactivatePage(hasTab ? remembered : CWideText(), rememberedSaved);
                    ok = true;
                } else {
                    LoadFrom(kCmdFileNew, nullptr);
                    unread();
                }
            }
        }
    }
    if (ok) {
        SetModified(false);
        if (m_warnings.GetCount() > 0 && showErrors) {
            CWideText text;
            for (int i = 0; i < m_warnings.GetCount() && i < 10; ++i) {
                text.Append(m_warnings.GetData()[i]);
                text.Append(u"\n");
            }
            if (!keptFile.IsEmpty()) {
                CWideText kept;
                kept.FormatResource(nullptr, kCapturesKeptText, keptFile.Get());
                text.Append(u"\n");
                text.Append(kept);
            }
            m_host->ProjectMessage(text, Text(kSaveCaption), MB_OK | MB_ICONWARNING);
        }
    } else if (showErrors) {
        CWideText text;
        if (failure.IsEmpty())
            text.FormatResource(nullptr, kSaveFailedText, targetPath.Get());
        else
            text = failure;
        m_host->ProjectMessage(text, Text(kSaveFailedCaption), MB_OK | MB_ICONERROR);
    }
    m_host->PushProjectStatus(0);
    return ok ? 1 : 0;
}

// ---- Opening ----------------------------------------------------------------------------------------

int CProjectDocument::Open(const char16_t* path, bool addToRecent)
{
    if (path == nullptr || !path[0])
        return kPackOpenFailed;
    m_host->PushProjectStatus(kOpeningStatus);
    auto archive = std::unique_ptr<CProjectArchive>(new (std::nothrow) CProjectArchive(m_host));
    int result = archive != nullptr ? archive->Open(path) : kPackNoMemory;
    // A file that would inflate to more than a file of its size can hold is refused as damaged.
    if (result == kPackOk && archive->CheckLoadLimit(m_loadCeiling) != EProjectLoad::kWithin) {
        archive->Reset();
        result = kPackBadDirectory;
    }
    if (result != kPackOk) {
        m_host->ProjectMessage(Text(result == kPackBadVersion ? kNewerVersionText : kDamagedText), CWideText(),
                               MB_OK | MB_ICONWARNING);
    } else if (archive->GetHeader()->version == 0) {
        // The open project stays as it was, its unsaved changes included.
        m_host->ProjectMessage(Text(kOldVersionText), CWideText(), MB_OK | MB_ICONWARNING);
    } else {
        ClearWarnings();
        const bool complete = LoadFrom(kCmdFileOpen, archive.get());
        m_host->OpenFirstPageViews(kFirstPageViews);
        if (complete) {
            m_path = path;
            if (addToRecent)
                AddRecentFile(path);
        } else {
            // Part of the file could not be read: the pages read open as a new project, so that a
            // save cannot replace the file with fewer pages.
            m_path.Empty();
            CWideText text;
            text.FormatResource(nullptr, kPartlyReadText, path);
            m_host->ProjectMessage(text, CWideText(), MB_OK | MB_ICONWARNING);
        }
        SetModified(false);
    }
    m_host->PushProjectStatus(0);
    return result;
}

bool CProjectDocument::LoadFrom(unsigned command, CProjectArchive* archive)
{
    ClearCaptureRing();
    CPageCollection& pages = m_host->GetProjectPages();
    // The first live page stays; every other page goes, last first.
    CPageRecord* kept = nullptr;
    for (int i = 0; i < pages.GetPageCount(); ++i)
        if (!pages.GetPage(i)->m_saved) {
            kept = pages.GetPage(i);
            break;
        }
    for (int i = pages.GetPageCount() - 1; i >= 0; --i) {
        if (i < pages.GetPageCount() && pages.GetPage(i) != kept)
            RemovePage(pages.GetPage(i));
    }
    m_targetName.Empty();
    m_secondText.Empty();
    m_opinion.Empty();
    m_path.Empty();
    // The kept page's captures live in memory; entries of the archive that goes cannot stay
    // theirs. Each capture with bytes takes a new entry of the next archive, so that its number
    // stays unique in the project.
    std::vector<CPageCapture*> reanchored;
    if (kept != nullptr) {
        auto detach = [&reanchored](CPageCapture* capture) {
            if (capture->m_archiveEntry == nullptr)
                return;
            capture->m_captureId = capture->m_archiveEntry->id;
            capture->m_archiveEntry = nullptr;
            if (capture->m_image.GetCount() > 0)
                reanchored.push_back(capture);
        };
        detach(&kept->m_pageCapture);
        for (int i = 0; i < kept->m_itemCaptures.GetCount(); ++i)
            detach(kept->m_itemCaptures.GetAt(i));
    }
    if (archive != nullptr) {
        m_archive.Swap(*archive);
    } else {
        m_archive.Reset();
        m_archive.Create();
    }
    for (CPageCapture* capture : reanchored) {
        if (CPackEntry* entry = m_archive.NewEntry(0)) {
            capture->m_archiveEntry = entry;
            capture->m_captureId = entry->id;
        }
    }
    const bool complete = archive == nullptr || ReadProject();
    for (int i = 0; i < pages.GetPageCount(); ++i) {
        CPageRecord* page = pages.GetPage(i);
        if (!page->m_saved)
            page->m_resultJson.Empty();
    }
    m_host->ProjectLoaded(command, complete);
    SetModified(false);
    return complete;
}

// ---- Pages --------------------------------------------------------------------------------------------

void CProjectDocument::RemovePage(CPageRecord* page)
{
    CPageCollection& pages = m_host->GetProjectPages();
    const int index = page != nullptr ? pages.IndexOfChild(page) : -1;
    if (index < 0)
        return;
    if (page->m_pageCapture.IsLinked())
        page->m_pageCapture.Unlink(m_loadedCaptures);
    for (int i = 0; i < page->m_itemCaptures.GetCount(); ++i)
        if (page->m_itemCaptures.GetAt(i)->IsLinked())
            page->m_itemCaptures.GetAt(i)->Unlink(m_loadedCaptures);
    // Out of the collection first, so that closing its tabs does not come back here.
    if (!m_host->DetachPageRow(page)) {
        if (page->IsDisplayed() && pages.m_shownChildCount > 0)
            --pages.m_shownChildCount;
        pages.m_children.RemoveAt(index);
        page->m_parent = nullptr;
    }
    m_host->ClosePageViews(page);
    const CWideText address = page->m_address;
    const bool saved = page->m_saved != 0;
    delete page;
    m_host->PageRemoved(saved ? address.Get() : nullptr);
}

void CProjectDocument::RemoveAllPages()
{
    CPageCollection& pages = m_host->GetProjectPages();
    for (int i = pages.GetPageCount() - 1; i >= 0; --i) {
        if (i < pages.GetPageCount())
            RemovePage(pages.GetPage(i));
    }
}
