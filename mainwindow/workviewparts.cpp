/*
 * Implements the parts of a work view that need no window: a most-recent-first address history,
 * the choice made for a typed address, the stored form of a page source, drop-down item texts and
 * the text that runs a check-script command. The functions share no state. CUrlHistory sizes its
 * array to kWvUrlHistorySize at construction and again after each insert, so unused slots are
 * empty texts at the end.
 */
#include "mainwindow/workviewparts.h"

#include "foundation/resource.h"
#include "mainwindow/checkrunner.h"

// ---- Address history ------------------------------------------------------------------------

bool IsHttpOrHttpsAddress(const char16_t* text)
{
    return text && (CompareWideNoCaseN(text, u"http://", 7) == 0 || CompareWideNoCaseN(text, u"https://", 8) == 0);
}

// Filling the array up front means GetCount reports the full size before any Add; CountUsed tells
// how many slots hold an address.
CUrlHistory::CUrlHistory() { m_entries.SetCount(kWvUrlHistorySize); }

bool CUrlHistory::Add(const char16_t* address)
{
    if (!IsHttpOrHttpsAddress(address))
        return false;
    int found = -1;
    for (int i = 0; i < m_entries.GetCount(); ++i) {
        if (m_entries[i].Compare(address) == 0) {
            found = i;
            break;
        }
    }
    // An address already first needs no change. With [a, b, c], adding b removes it at 1 and
    // inserts it at 0, giving [b, a, c].
    if (found == 0)
        return true;
    if (found > 0)
        m_entries.RemoveAt(found);
    CWideText* slot = m_entries.InsertSlots(0, 1);
    if (!slot)
        return false;
    slot->Set(address);
    // Trims back after the insert, so a new address pushes out the last slot, which is the oldest
    // entry or an empty one.
    m_entries.SetCount(kWvUrlHistorySize);
    return true;
}

const CWideText& CUrlHistory::GetAt(int index) const
{
    // An out-of-range index gets one shared empty text instead of failing.
    static const CWideText empty;
    return index >= 0 && index < m_entries.GetCount() ? m_entries[index] : empty;
}

int CUrlHistory::CountUsed() const
{
    int used = 0;
    for (const CWideText& entry : m_entries)
        used += entry.IsEmpty() ? 0 : 1;
    return used;
}

// ---- Address entry ------------------------------------------------------------------------------

ETypedAddress PrepareTypedAddress(CWideText& text, const AddressCheckFn& check)
{
    text.TrimLeft();
    text.TrimRight();
    // "about:" addresses skip the check and load as trimmed.
    if (CompareWideNoCaseN(text, u"about:", 6) == 0)
        return ETypedAddress::Load;
    // With no check function, code 2 falls through to the last line. Only codes 0 and 1 are
    // mapped; any other code gives Nothing if the text is empty, since check may have rewritten
    // it, and Malformed otherwise.
    const int result = check ? check(text) : 2;
    if (result == 0)
        return ETypedAddress::Load;
    if (result == 1)
        return ETypedAddress::NotWeb;
    return text.IsEmpty() ? ETypedAddress::Nothing : ETypedAddress::Malformed;
}

// ---- Page source ----------------------------------------------------------------------------------

void MakeStoredSource(const char16_t* text, int length, CWideText& out)
{
    if (!text || length < 0)
        length = 0;
    // One extra unit for the leading '.', plus one for each lone CR or LF that becomes two units.
    // For "a\nb" (length 3), extra is 2 and the result is ".a\r\nb", 5 units.
    int extra = 1;
    for (int i = 0; i < length; ++i) {
        if (text[i] == u'\r' && (i + 1 >= length || text[i + 1] != u'\n'))
            ++extra;
        else if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            ++extra;
    }
    char16_t* p = out.GetBuffer(length + extra);
    if (!p)
        return;
    *p++ = u'.';
    for (int i = 0; i < length; ++i) {
        const char16_t c = text[i];
        // Uses the same tests as the counting loop, so the units written match the buffer size
        // exactly.
        if (c == u'\r' && (i + 1 >= length || text[i + 1] != u'\n')) {
            *p++ = u'\r';
            *p++ = u'\n';
        } else if (c == u'\n' && (i == 0 || text[i - 1] != u'\r')) {
            *p++ = u'\r';
            *p++ = u'\n';
        } else {
            *p++ = c;
        }
    }
    out.ReleaseBuffer(length + extra);
}

// ---- Address drop-down ----------------------------------------------------------------------------

CWideText FormatSavedPageItem(unsigned number, const char16_t* address, const char16_t* name)
{
    CWideText text;
    if (name && *name)
        text.Format(u"[%02u] %s [%s]", number, address ? address : u"", name);
    else
        text.Format(u"[%02u] %s", number, address ? address : u"");
    return text;
}

// ---- Check-script commands ------------------------------------------------------------------

const unsigned char* CheckScriptBytes(size_t* size)
{
    const CResourceEntry* entry = FindResourceEntry(nullptr, u"CHECK.JS", u"SCRIPT");
    if (size)
        *size = entry ? entry->size : 0;
    return entry ? entry->data : nullptr;
}

std::string ComposeCheckRun(const unsigned char* script, size_t size, const char* word, uint32_t serial,
                            const char16_t* parameter)
{
    // The serial goes in twice, as a number and as its decimal text, for the last quoted argument
    // of the call line.
    return ComposeCheckCall(script, size, word, serial, parameter, -1, std::to_string(serial).c_str());
}
