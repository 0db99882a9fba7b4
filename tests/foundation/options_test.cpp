// Loading and saving the user's options.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/files.h"
#include "foundation/options.h"
#include "foundation/profile.h"
#include "platform/registry/keystore.h"
#include "support/test_env.h"

namespace {

std::u16string S(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"(null)"); }

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class FakeCheckItems final : public ICheckItemStates {
public:
    void ApplyHiddens(const char16_t* hiddens) override { applied = hiddens; }
    void BuildSels(CWideText& out) override { out = u":1.1.1=1;"; }
    void BuildHiddens(CWideText& out) override { out = u":2.1.1=1;"; }
    std::u16string applied = u"(not applied)";
};

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = TestRoot() + "/options/" + info->name() + "/";
        std::filesystem::create_directories(m_folder);
        KstSetRegistryFolder(m_folder);
    }
    void TearDown() override { KstSetRegistryFolder(std::string()); }

    // The value's type as stored, 0 when missing.
    static DWORD TypeOf(const char16_t* name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Halvorix\\Kestrane\\Opts", 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return 0;
        DWORD type = 0;
        LONG rc = RegQueryValueExW(key, name, nullptr, &type, nullptr, nullptr);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? type : 0;
    }

    CProfile m_profile{kSettingsKeyPath, HKEY_CURRENT_USER, false};
    std::string m_folder;
};

TEST_F(OptionsTest, FirstRunWritesEveryDefault)
{
    COptions options;
    EXPECT_EQ(u"about:blank", S(options.m_homeUrl));
    EXPECT_EQ(200, options.m_maxWorkViews);
    EXPECT_EQ(1, options.m_showWorkViewTool);

    LoadOptions(options);
    const std::u16string documents = Wide(std::string(std::getenv("HOME")) + "/Documents/");
    EXPECT_EQ(documents + u"Kestrane/", S(options.m_reportFolder));
    EXPECT_TRUE(std::filesystem::is_directory(std::getenv("HOME") + std::string("/Documents")));
    EXPECT_FALSE(std::filesystem::exists(std::getenv("HOME") + std::string("/Documents/Kestrane")));
    EXPECT_EQ(kTooltipCommandFirst + 1, options.m_tooltipCommand);
    EXPECT_EQ(200, options.m_maxWorkViews);
    EXPECT_EQ(0, options.m_showWorkViewTool);

    const char16_t* s = u"Opts";
    EXPECT_EQ(1, m_profile.GetInt(s, u"TTS", -1));
    EXPECT_EQ(documents + u"Kestrane/", S(m_profile.GetString(s, u"RptFolder")));
    EXPECT_EQ(u"about:blank", S(m_profile.GetString(s, u"HomeURL")));
    EXPECT_EQ(0, m_profile.GetInt(s, u"CheckIFrame", -1));
    EXPECT_EQ(0, m_profile.GetInt(s, u"CheckGoWorkView", -1));
    EXPECT_EQ(200, m_profile.GetInt(s, u"MaxWorkViews", -1));
    EXPECT_EQ(0, m_profile.GetInt(s, u"ShowWVTool", -1));
    EXPECT_EQ(u"", S(m_profile.GetString(s, u"Sels")));
    EXPECT_EQ(u"", S(m_profile.GetString(s, u"Hiddens")));
    for (const char16_t* name : {u"TTS", u"CheckIFrame", u"CheckGoWorkView", u"MaxWorkViews", u"ShowWVTool"})
        EXPECT_EQ(REG_DWORD, TypeOf(name));
    for (const char16_t* name : {u"RptFolder", u"HomeURL", u"Sels", u"Hiddens"})
        EXPECT_EQ(REG_SZ, TypeOf(name));
}

