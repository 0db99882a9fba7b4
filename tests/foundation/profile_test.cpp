// CProfile over the key store and over INI files, and the window placement store.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/profile.h"
#include "platform/registry/keystore.h"
#include "support/test_env.h"

namespace {

// Maps null to "(null)", so a null result shows up in messages and never compares equal to an
// empty text.
std::u16string S(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"(null)"); }

// Each test gets its own settings folder.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the suite and the test, so no two tests share stored settings.
        m_folder = TestRoot() + "/profile/" + info->test_suite_name() + "." + info->name() + "/";
        std::filesystem::create_directories(m_folder);
        KstSetRegistryFolder(m_folder);
    }
    // An empty folder name resets the key store once the test is done.
    void TearDown() override { KstSetRegistryFolder(std::string()); }

    // Writes a value with an explicit type and byte count, without going through CProfile, so
    // tests can store types and lengths that CProfile itself would not write.
    static void SetRaw(const char16_t* path, const char16_t* name, DWORD type, const void* data, DWORD bytes)
    {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes));
        RegCloseKey(key);
    }
    static bool KeyExists(const char16_t* path)
    {
        HKEY key = nullptr;
        // The key is opened with read access only, so checking whether it exists never creates it.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    std::string m_folder;
};

TEST_F(ProfileTest, GetStringReturnsOneSharedBufferThatTheNextReadOverwrites)
{
    CProfile profile(u"Software/Halvorix/Kestrane", HKEY_CURRENT_USER, false);
    ASSERT_TRUE(profile.WriteString(u"Opts", u"Long", u"a rather long first value"));
    ASSERT_TRUE(profile.WriteString(u"Opts", u"Short", u"second"));
    // The returned pointer is only valid until the next GetString call.
    const char16_t* first = profile.GetString(u"Opts", u"Long");
    EXPECT_EQ(u"a rather long first value", S(first));
    // This path uses backslashes instead of slashes and reaches the same key.
    CProfile other(u"Software\\Halvorix\\Kestrane", HKEY_CURRENT_USER, false);
    const char16_t* second = other.GetString(u"Opts", u"Short");
    // Two separate profiles return the same address, so the buffer is shared by every CProfile.
    // The read through the second profile has overwritten the text the first pointer showed.
    EXPECT_EQ(first, second);
    EXPECT_EQ(u"second", S(first));
}

