/*
 * Stores settings either under a registry key (a root key, then a path of levels split at slashes
 * or backslashes, then one subkey per section) or, when IsIniMode reports true, in the private
 * profile file named by m_path. In the registry, integers are written as REG_DWORD and strings as
 * REG_SZ, while reads accept either kind and convert. A process-wide profile set with
 * SetAppProfile feeds CWindowPlacementStore, which keeps a window's position as
 * "left,top,width,height,maximized" text relative to the work area. That work area comes from
 * callbacks registered by SetDesktopMetrics and guarded by one mutex.
 */
#include "foundation/profile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "foundation/arrays.h"
#include "foundation/files.h"
#include "platform/registry/privateprofile.h"

const char16_t kSettingsKeyPath[] = u"Software/Halvorix/Kestrane";

namespace {

// OpenPath fails for a path with more levels than this.
constexpr int kMaxPathLevels = 64;
// Characters of the shared string buffer (one more for the terminator).
constexpr int kSharedBufferChars = 8192;
// Bytes read for an integer value.
constexpr DWORD kIntValueBytes = 100;

// The one buffer every string read returns; released at exit.
CWideText& SharedBuffer()
{
    // Every string read returns a pointer into this buffer, so the text lasts only until the next
    // GetString call rewrites it. Callers that keep it must copy it, as Load does.
    static CWideText buffer;
    return buffer;
}

// The C run-time's decimal conversion: leading white space, a sign, digits; an overflow gives
// the largest value of that sign.
int DecimalToInt(const char16_t* s)
{
    // Skips a space and \t through \r, so "  -12x" reads as -12; text with no digits gives 0.
    while (*s == u' ' || (*s >= u'\t' && *s <= u'\r'))
        ++s;
    bool negative = false;
    if (*s == u'+' || *s == u'-')
        negative = *s++ == u'-';
    int64_t value = 0;
    for (; *s >= u'0' && *s <= u'9'; ++s) {
        value = value * 10 + (*s - u'0');
        // Capping at INT_MAX + 1 keeps the 64-bit sum from overflowing while still letting
        // "-2147483648" reach INT_MIN; "99999999999" gives INT_MAX.
        if (value > static_cast<int64_t>(INT_MAX) + 1)
            value = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative)
        return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// GetInt and GetString treat these three string types alike.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Two's-complement addition, as the 32-bit arithmetic of the stored texts has it.
int AddWrapped(int a, int b)
{
    // AddWrapped(INT_MAX, 1), for example, gives INT_MIN without a signed overflow.
    return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Not owned here; SetAppProfile only stores the pointer.
CProfile* g_AppProfile = nullptr;

// Guards g_WorkArea and g_ScreenSize.
std::mutex& MetricsMutex()
{
    static std::mutex mutex;
    return mutex;
}
WorkAreaFunction g_WorkArea;
ScreenSizeFunction g_ScreenSize;

}  // namespace

// ---- CProfile ----------------------------------------------------------------------------------

CProfile::CProfile() : m_rootKey(HKEY_LOCAL_MACHINE), m_ownRoot(false), m_extraAccess(0) {}

// With ownRoot set, the profile closes root in its destructor, or when SetLocation replaces it
// with a different root.
CProfile::CProfile(HKEY root, bool ownRoot) : m_rootKey(root), m_ownRoot(ownRoot), m_extraAccess(0) {}

CProfile::CProfile(const char16_t* path, HKEY root, bool ownRoot)
    : m_rootKey(root), m_ownRoot(ownRoot), m_path(path), m_extraAccess(0)
{
}

CProfile::~CProfile() { CloseOwnedRoot(); }

// Clearing the flag keeps a second call from closing the key again; m_rootKey itself is kept.
void CProfile::CloseOwnedRoot()
{
    if (m_ownRoot && m_rootKey)
        RegCloseKey(m_rootKey);
    m_ownRoot = false;
}

// A root equal to the current one is not closed even when it was owned; the new ownRoot flag then
// takes over.
void CProfile::SetLocation(const char16_t* path, HKEY root, bool ownRoot)
{
    if (root != m_rootKey)
        CloseOwnedRoot();
    m_rootKey = root;
    m_ownRoot = ownRoot;
    m_path = path;
}

// Opens m_path level by level from m_rootKey and returns the deepest key, or m_rootKey itself for
// an empty path, which the caller must then not close. Each parent handle is closed once its child
// is open.
HKEY CProfile::OpenPath(bool create)
{
    if (!m_rootKey)
        return nullptr;
    if (m_path.IsEmpty())
        return m_rootKey;
    const REGSAM writable = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE | m_extraAccess;
    const REGSAM readable = KEY_READ | m_extraAccess;
    // The tokenizer works on a writable copy, so m_path stays as it is.
    CWideText levels(m_path);
    CTextTokenizer tokenizer(levels.GetRaw());
    HKEY current = m_rootKey;
    int count = 0;
    bool emptyLevel = false;
    while (char16_t* level = tokenizer.Next(u"/\\", nullptr, false, true)) {
        // An empty level may only be the last one (a trailing separator).
        if (emptyLevel || ++count > kMaxPathLevels) {
            if (current != m_rootKey)
                RegCloseKey(current);
            return nullptr;
        }
        if (*level == 0) {
            emptyLevel = true;
            continue;
        }
        HKEY next = nullptr;
        // With create, a level is first created, then opened for writing. If both fail, or without
        // create, it is opened read-only, so reads still work where writing is refused.
        if (create &&
            RegCreateKeyExW(current, level, 0, nullptr, REG_OPTION_NON_VOLATILE, writable, nullptr, &next, nullptr) !=
                ERROR_SUCCESS &&
            RegOpenKeyExW(current, level, 0, writable, &next) != ERROR_SUCCESS)
            next = nullptr;
        if (!next && RegOpenKeyExW(current, level, 0, readable, &next) != ERROR_SUCCESS)
            next = nullptr;
        if (current != m_rootKey)
            RegCloseKey(current);
        if (!next)
            return nullptr;
        current = next;
    }
    return current;
}

// Opens the section's subkey under the path key, creating it when create is set. The caller closes
// the returned key; the path key is closed here unless it is the root.
HKEY CProfile::OpenSection(const char16_t* section, bool create)
{
    HKEY pathKey = OpenPath(create);
    if (!pathKey)
        return nullptr;
    HKEY key = nullptr;
    LONG rc;
    if (create) {
        rc = RegCreateKeyExW(pathKey, section, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE | m_extraAccess, nullptr, &key, nullptr);
    } else {
        rc = RegOpenKeyExW(pathKey, section, 0, KEY_READ | m_extraAccess, &key);
    }
    if (pathKey != m_rootKey)
        RegCloseKey(pathKey);
    return rc == ERROR_SUCCESS ? key : nullptr;
}

int CProfile::GetInt(const char16_t* section, const char16_t* key, int defaultValue)
{
    if (IsIniMode()) {
        // In INI mode the system call parses the file's text and returns defaultValue when the key
        // is absent.
        return static_cast<int>(
            GetPrivateProfileIntW(section, key, defaultValue, NativePath(m_path).c_str()));
    }
    HKEY sectionKey = OpenSection(section, false);
    if (!sectionKey)
        return defaultValue;
    // Room for the value and a terminator behind it.
    char16_t data[kIntValueBytes / 2 + 1] = {};
    DWORD type = REG_NONE;
    // size allows 100 bytes, 50 characters, of a 51-character array, so data[50] stays zero and
    // the text is always terminated. A longer value fails with ERROR_MORE_DATA and gives the
    // default.
    DWORD size = kIntValueBytes;
    LONG rc = RegQueryValueExW(sectionKey, key, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(sectionKey);
    if (rc != ERROR_SUCCESS)
        return defaultValue;
    if (IsStringType(type))
        return DecimalToInt(data);
    // A REG_DWORD is read as its 32 bits, so 0xFFFFFFFF gives -1. Values of other types give the
    // default.
    if (type == REG_DWORD) {
        uint32_t value = 0;
        std::memcpy(&value, data, sizeof value);
        return static_cast<int>(value);
    }
    return defaultValue;
}

// Returns the text in SharedBuffer, or defaultText when the section or value is missing or has
// another type. A REG_DWORD is formatted in decimal, so 0xFFFFFFFF reads as "-1".
const char16_t* CProfile::GetString(const char16_t* section, const char16_t* key, const char16_t* defaultText)
{
    CWideText& buffer = SharedBuffer();
    if (IsIniMode()) {
        // GetBuffer asks for 8192 characters plus one for the terminator, hence the size of 8193
        // handed to the INI read.
        char16_t* chars = buffer.GetBuffer(kSharedBufferChars);
        if (!chars)
            return defaultText;
        GetPrivateProfileStringW(section, key, defaultText ? defaultText : u"", chars, kSharedBufferChars + 1,
                                 NativePath(m_path).c_str());
        return buffer.ReleaseBuffer();
    }
    HKEY sectionKey = OpenSection(section, false);
    if (!sectionKey)
        return defaultText;
    const char16_t* result = defaultText;
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG rc = RegQueryValueExW(sectionKey, key, nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS && type == REG_DWORD) {
        uint32_t value = 0;
        size = sizeof value;
        if (RegQueryValueExW(sectionKey, key, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD) {
            buffer.Format(u"%d", static_cast<int>(value));
            result = buffer.Get();
        }
    } else if (rc == ERROR_SUCCESS && IsStringType(type)) {
        // The value may change between the two reads: ask again while it grew.
        for (int attempt = 0; attempt < 4; ++attempt) {
            // size holds the byte count the previous query reported. The buffer gets at least 8192
            // characters and room is its size in bytes, so a value that grew sets size again
            // through ERROR_MORE_DATA for the next attempt.
            int chars = static_cast<int>(size / 2);
            char16_t* data = buffer.GetBuffer(chars > kSharedBufferChars ? chars : kSharedBufferChars);
            if (!data)
                break;
            DWORD room = static_cast<DWORD>((chars > kSharedBufferChars ? chars : kSharedBufferChars) * 2);
            size = room;
            rc = RegQueryValueExW(sectionKey, key, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
            if (rc == ERROR_MORE_DATA)
                continue;
            if (rc == ERROR_SUCCESS && IsStringType(type)) {
                // A stored string need not end with a terminator. Writing one at size / 2 (index 5
                // for 10 bytes) bounds the text, and the extra character beyond room leaves space
                // for it.
                data[size / 2] = 0;
                result = buffer.ReleaseBuffer();
            } else {
                // After an error, or a type that changed between the two queries, the buffer is
                // emptied and the default returned.
                data[0] = 0;
                buffer.ReleaseBuffer();
            }
            break;
        }
    }
    RegCloseKey(sectionKey);
    return result;
}

// In INI mode the number is written as decimal text. In the registry it is written as REG_DWORD,
// with the path and section created as needed.
bool CProfile::WriteInt(const char16_t* section, const char16_t* key, int value)
{
    if (IsIniMode()) {
        CWideText text;
        text.Format(u"%d", value);
        return WritePrivateProfileStringW(section, key, text, NativePath(m_path).c_str());
    }
    HKEY sectionKey = OpenSection(section, true);
    if (!sectionKey)
        return false;
    uint32_t data = static_cast<uint32_t>(value);
    LONG rc = RegSetValueExW(sectionKey, key, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(sectionKey);
    return rc == ERROR_SUCCESS;
}

// Follows the private profile convention in both modes: a null text deletes the value and a null
// valueName deletes the whole section. In the registry, a path, section or value that is already
// missing counts as deleted and gives true.
bool CProfile::WriteString(const char16_t* section, const char16_t* valueName, const char16_t* text)
{
    if (IsIniMode())
        return WritePrivateProfileStringW(section, valueName, text, NativePath(m_path).c_str());
    if (valueName) {
        if (text) {
            HKEY sectionKey = OpenSection(section, true);
            if (!sectionKey)
                return false;
            // The byte count includes the terminator, so "ab" gives 6.
            DWORD bytes = static_cast<DWORD>((WideLength(text) + 1) * sizeof(char16_t));
            LONG rc = RegSetValueExW(sectionKey, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
            RegCloseKey(sectionKey);
            return rc == ERROR_SUCCESS;
        }
        // Deleting needs write access, but nothing is created for it: a value that is not there
        // is as good as deleted.
        HKEY pathKey = OpenPath(false);
        if (!pathKey)
            return true;
        HKEY sectionKey = nullptr;
        LONG rc = RegOpenKeyExW(pathKey, section, 0, KEY_READ | KEY_SET_VALUE | m_extraAccess, &sectionKey);
        if (pathKey != m_rootKey)
            RegCloseKey(pathKey);
        if (rc != ERROR_SUCCESS)
            return rc == ERROR_FILE_NOT_FOUND;
        rc = RegDeleteValueW(sectionKey, valueName);
        RegCloseKey(sectionKey);
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    // Without a section this would empty the whole path key.
    if (!section || !*section)
        return false;
    HKEY pathKey = OpenPath(false);
    if (!pathKey)
        return true;
    // RegDeleteTreeW removes the section key with all its values and subkeys.
    LONG rc = RegDeleteTreeW(pathKey, section);
    if (pathKey != m_rootKey)
        RegCloseKey(pathKey);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

CProfile* GetAppProfile() { return g_AppProfile; }

void SetAppProfile(CProfile* profile) { g_AppProfile = profile; }

// ---- Desktop metrics ---------------------------------------------------------------------------

void SetDesktopMetrics(WorkAreaFunction workArea, ScreenSizeFunction screenSize)
{
    // Both callbacks are replaced under one lock, so GetWorkArea never sees one old and one new.
    std::lock_guard<std::mutex> lock(MetricsMutex());
    g_WorkArea = std::move(workArea);
    g_ScreenSize = std::move(screenSize);
}

// Copies the callbacks under the lock and calls them after releasing it, so a callback may itself
// call SetDesktopMetrics. Without a work area it falls back to the screen size at the origin, and
// to an empty rectangle when neither callback is set.
RECT GetWorkArea()
{
    WorkAreaFunction workArea;
    ScreenSizeFunction screenSize;
    {
        std::lock_guard<std::mutex> lock(MetricsMutex());
        workArea = g_WorkArea;
        screenSize = g_ScreenSize;
    }
    RECT area{0, 0, 0, 0};
    if (workArea && workArea(area))
        return area;
    SIZE screen = screenSize ? screenSize() : SIZE{0, 0};
    return RECT{0, 0, screen.cx, screen.cy};
}

// ---- CWindowPlacementStore ---------------------------------------------------------------------

void CWindowPlacementStore::Reset()
{
    // kPlacementUnset marks a field with no value.
    m_maximized = false;
    m_left = kPlacementUnset;
    m_top = kPlacementUnset;
    m_width = kPlacementUnset;
    m_height = kPlacementUnset;
}

// Parses up to five comma-separated fields. Left and top are stored relative to the work area and
// shifted by its origin, so a stored left of 100 on an area starting at 1920 gives 2020. Missing
// or empty fields stay unset, and keepSize leaves the size unset; with no app profile nothing
// changes, not even through Reset.
void CWindowPlacementStore::Load(const char16_t* section, const char16_t* key, bool keepSize)
{
    CProfile* profile = GetAppProfile();
    if (!profile)
        return;
    CWideText text(profile->GetString(section, key, u""));
    Reset();
    const RECT area = GetWorkArea();
    CTextTokenizer tokenizer(text.GetRaw());
    for (int field = 0; field < 5; ++field) {
        char16_t* token = tokenizer.Next(u",", nullptr, false, true);
        if (!token)
            break;
        // An empty field has no number: it stays unset.
        if (*token == 0)
            continue;
        // A field that is not a number parses as 0.
        int value = DecimalToInt(token);
        switch (field) {
        case 0: m_left = value == kPlacementUnset ? value : AddWrapped(area.left, value); break;
        case 1: m_top = value == kPlacementUnset ? value : AddWrapped(area.top, value); break;
        case 2:
            if (!keepSize)
                m_width = value;
            break;
        case 3:
            if (!keepSize)
                m_height = value;
            break;
        default: m_maximized = value != 0; break;
        }
    }
}

// Writes the inverse of Load: the work-area origin is subtracted, so 2020 on an area at 1920 gives
// 100, and maximized is written as 1 or 0.
bool CWindowPlacementStore::Save(const char16_t* section, const char16_t* key) const
{
    CProfile* profile = GetAppProfile();
    if (!profile)
        return false;
    const RECT area = GetWorkArea();
    // An unset position stays unset; it is not moved with the work area.
    int left = m_left == kPlacementUnset ? m_left : AddWrapped(m_left, -area.left);
    int top = m_top == kPlacementUnset ? m_top : AddWrapped(m_top, -area.top);
    CWideText text;
    text.Format(u"%d,%d,%d,%d,%d", left, top, m_width, m_height, m_maximized ? 1 : 0);
    return profile->WriteString(section, key, text);
}

// Records the window's normal (restored) rectangle and whether it is maximized. Fails for a
// missing or hidden window and then leaves the store unchanged.
bool CWindowPlacementStore::Capture(const IPlacementWindow* window)
{
    if (!window || !window->IsWindow() || !window->IsWindowVisible())
        return false;
    CWindowPlacement placement;
    if (!window->GetWindowPlacement(placement))
        return false;
    const RECT& r = placement.normalPosition;
    m_left = r.left;
    m_top = r.top;
    m_width = RectWidth(r);
    m_height = RectHeight(r);
    m_maximized = placement.showCmd == SW_SHOWMAXIMIZED;
    return true;
}

// Does nothing when all four fields are unset; otherwise unset fields take the window's current
// normal rectangle. With clamping, the resolved and clamped values are written back into the
// store. Maximizing comes after the placement, so the restored size is the stored one.
void CWindowPlacementStore::Apply(IPlacementWindow* window, bool allowMaximize, int clampMode)
{
    if (!window || !window->IsWindow())
        return;
    if (m_left == kPlacementUnset && m_top == kPlacementUnset && m_width == kPlacementUnset &&
        m_height == kPlacementUnset)
        return;
    CWindowPlacement placement;
    if (!window->GetWindowPlacement(placement))
        return;
    // A hidden window is given a hidden show state in the placement it receives.
    if (!window->IsWindowVisible())
        placement.showCmd = SW_HIDE;
    const RECT& current = placement.normalPosition;
    int left = m_left != kPlacementUnset ? m_left : current.left;
    int top = m_top != kPlacementUnset ? m_top : current.top;
    int width = m_width != kPlacementUnset ? m_width : RectWidth(current);
    int height = m_height != kPlacementUnset ? m_height : RectHeight(current);
    if (clampMode != kClampNone) {
        m_left = left;
        m_top = top;
        m_width = width;
        m_height = height;
        RECT area;
        // The window's own work area is preferred, with the desktop one as fallback. Passing unset
        // minimums applies no minimum size.
        if (!window->GetWorkArea(area))
            area = GetWorkArea();
        ClampIn(area, clampMode, kPlacementUnset, kPlacementUnset);
        left = m_left;
        top = m_top;
        width = m_width;
        height = m_height;
    }
    placement.normalPosition = RECT{left, top, AddWrapped(left, width), AddWrapped(top, height)};
    window->SetWindowPlacement(placement);
    if (allowMaximize && m_maximized)
        window->ShowMaximized();
}

void CWindowPlacementStore::Clamp(int mode, int minWidth, int minHeight)
{
    ClampIn(GetWorkArea(), mode, minWidth, minHeight);
}

// Sizes are first raised to the minimums (a negative minimum counts as 0), then cut to the area's
// size and kept non-negative; unset sizes are left alone. kClampKeepInside then moves the window
// inside the area and kClampCenter centres it, while other modes only limit the size.
void CWindowPlacementStore::ClampIn(const RECT& area, int mode, int minWidth, int minHeight)
{
    if (minWidth != kPlacementUnset) {
        if (minWidth < 0)
            minWidth = 0;
        if (m_width != kPlacementUnset && m_width < minWidth)
            m_width = minWidth;
    }
    if (minHeight != kPlacementUnset) {
        if (minHeight < 0)
            minHeight = 0;
        if (m_height != kPlacementUnset && m_height < minHeight)
            m_height = minHeight;
    }
    if (m_width != kPlacementUnset) {
        if (m_width > RectWidth(area))
            m_width = RectWidth(area);
        if (m_width < 0)
            m_width = 0;
    }
    if (m_height != kPlacementUnset) {
        if (m_height > RectHeight(area))
            m_height = RectHeight(area);
        if (m_height < 0)
            m_height = 0;
    }
    if (mode == kClampKeepInside) {
        if (m_left != kPlacementUnset && m_width != kPlacementUnset) {
            // The 64-bit sum avoids overflow. With area 0..1000, left 900 and width 300, left
            // becomes 700.
            if (static_cast<int64_t>(m_left) + m_width > area.right)
                m_left = area.right - m_width;
            if (m_left < area.left)
                m_left = area.left;
        }
        if (m_top != kPlacementUnset && m_height != kPlacementUnset) {
            if (static_cast<int64_t>(m_top) + m_height > area.bottom)
                m_top = area.bottom - m_height;
            if (m_top < area.top)
                m_top = area.top;
        }
    } else if (mode == kClampCenter) {
        if (m_width >= 0)
            m_left = static_cast<int>((static_cast<int64_t>(area.left) + area.right - m_width) / 2);
        if (m_height >= 0)
            m_top = static_cast<int>((static_cast<int64_t>(area.top) + area.bottom - m_height) / 2);
    }
}

// Writes to out, or back into outer when out is null. With outer 0..800 and width 200, left
// becomes 300; a size larger than outer sticks out on both sides.
void CenterRectInRect(RECT* outer, int width, int height, RECT* out)
{
    if (!outer)
        return;
    int left = outer->left + (RectWidth(*outer) - width) / 2;
    int top = outer->top + (RectHeight(*outer) - height) / 2;
    RECT* target = out ? out : outer;
    *target = RECT{left, top, left + width, top + height};
}

// Three quarters of the area in each direction, but at least the minimum, centred: an area of 1600
// by 900 gives 1200 by 675 at (200, 112).
RECT DefaultWindowRect(const RECT& workArea, int minWidth, int minHeight)
{
    const int areaWidth = std::max(0, RectWidth(workArea));
    const int areaHeight = std::max(0, RectHeight(workArea));
    const int width = std::max(areaWidth * 3 / 4, minWidth);
    const int height = std::max(areaHeight * 3 / 4, minHeight);
    // A minimum larger than the area starts at its top-left corner.
    const int left = workArea.left + std::max(0, (areaWidth - width) / 2);
    const int top = workArea.top + std::max(0, (areaHeight - height) / 2);
    return RECT{left, top, left + width, top + height};
}
