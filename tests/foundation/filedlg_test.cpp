/*
 * Checks the file dialog wrapper and the report-folder browser against a CScriptedUiSeam. The seam
 * replays queued answers in order and records every request it gets, so each test can check both
 * what the dialog sends and what it makes of the reply. Each test queues its answers before
 * calling DoModal or BrowseReportFolder, one answer per call. Window pointers are fabricated
 * integers that are only compared, never dereferenced. A small subclass counts how often its
 * own-control and hook-destroy overrides run, so the own-control path can be checked.
 */
#include "foundation/filedlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/files.h"
#include "support/scripted_ui.h"
#include "support/test_env.h"

namespace {

// Copies the text into an owning string, so EXPECT_EQ compares contents rather than pointers.
std::u16string Text(const CWideText& t) { return std::u16string(t.Get()); }

// Gives a distinct QWidget pointer that serves only as an identity in comparisons; nothing behind
// it is a widget, so it must never be dereferenced.
QWidget* FakeWindow(uintptr_t n) { return reinterpret_cast<QWidget*>(n); }

// A folder under the test root, as the program writes it (UTF-16, no trailing separator).
std::u16string TestFolder(const char* name)
{
    CWideText path = WidePath(TestRoot() + "/" + name);
    return Text(path);
}

// Converts back to a native path so std::filesystem checks the real folder on disk rather than the
// wide text.
bool IsFolder(const std::u16string& path) { return std::filesystem::is_directory(NativePath(path.c_str())); }

// Labels and patterns alternate, separated by '|', with a closing '|'; the save test expects this
// text forwarded unchanged in the request.
const char16_t kProjectFilter[] = u"Kestrane 프로젝트 파일들(*.kst)|*.kst|모든 파일들(*.*)|*.*|";

// A subclass that shows a control of its own where the read-only box was.
class COwnBoxFileDlg final : public CFileDlg {
public:
    // The value passed in is what OnPlaceOwnControl returns, which lets a test choose between
    // going on to the seam (0) and ending the dialog early (IDABORT).
    explicit COwnBoxFileDlg(intptr_t answer) : CFileDlg(true, u"txt", u"", OFN_HIDEREADONLY, u"", nullptr), m_answer(answer) {}
    int placed = 0;
    int destroyed = 0;

protected:
    // Runs when the read-only box mode is 1; it fills the request's check box fields itself, and a
    // non-zero return ends DoModal with that value before the seam is asked.
    intptr_t OnPlaceOwnControl(CFileDialogRequest* request) override
    {
        ++placed;
        request->checkBox = true;
        request->checkBoxLabel.Set(u"인코딩 유지");
        return m_answer;
    }
    // Counted so the tests can show the hook is torn down once, even when OnPlaceOwnControl ends
    // the dialog early.
    void OnHookDestroy() override { ++destroyed; }

private:
    intptr_t m_answer;
};

}  // namespace

// ---- Extension fix-up -------------------------------------------------------------------------

TEST(FileDialogExtension, FixUp_appendsTheDefaultToMissingOrOtherExtensions)
{
    // A default extension is appended only when the extension differs. "page.txt" becomes
    // "page.txt.html", "page.HTML" stays because the comparison ignores case, and the two dotted
    // folder names show that only the last path part counts, with either separator.
    struct Case {
        const char16_t* name;
        const char16_t* extension;
        const char16_t* result;
    } cases[] = {
        {u"page.txt", u"html", u"page.txt.html"},
        {u"page", u"html", u"page.html"},
        {u"page.html", u"html", u"page.html"},
        {u"page.HTML", u"html", u"page.HTML"},
        {u"/home/u/site.v2/page", u"html", u"/home/u/site.v2/page.html"},
        {u"c:\\a.b\\page", u"html", u"c:\\a.b\\page.html"},
        {u"page.txt", u"", u"page.txt"},
        {u"page.txt", nullptr, u"page.txt"},
    };
    for (const Case& c : cases) {
        CWideText name(c.name);
        // The returned flag must be true exactly when the text changed; an empty or null default
        // extension leaves every name alone.
        bool changed = FixUpFileExtension(&name, c.extension);
        EXPECT_EQ(Text(name), c.result) << Utf8ForTest(c.name);
        EXPECT_EQ(changed, Text(name) != c.name) << Utf8ForTest(c.name);
    }
}

// ---- Setup --------------------------------------------------------------------------------------