TEST_F(ProfileTest, ValuesConvertBetweenIntegersAndTexts)
{
    const char16_t* path = u"Software\\Halvorix\\Kestrane\\Opts";
    // -5 is stored as its 32-bit DWORD pattern.
    const uint32_t minusFive = static_cast<uint32_t>(-5);
    SetRaw(path, u"Dword", REG_DWORD, &minusFive, 4);
    // Byte counts include the terminator: "42" is 3 characters, so 6 bytes. " \t-17xyz" is 9 with
    // its terminator, so 18, and the eleven nines make 12, so 24.
    SetRaw(path, u"Text42", REG_SZ, u"42", 6);
    SetRaw(path, u"Signed", REG_EXPAND_SZ, u" \t-17xyz", 18);
    SetRaw(path, u"Huge", REG_SZ, u"99999999999", 24);
    // Eight bytes are four characters, each of the two strings followed by its terminator.
    SetRaw(path, u"Multi", REG_MULTI_SZ, u"7\0" u"8\0", 8);
    std::u16string fifty(50, u'1');  // 100 bytes without a terminator still fit
    SetRaw(path, u"Fits", REG_SZ, fifty.data(), 100);
    std::u16string longer(51, u'1');
    // 51 characters plus the terminator make 104 bytes.
    SetRaw(path, u"TooLong", REG_SZ, longer.c_str(), 104);
    SetRaw(path, u"Binary", REG_BINARY, "\x01\x02\x03\x04", 4);

    CProfile profile(u"Software/Halvorix/Kestrane", HKEY_CURRENT_USER, false);
    struct IntCase {
        const char16_t* key;
        int expected;
    };
    for (const IntCase& c : {IntCase{u"Dword", -5}, IntCase{u"Text42", 42}, IntCase{u"Signed", -17},
                             IntCase{u"Huge", INT_MAX}, IntCase{u"Multi", 7}, IntCase{u"Fits", INT_MAX},
                             IntCase{u"TooLong", 99}, IntCase{u"Binary", 99}, IntCase{u"Missing", 99}}) {
        // A DWORD reads back signed. Text is parsed past leading blanks and stops at the first
        // non-digit. Overflow saturates at INT_MAX, as the fifty ones do too, and a multi-string
        // gives its first string. TooLong, binary and missing values give the default, which means
        // GetInt reads at most between 100 and 104 bytes. The key's length is printed because
        // UTF-16 text cannot be streamed.
        EXPECT_EQ(c.expected, profile.GetInt(u"Opts", c.key, 99)) << S(c.key).size();
    }
    EXPECT_EQ(99, profile.GetInt(u"NoSection", u"Dword", 99));

    // A DWORD is formatted as signed decimal text.
    EXPECT_EQ(u"-5", S(profile.GetString(u"Opts", u"Dword")));
    // Value names are matched regardless of case.
    EXPECT_EQ(u"42", S(profile.GetString(u"Opts", u"text42")));
    // GetString reads the 104-byte value whole, although GetInt gives up on it.
    EXPECT_EQ(longer, S(profile.GetString(u"Opts", u"TooLong")));
    // Missing values and other types give the default pointer itself.
    const char16_t* fallback = u"fallback";
    EXPECT_EQ(fallback, profile.GetString(u"Opts", u"Binary", fallback));
    EXPECT_EQ(fallback, profile.GetString(u"Opts", u"Missing", fallback));
    EXPECT_EQ(fallback, profile.GetString(u"NoSection", u"Dword", fallback));
    // Without a default a missing value gives nullptr.
    EXPECT_EQ(nullptr, profile.GetString(u"Opts", u"Missing"));
    CProfile noPath(u"Software/Nowhere", HKEY_CURRENT_USER, false);
    EXPECT_EQ(fallback, noPath.GetString(u"Opts", u"Dword", fallback));
    // Reading through a missing path returns the default without creating any key.
    EXPECT_FALSE(KeyExists(u"Software\\Nowhere"));  // reading creates nothing

    // A text longer than the usual buffer is read whole.
    std::u16string big(20000, u'x');
    ASSERT_TRUE(profile.WriteString(u"Opts", u"Big", big.c_str()));
    EXPECT_EQ(big, S(profile.GetString(u"Opts", u"Big")));
}

TEST_F(ProfileTest, OpenPathWalksTheLevels)
{
    struct Case {
        const char16_t* path;
        bool opens;
    };
    const Case cases[] = {
        {u"Software/Halvorix/Kestrane", true},
        {u"Software\\Halvorix\\Kestrane\\", true},  // a trailing separator is harmless
        {u" Software / Halvorix ", true},            // levels are trimmed
        {u"Software//Kestrane", false},              // an empty level in the middle
        {u"/Software", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.path).size());
        CProfile profile(c.path, HKEY_CURRENT_USER, false);
        // With true, missing levels are created. The returned handle is a new key that the caller
        // must close, never the root.
        HKEY key = profile.OpenPath(true);
        EXPECT_EQ(c.opens, key != nullptr);
        if (key) {
            EXPECT_NE(HKEY_CURRENT_USER, key);
            RegCloseKey(key);
        }
    }
    EXPECT_TRUE(KeyExists(u"Software\\Halvorix\\Kestrane"));
    // Trimming means no key named with a space is ever created.
    EXPECT_FALSE(KeyExists(u"Software\\Halvorix\\Kestrane\\ "));

    // Without the create flag a missing level fails; an empty path is the root itself.
    CProfile missing(u"Software/Absent/Deeper", HKEY_CURRENT_USER, false);
    EXPECT_EQ(nullptr, missing.OpenPath(false));
    EXPECT_FALSE(KeyExists(u"Software\\Absent"));
    CProfile rootOnly(HKEY_CURRENT_USER, false);
    // With no path, OpenPath returns the root handle itself, which must not be closed.
    EXPECT_EQ(HKEY_CURRENT_USER, rootOnly.OpenPath(false));

    // At most 64 levels.
    std::u16string deep;
    for (int i = 0; i < 64; ++i)
        deep += u"L/";
    // Sixty-four "L/" pieces are 64 levels with a trailing separator. The extra "L" below makes
    // 65, and then opening fails.
    CProfile sixtyFour(deep.c_str(), HKEY_CURRENT_USER, false);
    HKEY key = sixtyFour.OpenPath(true);
    EXPECT_NE(nullptr, key);
    RegCloseKey(key);
    deep += u"L";
    CProfile sixtyFive(deep.c_str(), HKEY_CURRENT_USER, false);
    EXPECT_EQ(nullptr, sixtyFive.OpenPath(true));
}

