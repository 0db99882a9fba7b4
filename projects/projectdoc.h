// The project: the saved pages of the page collection with their results and captures, three
// project texts, the project file they came from and the modified state. A project file is one
// pack archive; the document keeps it open while the project is loaded, because capture images
// are read from it only when they are needed.
//
// The document knows no windows: what it asks of the main window (the page collection, message
// boxes, status texts, opening and closing page views) goes through CProjectHost, which the main
// frame implements. The base class does nothing, so a document can run on its own in tests.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluation/pagemodel.h"
#include "foundation/arrays.h"
#include "foundation/packarchive.h"
#include "foundation/text.h"

class CCheckItemRow;
class CCmdUI;
class QWidget;

// ---- Ids ------------------------------------------------------------------------------------

constexpr unsigned kCmdFileNew = 57600;
constexpr unsigned kCmdFileOpen = 57601;
constexpr unsigned kCmdFileSave = 57603;
constexpr unsigned kCmdFileSaveAs = 57604;
constexpr unsigned kCmdRecentFirst = 57616;
constexpr unsigned kCmdRecentLast = 57631;

// Root attributes.
constexpr uint8_t kProjAttrTarget = 32;
constexpr uint8_t kProjAttrSecond = 33;
constexpr uint8_t kProjAttrSelections = 34;
constexpr uint8_t kProjAttrPageList = 35;
constexpr uint8_t kProjAttrHiddens = 36;
constexpr uint8_t kProjAttrOpinion = 37;
// Page attributes.
constexpr uint8_t kPageAttrState = 32;
constexpr uint8_t kPageAttrTitle = 33;
constexpr uint8_t kPageAttrAddress = 34;
constexpr uint8_t kPageAttrCreated = 35;
constexpr uint8_t kPageAttrChecked = 36;
constexpr uint8_t kPageAttrDescription = 37;
constexpr uint8_t kPageAttrScores = 38;
constexpr uint8_t kPageAttrChildren = 39;
// What the page record keeps beyond its texts (kPageFlag* bits), an integer; written only when
// not 0. A reader without it skips the type like any other it does not know.
constexpr uint8_t kPageAttrFlags = 40;
constexpr uint32_t kPageFlagErrorAnswerIsPage = 1u;
constexpr uint32_t kPageFlagTitleUnconfirmed = 2u;
// Child attributes.
constexpr uint8_t kChildAttrWidth = 128;
constexpr uint8_t kChildAttrHeight = 129;
constexpr uint8_t kChildAttrKey = 130;
constexpr uint8_t kChildAttrSelection = 131;
constexpr uint8_t kChildAttrDescription = 132;

// Kinds of a page's children.
constexpr int32_t kChildSource = 0;
constexpr int32_t kChildPageCapture = 2;
constexpr int32_t kChildItemCapture = 3;

// Results of WriteFile.
constexpr int kWriteOk = 0;
constexpr int kWriteFailed = 3;
constexpr int kWriteCannotCreate = 5;
// The project would inflate past what opening a file takes (CheckProjectLoad): nothing written.
constexpr int kWriteTooLarge = 6;

// Limits on what a project file may make the program allocate.
constexpr uint64_t kMaxEntryPlainBytes = 512ull * 1024 * 1024;  // one entry's plain bytes
// What opening one project inflates in all (the page texts and sources, read at once) may not
// pass its file's size times the most deflate makes of a byte, nor the ceiling.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kMaxProjectLoadBytes = 2ull * 1024 * 1024 * 1024;
// The most a project file of the size may inflate to when it is opened (ceiling: the ceiling in
// place of kMaxProjectLoadBytes).
uint64_t ProjectLoadLimit(int64_t fileSize, uint64_t ceiling = kMaxProjectLoadBytes);
// Which limit a project that inflates to loadBytes from a file of fileSize passes, the ceiling
// first. Opening refuses such a file, saving refuses to write one.
enum class EProjectLoad { kWithin, kOverCeiling, kOverFileSize };
EProjectLoad CheckProjectLoad(uint64_t loadBytes, int64_t fileSize, uint64_t ceiling = kMaxProjectLoadBytes);

// ---- The archive of a project ---------------------------------------------------------------

