// Start-up helpers: command line, marker files, version packing, file association.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "browser/startup.h"
#include "foundation/files.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

namespace {

// Tests the start-up helpers one at a time, with no browser running: command-line switches and
// file queuing, marker-file naming, creation and stale clean-up, version packing, and the desktop
// entry, MIME package and their registration under a data folder. Folder-based tests call
// MakeFolder for a fresh directory under TestRoot() and set file ages with Touch. Marker clean-up
// runs against a CFakeClock set to kNow, and the test's own set stands in as the check for running
// processes. Registration gets a fake tool runner that records each call and creates the files the
// real tools would leave.
std::string Utf8(const char16_t* s) { return NativePath(s); }

CTextArray Args(std::initializer_list<const char16_t*> list)
{
    CTextArray args;
    for (const char16_t* a : list)
        args.Add(a);
    return args;
}

std::string MakeFolder(const std::string& name)
{
    // Removing the folder first means files from an earlier run cannot change the counts the
    // marker tests expect; the result ends with a slash so names can be appended directly.
    const std::string folder = TestRoot() + "/" + name + "/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void Touch(const std::string& path, int64_t mtimeSeconds)
{
    // The file gets one byte, and then both access and modification times are set to the given
    // second, which is the age that clean-up judges.
    std::ofstream(path).put('x');
    struct timespec times[2] = {{mtimeSeconds, 0}, {mtimeSeconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// ---- Command line --------------------------------------------------------------------------

TEST(ScanDelaySwitch, acceptsUpTo60000AndIgnoresLargerOrNegative)
{
    struct Case {
        const char16_t* arg;
        bool isSwitch;
        int expected;
    } cases[] = {
        {u"--KST-SCAN-DELAY=60000", true, 60000},
        {u"--kst-scan-delay=0", true, 0},
        {u"--kst-scan-delay=60001", true, 10000},
        {u"--kst-scan-delay=-5", true, 10000},
        {u"--kst-scan-delay=99999999999999999999", true, 10000},
        {u"--kst-scan-delay=abc", true, 0},
        {u"--kst-scan-delay=", true, 0},
        {u"--kst-scan-delay=250ms", true, 250},
        {u"--kst-scan-delay", false, 10000},
        {u"-kst-scan-delay=5", false, 10000},
    };
    for (const Case& c : cases) {
        // Each case starts from the default, so an expected 10000 means the value was left
        // untouched.
        int delay = kDefaultScanDelayMs;
        // The switch name is matched without regard to case and needs two leading hyphens and an
        // equals sign. A value that is out of range, negative or overflowing still counts as the
        // switch but keeps the earlier value. Text with no digits gives 0, and 250ms gives its
        // leading 250.
        EXPECT_EQ(ReadScanDelaySwitch(c.arg, &delay), c.isSwitch) << Utf8(c.arg);
        EXPECT_EQ(delay, c.expected) << Utf8(c.arg);
    }
}

TEST(ScanDelaySwitch, laterSwitchWins)
{
    int delay = kDefaultScanDelayMs;
    // A file argument between the switches does not reset the value, and the last switch read
    // decides it.
    for (const char16_t* arg : {u"--kst-scan-delay=100", u"x.kst", u"--kst-scan-delay=200"})
        ReadScanDelaySwitch(arg, &delay);
    EXPECT_EQ(delay, 200);
}

TEST(MakeFullPath, joinsWithFolderAndResolvesDots)
{
    EXPECT_EQ(Utf8(MakeFullPath(u"a.kst", u"/home/u")), "/home/u/a.kst");
    // The dot parts are resolved after joining: /home/u/../b/./c.kst becomes /home/b/c.kst. The
    // folder may end with a slash or not.
    EXPECT_EQ(Utf8(MakeFullPath(u"../b/./c.kst", u"/home/u/")), "/home/b/c.kst");
    EXPECT_EQ(Utf8(MakeFullPath(u"/abs//x.kst", u"/home/u")), "/abs/x.kst");
    // Going up past the root stops at "/".
    EXPECT_EQ(Utf8(MakeFullPath(u"../../..", u"/a")), "/");
    EXPECT_EQ(Utf8(MakeFullPath(u"my file.kst", u"/with blank")), "/with blank/my file.kst");
    // An empty name gives an empty result rather than the folder itself.
    EXPECT_TRUE(MakeFullPath(u"", u"/a").IsEmpty());
}

TEST(ParseCommandLine, queuesProjectFilesByTheOptionRules)
{
    const std::string folder = MakeFolder("cmdline");
    const CWideText existing = WidePath(folder + "exists.kst");
    // Only this file exists on disk. The -open option checks for the file, while plain file
    // arguments are queued unchecked.
    std::ofstream(NativePath(existing)).put('x');
    const CWideText missing = WidePath(folder + "missing.kst");

    struct Case {
        const char* what;
        CTextArray args;
        std::vector<std::string> expected;
    } cases[] = {
        {"open as last argument", Args({u"kst", u"-open"}), {}},
        {"open with a missing file", Args({u"kst", u"-open", missing}), {}},
        {"open in capitals after a slash", Args({u"kst", u"/OPEN", existing}), {Utf8(existing)}},
        {"open with an empty argument", Args({u"kst", u"-open", u""}), {}},
        {"log consumes nothing", Args({u"kst", u"-log", u"a.kst"}), {"/w/a.kst"}},
        {"unknown word consumes nothing", Args({u"kst", u"-zzz", u"b.kst"}), {"/w/b.kst"}},
        {"scan delay is an option", Args({u"kst", u"--kst-scan-delay=5"}), {}},
        {"plain files in order, unchecked", Args({u"kst", u"a.kst", u"sub/b.kst"}), {"/w/a.kst", "/w/sub/b.kst"}},
        {"a slash path is a file", Args({u"kst", u"/data/p.kst"}), {"/data/p.kst"}},
        {"first argument is the program", Args({u"x.kst"}), {}},
    };
    // Each case shows a rule. An -open with no following argument, with a missing file or with an
    // empty one queues nothing. Options may start with '/' and ignore case, but a '/' path that
    // names no option is a file. Other options take no argument of their own, so the following
    // word is queued as a file. Relative files are made full against /w, and the first argument is
    // never queued.
    for (Case& c : cases) {
        CTextArray pending(100);
        // The return value is the number of files queued.
        EXPECT_EQ(ParseCommandLineArguments(c.args, pending, u"/w"), int(c.expected.size())) << c.what;
        std::vector<std::string> got;
        for (const CWideText& t : pending)
            got.push_back(Utf8(t));
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// ---- Marker files --------------------------------------------------------------------------

TEST(MarkerFile, nameHoldsTwoHyphensCounterAndProcessId)
{
    // The counter is printed in full decimal, up to the largest unsigned 32-bit value, and the
    // process id follows '#'.
    EXPECT_EQ(Utf8(FormatMarkerFileName(u"/t/", kMarkerPrefix, 0, 1234)), "/t/kst--0#1234.tmp");
    EXPECT_EQ(Utf8(FormatMarkerFileName(u"/t/", kMarkerPrefix, 4294967295u, 7)), "/t/kst--4294967295#7.tmp");
}

TEST(MarkerFile, takenNameMovesToNextCounterAndStaysOpen)
{
    const std::string folder = MakeFolder("marker-create");
    // Counter 0 is taken by a file and counter 1 by a directory, so creation must skip both and
    // settle on 2, which is written back through the counter pointer.
    std::ofstream(folder + "kst--0#4242.tmp").put('x');
    std::filesystem::create_directory(folder + "kst--1#4242.tmp");
    unsigned counter = 0;
    CNamedFile marker;
    ASSERT_TRUE(CreateMarkerFile(marker, WidePath(folder), kMarkerPrefix, 4242, &counter));
    EXPECT_EQ(counter, 2u);
    EXPECT_EQ(Utf8(marker.GetPath()), folder + "kst--2#4242.tmp");
    EXPECT_TRUE(marker.IsOpen());
    EXPECT_EQ(marker.File().GetSize(), 0);
    // Held without sharing: another open of the program's own fails.
    CFileHandle other;
    // The marker is held without sharing, so a second open of the same path fails.
    EXPECT_FALSE(other.Open(marker.GetPath(), 2));
    // Closing with true also deletes the file.
    marker.Close(true);
    EXPECT_FALSE(std::filesystem::exists(folder + "kst--2#4242.tmp"));
}

class MarkerCleanUp : public ::testing::Test {
protected:
    static constexpr int64_t kNow = 1700000000;  // seconds since 1970
    static constexpr int64_t kDay = 86400;

    void SetUp() override
    {
        m_clock.SetWallUtcMs(kNow * 1000);
        m_folder = MakeFolder("marker-clean");
    }

    int Clean()
    {
        // The liveness check is this test's set of process ids, so no real process table is
        // consulted.
        return CleanStaleMarkerFiles(WidePath(m_folder), kMarkerPrefix,
                                     [this](unsigned pid) { return m_alive.count(pid) != 0; });
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_folder + name); }

    CFakeClock m_clock;
    std::string m_folder;
    std::set<unsigned> m_alive;
};

TEST_F(MarkerCleanUp, keepsRunningAndYoungMarkersDeletesOldOnes)
{
    m_alive = {100};
    struct File {
        const char* name;
        int64_t ageSeconds;
        bool kept;
    } files[] = {
        {"kst--0#100.tmp", 30 * kDay, true},          // its process runs
        {"kst--0#200.tmp", 7 * kDay, false},          // ended, exactly seven days
        {"kst--1#200.tmp", 7 * kDay - 60, true},      // ended, younger
        {"kst--2#200.tmp", -kDay, true},              // ended, dated in the future
        {"kst--3#0.tmp", 3 * kDay, false},            // no process, three days
        {"kst--4#0.tmp", 3 * kDay - 60, true},        // no process, younger
        {"kst--5#junk.tmp", 4 * kDay, false},         // unreadable id counts as none
        {"KST--6#300.TMP", 8 * kDay, false},          // the pattern ignores case
        {"kst--7.tmp", 30 * kDay, true},              // no '#': not a marker name
        {"other-0#200.tmp", 30 * kDay, true},         // another prefix
        {"kst--8#200.log", 30 * kDay, true},          // another extension
    };
    for (const File& f : files)
        Touch(m_folder + f.name, kNow - f.ageSeconds);
    // A directory with a marker name is never deleted.
    std::filesystem::create_directory(m_folder + "kst--9#200.tmp");

    EXPECT_EQ(Clean(), 4);
    for (const File& f : files)
        EXPECT_EQ(Exists(f.name), f.kept) << f.name;
    EXPECT_TRUE(Exists("kst--9#200.tmp"));
}

TEST_F(MarkerCleanUp, hundredKeptFilesEvictTheRestButNeverARunningOne)
{
    m_alive = {100};
    char name[64];
    // These kMarkerKeepLimit markers all belong to the running process 100, so they fill the keep
    // limit by themselves. The young markers b and c are then deleted despite their age, while d
    // survives because its process runs.
    for (int i = 0; i < kMarkerKeepLimit; ++i) {
        std::snprintf(name, sizeof name, "kst--a%03d#100.tmp", i);
        Touch(m_folder + name, kNow - kDay);
    }
    Touch(m_folder + "kst--b#0.tmp", kNow - 60);    // young, no process
    Touch(m_folder + "kst--c#200.tmp", kNow - 60);  // young, ended
    Touch(m_folder + "kst--d#100.tmp", kNow - 60);  // running

    EXPECT_EQ(Clean(), 2);
    EXPECT_FALSE(Exists("kst--b#0.tmp"));
    EXPECT_FALSE(Exists("kst--c#200.tmp"));
    EXPECT_TRUE(Exists("kst--d#100.tmp"));
}

TEST(MarkerProcess, thisProcessRunsAndIdZeroDoesNot)
{
    EXPECT_TRUE(IsProcessAlive(unsigned(getpid())));
    // Zero is never treated as a running process.
    EXPECT_FALSE(IsProcessAlive(0));
    // Beyond pid_t: never turned into a process group.
    EXPECT_FALSE(IsProcessAlive(0xFFFFFFFBu));
}

// ---- Version -------------------------------------------------------------------------------

TEST(PackFileVersion, packsOneBytePerPartWithCompactText)
{
    struct Case {
        const char* text;
        uint32_t packed;
        const char* compact;
    } cases[] = {
        {"2.1.0.0", 0x02010000u, "2.1"},
        {"1.2.3.4", 0x01020304u, "1.234"},
        {"3", 0x03000000u, "3.0"},
        {"1.300.2.65535", 0x012C02FFu, "1.442ff"},
        {"256.1", 0x00010000u, "0.1"},
    };
    for (const Case& c : cases) {
        uint32_t packed = 0;
        CWideText text;
        // Each part keeps only its low byte: 300 (0x12C) packs as 0x2C and 256 as 0. Parts up to
        // 65535 are accepted, and missing parts pack as zero.
        ASSERT_TRUE(PackFileVersion(c.text, &packed, &text)) << c.text;
        EXPECT_EQ(packed, c.packed) << c.text;
        EXPECT_EQ(Utf8(text), c.compact) << c.text;
    }
    // Rejected texts include empty parts, more than four parts, non-digits, signs, blanks and any
    // part above 65535.
    for (const char* bad : {"", "1..2", "1.2.3.4.5", "a.b", "1.65536", "1.", "-1", "1 .2"}) {
        uint32_t packed = 77;
        EXPECT_FALSE(PackFileVersion(bad, &packed, nullptr)) << bad;
        // A failed parse leaves the output untouched.
        EXPECT_EQ(packed, 77u) << bad;
    }
}

// ---- File association ----------------------------------------------------------------------

TEST(DesktopEntry, execKeepsAPathWithBlanksAsOneArgument)
{
    const std::string entry = BuildDesktopEntry("/opt/My Apps/kestrane");
    // The path is quoted so that a blank inside it does not split the Exec line into two
    // arguments.
    EXPECT_NE(entry.find("\nExec=\"/opt/My Apps/kestrane\" -open %f\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("\nMimeType=application/x-kestrane-project;\n"), std::string::npos);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
}

TEST(DesktopEntry, execEscapesReservedCharacters)
{
    struct Case {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/a$b/k", "Exec=\"/a\\\\$b/k\" -open %f"},
        {"/a\"b/k", "Exec=\"/a\\\\\"b/k\" -open %f"},
        {"/a`b/k", "Exec=\"/a\\\\`b/k\" -open %f"},
        {"/a\\b/k", "Exec=\"/a\\\\\\\\b/k\" -open %f"},
        {"/100%/k", "Exec=\"/100%%/k\" -open %f"},
        {"/a'b;c/k", "Exec=\"/a'b;c/k\" -open %f"},
    };
    for (const Case& c : cases) {
        const std::string entry = BuildDesktopEntry(c.path);
        EXPECT_NE(entry.find(std::string("\n") + c.exec + "\n"), std::string::npos) << c.path << "\n" << entry;
    }
}

TEST(MimePackage, namesGlobAndMagic)
{
    const std::string xml = BuildMimePackage();
    EXPECT_NE(xml.find("<mime-type type=\"application/x-kestrane-project\">"), std::string::npos);
    EXPECT_NE(xml.find("<glob pattern=\"*.kst\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<match type=\"string\" offset=\"0\" value=\"XPAK\"/>"), std::string::npos);
}

TEST(FileAssociation, writesOnlyWhenChangedAndUpdatesTheDatabases)
{
    const std::string data = MakeFolder("xdg-data");
    std::vector<std::string> runs;
    RunToolFunction run = [&](const std::string& program, const std::vector<std::string>& args) {
        runs.push_back(program + " " + args.at(0));
        // What the tools leave behind.
        if (program == "update-mime-database") {
            std::filesystem::create_directories(args[0] + "/application");
            std::ofstream(args[0] + "/application/x-kestrane-project.xml").put('x');
        } else {
            std::ofstream(args[0] + "/mimeinfo.cache").put('x');
        }
    };
    // The home path is given without the trailing slash that MakeFolder adds, so the recorded tool
    // calls compare against exactly home + "/mime".
    const std::string home = data.substr(0, data.size() - 1);
    // The first registration writes both the package and the entry and runs both database tools,
    // the MIME one first.
    ASSERT_TRUE(RegisterFileAssociation("/opt/k k/kestrane", home, run));
    EXPECT_EQ(runs, (std::vector<std::string>{"update-mime-database " + home + "/mime",
                                              "update-desktop-database " + home + "/applications"}));
    EXPECT_EQ(ReadFile(home + "/mime/packages/halvorix-kestrane.xml"), BuildMimePackage());
    EXPECT_EQ(ReadFile(home + "/applications/Halvorix.Kestrane.desktop"), BuildDesktopEntry("/opt/k k/kestrane"));

    runs.clear();
    // Nothing changed, so nothing is written and neither tool runs.
    ASSERT_TRUE(RegisterFileAssociation("/opt/k k/kestrane", home, run));
    EXPECT_TRUE(runs.empty());

    // The program moved: only the desktop entry changes.
    ASSERT_TRUE(RegisterFileAssociation("/usr/bin/kestrane", home, run));
    EXPECT_EQ(runs, (std::vector<std::string>{"update-desktop-database " + home + "/applications"}));
    EXPECT_EQ(ReadFile(home + "/applications/Halvorix.Kestrane.desktop"), BuildDesktopEntry("/usr/bin/kestrane"));
}
