// The project document: the save question, saving through temporary files, a save killed at any
// point, opening, recent files and the commands' states.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/cmdui.h"
#include "foundation/profile.h"
#include "tests/projects/project_support.h"
#include "tests/support/scripted_ui.h"

namespace {

// Converts the document's wide text to UTF-8, so expectations can be written as plain string
// literals.
std::string Text(const CWideText& t) { return Utf8ForTest(std::u16string(t.Get())); }

// The match is made in UTF-8, so a part may be Korean message text or a native path exactly as the
// test builds it.
bool Contains(const std::u16string& text, const std::string& part)
{
    return Utf8ForTest(text).find(part) != std::string::npos;
}

// The saved pages' addresses a file holds, or {"<unreadable>"}.
std::vector<std::string> AddressesIn(const std::string& path)
{
    // A fresh project with no pages of its own, so every page it ends up holding came from the
    // file.
    CTestProject p;
    CScriptedUiSeam ui;
    // The bare archive open comes first: a file that fails it is reported unreadable before the
    // document ever tries it.
    CProjectArchive probe;
    if (probe.Open(W(path)) != kPackOk)
        return {"<unreadable>"};
    // Releases the probe's hold on the file before the document opens the same path.
    probe.Reset();
    // An open that reports success but leaves the document without a path also counts as
    // unreadable.
    if (p.doc.Open(W(path), false) != kPackOk || p.doc.GetPath().IsEmpty())
        return {"<unreadable>"};
    std::vector<std::string> out;
    for (int i = 0; i < p.Count(); ++i)
        out.push_back(Text(p.Page(i)->m_address));
    return out;
}

// Returns an empty string when the file does not open, so a missing file and an empty one compare
// alike.
std::string ReadAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // Lists files only, hidden and system ones included, so no leftover temporary file such as
    // sav0.ks~ can slip past; subfolders are not listed.
    for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::System | QDir::Hidden))
        names.push_back(name.toStdString());
    return names;
}

// Each test starts from three pages in a modified project, in a folder of its own.
class ProjectDocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Page 0 is unsaved (the live page); saves keep it in memory but the files read back never
        // hold it.
        m_project.AddPage(u"http://live.example/", false);
        for (const char16_t* address : {u"http://a.example/", u"http://b.example/"}) {
            CPageRecord* page = m_project.AddPage(address);
            page->m_resultJson = u"{\"Title\":\"t\"}";
            page->m_pageSource = u".<html></html>";
        }
        // Marked modified so that save questions ask and saves have changes to write.
        m_project.doc.SetModified(true);
    }
    // Declared before m_project, so the folder is made before the project is built and the project
    // is destroyed first.
    std::string m_folder = NewTestFolder("doc");
    std::string Path(const char* name) { return m_folder + name; }
    CTestProject m_project;
};

TEST_F(ProjectDocTest, saveQuestionAnswers)
{
    // One row per path through QuerySave; result is what QuerySave returns: 1 to go on, -1 to
    // stop, and 0 when a save-as dialog is cancelled, as the rows below expect.
    struct Case {
        const char* name;
        bool modified;
        bool saveAs;
        bool ask;
        int answer;        // to 4278; 0: not asked
        int dialog;        // 0 not shown, 1 cancelled, 2 a path
        int result;
        bool stillModified;
        bool written;
    };
    // The last row is not modified and still writes: a save-as goes to the dialog without asking,
    // whatever the modified flag says.
    const Case cases[] = {
        {"not modified", false, false, true, 0, 0, 1, false, false},
        {"No goes on without saving", true, false, true, IDNO, 0, 1, true, false},
        {"Cancel stops", true, false, true, IDCANCEL, 0, -1, true, false},
        {"Yes, then the dialog cancelled, stops", true, false, true, IDYES, 1, -1, true, false},
        {"Yes saves", true, false, true, IDYES, 2, 1, false, true},
        {"save as cancelled", true, true, false, 0, 1, 0, true, false},
        {"save as saves", false, true, false, 0, 2, 1, false, true},
    };
    // Each row gets its own project and its own file name, so a file written by one row cannot
    // satisfy another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path((std::string(c.name) + ".kst").c_str());
        CTestProject p;
        p.AddPage(u"http://a.example/");
        p.doc.SetModified(c.modified);
        CScriptedUiSeam ui;
        // Only the answers a row expects are scripted.
        if (c.answer)
            ui.AnswerMessageBox(c.answer);
        if (c.dialog == 1)
            ui.CancelFileDialog();
        if (c.dialog == 2)
            ui.AnswerFileDialog(std::u16string(W(path).Get()).c_str());
        EXPECT_EQ(p.doc.QuerySave(c.saveAs, c.ask), c.result);
        EXPECT_EQ(p.doc.IsModified(), c.stillModified);
        EXPECT_EQ(FileExists(W(path)), c.written);
        EXPECT_EQ(p.Count(), 1);  // nothing was discarded
        if (c.answer) {
            ASSERT_EQ(ui.MessageBoxes().size(), 1u);
            // The question names the untitled project by a placeholder, since it has no path yet.
            EXPECT_TRUE(Contains(ui.MessageBoxes()[0].text, "(새 프로젝트)"));
            EXPECT_EQ(ui.MessageBoxes()[0].type, MB_YESNOCANCEL | MB_ICONQUESTION);
        }
        if (c.dialog) {
            ASSERT_EQ(ui.FileDialogs().size(), 1u);
            // The dialog must be a save dialog, with the project extension and an overwrite
            // prompt.
            EXPECT_FALSE(ui.FileDialogs()[0].open);
            EXPECT_EQ(Text(ui.FileDialogs()[0].defaultExtension), "kst");
            EXPECT_EQ(ui.FileDialogs()[0].flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
        }
        if (c.written) {
            EXPECT_EQ(N(p.doc.GetPath()), path);
        }
    }
}