TEST(FileDialogSetup, SetDefExtAndFileBuffer_followTheirRules)
{
    // The leading dot of ".kst" is dropped, so GetDefExt gives "kst".
    CFileDlg dlg(true, u".kst", u"a.kst", OFN_HIDEREADONLY, kProjectFilter, nullptr);
    EXPECT_EQ(Text(dlg.GetDefExt()), u"kst");
    EXPECT_EQ(dlg.GetFileBufferSize(), kFileBufferDefault);
    dlg.SetDefExt(u"html");
    EXPECT_EQ(Text(dlg.GetDefExt()), u"html");

    // The buffer holds the larger of the minimum and 260, plus 10. So 0, 100, 259 and 260 all give
    // 270, 261 gives 271, and 1000 gives 1010.
    struct Case {
        int minimum, size;
    } cases[] = {{0, 270}, {100, 270}, {259, 270}, {260, 270}, {261, 271}, {1000, 1010}};
    for (const Case& c : cases) {
        // The path is copied on every call whatever the minimum; its text is checked after the
        // last one.
        dlg.SetFileBuffer(u"/tmp/x.kst", c.minimum);
        EXPECT_EQ(dlg.GetFileBufferSize(), c.size) << c.minimum;
    }
    EXPECT_EQ(Text(dlg.GetFileBuffer()), u"/tmp/x.kst");
}

TEST(FileDialogSetup, SetReadOnlyBoxText_turnsTheHookOnAndShowsTheBoxForLabelMode)
{
    CFileDlg shown(true, u"", u"", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, u"", nullptr);
    // Label mode clears OFN_HIDEREADONLY so the box shows, and adds OFN_EXPLORER and
    // OFN_ENABLEHOOK. Leave mode keeps the hide flag but still turns the hook on.
    shown.SetReadOnlyBoxText(u"읽기 전용", kReadOnlyBoxLabel);
    EXPECT_EQ(shown.GetFlags(), OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLEHOOK);

    CFileDlg left(true, u"", u"", OFN_HIDEREADONLY, u"", nullptr);
    left.SetReadOnlyBoxText(u"", kReadOnlyBoxLeave);
    EXPECT_EQ(left.GetFlags(), OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLEHOOK);
}

// ---- DoModal through the seam --------------------------------------------------------------------