TEST_F(OptionsTest, StoredValuesAreMendedAndWrittenBackAtOnce)
{
    struct Case {
        int stored;  // kMissing: no value
        int loaded;
    };
    constexpr int kMissing = INT_MIN;
    // A missing value is the default the settings desk names and its "초기화" writes.
    for (const Case& c : {Case{5, 20}, Case{5000, 1000}, Case{20, 20}, Case{1000, 1000}, Case{345, 345},
                          Case{-7, 20}, Case{kMissing, 200}, Case{kDefaultWorkViewLimit, 200}}) {
        SCOPED_TRACE(c.stored);
        if (c.stored == kMissing) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Halvorix\\Kestrane\\Opts", 0, KEY_ALL_ACCESS, &key) ==
                ERROR_SUCCESS) {
                RegDeleteValueW(key, u"MaxWorkViews");
                RegCloseKey(key);
            }
            ASSERT_EQ(-1, m_profile.GetInt(u"Opts", u"MaxWorkViews", -1));
        } else {
            ASSERT_TRUE(m_profile.WriteInt(u"Opts", u"MaxWorkViews", c.stored));
        }
        COptions options;
        LoadOptions(options);
        EXPECT_EQ(c.loaded, options.m_maxWorkViews);
        EXPECT_EQ(c.loaded, m_profile.GetInt(u"Opts", u"MaxWorkViews", -1));
    }

    // Any non-zero flag is 1.
    ASSERT_TRUE(m_profile.WriteInt(u"Opts", u"CheckIFrame", 7));
    ASSERT_TRUE(m_profile.WriteInt(u"Opts", u"CheckGoWorkView", -1));
    ASSERT_TRUE(m_profile.WriteString(u"Opts", u"ShowWVTool", u"2"));
    COptions options;
    LoadOptions(options);
    EXPECT_EQ(1, options.m_checkIFrame);
    EXPECT_EQ(1, options.m_checkGoWorkView);
    EXPECT_EQ(1, options.m_showWorkViewTool);
    EXPECT_EQ(1, m_profile.GetInt(u"Opts", u"CheckIFrame", -1));
    EXPECT_EQ(REG_DWORD, TypeOf(u"ShowWVTool"));
}

TEST_F(OptionsTest, TooltipModeOutsideTheRangeKeepsTheFramesMode)
{
    struct Case {
        int stored;
        unsigned before;
        unsigned after;
        int written;
    };
    const unsigned first = kTooltipCommandFirst;
    for (const Case& c : {Case{0, 0, first, 0}, Case{6, first + 2, first + 6, 6}, Case{9, first + 3, first + 3, 3},
                          Case{9, 0, 0, 1}, Case{-1, first + 5, first + 5, 5}}) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(m_profile.WriteInt(u"Opts", u"TTS", c.stored));
        COptions options;
        options.m_tooltipCommand = c.before;
        LoadOptions(options);
        EXPECT_EQ(c.after, options.m_tooltipCommand);
        EXPECT_EQ(c.written, m_profile.GetInt(u"Opts", u"TTS", -1));
    }
}

TEST_F(OptionsTest, ReportFolderGetsASeparatorAndIsCreated)
{
    const std::string folder = m_folder + "reports/deeper";
    ASSERT_TRUE(m_profile.WriteString(u"Opts", u"RptFolder", Wide(folder).c_str()));
    COptions options;
    LoadOptions(options);
    EXPECT_EQ(Wide(folder + "/"), S(options.m_reportFolder));
    EXPECT_EQ(Wide(folder + "/"), S(m_profile.GetString(u"Opts", u"RptFolder")));
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // A folder that already ends with a separator is kept as it is.
    ASSERT_TRUE(m_profile.WriteString(u"Opts", u"RptFolder", Wide(folder + "/").c_str()));
    LoadOptions(options);
    EXPECT_EQ(Wide(folder + "/"), S(options.m_reportFolder));
}

TEST_F(OptionsTest, ReportFolderStaysEmptyWithoutADocumentsFolder)
{
    const std::string home = std::getenv("HOME");
    const std::string notAFolder = m_folder + "home-file";
    std::ofstream(notAFolder) << "x";
    setenv("HOME", notAFolder.c_str(), 1);
    COptions options;
    options.m_reportFolder = u"/previous/";
    LoadOptions(options);
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(u"", S(options.m_reportFolder));
}