TEST_F(ProjectDocTest, saveReloadsTheProjectAndLeavesNoTemporaryFiles)
{
    // A second live page; after the save only page 0 is expected to remain of the unsaved pages.
    CPageRecord* extraLive = m_project.AddPage(u"http://other-live.example/", false);
    (void)extraLive;
    const std::string target = Path("p.kst");
    ASSERT_EQ(m_project.doc.SafeSave(W(target), true), 1);
    EXPECT_FALSE(m_project.doc.IsModified());
    EXPECT_EQ(N(m_project.doc.GetPath()), target);
    // The live page stays, other unsaved pages go; saved pages come back from the file.
    ASSERT_EQ(m_project.Count(), 3);
    EXPECT_EQ(Text(m_project.Page(0)->m_address), "http://live.example/");
    EXPECT_FALSE(m_project.Page(0)->m_saved);
    // A saved page read back from the file is tied to an entry of the archive.
    EXPECT_NE(m_project.Page(1)->m_archiveEntry, nullptr);
    // Only the target remains: no temporary or backup file is left after a good save.
    EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"p.kst"});
    // A second save replaces it the same way.
    m_project.Page(1)->m_title = u"changed";
    ASSERT_EQ(m_project.doc.SafeSave(W(target), true), 1);
    EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"p.kst"});
    // The file holds the saved pages only; neither live page is written.
    EXPECT_EQ(AddressesIn(target), (std::vector<std::string>{"http://a.example/", "http://b.example/"}));
}

// On a file system that does not sync folders (a network share answers EINVAL) saves over the
// project go on, each read back whole, and nothing is left beside it.
TEST_F(ProjectDocTest, savesOverAProjectGoOnWhereFoldersDoNotSync)
{
    const std::string target = Path("p.kst");
    // The folder without its trailing slash, the form the hook compares folder syncs against:
    // "…/doc3/" becomes "…/doc3".
    const std::string folder = m_folder.substr(0, m_folder.find_last_not_of('/') + 1);
    int refused = 0;  // folder syncs answered EINVAL
    // Fails only syncs of that folder, setting errno to EINVAL; returning false lets every other
    // operation reach the real file system. The previous hook is kept so it can be restored.
    const FileFaultHook previous = SetFileFaultHook([&](FileOp op, const char16_t* path) {
        if (op != FileOp::Sync || Utf8ForTest(path) != folder)
            return false;
        ++refused;
        errno = EINVAL;
        return true;
    });
    CScriptedUiSeam ui;
    std::vector<std::string> saved = {"http://a.example/", "http://b.example/"};
    // The first pass saves the project as set up; each later pass adds one saved page first, so
    // every save changes the file.
    for (const char* added : {"", "http://c.example/", "http://d.example/"}) {
        SCOPED_TRACE(saved.size());
        if (*added) {
            // Given result text like the other saved pages, and the project is marked modified by
            // hand.
            m_project.AddPage(W(added))->m_resultJson = u"{}";
            m_project.doc.SetModified(true);
            saved.push_back(added);
        }
        EXPECT_EQ(m_project.doc.SafeSave(W(target), true), 1);
        EXPECT_FALSE(m_project.doc.IsModified());
        EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"p.kst"});
        EXPECT_EQ(AddressesIn(target), saved);
    }
    SetFileFaultHook(previous);
    // No message at all: a refused folder sync is not reported as a failed save.
    EXPECT_TRUE(ui.MessageBoxes().empty());
    // More than two refusals over the three saves show the folder sync was tried and refused, not
    // skipped.
    EXPECT_GT(refused, 2);
}

