// The frame's rules without windows: least-used closing, the status-text stack, dropped files,
// the close attempt, the title, tooltip delays and the status-indicator sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files.h"
#include "mainwindow/framerules.h"

namespace {

// Converts through NativePath so that each expectation compares a std::string, and gtest prints
// readable values when one fails.
std::string Narrow(const CWideText& text) { return NativePath(text); }

// With the defaults, the view is idle, not kept, not done and created at tick 0, so at now = 20000
// it is old enough to close; rows pass only the fields they vary.
CWorkViewUse View(uint32_t stamp, bool busy = false, bool keep = false, bool done = false, uint32_t created = 0)
{
    CWorkViewUse use;
    use.useStamp = stamp;
    use.busy = busy;
    use.keep = keep;
    use.done = done;
    use.creationTick = created;
    return use;
}

}  // namespace

TEST(LeastUsedRule, choosesTheSmallestStampAmongClosableViews)
{
    struct Row {
        const char* name;
        std::vector<CWorkViewUse> views;
        uint32_t now;
        // Index into views of the smallest stamp, counting busy and kept views too; -1 only when
        // views is empty.
        int oldest;
        // Index of the smallest stamp among views that are neither busy nor kept and are done or
        // older than 15000 ms; -1 when no view qualifies.
        int closable;
    };
    // Worked wrap row: the age is 0x00003000 - 0xFFFFF000 in uint32_t, which is 0x4000 = 16384 ms.
    // That is past 15000, so the view counts as old even though its creation tick is numerically
    // larger than now.
    const Row rows[] = {
        {"oldest idle and old", {View(5, false, false, false, 0), View(3), View(9)}, 20000, 1, 1},
        {"busy oldest is passed over", {View(1, true), View(2), View(3)}, 20000, 0, 1},
        {"kept page is passed over", {View(1, false, true), View(4), View(2)}, 20000, 0, 2},
        {"fresh and not done stays", {View(1, false, false, false, 10000), View(2, false, false, false, 10000)},
         20000, 0, -1},
        {"fresh but done closes", {View(7, false, false, true, 19000), View(3, false, false, false, 19000)}, 20000, 1,
         0},
        {"exactly 15000 ms is still fresh", {View(1, false, false, false, 5000)}, 20000, 0, -1},
        {"15001 ms is old", {View(1, false, false, false, 4999)}, 20000, 0, 0},
        {"equal stamps: first in order", {View(4), View(4), View(4)}, 20000, 0, 0},
        {"age across the tick wrap", {View(1, false, false, false, 0xFFFFF000u)}, 0x00003000u, 0, 0},
        {"all busy", {View(1, true), View(2, true)}, 20000, 0, -1},
        {"none", {}, 20000, -1, -1},
    };
    for (const Row& row : rows) {
        // Ties keep the earlier view, as the equal-stamps row shows: three stamps of 4 give index
        // 0 for both fields.
        const CLeastUsedChoice choice = ChooseLeastUsed(row.views, row.now);
        EXPECT_EQ(choice.oldest, row.oldest) << row.name;
        EXPECT_EQ(choice.closable, row.closable) << row.name;
    }
}

// Push(text, false) adds a text and Push(text, true) replaces the top one. Push(nullptr, ...)
// pops. Each call returns what the pane now shows.
TEST(StatusTextStack, pushShowsReplaceSwapsTopAndPopEmptiesThePane)
{
    CStatusTextStack stack;
    EXPECT_EQ(Narrow(stack.Push(u"보고서 생성중...", false)), "보고서 생성중...");
    EXPECT_EQ(Narrow(stack.Push(u"프로젝트 열기중...", false)), "프로젝트 열기중...");
    EXPECT_EQ(stack.GetCount(), 2);

    // The replace changes the top entry in place, so the count stays at 2 and the first text is
    // untouched beneath it.
    EXPECT_EQ(Narrow(stack.Push(u"프로젝트 저장중...", true)), "프로젝트 저장중...");
    EXPECT_EQ(stack.GetCount(), 2);

    // A pop shows nothing, although an older text remains.
    EXPECT_EQ(Narrow(stack.Push(nullptr, false)), "");
    EXPECT_EQ(stack.GetCount(), 1);
    EXPECT_EQ(Narrow(stack.Top()), "보고서 생성중...");

    stack.Push(nullptr, false);
    stack.Push(nullptr, false);  // popping an empty stack is harmless
    EXPECT_EQ(stack.GetCount(), 0);
    // Replacing on an empty stack pushes.
    stack.Push(u"a", true);
    EXPECT_EQ(stack.GetCount(), 1);
}