TEST(FileDialogModal, SaveDialog_sendsItsRequestAndAddsTheDefaultExtension)
{
    CScriptedUiSeam ui;
    // One answer for each of the three DoModal calls below. The first also selects filter 2. The
    // second's ".v2" is not the default extension, so ".kst" is appended. The third's "KST"
    // matches the default when case is ignored, so it stays.
    ui.AnswerFileDialog(u"/home/u/proj", false, 2);
    ui.AnswerFileDialog(u"/home/u/proj.v2");
    ui.AnswerFileDialog(u"/home/u/proj.KST");

    CFileDlg dlg(false, u"kst", u"/home/u/old.kst", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kProjectFilter,
                 FakeWindow(0x100));
    dlg.SetTitle(u"프로젝트 저장");
    // The seam answers "/home/u/proj" and the dialog appends the default extension afterwards,
    // giving proj.kst together with its file name and extension.
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(Text(dlg.GetPathName()), u"/home/u/proj.kst");
    EXPECT_EQ(Text(dlg.GetFileName()), u"proj.kst");
    EXPECT_EQ(Text(dlg.GetFileExt()), u"kst");
    EXPECT_EQ(dlg.GetFilterIndex(), 2);

    ASSERT_EQ(ui.FileDialogs().size(), 1u);
    const CFileDialogRequest& request = ui.FileDialogs()[0];
    EXPECT_FALSE(request.open);
    EXPECT_EQ(request.owner, FakeWindow(0x100));
    EXPECT_EQ(Text(request.title), u"프로젝트 저장");
    EXPECT_EQ(Text(request.filter), kProjectFilter);
    EXPECT_EQ(Text(request.defaultExtension), u"kst");
    EXPECT_EQ(Text(request.initialFile), u"/home/u/old.kst");
    // No hook was asked for, so the flags go out exactly as given, without OFN_EXPLORER or
    // OFN_ENABLEHOOK.
    EXPECT_EQ(request.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    EXPECT_FALSE(request.checkBox);

    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(Text(dlg.GetPathName()), u"/home/u/proj.v2.kst");
    // The second request starts from the path chosen by the first, not from the constructor's
    // initial file.
    EXPECT_EQ(Text(ui.FileDialogs()[1].initialFile), u"/home/u/proj.kst");  // the last choice
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(Text(dlg.GetPathName()), u"/home/u/proj.KST");
}

TEST(FileDialogModal, OpenDialogWithoutHook_keepsTheChosenNames)
{
    CScriptedUiSeam ui;
    // The second name has no extension and still comes back unchanged, because names are fixed up
    // only when the hook is on; an index past the count gives empty text.
    ui.AnswerFileDialog({u"/d/a.txt", u"/d/b"}, false, 1);
    CFileDlg dlg(true, u"html", u"", OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT, u"", nullptr);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(dlg.GetPathCount(), 2);
    EXPECT_EQ(Text(dlg.GetPathAt(0)), u"/d/a.txt");
    EXPECT_EQ(Text(dlg.GetPathAt(1)), u"/d/b");
    EXPECT_EQ(Text(dlg.GetPathAt(2)), u"");
}

TEST(FileDialogModal, HookedOpenDialog_showsTheLabelledBoxAndFixesUpNames)
{
    CScriptedUiSeam ui;
    // The first answer ticks the box and names a .txt file; with the hook on, ".html" is appended,
    // giving page.txt.html. The second answer unticks the box.
    ui.AnswerFileDialog(u"/d/page.txt", true);
    ui.AnswerFileDialog(u"/d/page.html", false);
    CFileDlg dlg(true, u"html", u"", OFN_HIDEREADONLY, u"", nullptr);
    dlg.SetReadOnlyBoxText(u"원본 유지", kReadOnlyBoxLabel);

    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(Text(dlg.GetPathName()), u"/d/page.txt.html");
    // The ticked box from the seam's answer becomes the read-only preference.
    EXPECT_TRUE(dlg.GetReadOnlyPref());
    EXPECT_TRUE(dlg.IsHookActive());
    EXPECT_TRUE(dlg.IsHookFinished());
    const CFileDialogRequest& first = ui.FileDialogs()[0];
    EXPECT_TRUE(first.checkBox);
    EXPECT_EQ(Text(first.checkBoxLabel), u"원본 유지");
    // On the first run the box starts unticked.
    EXPECT_FALSE(first.checkBoxState);

    // The box starts from the last answer and its state comes back in the flags.
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(ui.FileDialogs()[1].checkBoxState);
    EXPECT_FALSE(dlg.GetReadOnlyPref());
    EXPECT_EQ(Text(dlg.GetPathName()), u"/d/page.html");
}

TEST(FileDialogModal, VisibleReadOnlyBox_withoutHookUsesTheStandardLabel)
{
    CScriptedUiSeam ui;
    ui.AnswerFileDialog(u"/d/a.kst", true);
    // Flags of 0 leave the read-only box visible without a hook; the request still carries a check
    // box with the standard label, and the tick sets the preference.
    CFileDlg dlg(true, u"kst", u"", 0, kProjectFilter, nullptr);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(ui.FileDialogs()[0].checkBox);
    EXPECT_EQ(Text(ui.FileDialogs()[0].checkBoxLabel), u"읽기 전용으로 열기");
    EXPECT_TRUE(dlg.GetReadOnlyPref());
}

TEST(FileDialogModal, OwnControlMode_letsTheSubclassPlaceItsBoxOrEndEarly)
{
    CScriptedUiSeam ui;
    ui.AnswerFileDialog(u"/d/a.txt", true);
    COwnBoxFileDlg shown(0);
    // Mode 1 hands the box to the subclass through OnPlaceOwnControl instead of labelling it.
    shown.SetReadOnlyBoxText(u"", 1);
    ASSERT_EQ(shown.DoModal(), IDOK);
    EXPECT_EQ(shown.placed, 1);
    EXPECT_EQ(shown.destroyed, 1);
    EXPECT_EQ(Text(ui.FileDialogs()[0].checkBoxLabel), u"인코딩 유지");
    // The tick lands in the check box state, not the read-only preference, because the box is the
    // subclass's own.
    EXPECT_TRUE(shown.GetCheckBoxState());
    EXPECT_FALSE(shown.GetReadOnlyPref());  // not the read-only box

    // IDABORT from OnPlaceOwnControl ends DoModal with that value, yet OnHookDestroy still runs
    // once. The seam's record keeps the single call from the first dialog.
    COwnBoxFileDlg ended(IDABORT);
    ended.SetReadOnlyBoxText(u"", 1);
    EXPECT_EQ(ended.DoModal(), IDABORT);  // the seam is not asked again
    EXPECT_EQ(ended.destroyed, 1);
    EXPECT_EQ(ui.FileDialogs().size(), 1u);
}

TEST(FileDialogModal, Cancel_returnsIdCancelAndGivesTheFocusBack)
{
    CScriptedUiSeam ui;
    // One cancel for each of the two DoModal calls below.
    ui.CancelFileDialog();
    ui.CancelFileDialog();
    QWidget* editor = FakeWindow(0x200);
    QWidget* focused = FakeWindow(0x300);
    ui.PresetFocus(focused);

    CFileDlg dlg(true, u"", u"", OFN_HIDEREADONLY, u"", nullptr);
    // Window mode gives focus back to the named window after the dialog closes, even on cancel;
    // the single change recorded goes to the editor, not to the preset focus.
    dlg.SetFocusRestore(kFocusRestoreWindow, editor);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.GetPathCount(), 0);
    EXPECT_EQ(Text(dlg.GetPathName()), u"");
    ASSERT_EQ(ui.FocusChanges().size(), 1u);
    EXPECT_EQ(ui.FocusChanges()[0], editor);

    // Mode 2 with a window that is gone takes the window focused when it was set.
    QWidget* gone = FakeWindow(0x400);
    ui.MarkWindowGone(gone);
    ui.PresetFocus(focused);
    dlg.SetFocusRestore(kFocusRestoreHandle, gone);
    // The focus is moved to the editor after SetFocusRestore, and the restore still goes to the
    // earlier window, so the focus is read when the mode is set, not at DoModal.
    ui.PresetFocus(editor);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(ui.FocusChanges().size(), 2u);
    EXPECT_EQ(ui.FocusChanges()[1], focused);
}