TEST_F(ProfileTest, WriteStringWithoutTextOrNameDeletes)
{
    CProfile profile(u"Software/Halvorix/Kestrane", HKEY_CURRENT_USER, false);
    profile.SetExtraAccess(KEY_WOW64_64KEY);
    ASSERT_TRUE(profile.WriteInt(u"Cert", u"Day", 7));
    ASSERT_TRUE(profile.WriteString(u"Cert", u"NoUpdate", u"md5"));
    ASSERT_TRUE(profile.WriteString(u"Cert\\Sub", u"x", u"y"));

    // A null text deletes the value and leaves its neighbours in place.
    EXPECT_TRUE(profile.WriteString(u"Cert", u"NoUpdate", nullptr));
    EXPECT_EQ(nullptr, profile.GetString(u"Cert", u"NoUpdate"));
    EXPECT_EQ(7, profile.GetInt(u"Cert", u"Day", 0));
    // Deleting a value that is already gone, or one in a section that does not exist, still
    // succeeds, and the section is not created.
    EXPECT_TRUE(profile.WriteString(u"Cert", u"NoUpdate", nullptr));  // already gone
    EXPECT_TRUE(profile.WriteString(u"Absent", u"NoUpdate", nullptr));
    EXPECT_FALSE(KeyExists(u"Software\\Halvorix\\Kestrane\\Absent"));

    // A null name together with a null text removes the whole section key, including the "Sub" key
    // below it.
    EXPECT_TRUE(profile.WriteString(u"Cert", nullptr, nullptr));
    EXPECT_FALSE(KeyExists(u"Software\\Halvorix\\Kestrane\\Cert"));
    // Without a section nothing below the path is touched.
    ASSERT_TRUE(profile.WriteInt(u"Opts", u"TTS", 1));
    // A null or empty section is refused with false and changes nothing, which protects every key
    // under the path.
    EXPECT_FALSE(profile.WriteString(nullptr, nullptr, nullptr));
    EXPECT_FALSE(profile.WriteString(u"", nullptr, nullptr));
    EXPECT_EQ(1, profile.GetInt(u"Opts", u"TTS", 0));
}

TEST_F(ProfileTest, OwnedRootIsClosedWithTheProfile)
{
    HKEY owned = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvorix", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &owned, nullptr));
    {
        // With ownership, the profile closes the root when it is destroyed, so closing the handle
        // again gives ERROR_INVALID_HANDLE.
        CProfile profile(u"Kestrane", owned, true);
        EXPECT_TRUE(profile.WriteInt(u"Opts", u"TTS", 3));
    }
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(owned));

    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvorix", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &owned, nullptr));
    CProfile profile(owned, true);
    // Replacing an owned root through SetLocation closes it at once.
    profile.SetLocation(u"Software/Halvorix/Kestrane", HKEY_CURRENT_USER, false);
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(owned));
    // "Kestrane" under the Software\Halvorix root written to the same key as this full path, so
    // the value 3 reads back.
    EXPECT_EQ(3, profile.GetInt(u"Opts", u"TTS", 0));

    CProfile made;
    // A default-constructed profile uses HKEY_LOCAL_MACHINE as its root, does not own it and has
    // no path.
    EXPECT_EQ(HKEY_LOCAL_MACHINE, made.GetRootKey());
    EXPECT_FALSE(made.OwnsRoot());
    EXPECT_TRUE(made.GetPath().IsEmpty());
}

