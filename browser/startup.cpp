/*
 * Start-up helpers: turning the command line into a list of files to open, creating this process's
 * marker file and deleting stale ones, packing a dotted version into one integer, and writing the
 * per-user MIME package and desktop entry for project files. Marker creation formats names as
 * prefix-counter#pid.tmp, and the clean-up parses the pid back out after '#'. The file association
 * rewrites its two files only when their bytes differ and then asks the caller's runner to rebuild
 * the databases.
 */
#include "browser/startup.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>

#include "foundation/datetime.h"

unsigned g_MarkerCounter = 0;

namespace {

// Like _wtoi: blanks, an optional sign, then leading digits; 0 when there are none.
int64_t LeadingNumber(const char16_t* s)
{
    while (*s == u' ' || *s == u'\t' || *s == u'\n' || *s == u'\r' || *s == u'\v' || *s == u'\f')
        ++s;
    bool negative = false;
    if (*s == u'+' || *s == u'-')
        negative = *s++ == u'-';
    int64_t value = 0;
    for (; *s >= u'0' && *s <= u'9'; ++s) {
        // Digits past the cap INT64_MAX / 10 - 10 are ignored, so a long digit run stops growing
        // instead of overflowing. For example, " -12abc" gives -12 and "x" gives 0.
        if (value < INT64_MAX / 10 - 10)
            value = value * 10 + (*s - u'0');
    }
    return negative ? -value : value;
}

bool EqualsAsciiNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// "<prefix>*#*.tmp" with the prefix and the extension compared without regard to case.
bool MatchesMarkerPattern(const std::string& name, const std::string& prefix)
{
    static const char kExt[] = ".tmp";
    // The shortest match is the prefix, a '#' and ".tmp". With prefix "kst-", the name
    // "kst-3#42.tmp" passes: '#' is found at index 5, after the prefix and before the extension.
    if (name.size() < prefix.size() + 1 + 4)
        return false;
    if (!EqualsAsciiNoCase(name.data(), prefix.data(), prefix.size()))
        return false;
    if (!EqualsAsciiNoCase(name.data() + name.size() - 4, kExt, 4))
        return false;
    const size_t hash = name.find('#', prefix.size());
    return hash != std::string::npos && hash < name.size() - 4;
}

bool ReadWholeFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return true;
}

bool IsOptionWord(const char16_t* word)
{
    return CompareWideNoCase(word, u"open") == 0 || CompareWideNoCase(word, u"log") == 0;
}

}  // namespace

// ---- Command line --------------------------------------------------------------------------

bool ReadScanDelaySwitch(const char16_t* argument, int* scanDelayMs)
{
    // The length check comes first so the bounded comparison never reads past a shorter argument.
    // An out-of-range number still counts as the switch: "=2500" sets 2500, while "=90000" or
    // "=-5" leave *scanDelayMs as it was.
    if (!argument || WideLength(argument) < kScanDelaySwitchChars ||
        CompareWideNoCaseN(argument, kScanDelaySwitch, kScanDelaySwitchChars) != 0)
        return false;
    const int64_t value = LeadingNumber(argument + kScanDelaySwitchChars);
    if (value >= 0 && value <= kMaxScanDelayMs)
        *scanDelayMs = int(value);
    return true;
}

