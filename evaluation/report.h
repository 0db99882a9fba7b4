// HTML reports of the saved pages of a project: the marker table of the report templates, one
// report run (CReport) with its private catalogue and sums, and the text helpers that write
// values into a report.
//
// The writer knows no windows: what it needs from the project (its texts, capture images) and
// from the user (the name dialogs, the settings desk, the status bar) comes through IReportHost.
// Messages and the shell "open" go through the UI seam.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "evaluation/catalogue.h"
#include "foundation/text.h"

class CCheckItemRow;
class CPageCapture;
class CPageCollection;
class CPageRecord;
class QWidget;

// Report kinds: the report commands of the main frame.
constexpr unsigned kReportDetailed = 33787;
constexpr unsigned kReportSelfDiagnosis = 33788;
constexpr unsigned kReportSummary = 33789;
constexpr unsigned kReportPerPage = 33790;

// The capture scale of report images, in percent.
constexpr int kReportImagePercent = 33;

// String ids of the report run.
constexpr unsigned kIdsReportNameDetailed = 4230;
constexpr unsigned kIdsReportExists = 4234;
constexpr unsigned kIdsTemplateNoUtf8 = 4235;
constexpr unsigned kIdsImageError = 4236;
constexpr unsigned kIdsNoCaptureComment = 4237;
constexpr unsigned kIdsHiddenMark = 4238;
constexpr unsigned kIdsTemplateFormat = 4240;
constexpr unsigned kIdsTemplateProcess = 4241;
constexpr unsigned kIdsFileClose = 4242;
constexpr unsigned kIdsUnknownError = 4243;
constexpr unsigned kIdsReportFailed = 4244;
constexpr unsigned kIdsTitleVersion = 4246;
constexpr unsigned kIdsDateFormat = 4247;
constexpr unsigned kIdsGradeExcellent = 4248;
constexpr unsigned kIdsAllPassed = 4252;
constexpr unsigned kIdsPictureError = 4253;
constexpr unsigned kIdsUncheckedLeftOut = 4263;
constexpr unsigned kIdsNoCheckedPages = 4264;
constexpr unsigned kIdsNothingToReport = 4265;
constexpr unsigned kIdsReportRunning = 4063;
constexpr unsigned kIdsNoCapture = 4192;
constexpr unsigned kIdsReportFileCreate = 4267;

// ---- Marker table -----------------------------------------------------------------------------

struct CReportMarker {
    const char* name;
    int code;
    int length;  // of the name
};

constexpr int kReportMarkerCount = 100;
extern const CReportMarker g_ReportMarkers[kReportMarkerCount];

// Marker codes the template processing consumes or tests.
enum ReportMarkerCode : int {
    kMkItemLoopBegin = 0,
    kMkItemLoopEnd = 1,
    kMkPageLoopBegin = 2,
    kMkPageLoopEnd = 3,
    kMkCaseFirst = 45,
    kMkCaseCapItem = 75,
    kMkCaseEnd = 76,
    kMkDataLoopBegin = 77,
    kMkDataLoopEnd = 97,
};

// The row of the marker whose name stands at text (compared ignoring case, ";" right after the
// name), or null. Text need not be terminated beyond count bytes.
const CReportMarker* MatchReportMarker(const char* text, size_t count);
// The position of "&&" of the first occurrence of the marker with that code (its first row) in
// the text, or null; length gets the marker's full length ("&&" + name + ";").
const char* FindTemplateMarker(const char* text, int code, int* length);
// The same over a byte range.
size_t FindTemplateMarkerIn(const std::string& text, size_t from, size_t to, int code, size_t* length);

// ---- Output forms -----------------------------------------------------------------------------

// UTF-16 text into the report: every unit below 128 as its byte, every other character as
// "&#x%x;" (a surrogate pair as the one character it stands for).
void AppendWideAsHtml(std::string& out, const char16_t* text, int count = -1);
// UTF-8 text the same way; text that is not valid UTF-8 is read in the ANSI code page.
void AppendUtf8AsHtml(std::string& out, const char* text, int count = -1);
// The escaped form: HTML-escaped, then as AppendWideAsHtml.
void AppendEscaped(std::string& out, const char16_t* text);
// The UTF-8 form.
void AppendUtf8(std::string& out, const char16_t* text);
// The comment form: "&", "<", ">" as references, CR LF and LF as "<br/>", in UTF-8.
void AppendComment(std::string& out, const char16_t* text);
// An address for an href or src attribute: only http and https addresses (any other scheme
// gives "#"), with quotes, angle brackets, blanks, backslashes and control characters
// percent-encoded, then HTML-escaped.
void AppendHref(std::string& out, const char16_t* address);
// A relative path for a src attribute: every byte outside the unreserved set and "/" is
// percent-encoded (from UTF-8).
void AppendRelativeSrc(std::string& out, const char16_t* path);
// A cell of a finding that carries markup of the page (preview, structure): tags and attributes
// of a small allowed set are kept, everything else (scripts, handlers, styles that run code or
// size a box or its text, unknown tags) is dropped; text is escaped.
void AppendSanitizedMarkup(std::string& out, const char16_t* html, int count = -1);
// Any other cell of a finding: "<" and ">" escaped, "[__" and "__]" as a struck-out span.
void AppendFindingCell(std::string& out, const char16_t* text, int count = -1);