TEST_F(ProfileTest, IniModeReadsAndWritesAnIniFile)
{
    const std::string path = m_folder + "kst.ini";
    // Each byte of the path becomes one char16_t, which gives the right text only for ASCII folder
    // names.
    CWideText widePath(std::u16string(path.begin(), path.end()).c_str());
    // A null root together with a file path selects INI mode, where OpenPath has no key to return.
    CProfile profile(widePath, nullptr, false);
    EXPECT_TRUE(profile.IsIniMode());
    EXPECT_EQ(nullptr, profile.OpenPath(true));

    EXPECT_TRUE(profile.WriteInt(u"Opts", u"TTS", -3));
    EXPECT_TRUE(profile.WriteString(u"Opts", u"HomeURL", u"about:blank"));
    EXPECT_TRUE(profile.WriteString(u"Other", u"x", u"1"));
    // Section and key names are matched regardless of case.
    EXPECT_EQ(-3, profile.GetInt(u"OPTS", u"tts", 0));
    EXPECT_EQ(5, profile.GetInt(u"Opts", u"Missing", 5));
    EXPECT_EQ(u"about:blank", S(profile.GetString(u"Opts", u"HomeURL")));
    // INI mode always answers with the buffer: "" when there is no default.
    EXPECT_EQ(u"", S(profile.GetString(u"Opts", u"Missing")));
    EXPECT_EQ(u"dflt", S(profile.GetString(u"Opts", u"Missing", u"dflt")));

    EXPECT_TRUE(profile.WriteString(u"Opts", u"HomeURL", nullptr));
    EXPECT_TRUE(profile.WriteString(u"Other", nullptr, nullptr));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // After both deletions the file holds only the remaining section, with "\n" line ends and no
    // blank lines.
    EXPECT_EQ("[Opts]\nTTS=-3\n", text.str());

    // A value is cut to the buffer's 8192 characters.
    std::u16string big(9000, u'y');
    EXPECT_TRUE(profile.WriteString(u"Opts", u"Big", big.c_str()));
    // Writing 9000 characters succeeds, but only the first 8192 are read back.
    EXPECT_EQ(big.substr(0, 8192), S(profile.GetString(u"Opts", u"Big")));
}

// ---- Window placements --------------------------------------------------------------------------

class FakeWindow final : public IPlacementWindow {
public:
    bool IsWindow() const override { return exists; }
    bool IsWindowVisible() const override { return visible; }
    bool GetWindowPlacement(CWindowPlacement& out) const override
    {
        out = placement;
        return true;
    }
    bool SetWindowPlacement(const CWindowPlacement& in) override
    {
        placement = in;
        ++sets;
        return true;
    }
    void ShowMaximized() override { maximized = true; }
    // Returning false means the window has no screen area of its own, so the store falls back to
    // the desktop work area.
    bool GetWorkArea(RECT& area) const override
    {
        if (hasOwnArea)
            area = ownArea;
        return hasOwnArea;
    }

    bool exists = true;
    bool visible = true;
    bool maximized = false;
    bool hasOwnArea = false;
    RECT ownArea{0, 0, 0, 0};
    int sets = 0;
    // The default normal rectangle is 400 by 300, which Apply uses when the store has no size.
    CWindowPlacement placement{SW_SHOWNORMAL, RECT{100, 100, 500, 400}};
};

class PlacementTest : public ProfileTest {
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        // m_app becomes the application profile that CWindowPlacementStore reads and writes, and
        // TearDown removes it again.
        SetAppProfile(&m_app);
        // The work area starts 40 pixels down, so stored tops are visibly shifted when loaded and
        // saved.
        SetWorkArea(RECT{0, 40, 1920, 1080});
    }
    void TearDown() override
    {
        SetAppProfile(nullptr);
        SetDesktopMetrics(nullptr, nullptr);
        ProfileTest::TearDown();
    }
    // The first callback supplies the work area and the second the screen size, which is used when
    // the first returns false.
    static void SetWorkArea(RECT area)
    {
        SetDesktopMetrics(
            [area](RECT& out) {
                out = area;
                return true;
            },
            [] { return SIZE{1920, 1200}; });
    }
    // The empty default makes a missing value read as "" and not as "(null)".
    std::u16string Stored() { return S(m_app.GetString(u"Window Layout", u"Pop Guide", u"")); }
    void Store(const char16_t* text) { ASSERT_TRUE(m_app.WriteString(u"Window Layout", u"Pop Guide", text)); }

    CProfile m_app{kSettingsKeyPath, HKEY_CURRENT_USER, false};
};