// A text about a page goes when another page, or none, is shown; a text about one document of a
// page goes when another document of that page comes. The text of long work below it stays, and
// a text about nothing stays whatever is shown.
TEST(StatusTextStack, aTextAboutAPageGoesWhenAnotherPageOrDocumentIsShown)
{
    const int a = 0;
    const int b = 0;  // two pages, compared only
    enum class Event { Shown, Document };
    const struct Row {
        const char* name;
        // An empty owner is about nothing. {&a, 0} is about page a as a whole. {&a, 3} is about
        // document 3 of a, so only a different document of the same page removes it.
        CStatusTextOwner owner;
        Event event;
        const void* page;
        uint64_t document;
        bool stays;
    } rows[] = {
        {"about nothing, another page shown", {}, Event::Shown, &b, 0, true},
        {"about nothing, no page shown", {}, Event::Shown, nullptr, 0, true},
        {"about nothing, a new document", {}, Event::Document, &a, 4, true},
        {"about a, a shown again", {&a, 0}, Event::Shown, &a, 0, true},
        {"about a, b shown", {&a, 0}, Event::Shown, &b, 0, false},
        {"about a, no page shown", {&a, 0}, Event::Shown, nullptr, 0, false},
        {"about a, a new document of a", {&a, 0}, Event::Document, &a, 4, true},
        {"about document 3 of a, a shown again", {&a, 3}, Event::Shown, &a, 0, true},
        {"about document 3 of a, b shown", {&a, 3}, Event::Shown, &b, 0, false},
        {"about document 3 of a, document 4 of a", {&a, 3}, Event::Document, &a, 4, false},
        {"about document 3 of a, document 3 of a again", {&a, 3}, Event::Document, &a, 3, true},
        {"about document 3 of a, document 4 of b", {&a, 3}, Event::Document, &b, 4, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CStatusTextStack stack;
        stack.Push(u"보고서 생성중...", false);
        // The owned text sits above an unowned one, so its removal shows an empty pane while Top
        // falls back to the older text.
        stack.Push(u"요청한 검사를 하지 못했습니다.", false, row.owner);
        // Both calls return true exactly when they removed the top text.
        const bool went = row.event == Event::Shown ? stack.ShowingPage(row.page)
                                                    : stack.NewDocument(row.page, row.document);
        EXPECT_EQ(went, !row.stays);
        EXPECT_EQ(Narrow(stack.Shown()), row.stays ? "요청한 검사를 하지 못했습니다." : "");
        EXPECT_EQ(stack.GetCount(), row.stays ? 2 : 1);
        EXPECT_EQ(Narrow(stack.Top()), row.stays ? "요청한 검사를 하지 못했습니다." : "보고서 생성중...");
    }

    // A text that replaces another takes its place and what it is about; a popped text was about
    // nothing shown.
    CStatusTextStack stack;
    stack.Push(u"a", true, CStatusTextOwner{&a, 0});
    // The replacing text carries no owner, so it takes over the top slot as a text about nothing,
    // and showing b keeps it.
    stack.Push(u"b", true);
    EXPECT_FALSE(stack.ShowingPage(&b));
    EXPECT_EQ(Narrow(stack.Shown()), "b");
    stack.Push(u"c", true, CStatusTextOwner{&a, 0});
    // After "c" replaced "b" and was popped, the stack is empty; ShowingPage then has nothing to
    // remove and returns false.
    stack.Push(nullptr, false);
    EXPECT_FALSE(stack.ShowingPage(&b));
    EXPECT_EQ(stack.GetCount(), 0);
}

TEST(DroppedFiles, keepsTheFirstProjectFileAndWarnsAboutTheRest)
{
    // Resolves names for the rows. A leading '?' fails, a name starting with '/' is kept as it is,
    // and any other name gets "/work/" put in front.
    const FullPathFn absolute = [](const CWideText& name, CWideText& full) {
        if (name.Get()[0] == u'?')
            return false;  // unresolvable
        full = name.Get()[0] == u'/' ? name : CWideText(u"/work/");
        if (name.Get()[0] != u'/')
            full.Append(name);
        return true;
    };
    struct Row {
        const char* name;
        std::vector<CWideText> names;
        std::string project;
        bool warn;
    };
    const std::u16string tooLong = u"/" + std::u16string(779, u'a') + u".kst";
    // 1 + 774 + 4 = 779 characters, accepted as a project path. tooLong above is five characters
    // longer and is rejected with a warning.
    const std::u16string justFits = u"/" + std::u16string(774, u'a') + u".kst";
    // The extension check ignores case. Only the first .kst in drop order is kept, even after a
    // .txt. Every other, unresolvable or rejected name sets warn.
    const Row rows[] = {
        {"capital extension", {u"/p/Site.KST"}, "/p/Site.KST", false},
        {"relative name made full", {u"a.kst"}, "/work/a.kst", false},
        {"kst and txt", {u"/p/a.kst", u"/p/b.txt"}, "/p/a.kst", true},
        {"txt before kst", {u"/p/b.txt", u"/p/a.kst"}, "/p/a.kst", true},
        {"two project files: the first", {u"/p/a.kst", u"/p/b.kst", u"/p/c.kst"}, "/p/a.kst", true},
        {"dot in a folder only", {u"/p.kst/file"}, "", true},
        {"empty name", {u""}, "", true},
        {"780 characters", {CWideText(tooLong.c_str())}, "", true},
        {"779 characters", {CWideText(justFits.c_str())}, NativePath(CWideText(justFits.c_str())), false},
        {"unresolvable", {u"?x.kst"}, "", true},
    };
    for (const Row& row : rows) {
        const CDroppedFiles dropped = CheckDroppedFiles(row.names, absolute);
        EXPECT_EQ(Narrow(dropped.projectFile), row.project) << row.name;
        EXPECT_EQ(dropped.warn, row.warn) << row.name;
    }
}

// Next(idle, now) returns Close whenever every view is idle. The first busy call starts an attempt
// at that tick, later busy calls Retry, and once the wait has passed the result is GiveUp and the
// attempt ends.
TEST(CloseAttempt, retriesUntilIdleAndGivesUpAfterTheWait)
{
    CCloseAttempt attempt;
    EXPECT_FALSE(attempt.InProgress());
    EXPECT_EQ(attempt.Next(true, 500), CCloseAttempt::Step::Close);

    // A start at tick 0 is still an attempt.
    EXPECT_EQ(attempt.Next(false, 0), CCloseAttempt::Step::Retry);
    EXPECT_TRUE(attempt.InProgress());
    EXPECT_EQ(attempt.Next(false, kCloseWaitMs - 1), CCloseAttempt::Step::Retry);
    // At kCloseWaitMs + 1 the wait has passed; the next test shows that exactly kCloseWaitMs
    // already ends it.
    EXPECT_EQ(attempt.Next(false, kCloseWaitMs + 1), CCloseAttempt::Step::GiveUp);
    EXPECT_FALSE(attempt.InProgress());

    // A new attempt that becomes idle closes and ends.
    EXPECT_EQ(attempt.Next(false, 0xFFFFFF00u), CCloseAttempt::Step::Retry);
    EXPECT_EQ(attempt.Next(false, 0x00000100u), CCloseAttempt::Step::Retry);  // across the wrap: 512 ms
    // Being idle closes at once, inside the wait, and ends the attempt.
    EXPECT_EQ(attempt.Next(true, 0x00000200u), CCloseAttempt::Step::Close);
    EXPECT_FALSE(attempt.InProgress());
}

// When the wait ends, the busy-page state decides the result. Hung gives up the pages themselves,
// Answer gives up the close, and Silent extends the wait by kUnresponsivePageMs before the close
// is given up.
TEST(CloseAttempt, atTheEndOfTheWaitHungPagesAreGivenUpAndSilentOnesWaitedForABitLonger)
{
    struct Row {
        EBusyPages pages;
        uint32_t at;  // after the first try
        CCloseAttempt::Step step;
    };
    const Row rows[] = {
        {EBusyPages::Hung, kCloseWaitMs - 1, CCloseAttempt::Step::Retry},  // the wait comes first
        {EBusyPages::Hung, kCloseWaitMs, CCloseAttempt::Step::GiveUpPages},
        {EBusyPages::Answer, kCloseWaitMs, CCloseAttempt::Step::GiveUp},
        {EBusyPages::Silent, kCloseWaitMs, CCloseAttempt::Step::Retry},
        {EBusyPages::Silent, kCloseWaitMs + kUnresponsivePageMs - 1, CCloseAttempt::Step::Retry},
        {EBusyPages::Silent, kCloseWaitMs + kUnresponsivePageMs, CCloseAttempt::Step::GiveUp},
        {EBusyPages::Hung, kCloseWaitMs + kUnresponsivePageMs, CCloseAttempt::Step::GiveUpPages},
    };
    for (const Row& row : rows) {
        CCloseAttempt attempt;
        // This call starts the attempt at tick 1000, so row.at is measured from the first try.
        ASSERT_EQ(attempt.Next(false, 1000, row.pages), CCloseAttempt::Step::Retry);
        EXPECT_EQ(attempt.Next(false, 1000 + row.at, row.pages), row.step) << int(row.pages) << " at " << row.at;
        // An attempt stays in progress only while the step is Retry.
        EXPECT_EQ(attempt.InProgress(), row.step == CCloseAttempt::Step::Retry);
    }
}

TEST(FrameTitle, marksChangesAndNamesNewProjects)
{
    // A null or empty name shows the new-project title. The first argument puts '*' before the
    // name.
    EXPECT_EQ(Narrow(FormatFrameTitle(false, nullptr)), "Kestrane - 새 프로젝트(KWCAG 2.1 기준)");
    EXPECT_EQ(Narrow(FormatFrameTitle(true, u"")), "Kestrane - *새 프로젝트(KWCAG 2.1 기준)");
    EXPECT_EQ(Narrow(FormatFrameTitle(true, u"site.kst")), "Kestrane - *site.kst");
}

TEST(TooltipDelay, modesMapToDelaysAndUnknownModesActAsDefault)
{
    // Commands 22100 to 22106 map to delays. Any other command, including 0 and the neighbours
    // 22099 and 22107, gives -1, the same as 22101.
    const std::pair<unsigned, int> rows[] = {{22100, -2}, {22101, -1}, {22102, 150}, {22103, 300},
                                             {22104, 500}, {22105, 1000}, {22106, 2000}, {0, -1},
                                             {22099, -1}, {22107, -1}};
    for (const auto& row : rows)
        EXPECT_EQ(TooltipDelayOf(row.first), row.second) << row.first;
}

TEST(StatusIndicators, setsFollowTheViewKind)
{
    // Kind 1 drops 1403, kind 2 swaps in 1402 and 1404, and an unlisted kind such as 7 gets the
    // same set as kind 0.
    EXPECT_EQ(StatusIndicatorsFor(0), (std::vector<unsigned>{0, 1401, 1403}));
    EXPECT_EQ(StatusIndicatorsFor(1), (std::vector<unsigned>{0, 1401}));
    EXPECT_EQ(StatusIndicatorsFor(2), (std::vector<unsigned>{0, 1402, 1404}));
    EXPECT_EQ(StatusIndicatorsFor(7), (std::vector<unsigned>{0, 1401, 1403}));
}

TEST(PathExtension, takesTheTextAfterTheLastDotOfTheName)
{
    // Only the last path component counts, and the result keeps its dot. In the second case the
    // backslash ends "a.b", so "c" has no extension.
    EXPECT_EQ(Narrow(PathExtension(u"/a/b.c/d.kst")), ".kst");
    EXPECT_EQ(Narrow(PathExtension(u"C:\\a.b\\c")), "");
    EXPECT_EQ(Narrow(PathExtension(u"noext")), "");
    EXPECT_EQ(Narrow(PathExtension(u"a.tar.gz")), ".gz");
}