CWideText MakeFullPath(const char16_t* path, const char16_t* cwd)
{
    if (!path || !*path)
        return CWideText();
    std::u16string joined;
    if (path[0] != u'/') {
        joined = cwd ? cwd : u"";
        joined += u'/';
    }
    joined += path;

    std::vector<std::u16string> parts;
    size_t start = 0;
    // The loop runs while start <= size so the segment after the last '/' is handled. Empty and
    // "." segments drop out, and ".." removes the previous one without going above the root. For
    // example, cwd "/home/u" and path "../a//./b" give "/home/a/b".
    while (start <= joined.size()) {
        size_t end = joined.find(u'/', start);
        if (end == std::u16string::npos)
            end = joined.size();
        std::u16string part = joined.substr(start, end - start);
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::u16string result;
    for (const std::u16string& part : parts) {
        result += u'/';
        result += part;
    }
    if (result.empty())
        result = u"/";
    return CWideText(result.c_str());
}

int ParseCommandLineArguments(const CTextArray& args, CTextArray& pending, const char16_t* cwd)
{
    int queued = 0;
    for (int i = 1; i < args.GetCount(); ++i) {
        const CWideText& arg = args[i];
        const char16_t first = arg.Get()[0];
        // A '/' word is an option only when it is one of ours; otherwise it is an absolute path.
        const bool option = first == u'-' || (first == u'/' && IsOptionWord(arg.Get() + 1));
        if (option) {
            const char16_t* word = arg.Get() + 1;
            // -open consumes the next argument even when that file does not exist, so such an
            // argument is never queued as a plain path.
            if (CompareWideNoCase(word, u"open") == 0 && i + 1 < args.GetCount()) {
                const CWideText& next = args[++i];
                if (!next.IsEmpty() && FileExists(next)) {
                    pending.Add(next);
                    ++queued;
                }
            }
            continue;
        }
        CWideText full = MakeFullPath(arg, cwd);
        pending.Add(full.IsEmpty() ? arg.Get() : full.Get());
        ++queued;
    }
    return queued;
}

// ---- Marker files --------------------------------------------------------------------------

bool IsProcessAlive(unsigned pid)
{
    if (pid == 0 || pid > unsigned(INT_MAX))
        return false;
    // Signal 0 only probes, and EPERM means the process exists under another user. Ids above
    // INT_MAX are refused because the cast would make them negative, and kill with a negative id
    // addresses a process group or every process rather than one.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

CWideText FormatMarkerFileName(const char16_t* folder, const char16_t* prefix, unsigned counter, unsigned pid)
{
    CWideText name;
    // The folder is joined with no separator, so it must end with its own '/'.
    name.Format(kMarkerFormat, folder, prefix, counter, pid);
    return name;
}

bool CreateMarkerFile(CNamedFile& out, const char16_t* folder, const char16_t* prefix, unsigned pid,
                      unsigned* counter)
{
    CWideText name = FormatMarkerFileName(folder, prefix, *counter, pid);
    // Up to kMarkerNameRetries further names are tried after the first. *counter only moves past
    // names that exist, so it ends on the name created here.
    for (unsigned tries = 0; FileExists(name); ++tries) {
        if (tries == kMarkerNameRetries)
            return false;
        ++*counter;
        name = FormatMarkerFileName(folder, prefix, *counter, pid);
    }
    CNamedFile file(name, 1);
    if (!file.IsOpen())
        return false;
    out.Swap(file);
    return true;
}

bool CreateProcessMarkerFile(CNamedFile& out, const char16_t* folder, const char16_t* prefix)
{
    return CreateMarkerFile(out, folder, prefix, unsigned(getpid()), &g_MarkerCounter);
}

int CleanStaleMarkerFiles(const char16_t* folder, const char16_t* prefix, const ProcessAliveFunction& alive)
{
    const std::string nativeFolder = NativePath(folder);
    const std::string nativePrefix = NativePath(prefix);
    std::vector<std::string> names;
    // An empty folder means the current directory. A folder that cannot be opened gives no names,
    // and nothing is deleted.
    if (DIR* dir = opendir(nativeFolder.empty() ? "." : nativeFolder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (MatchesMarkerPattern(name, nativePrefix))
                names.push_back(std::move(name));
        }
        closedir(dir);
    }
    // Sorting fixes the visiting order, and that order decides which files count toward
    // kMarkerKeepLimit first.
    std::sort(names.begin(), names.end());

    SYSTEMTIME now;
    GetSystemTime(&now);
    int kept = 0;
    int deleted = 0;
    for (const std::string& name : names) {
        CWideText path(folder);
        CWideText wideName = WidePath(name);
        path.Append(wideName);
        struct stat st;
        if (lstat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;

        bool keep = false;
        const char16_t* hash = wideName.Get();
        while (*hash && *hash != u'#')
            ++hash;
        // The pid is the number after '#', so "kst-3#42.tmp" gives 42. No digits there gives 0,
        // the ownerless case.
        const int64_t pid = *hash ? LeadingNumber(hash + 1) : 0;
        SYSTEMTIME written;
        // Only a lookup result of 1 counts as dated. An undated marker whose process is gone or
        // unnamed is never kept.
        const bool dated = GetFileSizeAndTime(path, nullptr, &written, false) == 1;
        if (pid != 0) {
            // A running owner keeps its marker even past the limit, but the marker still adds to
            // kept and so can crowd out dead markers later in the order.
            if (alive(unsigned(pid))) {
                keep = true;
            } else if (dated && kept < kMarkerKeepLimit) {
                SystemTimeAddSeconds(&written, kDeadMarkerAgeSeconds);
                // Kept while the written time plus seven days is still after now: a marker written
                // six days ago stays, and one written eight days ago goes.
                keep = CompareSystemTime(written, now) > 0;
            }
        } else if (dated && kept < kMarkerKeepLimit) {
            SystemTimeAddSeconds(&written, kOwnerlessMarkerAgeSeconds);
            keep = CompareSystemTime(written, now) > 0;
        }
        if (keep) {
            ++kept;
        } else {
            DeleteFilePath(path);
            ++deleted;
        }
    }
    return deleted;
}

// ---- Version -------------------------------------------------------------------------------

bool PackFileVersion(const char* versionText, uint32_t* packed, CWideText* text)
{
    if (!versionText || !*versionText)
        return false;
    uint32_t parts[4] = {0, 0, 0, 0};
    int count = 0;
    const char* p = versionText;
    for (;;) {
        // Each part must start with a digit, so "", ".1", "1..2" and "1." fail, as does a fifth
        // part.
        if (count == 4 || *p < '0' || *p > '9')
            return false;
        uint32_t value = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            value = value * 10 + uint32_t(*p - '0');
            if (value > 0xFFFF)
                return false;
        }
        parts[count++] = value;
        if (*p == 0)
            break;
        if (*p++ != '.')
            return false;
    }
    // For example, "2.5.13" fills parts 2, 5, 13, 0 and packs to 0x02050D00. The outputs are
    // written only after the whole text has parsed.
    const uint32_t version =
        parts[0] << 24 | (parts[1] & 0xFF) << 16 | (parts[2] & 0xFF) << 8 | (parts[3] & 0xFF);
    *packed = version;
    if (text)
        text->FormatVersion(version, 1);
    return true;
}

// ---- File association ----------------------------------------------------------------------

std::string QuoteDesktopExecArgument(const std::string& argument)
{
    // For example, a$b becomes "a\$b" and 50% becomes "50%%".
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string EscapeDesktopValue(const std::string& value)
{
    std::string escaped;
    for (char c : value) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

std::string BuildMimePackage()
{
    std::string xml;
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    xml += "  <mime-type type=\"";
    xml += kProjectMimeType;
    xml += "\">\n";
    xml += "    <comment>Kestrane Project File</comment>\n";
    xml += "    <magic priority=\"50\">\n";
    xml += "      <match type=\"string\" offset=\"0\" value=\"XPAK\"/>\n";
    xml += "    </magic>\n";
    xml += "    <glob pattern=\"*.kst\"/>\n";
    xml += "  </mime-type>\n";
    xml += "</mime-info>\n";
    return xml;
}

std::string BuildDesktopEntry(const std::string& exePath)
{
    std::string entry;
    entry += "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Version=1.5\n";
    entry += "Name=Kestrane\n";
    entry += "Comment=Kestrane Project File\n";
    // Exec quoting comes first, then string escaping doubles the backslashes that quoting added.
    // An exe named a$b gives the value "a\\$b" -open %f, where %f is the desktop-entry field code
    // for one file.
    entry += "Exec=" + EscapeDesktopValue(QuoteDesktopExecArgument(exePath) + " -open %f") + "\n";
    entry += "Terminal=false\n";
    // A file association only: no menu entry of its own.
    entry += "NoDisplay=true\n";
    entry += "MimeType=";
    entry += kProjectMimeType;
    entry += ";\n";
    return entry;
}

namespace {

// Writes the file when its content differs; *changed tells whether it was written.
bool WriteWhenChanged(const std::string& folder, const std::string& name, const std::string& content, bool* changed)
{
    *changed = false;
    CWideText chain = WidePath(folder);
    chain.EnsureTrailingSlash();
    // The result of making the folder chain is not checked; a missing folder shows up as the write
    // failing.
    MakeDirectoryChain(chain, nullptr, 0700);
    const std::string path = folder + "/" + name;
    std::string existing;
    if (ReadWholeFile(path, existing) && existing == content)
        return true;
    if (!WriteFileAtomically(WidePath(path), content.data(), content.size()))
        return false;
    *changed = true;
    return true;
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

bool RegisterFileAssociation(const std::string& exePath, const std::string& dataHome, const RunToolFunction& run)
{
    if (exePath.empty() || dataHome.empty())
        return false;
    // With dataHome "/h", the package goes to /h/mime/packages/halvorix-kestrane.xml. The type
    // file checked later is /h/mime/application/x-kestrane-project.xml, because the '/' in the
    // MIME type makes a subfolder.
    const std::string mimeFolder = dataHome + "/mime";
    const std::string appsFolder = dataHome + "/applications";

    bool mimeChanged = false;
    bool desktopChanged = false;
    // Both files are attempted even when the first write fails, since each result is stored before
    // they are combined.
    const bool mimeWritten = WriteWhenChanged(mimeFolder + "/packages", kMimePackageFileName, BuildMimePackage(),
                                              &mimeChanged);
    const bool desktopWritten =
        WriteWhenChanged(appsFolder, kDesktopFileName, BuildDesktopEntry(exePath), &desktopChanged);

    // A database that an earlier start could not build (no tool then) is built now.
    if (mimeWritten && run &&
        (mimeChanged || !PathExists(mimeFolder + "/" + kProjectMimeType + ".xml")))
        run("update-mime-database", {mimeFolder});
    // Without a runner neither tool runs, yet the return value still reports only whether the
    // writes succeeded.
    if (desktopWritten && run && (desktopChanged || !PathExists(appsFolder + "/mimeinfo.cache")))
        run("update-desktop-database", {appsFolder});
    return mimeWritten && desktopWritten;
}