TEST_F(PlacementTest, LoadAddsTheWorkAreaAndSaveWritesTheSameTextBack)
{
    Store(u"10,20,300,200,1");
    CWindowPlacementStore store;
    store.Load(u"Window Layout", u"Pop Guide", false);
    EXPECT_EQ(10, store.m_left);
    // The stored top 20 plus the work area top 40 gives 60. The left stays at 10 because the area
    // starts at 0, and the fifth number 1 means maximized.
    EXPECT_EQ(60, store.m_top);
    EXPECT_EQ(300, store.m_width);
    EXPECT_EQ(200, store.m_height);
    EXPECT_TRUE(store.m_maximized);

    Store(u"");
    ASSERT_TRUE(store.Save(u"Window Layout", u"Pop Guide"));
    // Save subtracts the work area again (60 - 40 = 20), so the same text comes back, and the
    // section key is created.
    EXPECT_EQ(u"10,20,300,200,1", Stored());
    EXPECT_TRUE(KeyExists(u"Software\\Halvorix\\Kestrane\\Window Layout"));

    // Keep-size leaves the size unset.
    store.Load(u"Window Layout", u"Pop Guide", true);
    EXPECT_EQ(10, store.m_left);
    EXPECT_EQ(kPlacementUnset, store.m_width);
    EXPECT_EQ(kPlacementUnset, store.m_height);
}

TEST_F(PlacementTest, MissingNumbersStayUnset)
{
    struct Case {
        const char16_t* text;
        int left, top, width, height;
        bool maximized;
    };
    const int U = kPlacementUnset;
    const Case cases[] = {
        {u"10,20", 10, 60, U, U, false},
        {u"", U, U, U, U, false},  // nothing stored: not the work area's corner
        {u"5,,7", 5, U, 7, U, false},
        {u" 1 , 2 , 3 , 4 , 0 ", 1, 42, 3, 4, false},
        {u"1,2,3,4,5,6", 1, 42, 3, 4, true},
        // An unset position was written as the marker and stays unset.
        {u"-2147483648,-2147483648,300,200,0", U, U, 300, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.text).size());
        Store(c.text);
        CWindowPlacementStore store;
        // The fields start with values that Load must overwrite: whatever is missing from the text
        // becomes unset, and a missing fifth number clears the maximized flag.
        store.m_maximized = true;
        store.m_left = 1;
        store.Load(u"Window Layout", u"Pop Guide", false);
        EXPECT_EQ(c.left, store.m_left);
        EXPECT_EQ(c.top, store.m_top);
        EXPECT_EQ(c.width, store.m_width);
        EXPECT_EQ(c.height, store.m_height);
        EXPECT_EQ(c.maximized, store.m_maximized);
    }

    // Saving an unset position writes the marker, whatever the work area.
    Store(u"-2147483648,-2147483648,300,200,0");
    CWindowPlacementStore store;
    store.Load(u"Window Layout", u"Pop Guide", false);
    ASSERT_TRUE(store.Save(u"Window Layout", u"Pop Guide"));
    // The marker is written without any work area shift, so it reads back as the same unset
    // position.
    EXPECT_EQ(u"-2147483648,-2147483648,300,200,0", Stored());
}

TEST_F(PlacementTest, WithoutAnApplicationProfileNothingIsReadOrWritten)
{
    Store(u"10,20,300,200,1");
    SetAppProfile(nullptr);
    CWindowPlacementStore store;
    store.m_left = 5;
    store.Load(u"Window Layout", u"Pop Guide", false);
    // Without an application profile Load leaves the fields as they were, and Save reports
    // failure.
    EXPECT_EQ(5, store.m_left);
    EXPECT_FALSE(store.Save(u"Window Layout", u"Pop Guide"));
}

