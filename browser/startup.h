// Start-up helpers of the application object that need no window system: the command line,
// the process marker files in the program's temporary folder, the packed version of the
// executable and the file association of project files (MIME type and desktop entry).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/arrays.h"
#include "foundation/files.h"
#include "foundation/text.h"

// ---- Command line --------------------------------------------------------------------------

constexpr char16_t kScanDelaySwitch[] = u"--kst-scan-delay=";
constexpr int kScanDelaySwitchChars = 17;
constexpr int kDefaultScanDelayMs = 10000;
constexpr int kMaxScanDelayMs = 60000;

// When the argument is the scan-delay switch (compared without regard to case), the number
// after it (leading digits, 0 when none) replaces *scanDelayMs when it is at most 60000 taken
// as unsigned. Returns whether the argument was the switch.
bool ReadScanDelaySwitch(const char16_t* argument, int* scanDelayMs);

// The argument made absolute against the folder cwd, with "." and ".." levels resolved and
// doubled separators dropped. An empty argument stays empty.
CWideText MakeFullPath(const char16_t* path, const char16_t* cwd);

// The option pass over args[1..]: "-open" / "/open" (any case) queues the next argument when it
// names an existing file or folder; "-log" and other '-' words are skipped; a '/' argument that
// is not one of our option words is an absolute path. Other arguments are queued made absolute
// against cwd, without an existence check. Returns the number of files queued.
int ParseCommandLineArguments(const CTextArray& args, CTextArray& pending, const char16_t* cwd);

// ---- Marker files --------------------------------------------------------------------------

constexpr char16_t kMarkerPrefix[] = u"kst-";
constexpr char16_t kMarkerFormat[] = u"%s%s-%u#%u.tmp";
// Files kept at most by a clean-up; the rest go.
constexpr int kMarkerKeepLimit = 100;
// A marker of an ended process goes when it is this old.
constexpr int64_t kDeadMarkerAgeSeconds = 604800;
// A marker that names no process goes when it is this old.
constexpr int64_t kOwnerlessMarkerAgeSeconds = 259200;
// Names tried after the first one before giving up.
constexpr unsigned kMarkerNameRetries = 100000;

// The counter part of the next marker name.
extern unsigned g_MarkerCounter;

// Whether a process of that id still runs.
using ProcessAliveFunction = std::function<bool(unsigned pid)>;
bool IsProcessAlive(unsigned pid);

// folder + prefix + "-" + counter + "#" + pid + ".tmp".
CWideText FormatMarkerFileName(const char16_t* folder, const char16_t* prefix, unsigned counter, unsigned pid);

// Creates the first free marker name for pid (advancing *counter past taken names), opens it
// anew, not shared, and moves it into out. False when every name is taken or it cannot open.
bool CreateMarkerFile(CNamedFile& out, const char16_t* folder, const char16_t* prefix, unsigned pid,
                      unsigned* counter);
// CreateMarkerFile for this process with g_MarkerCounter.
bool CreateProcessMarkerFile(CNamedFile& out, const char16_t* folder, const char16_t* prefix);

// Deletes the marker files "<prefix>*#*.tmp" of the folder that are no longer needed: a marker
// whose process runs is kept; one of an ended process goes when 100 files are already kept or
// it is seven days old; one that names no process (id 0) goes when 100 files are kept or it is
// three days old. Files are visited in name order. Returns the number deleted.
int CleanStaleMarkerFiles(const char16_t* folder, const char16_t* prefix,
                          const ProcessAliveFunction& alive = IsProcessAlive);

// ---- Version -------------------------------------------------------------------------------

// Packs a dotted version "a.b.c.d" (1 to 4 parts, each 0..65535, missing parts 0) as
// a << 24 | (b & 0xFF) << 16 | (c & 0xFF) << 8 | (d & 0xFF) and gives its compact text.
// False (outputs untouched) for any other text.
bool PackFileVersion(const char* versionText, uint32_t* packed, CWideText* text);

// ---- File association ----------------------------------------------------------------------

constexpr char kProjectMimeType[] = "application/x-kestrane-project";
// File names below $XDG_DATA_HOME/mime/packages/ and $XDG_DATA_HOME/applications/.
constexpr char kMimePackageFileName[] = "halvorix-kestrane.xml";
constexpr char kDesktopFileName[] = "Halvorix.Kestrane.desktop";

// One argument of a desktop entry's Exec key, quoted so that blanks and reserved characters
// stay part of it ('"', '`', '$' and '\' escaped inside the quotes, '%' doubled).
std::string QuoteDesktopExecArgument(const std::string& argument);
// The value escapes of a desktop entry string ('\' doubled; line breaks, tabs and CRs escaped).
std::string EscapeDesktopValue(const std::string& value);
// The shared-mime-info package: *.kst and the "XPAK" magic at offset 0.
std::string BuildMimePackage();
// The desktop entry that opens a project file with "-open".
std::string BuildDesktopEntry(const std::string& exePath);

// Runs a tool with its arguments (no shell); the program is a bare name to look up.
using RunToolFunction = std::function<void(const std::string& program, const std::vector<std::string>& args)>;

// Writes the MIME package and the desktop entry under dataHome (atomically, only when their
// content differs from what is there) and runs update-mime-database / update-desktop-database
// for what changed. Returns false when a file could not be written.
bool RegisterFileAssociation(const std::string& exePath, const std::string& dataHome, const RunToolFunction& run);