// ---- Report folder --------------------------------------------------------------------------------

TEST(BrowseReportFolder, sameFolder_isFalseAndUnchanged)
{
    CScriptedUiSeam ui;
    // The current text ends in a separator and the answer does not; the two still count as one
    // folder, so the call returns false, keeps the text and creates nothing on disk.
    std::u16string current = TestFolder("reports-same") + u"/";
    ui.AnswerBrowseFolder(TestFolder("reports-same").c_str());
    CWideText folder(current.c_str());
    EXPECT_FALSE(BrowseReportFolder(FakeWindow(0x10), &folder));
    EXPECT_EQ(Text(folder), current);
    EXPECT_FALSE(IsFolder(current));  // nothing created for an unchanged folder

    ASSERT_EQ(ui.FolderBrowses().size(), 1u);
    const auto& call = ui.FolderBrowses()[0];
    EXPECT_EQ(call.owner, FakeWindow(0x10));
    // The title is a fixed caption, a newline and then the current folder; the browse starts in
    // that folder.
    EXPECT_EQ(call.title, u"보고서 보관 폴더\n" + current);
    EXPECT_EQ(call.start, current);
}

TEST(BrowseReportFolder, newFolder_isCreatedAndTaken)
{
    CScriptedUiSeam ui;
    // Two levels below a folder that does not exist yet; the whole chain is created and stored
    // with a trailing separator.
    std::u16string chosen = TestFolder("reports-new") + u"/2024/march";
    ui.AnswerBrowseFolder(chosen.c_str());
    CWideText folder(u"/old/reports/");
    // A null owner is accepted.
    EXPECT_TRUE(BrowseReportFolder(nullptr, &folder));
    EXPECT_EQ(Text(folder), chosen + u"/");
    EXPECT_TRUE(IsFolder(chosen));
}

TEST(BrowseReportFolder, cancelOrUncreatableFolder_leavesTheTextAlone)
{
    CScriptedUiSeam ui;
    std::string file = TestRoot() + "/reports-file";
    // A regular file, so that no folder can be created beneath it.
    std::ofstream(file) << "x";
    // Three answers are queued for the three calls: a cancel, an empty path, and a path under the
    // regular file. Each call returns false and the text stays as it was.
    ui.CancelBrowseFolder();
    ui.AnswerBrowseFolder(u"");
    ui.AnswerBrowseFolder((Text(WidePath(file)) + u"/sub").c_str());
    CWideText folder(u"/old/reports/");
    EXPECT_FALSE(BrowseReportFolder(nullptr, &folder));
    EXPECT_FALSE(BrowseReportFolder(nullptr, &folder));
    EXPECT_FALSE(BrowseReportFolder(nullptr, &folder));
    EXPECT_EQ(Text(folder), u"/old/reports/");
}