// A file-name part made from a user's text: path separators, "..", reserved and control
// characters become "_", leading and trailing blanks and dots go.
CWideText SafeReportNamePart(const char16_t* name);

// ---- The host ----------------------------------------------------------------------------------

// What a report run needs from the program around it.
class IReportHost {
public:
    virtual ~IReportHost() = default;
    // The project's texts; changes mark the project modified.
    virtual CWideText GetTargetName() = 0;
    virtual CWideText GetSecondText() = 0;
    virtual CWideText GetOpinion() = 0;
    virtual void SetTargetName(const char16_t* name) = 0;
    virtual void SetOpinion(const char16_t* opinion) = 0;
    // The program's version text ("2.1").
    virtual CWideText GetVersionText() = 0;
    // Makes sure the capture's PNG bytes are in memory; true when they are.
    virtual bool LoadCaptureImage(CPageCapture& capture);

    // A pending description edit of the saved-page list is committed.
    virtual void CommitDescriptionEdit() {}
    // The name dialog of the kind: IDOK with the edited texts, IDCANCEL.
    virtual int RunNameDialog(unsigned kind, CWideText& name, CWideText& opinion) = 0;
    // The settings desk, shown while the report folder is empty; false when cancelled.
    virtual bool ShowSettingsDesk() = 0;
    // The status bar text of the run.
    virtual void PushStatusText(const char16_t* /*text*/) {}
    virtual void PopStatusText() {}
    // The owner window of messages.
    virtual QWidget* GetOwnerWindow() { return nullptr; }
    // Today in local time (year, month 1-12, day).
    virtual void GetToday(int* year, int* month, int* day);
    // The check-item settings that pages are scored under (null: every item counts).
    virtual const CCheckItemRow* GetItemSettings() { return nullptr; }
};

// The file name of a report of the kind: "%04d%02d%02d_%s_...html" with the date and the target
// name made safe; empty for an unknown kind.
CWideText ReportFileName(unsigned kind, int year, int month, int day, const char16_t* targetName);
// The embedded template of the kind (UTF-8 with its byte-order mark), or null.
const char* ReportTemplate(unsigned kind, size_t* size);

// ---- One report run ------------------------------------------------------------------------------

class CReport final {
public:
    explicit CReport(unsigned kind, IReportHost* host = nullptr);
    ~CReport();
    CReport(const CReport&) = delete;
    CReport& operator=(const CReport&) = delete;

    // The item settings the pages are scored under, as everywhere else (null: every item);
    // set before the pages are added.
    void SetItemSettings(const CCheckItemRow* settings) { m_settings = settings; }
    // The page's statistics into the private catalogue; the number of top-level items with
    // findings on the page.
    int AddPage(CPageRecord* page);
    // The rows of the item loops; their count.
    int CollectItemRows();
    // Counts a page's host in the host list (ignoring case).
    void AddHost(const char16_t* host);

    // Writes the report to the path (its folder chain is created); the template is the kind's
    // embedded one unless one is given. The whole file is built first and put in place at once,
    // so a failed run leaves an older report of that name as it was. False with the error text.
    bool WriteTo(const char16_t* path, const char* templateText = nullptr, size_t templateSize = 0);
    // The run of Write: the path from the report folder, the overwrite question, the file, the
    // message on failure and the report opened on success.
    bool Write();

    // The text built by the last WriteTo (also after a failure, as far as it went).
    const std::string& GetOutput() const { return m_out; }
    const CWideText& GetErrorText() const { return m_errorText; }
    const CWideText& GetReportPath() const { return m_reportPath; }
    uint32_t GetImageNumber() const { return m_imageNumber; }
    CCheckItemCatalogue& GetCatalogue() { return m_catalogue; }
    int GetPageCount() const { return int(m_pages.size()); }
    unsigned GetKind() const { return m_kind; }

    // Site figures of the private catalogue: the average rate (false when no entry counts) and
    // the weakest item (null when none) with its rate.
    bool GetAverageRate(double* average) const;
    const CCheckItem* GetWeakestItem(double* rate) const;

    // Shared with the section writers.
    struct CRecordRef {
        const void* record = nullptr;  // a finding of the result document
        CPageCapture* capture = nullptr;
    };

private:
    friend class CReportWriter;

    // The settings hide the item of this key: its own score counts no findings.
    bool IsItemHidden(const char16_t* key) const;

    unsigned m_kind;
    IReportHost* m_host;
    const CCheckItemRow* m_settings = nullptr;
    std::vector<void*> m_rows;  // top-level entries, or pages for the per-page report
    CCheckItemCatalogue m_catalogue;
    std::vector<CPageRecord*> m_pages;
    int m_pageIndex = -1;
    int m_pageFailing = 0;
    int m_recordIndex = -1;
    std::vector<CRecordRef> m_records;
    struct CHostCount {
        CWideText host;
        int pages;
    };
    std::vector<CHostCount> m_hosts;
    CWideText m_reportPath;
    uint32_t m_imageNumber = 0;

    std::string m_out;
    CWideText m_errorText;
    // Images of this run, written into a staging folder and moved into the image folder only
    // when the report is complete.
    CWideText m_stagingFolder;
};

// Makes the report of a page collection: the pages with results, the name dialog, the file.
bool MakeReport(CPageCollection& pages, unsigned command, IReportHost& host);
