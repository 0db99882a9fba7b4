/*
 * Keeps the installed user-interface seam and parses file-dialog filters of the form
 * "description|pattern;pattern|...". Until a seam is installed, a silent seam answers every call:
 * it shows nothing, chooses nothing and reports no window. SetUiSeam swaps the seam and UiSeam
 * returns it, so callers never see a null seam. FileFilterLabel builds a display label from one
 * parsed entry.
 */
#include "foundation/uiseam.h"

namespace {

// Used until the widget layer installs its seam: nothing is shown and nothing is chosen.
class CSilentUiSeam final : public IUiSeam {
public:
    int MessageBox(QWidget*, const char16_t*, const char16_t*, unsigned) override { return 0; }
    int AskDialog(const CAskRequest&, bool*) override { return 0; }
    bool FileDialog(const CFileDialogRequest&, CFileDialogResult*) override { return false; }
    bool BrowseFolder(QWidget*, const char16_t*, CWideText*) override { return false; }
    bool TextPrompt(QWidget*, const char16_t*, const char16_t*, CWideText*) override { return false; }
    bool ShellOpen(const char16_t*) override { return false; }
    void Beep() override {}
    QWidget* GetFocusWindow() override { return nullptr; }
    bool IsWindowAlive(QWidget*) override { return false; }
    void SetFocusWindow(QWidget*) override {}
};

CSilentUiSeam g_SilentSeam;
// Never null: it starts at the silent seam and SetUiSeam puts that back for a null argument.
IUiSeam* g_UiSeam = &g_SilentSeam;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Adds one pattern of [begin, end) with its blanks trimmed.
void AddPattern(std::vector<CWideText>& patterns, const char16_t* begin, const char16_t* end)
{
    while (begin < end && IsBlank(*begin))
        ++begin;
    while (end > begin && IsBlank(end[-1]))
        --end;
    if (begin == end)
        return;
    CWideText pattern;
    // A pattern of exactly "*.*" is stored as "*".
    if (end - begin == 3 && begin[0] == u'*' && begin[1] == u'.' && begin[2] == u'*')
        pattern.Assign(u"*");
    else
        pattern.Assign(begin, int(end - begin));
    patterns.push_back(pattern);
}

}  // namespace

IUiSeam* SetUiSeam(IUiSeam* seam)
{
    // Reports null instead of the silent seam, so passing the result back to SetUiSeam restores
    // the silent seam.
    IUiSeam* previous = g_UiSeam == &g_SilentSeam ? nullptr : g_UiSeam;
    g_UiSeam = seam ? seam : &g_SilentSeam;
    return previous;
}

IUiSeam& UiSeam() { return *g_UiSeam; }

std::vector<CFileFilterEntry> SplitFileFilter(const char16_t* filter)
{
    std::vector<CFileFilterEntry> entries;
    if (!filter)
        return entries;
    const char16_t* p = filter;
    while (*p) {
        const char16_t* description = p;
        while (*p && *p != u'|')
            ++p;
        const char16_t* descriptionEnd = p;
        // Steps over the '|' after the description; at the end of the string there is nothing to
        // skip.
        if (*p)
            ++p;
        CFileFilterEntry entry;
        if (descriptionEnd > description)
            entry.description.Assign(description, int(descriptionEnd - description));
        const char16_t* start = p;
        while (*p && *p != u'|') {
            if (*p == u';') {
                AddPattern(entry.patterns, start, p);
                start = p + 1;
            }
            ++p;
        }
        // The last pattern ends at '|' or at the end, so "Text|*.txt; *.log" yields one entry with
        // "*.txt" and "*.log".
        AddPattern(entry.patterns, start, p);
        if (*p)
            ++p;
        // An entry without any non-blank pattern is dropped, even when it has a description.
        if (!entry.patterns.empty())
            entries.push_back(entry);
    }
    return entries;
}

CWideText FileFilterLabel(const CFileFilterEntry& entry)
{
    CWideText label(entry.description.Get());
    label.Append(u" (");
    for (size_t i = 0; i < entry.patterns.size(); ++i) {
        if (i)
            label.Append(u" ");
        label.Append(entry.patterns[i].Get());
    }
    label.Append(u")");
    // For "Text" with "*.txt" and "*.log" the label is "Text (*.txt *.log)".
    return label;
}
