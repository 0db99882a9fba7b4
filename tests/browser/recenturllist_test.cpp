// The recent-URL list: order of entries and its section of the application profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/recenturllist.h"
#include "foundation/files.h"
#include "foundation/profile.h"

namespace {

// Exercises CRecentUrlList against a real profile section: Add puts an address first and replaces
// an entry that differs only in case, a full list drops its oldest entry, and ReadList with
// WriteList keeps numbered gaps while dropping values of other names. The fixture installs its
// profile as the application profile for each test and calls WriteString on the section with null
// name and value both before and after, so entries do not carry over between tests.
constexpr char16_t kSection[] = u"Recent URL List";

class RecentUrlListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_app.WriteString(kSection, nullptr, nullptr);
        SetAppProfile(&m_app);
    }
    void TearDown() override
    {
        m_app.WriteString(kSection, nullptr, nullptr);
        SetAppProfile(nullptr);
    }

    static std::vector<std::string> Entries(const CRecentUrlList& list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetSize(); ++i)
            out.push_back(NativePath(list.GetEntry(i)));
        // Trailing empty entries are trimmed, so comparisons see inner gaps, as in the read test,
        // but not unused slots at the end.
        while (!out.empty() && out.back().empty())
            out.pop_back();
        return out;
    }
    std::string Stored(const char16_t* name) { return NativePath(m_app.GetString(kSection, name, u"<none>")); }

    CProfile m_app{kSettingsKeyPath, HKEY_CURRENT_USER, false};
    // The full-list test shows that the list holds 25 entries, and entries are stored as URL1,
    // URL2 and so on.
    CRecentUrlList m_list{0, kSection, u"URL%d", 25, 30};
};

}  // namespace

TEST_F(RecentUrlListTest, addMovesAnAddressToTheFrontInItsNewCase)
{
    for (const char16_t* url : {u"http://d/", u"http://c/", u"http://b/", u"http://a/"})
        m_list.Add(url);
    m_list.Add(u"HTTP://D/", u"");
    EXPECT_EQ(Entries(m_list), (std::vector<std::string>{"HTTP://D/", "http://a/", "http://b/", "http://c/"}));
    // Adding the same text again leaves the count at four.
    m_list.Add(u"HTTP://D/");
    EXPECT_EQ(Entries(m_list).size(), 4u);
    m_list.Add(m_list.GetEntry(2));
    EXPECT_EQ(Entries(m_list), (std::vector<std::string>{"http://b/", "HTTP://D/", "http://a/", "http://c/"}));
}

TEST_F(RecentUrlListTest, aNewAddressDropsTheOldestOfAFullList)
{
    CWideText url;
    for (int i = 1; i <= 25; ++i) {
        url.Format(u"http://h%d/", i);
        m_list.Add(url);
    }
    // The 25 added entries fill the list newest first, so h1 is the one dropped and h2 becomes the
    // last.
    m_list.Add(u"http://new/");
    const std::vector<std::string> entries = Entries(m_list);
    ASSERT_EQ(entries.size(), 25u);
    EXPECT_EQ(entries.front(), "http://new/");
    EXPECT_EQ(entries[1], "http://h25/");
    EXPECT_EQ(entries.back(), "http://h2/");
}

TEST_F(RecentUrlListTest, gapsSurviveAReadAndWriteAndStrayValuesGo)
{
    m_app.WriteString(kSection, u"URL1", u"http://one/");
    m_app.WriteString(kSection, u"URL3", u"http://three/");
    m_app.WriteString(kSection, u"Stray", u"x");
    m_list.ReadList();
    EXPECT_EQ(Entries(m_list), (std::vector<std::string>{"http://one/", "", "http://three/"}));

    m_list.WriteList();
    EXPECT_EQ(Stored(u"URL1"), "http://one/");
    // URL2 was a gap, so WriteList stores nothing under that name.
    EXPECT_EQ(Stored(u"URL2"), "<none>");
    EXPECT_EQ(Stored(u"URL3"), "http://three/");
    // Only URLn names survive the write: the stray value is gone from the section.
    EXPECT_EQ(Stored(u"Stray"), "<none>");
}