// A pack archive whose entry data are appended to a CByteBuffer (the context of ReadEntry).
class CProjectArchive : public CPackArchive {
public:
    explicit CProjectArchive(void* owner = nullptr) : CPackArchive(owner) {}
    // Appends the piece to the buffer (context); false without a buffer, when the buffer cannot
    // grow or when it would pass kMaxEntryPlainBytes.
    bool OnEntryData(void* context, void* user, const uint8_t* bytes, size_t count) override;
    // Reads an entry's plain bytes into the buffer (emptied first). An entry whose plain size is
    // above the cap is refused before anything is allocated. 0 or a pack result code.
    int ReadEntryBytes(const CPackEntry* entry, CByteBuffer& out);
    // The plain bytes that opening the project reads at once, as the directory states them: each
    // listed page's text and its sources, counted as often as the lists name them.
    uint64_t GetLoadBytes();
    // CheckProjectLoad of GetLoadBytes and the open file's size.
    EProjectLoad CheckLoadLimit(uint64_t ceiling = kMaxProjectLoadBytes);
};

// ---- What the document asks of the main window ------------------------------------------------

class CProjectHost {
public:
    virtual ~CProjectHost() = default;

    virtual CPageCollection& GetProjectPages() = 0;
    // The check-item rows whose states go into the file (null: none are written).
    virtual const CCheckItemRow* GetProjectItemRows() const { return nullptr; }
    // Message boxes and file dialogs are owned by this window.
    virtual QWidget* GetDialogOwner() { return nullptr; }
    // A message box through the program's seam; the answer.
    virtual int ProjectMessage(const CWideText& text, const CWideText& caption, unsigned style);
    // Pushes a status text (id); 0 pops it.
    virtual void PushProjectStatus(unsigned textId) { (void)textId; }
    // The saved-page list takes the page's row out of the collection, keeping its selection,
    // focus and layout right; false when there is no list (the document takes it out then).
    virtual bool DetachPageRow(CPageRecord* page) { (void)page; return false; }
    // Closes the page's source and work-view tabs; the page is still in the collection.
    virtual void ClosePageViews(CPageRecord* page) { (void)page; }
    // The page left the collection (the page list forgets it, duplicates are marked again).
    virtual void PageRemoved(const char16_t* address) { (void)address; }
    // A page read from a file joined the collection.
    virtual void PageLoaded(CPageRecord* page) { (void)page; }
    // The project was reset or loaded (complete: every page was read): the live page goes back to
    // the start address, the panes and tabs are refreshed.
    virtual void ProjectLoaded(unsigned command, bool complete) { (void)command, (void)complete; }
    // Opens work views for the first pages that have none (opening a project).
    virtual void OpenFirstPageViews(int count) { (void)count; }
    // After a save: the page with the address and saved flag (else the last with the address)
    // becomes the current tab again; an empty address keeps the current tab.
    virtual void ReactivatePage(const CWideText& address, bool saved) { (void)address, (void)saved; }
    // The current tab's page: its address and saved flag; false when the tab shows no page.
    virtual bool GetCurrentTabPage(CWideText* address, bool* saved) { (void)address, (void)saved; return false; }
    // Commits what is typed in the saved-page list's title and description edits to its page.
    virtual void CommitDescriptionEdit() {}
    // The title needs a rebuild.
    virtual void ProjectTitleChanged() {}
};

// ---- The document -----------------------------------------------------------------------------

class CProjectDocument : public CPageProject {
public:
    explicit CProjectDocument(CProjectHost* host);
    ~CProjectDocument() override;
    CProjectDocument(const CProjectDocument&) = delete;
    CProjectDocument& operator=(const CProjectDocument&) = delete;

    // Executes a file command, or with cmdUI answers whether it is enabled. False for other ids.
    bool OnFileCommand(unsigned id, CCmdUI* cmdUI);

    // Opens a project file in place of the current project; 0 or the archive's error code. A file
    // that could not be read whole opens without a path, with a warning.
    int Open(const char16_t* path, bool addToRecent);
    // 1 go on (saved, not modified, or No), 0 the save dialog was cancelled, -1 cancelled or the
    // save failed. A project that was to be saved and was not stays open: 0 only when no save was
    // asked for by the user's Yes.
    int QuerySave(bool saveAs, bool ask);
    // Writes the project to a temporary file beside the target, makes it durable, replaces the
    // target keeping the old file as backup until the new one is read back. 1 saved, 0 failed.
    int SafeSave(const char16_t* target, bool showErrors);
    // Empties the project (57600) or loads it from an opened archive (57601, which the document
    // takes over; the old archive goes into it). True when every page was read.
    bool LoadFrom(unsigned command, CProjectArchive* archive);