TEST_F(ProjectDocTest, temporaryNamesNeverFollowOrReplaceWhatIsThere)
{
    // A file that a temporary name followed as a link would overwrite.
    const std::string victim = m_folder + "victim";
    ASSERT_TRUE(WriteWholeFile(W(victim), "v", 1));
    // sav0.ks~ is a regular file, sav1.ks~ a link to the victim and org0.ks~ a dangling link, so
    // the first names a save could pick are all taken.
    ASSERT_TRUE(WriteWholeFile(W(Path("sav0.ks~")), "mine", 4));
    ASSERT_EQ(symlink(victim.c_str(), Path("sav1.ks~").c_str()), 0);
    ASSERT_EQ(symlink((m_folder + "nowhere").c_str(), Path("org0.ks~").c_str()), 0);
    const std::string target = Path("p.kst");
    ASSERT_TRUE(WriteWholeFile(W(target), "old", 3));  // not a project: replaced all the same
    ASSERT_EQ(m_project.doc.SafeSave(W(target), true), 1);
    struct stat st;
    // Both links are still links after the save, neither replaced nor removed.
    ASSERT_EQ(lstat(Path("sav1.ks~").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(Path("org0.ks~").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The victim keeps its 1 byte and sav0.ks~ its 4, so nothing was written through or over them.
    CMappedFile v;
    ASSERT_TRUE(v.Open(W(victim)));
    EXPECT_EQ(v.GetSize(), 1);
    CMappedFile mine;
    ASSERT_TRUE(mine.Open(W(Path("sav0.ks~"))));
    EXPECT_EQ(mine.GetSize(), 4);
    // No further temporary or backup file is left behind either.
    EXPECT_FALSE(FileExists(W(Path("sav2.ks~"))));
    EXPECT_FALSE(FileExists(W(Path("org1.ks~"))));
    EXPECT_EQ(AddressesIn(target), (std::vector<std::string>{"http://a.example/", "http://b.example/"}));
}

TEST_F(ProjectDocTest, failedWriteKeepsTheProjectAndTheOldFile)
{
    const std::string target = Path("p.kst");
    // The first save writes the old file that the failing save must leave alone.
    ASSERT_EQ(m_project.doc.SafeSave(W(target), false), 1);
    m_project.AddPage(u"http://c.example/")->m_resultJson = u"{}";
    m_project.doc.SetModified(true);

    CScriptedUiSeam ui;
    // Answers the failure message the save is expected to show.
    ui.AnswerMessageBox(IDOK);
    // Fails writes to any path containing "sav", which matches the temporary files but not the
    // target p.kst.
    const FileFaultHook previous = SetFileFaultHook([](FileOp op, const char16_t* p) {
        return op == FileOp::Write && std::u16string(p).find(u"sav") != std::u16string::npos;
    });
    // 0 means the save failed; the four in-memory pages and the modified flag must survive it.
    EXPECT_EQ(m_project.doc.SafeSave(W(target), true), 0);
    SetFileFaultHook(previous);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_TRUE(Contains(ui.MessageBoxes()[0].text, "파일 저장에 실패하였습니다"));
    EXPECT_TRUE(Contains(ui.MessageBoxes()[0].text, target));
    EXPECT_EQ(ui.MessageBoxes()[0].type, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(m_project.doc.IsModified());
    EXPECT_EQ(m_project.Count(), 4);
    // The temporary file is removed after the failed write.
    EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"p.kst"});
    EXPECT_EQ(AddressesIn(target), (std::vector<std::string>{"http://a.example/", "http://b.example/"}));
    // Captures can still be read from the open file after the failure.
    EXPECT_TRUE(m_project.doc.GetArchive().GetFile().IsOpen());
}

TEST_F(ProjectDocTest, failedReplaceNamesTheFileThatHoldsTheNewProject)
{
    const std::string target = Path("p.kst");
    ASSERT_EQ(m_project.doc.SafeSave(W(target), false), 1);
    m_project.AddPage(u"http://c.example/")->m_resultJson = u"{}";
    m_project.doc.SetModified(true);

    CScriptedUiSeam ui;
    ui.AnswerMessageBox(IDOK);
    // Every rename fails, so the new save reaches its temporary file but never the target.
    const FileFaultHook previous =
        SetFileFaultHook([](FileOp op, const char16_t*) { return op == FileOp::Rename; });
    EXPECT_EQ(m_project.doc.SafeSave(W(target), true), 0);
    SetFileFaultHook(previous);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    // The message names sav0.ks~ because that temporary file is left holding the complete new
    // project.
    EXPECT_TRUE(Contains(ui.MessageBoxes()[0].text, Path("sav0.ks~")));
    EXPECT_TRUE(m_project.doc.IsModified());
    EXPECT_EQ(m_project.Count(), 4);
    EXPECT_EQ(AddressesIn(target), (std::vector<std::string>{"http://a.example/", "http://b.example/"}));
    EXPECT_EQ(AddressesIn(Path("sav0.ks~")),
              (std::vector<std::string>{"http://a.example/", "http://b.example/", "http://c.example/"}));
    // No org0.ks~ backup is left.
    EXPECT_FALSE(FileExists(W(Path("org0.ks~"))));
}

// The new save is at the target but does not read back whole: the message names the target as
// holding the new save and the backup as holding the previous one, which is kept. The first save
// of a new project has no previous one: the message names the target alone.
TEST_F(ProjectDocTest, newFileThatDoesNotReadBackIsNamedWithTheBackup)
{
    struct Case {
        const char* name;
        FileOp failing;  // on the target, once it holds the new save
        bool projectKept;
        bool firstSave;
    };
    // A target that does not open keeps the project in memory; a reload that stops part way leaves
    // only the live page, as projectKept records.
    const Case cases[] = {
        {"does not open", FileOp::Open, true, false},
        {"reads only in part", FileOp::Read, false, false},
        {"first save does not open", FileOp::Open, true, true},
        {"first save reads only in part", FileOp::Read, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = NewTestFolder("unread");
        const std::string target = folder + "p.kst";
        CTestProject p;
        p.AddPage(u"http://live.example/", false);
        for (const char16_t* address : {u"http://a.example/", u"http://b.example/"})
            p.AddPage(address)->m_resultJson = u"{}";
        // A first save writes nothing beforehand, so no target exists and there is nothing to back
        // up.
        if (!c.firstSave) {
            ASSERT_EQ(p.doc.SafeSave(W(target), false), 1);
        }
        p.AddPage(u"http://c.example/")->m_resultJson = u"{}";
        p.doc.SetModified(true);

        CScriptedUiSeam ui;
        ui.AnswerMessageBox(IDOK);
        const std::u16string targetWide(W(target).Get());
        bool replaced = false;  // the target holds the new save
        bool failing = false;
        // An Open failure may be armed at once, since the hook below still waits for the rename.
        if (c.failing == FileOp::Open)
            failing = true;
        else
            p.host.m_onPageLoaded = [&](CPageRecord*) { failing = replaced; };  // after the first page
        // The first rename marks the moment the target holds the new save; from then on the chosen
        // operation fails, but only on paths containing p.kst, so the backup stays readable.
        const FileFaultHook previous = SetFileFaultHook([&](FileOp op, const char16_t* path) {
            if (op == FileOp::Rename)
                replaced = true;
            return replaced && failing && op == c.failing && std::u16string(path).find(u"p.kst") != std::u16string::npos;
        });
        EXPECT_EQ(p.doc.SafeSave(W(target), true), 0);
        SetFileFaultHook(previous);
        p.host.m_onPageLoaded = nullptr;
        ASSERT_EQ(ui.MessageBoxes().size(), 1u);
        const std::u16string& text = ui.MessageBoxes()[0].text;
        EXPECT_TRUE(Contains(text, "새로 저장한 내용은 다음 파일에 있습니다: \"" + target + "\""));
        // The message must not carry the wording about free disk space, since the new file was
        // written whole.
        EXPECT_FALSE(Contains(text, "디스크의 남은 용량"));
        // Only a save over an existing project names the backup org0.ks~.
        EXPECT_EQ(Contains(text, "이전에 저장한 내용은 다음 파일에 있습니다: \"" + folder + "org0.ks~\""), !c.firstSave);
        EXPECT_EQ(ui.MessageBoxes()[0].type, MB_OK | MB_ICONERROR);
        // Four pages are live, a, b and c; one is the live page alone, after the partial reload.
        EXPECT_EQ(p.Count(), c.projectKept ? 4 : 1);
        EXPECT_EQ(p.doc.IsModified(), c.projectKept);
        if (!c.firstSave)
            EXPECT_EQ(AddressesIn(folder + "org0.ks~"), (std::vector<std::string>{"http://a.example/", "http://b.example/"}));
        else
            EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"p.kst"});
        // In every case the target holds all three saved pages, written whole before the failing
        // operation.
        EXPECT_EQ(AddressesIn(target),
                  (std::vector<std::string>{"http://a.example/", "http://b.example/", "http://c.example/"}));
    }
}

// A project that would inflate past what the next Open reads is not saved: the message names the
// limit and the target, which keeps what it held, its mode too; no file is made on the way. The
// project stays in memory, still modified.
TEST_F(ProjectDocTest, saveThatTheNextOpenWouldRefuseIsRefusedAndTheTargetKept)
{
    // 100 << 10 is 102,400 bytes, which the message shows as 100 KiB.
    constexpr uint64_t kCeiling = 100 << 10;  // in place of 2 GiB
    const std::u16string big(30000, u'x');     // 60,000 bytes of result text
    struct Case {
        const char* name;
        bool firstSave;
        bool readOnly;  // the target's mode before the refused save
    };
    const Case cases[] = {
        {"first save of a new project", true, false},
        {"save over the project's file", false, false},
        {"save over a read-only project file", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = NewTestFolder("ceiling");
        const std::string target = folder + "p.kst";
        CTestProject p;
        // The ceiling is set before any save, so the save check and the later reopens use the same
        // limit.
        p.doc.SetLoadCeiling(kCeiling);
        p.AddPage(u"http://live.example/", false);
        // One big page alone, 60,000 bytes, stays under the ceiling, so the first save in the
        // other cases succeeds.
        p.AddPage(u"http://a.example/")->m_resultJson = big.c_str();
        if (!c.firstSave) {
            ASSERT_EQ(p.doc.SafeSave(W(target), false), 1);
        }
        if (c.readOnly) {
            // A read-only target lets the test check that the refused save does not change its
            // mode.
            ASSERT_EQ(chmod(target.c_str(), 0444), 0);
        }
        struct stat before {};
        // Records whether the target existed, with its mode and bytes, to compare after the
        // refusal.
        const bool existed = stat(target.c_str(), &before) == 0;
        const std::string bytesBefore = existed ? ReadAll(target) : std::string();
        p.AddPage(u"http://b.example/")->m_resultJson = big.c_str();  // 120,000 bytes in all
        p.doc.SetModified(true);

        CScriptedUiSeam ui;
        ui.AnswerMessageBox(IDOK);
        std::vector<std::string> touched;  // files the refused save opened, wrote or moved
        // Records every operation but reads, so the refused save may still read the open project
        // file.
        const FileFaultHook previous = SetFileFaultHook([&](FileOp op, const char16_t* path) {
            if (op != FileOp::Read)
                touched.push_back(Utf8ForTest(path));
            return false;
        });
        EXPECT_EQ(p.doc.SafeSave(W(target), true), 0);
        SetFileFaultHook(previous);
        // An empty list means the refusal came before any file was opened, written or moved.
        EXPECT_EQ(touched, std::vector<std::string>{});
        struct stat after {};
        EXPECT_EQ(stat(target.c_str(), &after) == 0, existed);
        if (existed) {
            // All permission bits must match, the setuid, setgid and sticky bits included.
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
            EXPECT_EQ(ReadAll(target), bytesBefore);
        }
        ASSERT_EQ(ui.MessageBoxes().size(), 1u);
        const std::u16string& text = ui.MessageBoxes()[0].text;
        // Two pages of 60,000 bytes make 120,000 bytes; 120,000 / 1024 is 117.1875, shown as
        // 117.19 KiB, above the 100 KiB ceiling.
        EXPECT_TRUE(Contains(text, "합하면 117.19 KiB로, 프로젝트 파일을 열 때 읽을 수 있는 한도인 100 KiB를 넘습니다"))
            << Utf8ForTest(text);
        EXPECT_TRUE(Contains(text, "대상 파일은 바뀌지 않았습니다: \"" + target + "\""));
        EXPECT_EQ(ui.MessageBoxes()[0].type, MB_OK | MB_ICONERROR);
        EXPECT_EQ(p.Count(), 3);
        EXPECT_TRUE(p.doc.IsModified());
        // A refused first save leaves the project without a path.
        EXPECT_EQ(N(p.doc.GetPath()), c.firstSave ? "" : target);
        EXPECT_EQ(FilesIn(folder), c.firstSave ? std::vector<std::string>{} : std::vector<std::string>{"p.kst"});
        if (!c.firstSave) {
            // The previous save still opens, under the same ceiling.
            CTestProject reopened;
            reopened.doc.SetLoadCeiling(kCeiling);
            CScriptedUiSeam quiet;
            ASSERT_EQ(reopened.doc.Open(W(target), false), kPackOk);
            ASSERT_EQ(reopened.Count(), 1);
            EXPECT_EQ(Text(reopened.Page(0)->m_address), "http://a.example/");
            EXPECT_TRUE(quiet.MessageBoxes().empty());
        }
        // One page fewer fits: it saves, and opens again.
        p.doc.RemovePage(p.Page(2));
        CScriptedUiSeam quiet;
        ASSERT_EQ(p.doc.SafeSave(W(target), true), 1);
        EXPECT_TRUE(quiet.MessageBoxes().empty());
        CTestProject reopened;
        reopened.doc.SetLoadCeiling(kCeiling);
        EXPECT_EQ(reopened.doc.Open(W(target), false), kPackOk);
        // One page, a; the live page is never written.
        EXPECT_EQ(reopened.Count(), 1);
    }
}

// Captures the save could not read from the open project file stay in a file the warning names:
// the backup of the replaced file, or the project's own file when the save went elsewhere.
TEST_F(ProjectDocTest, capturesThatCouldNotBeReadStayInANamedFile)
{
    struct Case {
        const char* name;
        const char* target;
        const char* kept;
    };
    // kept is the file expected to still hold the captures: the backup when the target is
    // replaced, the original file when the save goes elsewhere.
    const Case cases[] = {
        {"save over the project's file", "p.kst", "org0.ks~"},
        {"save as another file", "other.kst", "p.kst"},
    };
    const std::vector<uint8_t> png = MakePng(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = NewTestFolder("skipped");
        const std::string file = folder + "p.kst";
        {
            CTestProject first;
            CPageRecord* page = first.AddPage(u"http://a.example/");
            page->m_resultJson = u"{}";
            // One page capture and one item capture, both 8 x 8 PNGs, giving the next save images
            // it must copy from the file.
            SetImage(page->m_pageCapture, png, 8, 8);
            AddItemCapture(page, u"altText", &png);
            ASSERT_EQ(first.doc.SafeSave(W(file), false), 1);
        }
        CTestProject p;
        p.AddPage(u"http://live.example/", false);
        ASSERT_EQ(p.doc.Open(W(file), false), kPackOk);
        // Two pages: p's live page plus the one saved page read from the file.
        ASSERT_EQ(p.Count(), 2);
        // A change to the saved page, so the save has real work to write.
        p.Page(1)->m_description = u"changed";
        p.doc.SetModified(true);

        // Every read of the project's file fails until the new file takes the target's place.
        CScriptedUiSeam ui;
        ui.AnswerMessageBox(IDOK);
        bool replaced = false;
        const FileFaultHook previous = SetFileFaultHook([&](FileOp op, const char16_t* path) {
            if (op == FileOp::Rename)
                replaced = true;
            // Reads of p.kst fail only until the first rename, whichever target it places; after
            // that the kept file can be read back.
            return !replaced && op == FileOp::Read && std::u16string(path).find(u"/p.kst") != std::u16string::npos;
        });
        // The save still succeeds (1) but shows a warning, not an error.
        EXPECT_EQ(p.doc.SafeSave(W(folder + c.target), true), 1);
        SetFileFaultHook(previous);
        ASSERT_EQ(ui.MessageBoxes().size(), 1u);
        EXPECT_EQ(ui.MessageBoxes()[0].type, MB_OK | MB_ICONWARNING);
        const std::string kept = folder + c.kept;
        EXPECT_TRUE(Contains(ui.MessageBoxes()[0].text, "다음 파일에 남아 있습니다: \"" + kept + "\""));
        // The named file still holds the page with both captures.
        CTestProject old;
        CScriptedUiSeam quiet;
        // The kept file opens without messages and gives back its one saved page.
        ASSERT_EQ(old.doc.Open(W(kept), false), kPackOk);
        ASSERT_EQ(old.Count(), 1);
        EXPECT_TRUE(old.doc.LoadCaptureImage(&old.Page(0)->m_pageCapture));
        ASSERT_EQ(old.Page(0)->m_itemCaptures.GetCount(), 1);
        EXPECT_TRUE(old.doc.LoadCaptureImage(old.Page(0)->m_itemCaptures.GetAt(0)));
    }
}

// A project path that is a symbolic link stays one: the file it names takes the new save and
// keeps its permissions; the temporary and backup files live and go beside that file.
TEST_F(ProjectDocTest, saveThroughALinkWritesTheFileItNames)
{
    const std::string real = NewTestFolder("linked");
    const std::string file = real + "p.kst";
    // The link sits in the test folder and the real file in another, so the test can tell where
    // the temporary files are made.
    const std::string link = Path("p.kst");
    ASSERT_EQ(m_project.doc.SafeSave(W(file), false), 1);
    // A mode unlike the usual default, so a kept mode can be told apart from a fresh one.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    m_project.AddPage(u"http://c.example/")->m_resultJson = u"{}";
    m_project.doc.SetModified(true);
    std::vector<std::u16string> created;  // the temporary file, made where the linked file is
    // Records opens of temporary files and faults nothing.
    const FileFaultHook previous = SetFileFaultHook([&created](FileOp op, const char16_t* path) {
        if (op == FileOp::Open && std::u16string(path).find(u"sav") != std::u16string::npos)
            created.push_back(path);
        return false;
    });
    ASSERT_EQ(m_project.doc.SafeSave(W(link), true), 1);
    SetFileFaultHook(previous);
    // Exactly one temporary file was opened, in the linked file's folder, not beside the link.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(Utf8ForTest(created[0]), real + "sav0.ks~");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The document keeps the link as its path, not the file it names.
    EXPECT_EQ(N(m_project.doc.GetPath()), link);
    EXPECT_EQ(AddressesIn(file), (std::vector<std::string>{"http://a.example/", "http://b.example/", "http://c.example/"}));
    EXPECT_EQ(FilesIn(real), std::vector<std::string>{"p.kst"});
    // Neither folder is left with a temporary or backup file.
    EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"p.kst"});
}

