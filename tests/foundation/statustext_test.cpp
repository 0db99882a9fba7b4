/*
 * GetStatusText hands back the same cached text object for an id and an empty text for ids without
 * one, and CCmdUIProbe records Enable calls itself and passes Enable and SetCheck on only to a
 * target it was given.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/cmdui.h"
#include "foundation/statustext.h"

TEST(StatusText, cachedTextIsTheSameObjectEveryCall)
{
    const CWideText& first = GetStatusText(4180);
    const CWideText& second = GetStatusText(4180);
    // Equal addresses show the text is kept, not rebuilt on each call.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.Get()[0], u'*');
    EXPECT_EQ(CompareWide(GetStatusText(4373).Get(), u"페이지의 로딩이 지연(20초)되어 검사를 중단 하였습니다."), 0);
}

TEST(StatusText, otherIdsGiveTheEmptyText)
{
    EXPECT_TRUE(GetStatusText(4182).IsEmpty());
    EXPECT_TRUE(GetStatusText(0).IsEmpty());
}

namespace {

// Logs each forwarded call in order so the test can see exactly what the probe passed on.
class CRecordingCmdUI final : public CCmdUI {
public:
    void Enable(bool on) override { enables.push_back(on); }
    void SetCheck(int check) override { checks.push_back(check); }
    std::vector<bool> enables;
    std::vector<int> checks;
};

}  // namespace

TEST(CmdUIProbe, remembersEnableAndForwardsOnlyWhenAsked)
{
    CCmdUIProbe silent(33781);
    EXPECT_TRUE(silent.IsEnabled());
    EXPECT_FALSE(silent.WasEnableCalled());
    silent.Enable(false);
    silent.SetCheck(1);
    EXPECT_FALSE(silent.IsEnabled());
    EXPECT_TRUE(silent.WasEnableCalled());

    CRecordingCmdUI target;
    CCmdUIProbe forwarding(33781, &target);
    forwarding.Enable(false);
    forwarding.SetCheck(1);
    EXPECT_FALSE(forwarding.IsEnabled());
    EXPECT_EQ(target.enables, std::vector<bool>{false});
    EXPECT_EQ(target.checks, std::vector<int>{1});
}