TEST_F(PlacementTest, ClampKeepsInsideCentresOrLeavesAlone)
{
    SetWorkArea(RECT{0, 0, 1920, 1080});
    CWindowPlacementStore store;
    store.m_left = 1800;
    store.m_top = -50;
    store.m_width = 300;
    store.m_height = 2000;
    CWindowPlacementStore centred = store;
    CWindowPlacementStore untouched = store;

    store.Clamp(kClampKeepInside);
    // Keeping inside moves the window so its right edge meets the area: 1920 - 300 = 1620. The
    // negative top becomes 0, and the height of 2000 is cut to the area's 1080.
    EXPECT_EQ(1620, store.m_left);
    EXPECT_EQ(0, store.m_top);
    EXPECT_EQ(1080, store.m_height);  // limited to the work area

    centred.Clamp(kClampCenter);
    // Centring puts the left at 810. The top is 0 because the height, cut to 1080, fills the area.
    EXPECT_EQ((1920 - 300) / 2, centred.m_left);
    EXPECT_EQ(0, centred.m_top);

    // kClampNone leaves the position alone but still applies the minimum width of 400. A negative
    // minimum height has no effect, while the cut to the work area still applies.
    untouched.Clamp(kClampNone, 400, -10);
    EXPECT_EQ(1800, untouched.m_left);
    EXPECT_EQ(400, untouched.m_width);  // raised to the minimum
    EXPECT_EQ(1080, untouched.m_height);

    // Unset values are neither limited nor moved.
    CWindowPlacementStore unset;
    unset.m_left = 1900;
    unset.Clamp(kClampKeepInside, 100, 100);
    EXPECT_EQ(1900, unset.m_left);
    EXPECT_EQ(kPlacementUnset, unset.m_width);
    unset.Clamp(kClampCenter);
    EXPECT_EQ(1900, unset.m_left);
    // With its width unset the store still counts as horizontally unset, even though m_left is
    // 1900, and neither clamp moves it.
    EXPECT_TRUE(unset.IsHorizontalUnset());
    EXPECT_TRUE(unset.IsVerticalUnset());

    // A negative width becomes 0.
    CWindowPlacementStore negative;
    negative.m_width = -20;
    negative.Clamp(kClampNone);
    EXPECT_EQ(0, negative.m_width);
}

TEST_F(PlacementTest, ApplyFillsGapsFromTheWindowAndClamps)
{
    Store(u"10,20");
    CWindowPlacementStore store;
    store.Load(u"Window Layout", u"Pop Guide", false);
    FakeWindow window;
    store.Apply(&window, true, kClampKeepInside);
    // The store had only a position, so the size comes from the window's own 400 by 300. Exactly
    // one placement is set.
    EXPECT_EQ(1, window.sets);
    EXPECT_EQ(SW_SHOWNORMAL, window.placement.showCmd);
    const RECT& r = window.placement.normalPosition;
    EXPECT_EQ(10, r.left);
    EXPECT_EQ(60, r.top);
    EXPECT_EQ(400, RectWidth(r));  // the window's own size
    EXPECT_EQ(300, RectHeight(r));
    EXPECT_FALSE(window.maximized);
    // Apply writes the final, clamped values back into the store.
    EXPECT_EQ(400, store.m_width);  // the store took the clamped values

    // A hidden window stays hidden; maximizing only when allowed and stored.
    CWindowPlacementStore maximized;
    maximized.m_left = 1800;
    maximized.m_width = 300;
    maximized.m_maximized = true;
    FakeWindow hidden;
    hidden.visible = false;
    maximized.Apply(&hidden, false, kClampNone);
    // A window that is not visible gets SW_HIDE. With the second argument false it is not
    // maximized, and kClampNone leaves 1800 in place.
    EXPECT_EQ(SW_HIDE, hidden.placement.showCmd);
    EXPECT_EQ(1800, hidden.placement.normalPosition.left);  // not clamped
    EXPECT_FALSE(hidden.maximized);
    maximized.Apply(&hidden, true, kClampKeepInside);
    EXPECT_EQ(1620, hidden.placement.normalPosition.left);
    // With true and keep-inside, 1800 is moved to 1620 and the window is maximized even though it
    // is hidden.
    EXPECT_TRUE(hidden.maximized);

    // The window's own screen wins over the desktop's work area.
    CWindowPlacementStore onOther;
    onOther.m_left = 5000;
    onOther.m_width = 300;
    FakeWindow second;
    second.hasOwnArea = true;
    second.ownArea = RECT{1920, 0, 3840, 1080};
    onOther.Apply(&second, true, kClampKeepInside);
    // The window's own area runs from 1920 to 3840, so 5000 is moved to 3840 - 300 = 3540.
    EXPECT_EQ(3540, second.placement.normalPosition.left);

    // Nothing happens without a window or with an entirely unset store.
    CWindowPlacementStore empty;
    empty.m_maximized = true;
    FakeWindow untouched;
    empty.Apply(&untouched, true, kClampKeepInside);
    // A store with every field unset applies nothing, not even the maximized flag.
    EXPECT_EQ(0, untouched.sets);
    EXPECT_FALSE(untouched.maximized);
    FakeWindow gone;
    gone.exists = false;
    store.Apply(&gone, true, kClampKeepInside);
    // A window for which IsWindow is false gets no placement, and a null window is accepted
    // without effect.
    EXPECT_EQ(0, gone.sets);
    store.Apply(nullptr, true, kClampKeepInside);
}