// Captures taken on the live page hold entries of the project's archive (their numbers); Save,
// New and Open replace that archive, and the captures take entries of the new one.
TEST_F(ProjectDocTest, liveCapturesOutliveTheArchiveTheyCameFrom)
{
    const std::string file = Path("p.kst");
    ASSERT_EQ(m_project.doc.SafeSave(W(file), false), 1);
    // Marked modified again so the "save" case rewrites the file.
    m_project.doc.SetModified(true);
    const std::vector<uint8_t> png = MakePng(4, 4);
    struct Case {
        const char* name;
        std::function<void(CProjectDocument&)> replace;
    };
    // Three ways the document replaces its archive; each must keep the same live page object.
    const Case cases[] = {
        {"save", [&](CProjectDocument& doc) { EXPECT_EQ(doc.SafeSave(W(file), false), 1); }},
        {"new", [](CProjectDocument& doc) { EXPECT_TRUE(doc.LoadFrom(kCmdFileNew, nullptr)); }},
        {"open", [&](CProjectDocument& doc) { EXPECT_EQ(doc.Open(W(file), false), kPackOk); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The live page, unsaved; it must come through each replacement as the same object.
        CPageRecord* live = m_project.Page(0);
        ASSERT_FALSE(live->m_saved);
        // Each case starts without captures, so the count below is exactly three.
        live->m_itemCaptures.DeleteAll();
        // As the work view gives a new capture its number.
        std::vector<CPageCapture*> captures;
        // Two captures share a key, so only their numbers tell them apart.
        for (const char16_t* key : {u"altText", u"altText", u"frame"}) {
            CPageCapture* capture = AddItemCapture(live, key, &png);
            // Entries come from the archive in use now; the replacement below must move them into
            // the new archive.
            capture->m_archiveEntry = m_project.doc.GetArchive().NewEntry(0);
            ASSERT_NE(capture->m_archiveEntry, nullptr);
            captures.push_back(capture);
        }
        CScriptedUiSeam ui;
        c.replace(m_project.doc);
        ASSERT_EQ(m_project.Page(0), live);
        ASSERT_EQ(live->m_itemCaptures.GetCount(), 3);
        std::set<uint32_t> numbers;
        for (CPageCapture* capture : captures) {
            EXPECT_TRUE(capture->HasImage());
            ASSERT_NE(capture->m_archiveEntry, nullptr);
            // Each capture's entry must be found in the new archive under the capture's number.
            EXPECT_EQ(m_project.doc.GetArchive().FindEntry(capture->GetNumber()), capture->m_archiveEntry);
            numbers.insert(capture->GetNumber());
        }
        // Three distinct numbers: no two captures share an entry after the move.
        EXPECT_EQ(numbers.size(), 3u);
        // Edits and deletions find the captures by key and number.
        const int second = live->m_itemCaptures.Find(u"altText", captures[1]->GetNumber());
        EXPECT_EQ(second, 1);
        EXPECT_EQ(live->m_itemCaptures.DeleteAt(second), 1);
        // After index 1 is deleted, frame moves from index 2 to index 1.
        EXPECT_EQ(live->m_itemCaptures.Find(u"frame", captures[2]->GetNumber()), 1);
    }
}

// A save killed before any one of its file operations leaves the target readable, holding the
// old project or the new one.
TEST_F(ProjectDocTest, saveKilledAtAnyPointLeavesTheOldOrTheNewProject)
{
    const std::vector<uint8_t> png = MakePng(8, 8);
    // Pages from 1 on are the saved ones; page 0, the live page, gets no images.
    for (int i = 1; i < m_project.Count(); ++i) {
        SetImage(m_project.Page(i)->m_pageCapture, png, 8, 8);
        AddItemCapture(m_project.Page(i), u"altText", &png);
    }
    const std::string target = Path("p.kst");
    ASSERT_EQ(m_project.doc.SafeSave(W(target), false), 1);
    const std::vector<std::string> oldPages = {"http://a.example/", "http://b.example/"};
    const std::vector<std::string> newPages = {"http://a.example/", "http://b.example/", "http://c.example/"};
    CPageRecord* added = m_project.AddPage(u"http://c.example/");
    added->m_resultJson = std::u16string(20000, u'x').c_str();  // several chunks of writing
    m_project.doc.SetModified(true);

    // How many file operations one save makes (counted in a child, whose save is thrown away).
    int total = 0;
    {
        // The child reports its count through a pipe, because it exits without returning to the
        // test.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // In the child, every file operation of one whole save is counted; a failed save reports
        // -1, which the check below rejects.
        if (child == 0) {
            int count = 0;
            SetFileFaultHook([&count](FileOp, const char16_t*) {
                ++count;
                return false;
            });
            const int saved = m_project.doc.SafeSave(W(target), false);
            const int report = saved == 1 ? count : -1;
            (void)!write(fds[1], &report, sizeof report);
            // _exit leaves at once, running neither destructors nor the test framework's exit
            // handling in the child.
            _exit(0);
        }
        close(fds[1]);
        // A short read would leave total unset, so the byte count is checked.
        ASSERT_EQ(read(fds[0], &total, sizeof total), ssize_t(sizeof total));
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // More than ten operations, so the loop below has many points at which to kill the save.
        ASSERT_GT(total, 10);
    }
    // The probe ran on the real target: it now holds the new project. Put the old one back.
    ASSERT_EQ(AddressesIn(target), newPages);

    int sawOld = 0, sawNew = 0;
    // killAt runs one past the count, so the last child is never killed and finishes its save.
    for (int killAt = 1; killAt <= total + 1; ++killAt) {
        SCOPED_TRACE(killAt);
        // The old project at the target again, leftovers removed.
        {
            // Rebuilds the old two-page project in a separate document and saves it after emptying
            // the folder, so every kill starts from the same files while m_project stays as it is.
            CTestProject old;
            for (const std::string& a : oldPages)
                old.AddPage(W(a))->m_resultJson = u"{}";
            for (const std::string& name : FilesIn(m_folder))
                DeleteFilePath(W(m_folder + name));
            ASSERT_EQ(old.doc.SafeSave(W(target), false), 1);
        }
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int count = 0;
            // SIGKILL lands in the hook for operation number killAt, so the save dies just before
            // that operation runs.
            SetFileFaultHook([&count, killAt](FileOp, const char16_t*) {
                if (++count == killAt)
                    kill(getpid(), SIGKILL);
                return false;
            });
            m_project.doc.SafeSave(W(target), false);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // After each kill the target must read back as one of the two projects, never as a mix or
        // as unreadable.
        const std::vector<std::string> pages = AddressesIn(target);
        if (pages == oldPages)
            ++sawOld;
        else if (pages == newPages)
            ++sawNew;
        else
            ADD_FAILURE() << "the target holds neither project: " << (pages.empty() ? "" : pages[0]);
    }
    // Both outcomes must occur: early kills leave the old project, late ones the new.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

TEST_F(ProjectDocTest, openingFilesThatCannotBeRead)
{
    const std::string target = Path("p.kst");
    ASSERT_EQ(m_project.doc.SafeSave(W(target), false), 1);
    // Version word 0: the old-version message, the project stays.
    {
        CMappedFile file;
        ASSERT_TRUE(file.Open(W(target)));
        std::vector<uint8_t> bytes(file.GetData(), file.GetData() + file.GetSize());
        // Zeroing bytes 12 and 13 sets the version word to 0, the old-version case.
        bytes[12] = 0;
        bytes[13] = 0;
        ASSERT_TRUE(WriteWholeFile(W(Path("old.kst")), bytes.data(), bytes.size()));
        // 3 in byte 12 must read as a newer version.
        bytes[12] = 3;  // a newer version
        ASSERT_TRUE(WriteWholeFile(W(Path("newer.kst")), bytes.data(), bytes.size()));
        // Twenty bytes: a file cut far too short to be a whole project.
        bytes.resize(20);
        ASSERT_TRUE(WriteWholeFile(W(Path("short.kst")), bytes.data(), bytes.size()));
    }
    struct Case {
        const char* file;
        const char* message;
    };
    // missing.kst does not exist and must get the same message as the cut-short file.
    for (const Case& c : {Case{"old.kst", "구버전"}, Case{"newer.kst", "상위버전"}, Case{"short.kst", "손상된"},
                          Case{"missing.kst", "손상된"}}) {
        SCOPED_TRACE(c.file);
        CScriptedUiSeam ui;
        ui.AnswerMessageBox(IDOK);
        // Marked modified each time, so each failed open must keep the flag.
        m_project.doc.SetModified(true);
        // Passes true, as the recent-files test does when it expects the path added; the list must
        // stay empty since no open succeeds.
        m_project.doc.Open(W(Path(c.file)), true);
        // The project that stays open keeps its unsaved changes.
        EXPECT_TRUE(m_project.doc.IsModified());
        ASSERT_EQ(ui.MessageBoxes().size(), 1u);
        EXPECT_TRUE(Contains(ui.MessageBoxes()[0].text, c.message));
        EXPECT_EQ(m_project.Count(), 3);
        EXPECT_EQ(N(m_project.doc.GetPath()), target);
        EXPECT_TRUE(m_project.doc.GetRecentFiles().empty());
    }
}

TEST_F(ProjectDocTest, recentFilesAndCommandStates)
{
    const std::string target = Path("p.kst");
    ASSERT_EQ(m_project.doc.SafeSave(W(target), false), 1);
    CTestProject p;
    p.AddPage(u"http://live.example/", false);
    // True: the successful open adds the path to the recent list.
    ASSERT_EQ(p.doc.Open(W(target), true), kPackOk);
    ASSERT_EQ(p.doc.GetRecentFiles().size(), 1u);
    EXPECT_EQ(N(p.doc.GetRecentFiles()[0]), target);
    // Three pages: p's own live page plus a and b; m_project's live page is not in the file.
    EXPECT_EQ(p.Count(), 3);

    // With a probe, OnFileCommand reports the command's state; the calls with a null pointer below
    // run the command instead.
    CCmdUIProbe save(kCmdFileSave);
    ASSERT_TRUE(p.doc.OnFileCommand(kCmdFileSave, &save));
    // Save is disabled right after an open, as nothing is modified.
    EXPECT_FALSE(save.IsEnabled());
    p.doc.SetModified(true);
    CCmdUIProbe save2(kCmdFileSave);
    p.doc.OnFileCommand(kCmdFileSave, &save2);
    EXPECT_TRUE(save2.IsEnabled());
    CCmdUIProbe first(kCmdRecentFirst);
    p.doc.OnFileCommand(kCmdRecentFirst, &first);
    EXPECT_TRUE(first.IsEnabled());
    // There is only one recent file, so the second slot is disabled.
    CCmdUIProbe second(kCmdRecentFirst + 1);
    p.doc.OnFileCommand(kCmdRecentFirst + 1, &second);
    EXPECT_FALSE(second.IsEnabled());
    // A command id the document does not handle makes OnFileCommand return false.
    EXPECT_FALSE(p.doc.OnFileCommand(57602, nullptr));

    // New asks, then empties the project down to its live page.
    {
        CScriptedUiSeam ui;
        // New asks about the modified project; the No answer goes on without saving.
        ui.AnswerMessageBox(IDNO);
        p.doc.OnFileCommand(kCmdFileNew, nullptr);
        EXPECT_EQ(p.Count(), 1);
        EXPECT_TRUE(p.doc.GetPath().IsEmpty());
    }
    // A recent file that no longer opens leaves the list.
    DeleteFilePath(W(target));
    {
        CScriptedUiSeam ui;
        // Answers the error message from the open that fails.
        ui.AnswerMessageBox(IDOK);
        p.doc.OnFileCommand(kCmdRecentFirst, nullptr);
        EXPECT_TRUE(p.doc.GetRecentFiles().empty());
    }
}

TEST_F(ProjectDocTest, recentFilesLiveInTheApplicationProfile)
{
    CProfile profile{kSettingsKeyPath, HKEY_CURRENT_USER, false};
    // Writing null clears the recent list in the profile, here and again at the end, so runs do
    // not see each other's lists.
    profile.WriteString(u"Recent File List", nullptr, nullptr);
    SetAppProfile(&profile);
    {
        CTestProject first;
        // Eleven paths, p0 to p10, each added to the front.
        for (int i = 0; i < 11; ++i) {
            CWideText path;
            path.Format(u"/projects/p%d.kst", i);
            first.doc.AddRecentFile(path);
        }
        first.doc.AddRecentFile(u"/projects/p3.kst");  // moves to the front
        // Removes index 1, which is p10 in the list p3, p10, p9, …, p4, p2.
        first.doc.RemoveRecentFile(1);
    }
    // A second document reads the list back, so the first one must have written it to the profile.
    CTestProject second;
    std::vector<std::string> files;
    for (const CWideText& f : second.doc.GetRecentFiles())
        files.push_back(N(f));
    // This matches a list of at most nine entries: p9 and p10 push out p0 and p1, p3 moves up from
    // its place, and removing index 1 drops p10, leaving eight.
    EXPECT_EQ(files, (std::vector<std::string>{"/projects/p3.kst", "/projects/p9.kst", "/projects/p8.kst",
                                               "/projects/p7.kst", "/projects/p6.kst", "/projects/p5.kst",
                                               "/projects/p4.kst", "/projects/p2.kst"}));
    profile.WriteString(u"Recent File List", nullptr, nullptr);
    SetAppProfile(nullptr);
}

TEST_F(ProjectDocTest, descriptionMarksTheProjectOnlyWhenItChanges)
{
    CPageRecord* page = m_project.Page(1);
    page->m_description = u"같음";
    m_project.doc.SetModified(false);
    // Surrounding spaces are ignored, so the same text returns false and leaves the project
    // unmodified.
    EXPECT_FALSE(m_project.doc.SetPageDescription(page, u"  같음 "));
    EXPECT_FALSE(m_project.doc.IsModified());
    EXPECT_TRUE(m_project.doc.SetPageDescription(page, u"다름"));
    EXPECT_TRUE(m_project.doc.IsModified());
    EXPECT_EQ(Text(page->m_description), "다름");
    // Live pages never touch the project.
    m_project.doc.SetModified(false);
    // True because the description changed, yet a live page's change does not mark the project
    // modified.
    EXPECT_TRUE(m_project.doc.SetPageDescription(m_project.Page(0), u"x"));
    EXPECT_FALSE(m_project.doc.IsModified());
}

}  // namespace