    // Writes the whole project into a new file at the path; kWriteOk or a failure code, detail 1
    // or -7. The partial file is deleted on failure. A project that the next Open would refuse
    // for what it inflates to (CheckProjectLoad) is not written: kWriteTooLarge, with the limit
    // in GetRefusedLoad.
    int WriteFile(const char16_t* path, int* detail);
    // What the last kWriteTooLarge passed: the limit, the bytes opening would read and the size of
    // the file that was written (0 when the ceiling was passed before anything was written).
    struct CRefusedLoad {
        EProjectLoad limit = EProjectLoad::kWithin;
        uint64_t loadBytes = 0;
        int64_t fileSize = 0;
    };
    const CRefusedLoad& GetRefusedLoad() const { return m_refusedLoad; }
    // The ceiling that opening and saving apply (kMaxProjectLoadBytes; tests set a lower one).
    void SetLoadCeiling(uint64_t ceiling) { m_loadCeiling = ceiling; }
    uint64_t GetLoadCeiling() const { return m_loadCeiling; }

    // Makes sure a capture's PNG bytes are in memory: a capture with an archive entry and no bytes
    // reads them from the open project file and joins the ring of loaded captures, whose oldest
    // members above kLoadedCaptureBudget give their bytes back. False, with a warning kept once
    // per capture, when the bytes cannot be read or are no picture the program decodes
    // (IsUsableCapturePng); refused bytes are not kept.
    bool LoadCaptureImage(CPageCapture* capture) override;
    // The plain bytes of an entry of the open project file.
    bool ReadCaptureEntry(const CPackEntry* entry, CByteBuffer& out) override;
    // Empties the ring of loaded captures (their bytes stay).
    void ClearCaptureRing();

    void RemoveAllPages();
    void RemovePage(CPageRecord* page);
    // Gives a page the trimmed text as its description; only a change marks the project
    // modified. True when the description changed.
    bool SetPageDescription(CPageRecord* page, const char16_t* text);

    bool IsModified() const { return m_modified != 0; }
    void SetModified(bool modified);
    // A saved page (or none) changed: modified = value; live pages do not touch the project.
    void MarkPageModified(const CPageRecord* page, bool value);
    // True once after each change of the modified state (and at start).
    bool TakeTitleRequest();

    // The project path (empty for a new project, and for a file that could not be read whole).
    const CWideText& GetPath() const { return m_path; }
    // The name shown in the title: the path, empty for a new project.
    const CWideText& GetName() const { return GetPath(); }
    CProjectArchive& GetArchive() { return m_archive; }
    CProjectHost* GetHost() const { return m_host; }

    // Warnings of the last load or save (captures skipped, a file read in part); empty when none.
    const CTextArray& GetWarnings() const { return m_warnings; }
    void ClearWarnings() { m_warnings.RemoveAll(); }

    // The recent-file list (most recent first, at most nine).
    const std::vector<CWideText>& GetRecentFiles() const { return m_recentFiles; }
    void SetRecentFiles(std::vector<CWideText> files) { m_recentFiles = std::move(files); }
    void AddRecentFile(const char16_t* path);
    void RemoveRecentFile(int index);

    CWideText m_targetName;
    CWideText m_secondText;
    CWideText m_opinion;

private:
    bool ReadProject();
    void Warn(const CWideText& text);
    bool AskPath(bool open, CWideText* path);
    int OpenRecent(int index);
    void StoreRecentFiles();
    // LoadCaptureImage without the warning; why receives the reason.
    bool LoadCaptureBytes(CPageCapture* capture, CWideText* why);

    CProjectHost* m_host;
    CProjectArchive m_archive;
    CWideText m_path;
    int m_titleRequest = 1;
    int m_modified = 0;
    CTextArray m_warnings;
    std::vector<CWideText> m_recentFiles;
    uint64_t m_loadCeiling = kMaxProjectLoadBytes;
    CRefusedLoad m_refusedLoad;
};

// Builds a page's child list: the count slot, then (kind, id) pairs from the running id, which
// advances by one per child. Item captures without an image are left out and, with prune, put
// on the list (to be deleted once the file is written). The number of pairs.
int CollectPageChildren(CPageRecord* page, uint32_t& runningId, CGrowArray<int32_t>& list,
                        std::vector<CPageCapture*>* imageless = nullptr);