TEST_F(PlacementTest, CaptureTakesTheNormalRectangleOfAVisibleWindow)
{
    FakeWindow window;
    window.placement = CWindowPlacement{SW_SHOWMAXIMIZED, RECT{30, 70, 830, 670}};
    CWindowPlacementStore store;
    ASSERT_TRUE(store.Capture(&window));
    EXPECT_EQ(30, store.m_left);
    EXPECT_EQ(70, store.m_top);
    // The size is taken from the normal rectangle: 830 - 30 = 800 and 670 - 70 = 600.
    // SW_SHOWMAXIMIZED sets the maximized flag.
    EXPECT_EQ(800, store.m_width);
    EXPECT_EQ(600, store.m_height);
    EXPECT_TRUE(store.m_maximized);
    ASSERT_TRUE(store.Save(u"Window Layout", u"Crawl View"));
    // Save subtracts the work area top, so 70 is stored as 30.
    EXPECT_EQ(u"30,30,800,600,1", S(m_app.GetString(u"Window Layout", u"Crawl View")));

    window.visible = false;
    CWindowPlacementStore untouched;
    // Capture fails for a window that is not visible, or for null, and leaves the store unset.
    EXPECT_FALSE(untouched.Capture(&window));
    EXPECT_TRUE(untouched.IsHorizontalUnset());
    EXPECT_FALSE(untouched.Capture(nullptr));
}

TEST_F(PlacementTest, WorkAreaFallsBackToTheScreen)
{
    SetDesktopMetrics([](RECT&) { return false; }, [] { return SIZE{1280, 1024}; });
    // When the work area callback fails, the whole screen from 0,0 is used.
    RECT area = GetWorkArea();
    EXPECT_EQ(0, area.left);
    EXPECT_EQ(0, area.top);
    EXPECT_EQ(1280, area.right);
    EXPECT_EQ(1024, area.bottom);
}

TEST(CenterRectInRect, CentresWithHalvesRoundedTowardsZero)
{
    RECT outer{10, 20, 111, 71};
    RECT out{};
    // The outer rectangle is 101 wide and 51 tall, and integer division gives (101 - 50) / 2 = 25
    // and (51 - 20) / 2 = 15. The result goes to out, leaving outer unchanged.
    CenterRectInRect(&outer, 50, 20, &out);
    EXPECT_EQ(10 + 25, out.left);  // (101 - 50) / 2
    EXPECT_EQ(20 + 15, out.top);   // (51 - 20) / 2
    EXPECT_EQ(out.left + 50, out.right);
    EXPECT_EQ(out.top + 20, out.bottom);
    EXPECT_EQ(10, outer.left);

    RECT small{0, 0, 10, 10};
    // Without an output rectangle the given rectangle is centred in place.
    CenterRectInRect(&small, 13, 10);  // (10 - 13) / 2 is -1, not -2
    EXPECT_EQ(-1, small.left);
    EXPECT_EQ(12, small.right);
    EXPECT_EQ(0, small.top);
}

TEST(DefaultWindowRect, ThreeQuartersOfTheWorkAreaCentredAndNeverBelowTheMinimum)
{
    struct Case {
        const char* name;
        RECT area;
        int minWidth, minHeight;
        RECT expected;
    };
    const Case cases[] = {
        {"large screen", {0, 0, 1600, 1000}, 800, 600, {200, 125, 1400, 875}},
        {"work area below a task bar", {0, 40, 1920, 1080}, 800, 600, {240, 170, 1680, 950}},
        {"second screen", {1920, 0, 3200, 1024}, 800, 600, {2080, 128, 3040, 896}},
        {"minimum wins over three quarters", {0, 0, 1024, 768}, 800, 600, {112, 84, 912, 684}},
        {"minimum larger than the area", {10, 20, 700, 500}, 800, 600, {10, 20, 810, 620}},
        {"no work area", {0, 0, 0, 0}, 800, 600, {0, 0, 800, 600}},
    };
    for (const Case& c : cases) {
        const RECT r = DefaultWindowRect(c.area, c.minWidth, c.minHeight);
        EXPECT_EQ(r.left, c.expected.left) << c.name;
        EXPECT_EQ(r.top, c.expected.top) << c.name;
        EXPECT_EQ(r.right, c.expected.right) << c.name;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
    }
}

}  // namespace
