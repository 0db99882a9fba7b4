// The settings store: CProfile reads and writes integers and texts under a key path of the key
// store (or in an INI file when it has no root key), and CWindowPlacementStore keeps a window's
// position, size and maximized state between runs as one text of the application profile.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/geometry.h"
#include "foundation/text.h"
#include "platform/registry/keystore.h"

// The program's own key below HKEY_CURRENT_USER (options and the application profile).
extern const char16_t kSettingsKeyPath[];

class CProfile {
public:
    // A profile made without arguments: HKEY_LOCAL_MACHINE, not owned, empty path.
    CProfile();
    CProfile(HKEY root, bool ownRoot);
    // root null: path is an INI file's path.
    CProfile(const char16_t* path, HKEY root, bool ownRoot);
    virtual ~CProfile();
    CProfile(const CProfile&) = delete;
    CProfile& operator=(const CProfile&) = delete;

    // Closes an owned previous root first.
    void SetLocation(const char16_t* path, HKEY root, bool ownRoot);
    // Bits added to every access mask.
    void SetExtraAccess(REGSAM bits) { m_extraAccess = bits; }
    REGSAM GetExtraAccess() const { return m_extraAccess; }
    HKEY GetRootKey() const { return m_rootKey; }
    bool OwnsRoot() const { return m_ownRoot; }
    const CWideText& GetPath() const { return m_path; }
    bool IsIniMode() const { return m_rootKey == nullptr; }

    // The key at the path, level by level ('/' or '\' between levels), created when asked; the
    // root itself for an empty path. The caller closes a returned key that is not the root.
    // Null when a level cannot be opened, an empty level is followed by another, or there are
    // more than 64 levels.
    HKEY OpenPath(bool create);
    // The section's key below the path key: created (read, create-sub-key and set-value access)
    // or opened for reading. Null on failure; the caller closes it.
    HKEY OpenSection(const char16_t* section, bool create);

    // A REG_DWORD as it is, a string value by its decimal text; the default when the path,
    // section or value is missing, the value is longer than 100 bytes or of another type.
    int GetInt(const char16_t* section, const char16_t* key, int defaultValue);
    // The value in the one shared buffer (valid until the next string read); a REG_DWORD as
    // "%d". Registry mode: the given default pointer itself when the value is missing or of
    // another type. INI mode: the buffer always ("" as the default when none is given).
    const char16_t* GetString(const char16_t* section, const char16_t* key, const char16_t* defaultText = nullptr);
    // Stores a REG_DWORD (INI: the "%d" text), creating the path and section as needed.
    bool WriteInt(const char16_t* section, const char16_t* key, int value);
    // With a value name: stores the text as REG_SZ with its terminator, or deletes the value
    // when text is null. Without a value name: deletes the section's key with everything below
    // it. INI mode: a null text deletes the entry, a null value name the whole section.
    bool WriteString(const char16_t* section, const char16_t* valueName, const char16_t* text);

private:
    void CloseOwnedRoot();

    HKEY m_rootKey;
    bool m_ownRoot;
    CWideText m_path;
    REGSAM m_extraAccess;
};

// The application profile (the framework's settings: window layouts, recent addresses): set by
// the application object at start-up; null while there is none.
CProfile* GetAppProfile();
void SetAppProfile(CProfile* profile);

// ---- Window placements ------------------------------------------------------------------------

// A coordinate or size that has no value (CW_USEDEFAULT).
constexpr int kPlacementUnset = INT32_MIN;

// Show states of a window placement.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;

struct CWindowPlacement {
    int showCmd = SW_SHOWNORMAL;
    RECT normalPosition{0, 0, 0, 0};  // the restored (not maximized) rectangle
};

// The window a placement is captured from and applied to; the widget layer adapts its windows.
class IPlacementWindow {
public:
    virtual ~IPlacementWindow() = default;
    virtual bool IsWindow() const = 0;
    virtual bool IsWindowVisible() const = 0;
    virtual bool GetWindowPlacement(CWindowPlacement& placement) const = 0;
    virtual bool SetWindowPlacement(const CWindowPlacement& placement) = 0;
    virtual void ShowMaximized() = 0;
    // The work area of the screen the window is on; false: the desktop's work area applies.
    virtual bool GetWorkArea(RECT& area) const
    {
        (void)area;
        return false;
    }
};

// The desktop's work area (the screen without task bars); false when there is none.
using WorkAreaFunction = std::function<bool(RECT& area)>;
// The size of the screen.
using ScreenSizeFunction = std::function<SIZE()>;
// Installs the desktop metrics (the widget layer does at start-up; tests install fakes).
void SetDesktopMetrics(WorkAreaFunction workArea, ScreenSizeFunction screenSize);
// The work area, or 0, 0, screen width, screen height when there is none.
RECT GetWorkArea();

// Clamp modes.
constexpr int kClampKeepInside = 0;
constexpr int kClampCenter = 1;
constexpr int kClampNone = 2;

class CWindowPlacementStore {
public:
    CWindowPlacementStore() { Reset(); }

    // Everything unset, not maximized.
    void Reset();
    // Reads "left,top,width,height,maximized" (left and top relative to the work area) from the
    // application profile; missing or empty numbers stay unset; keepSize leaves width and
    // height unset.
    void Load(const char16_t* section, const char16_t* key, bool keepSize);
    // Writes the text back through the application profile.
    bool Save(const char16_t* section, const char16_t* key) const;
    // The normal rectangle and maximized state of an existing, visible window.
    bool Capture(const IPlacementWindow* window);
    // Gives the window the stored placement (its own values where the store has none), clamped
    // into the work area unless the mode is kClampNone, and maximizes it when both allowed and
    // stored.
    void Apply(IPlacementWindow* window, bool allowMaximize, int clampMode);
    // Fits the stored values into the work area (minimums kPlacementUnset: none).
    void Clamp(int mode, int minWidth = kPlacementUnset, int minHeight = kPlacementUnset);

    bool IsHorizontalUnset() const { return m_left == kPlacementUnset || m_width == kPlacementUnset; }
    bool IsVerticalUnset() const { return m_top == kPlacementUnset || m_height == kPlacementUnset; }

    bool m_maximized;
    int m_left;
    int m_top;
    int m_width;
    int m_height;

private:
    void ClampIn(const RECT& area, int mode, int minWidth, int minHeight);
};

// A rectangle of the given size centred in outer (halves rounded towards zero), written to out,
// or to outer when out is null.
void CenterRectInRect(RECT* outer, int width, int height, RECT* out = nullptr);

// Where a main window without a stored placement opens, as the desktop's default placement of an
// overlapping window: three quarters of the work area's width and height, at least the minimum,
// centred in the work area (a window larger than the area starts at its top-left corner).
RECT DefaultWindowRect(const RECT& workArea, int minWidth, int minHeight);