TEST_F(OptionsTest, HomeUrlIsCheckedBeforeItIsEverOpened)
{
    struct Case {
        const char16_t* stored;
        const char16_t* loaded;
    };
    const Case cases[] = {
        {u"", u"about:blank"},
        {u"ABOUT:BLANK", u"about:blank"},
        {u"  about:blank ", u"about:blank"},
        {u"https://Example.COM/a/./b?q=1#frag", u"https://example.com/a/b?q=1#frag"},
        {u"example.com/page", u"http://example.com/page"},
        {u"javascript:alert(1)", u"about:blank"},
        {u"file:///etc/passwd", u"about:blank"},
        {u"data:text/html,<script>x</script>", u"about:blank"},
        {u"ftp://example.com/", u"about:blank"},
        {u"http://user:secret@example.com/", u"about:blank"},
        {u"http://exa mple.com/", u"about:blank"},
    };
    for (const Case& c : cases) {
        const std::u16string stored = S(c.stored);
        SCOPED_TRACE(std::string(stored.begin(), stored.end()));
        ASSERT_TRUE(m_profile.WriteString(u"Opts", u"HomeURL", c.stored));
        COptions options;
        LoadOptions(options);
        EXPECT_EQ(S(c.loaded), S(options.m_homeUrl));
        EXPECT_EQ(S(c.loaded), S(m_profile.GetString(u"Opts", u"HomeURL")));
    }
    // A missing value is the default.
    ASSERT_TRUE(m_profile.WriteString(u"Opts", u"HomeURL", nullptr));
    COptions options;
    LoadOptions(options);
    EXPECT_EQ(u"about:blank", S(options.m_homeUrl));
}

TEST_F(OptionsTest, CheckItemTextsGoThroughTheRowsWhenThereAreAny)
{
    ASSERT_TRUE(m_profile.WriteString(u"Opts", u"Hiddens", u":3.1.1=1;"));
    ASSERT_TRUE(m_profile.WriteString(u"Opts", u"Sels", u":old=1;"));

    // Without rows the stored hidden flags are written back as they were, not wiped.
    COptions options;
    LoadOptions(options);
    EXPECT_EQ(u":3.1.1=1;", S(options.m_hiddens));
    EXPECT_EQ(u":3.1.1=1;", S(m_profile.GetString(u"Opts", u"Hiddens")));
    EXPECT_EQ(u"", S(m_profile.GetString(u"Opts", u"Sels")));  // never read while loading

    FakeCheckItems items;
    LoadOptions(options, &items);
    EXPECT_EQ(u":3.1.1=1;", items.applied);
    EXPECT_EQ(u":1.1.1=1;", S(m_profile.GetString(u"Opts", u"Sels")));
    EXPECT_EQ(u":2.1.1=1;", S(m_profile.GetString(u"Opts", u"Hiddens")));
}

TEST_F(OptionsTest, GlobalNamesReferToTheGlobalOptions)
{
    EXPECT_EQ(&g_Options.m_reportFolder, &g_ReportFolder);
    EXPECT_EQ(&g_Options.m_homeUrl, &g_HomeUrl);
    EXPECT_EQ(&g_Options.m_checkIFrame, &g_CheckIFrame);
    EXPECT_EQ(&g_Options.m_checkGoWorkView, &g_CheckGoWorkView);
    EXPECT_EQ(&g_Options.m_maxWorkViews, &g_MaxWorkViews);
    EXPECT_EQ(&g_Options.m_showWorkViewTool, &g_ShowWorkViewTool);
    ASSERT_TRUE(m_profile.WriteInt(u"Opts", u"MaxWorkViews", 77));
    LoadOptions();
    EXPECT_EQ(77, g_MaxWorkViews);
    g_MaxWorkViews = 88;
    EXPECT_TRUE(SaveOptions());
    EXPECT_EQ(88, m_profile.GetInt(u"Opts", u"MaxWorkViews", -1));
}

}  // namespace
