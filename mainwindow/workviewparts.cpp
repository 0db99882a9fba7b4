#include "mainwindow/workviewparts.h"

#include "foundation/resource.h"

// ---- Address history ------------------------------------------------------------------------

bool IsHttpOrHttpsAddress(const char16_t* text)
{
    return text && (CompareWideNoCaseN(text, u"http://", 7) == 0 || CompareWideNoCaseN(text, u"https://", 8) == 0);
}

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
    if (found == 0)
        return true;
    if (found > 0)
        m_entries.RemoveAt(found);
    CWideText* slot = m_entries.InsertSlots(0, 1);
    if (!slot)
        return false;
    slot->Set(address);
    m_entries.SetCount(kWvUrlHistorySize);
    return true;
}

const CWideText& CUrlHistory::GetAt(int index) const
{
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
    if (CompareWideNoCaseN(text, u"about:", 6) == 0)
        return ETypedAddress::Load;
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

namespace {

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The inside of a single-quoted script string.
void AppendQuoted(std::string& out, const char16_t* text)
{
    for (const char16_t* p = text; p && *p; ++p) {
        const char16_t c = *p;
        if (c == u'\\')
            out += "\\\\";
        else if (c == u'\'')
            out += "\\'";
        else if (c == u'\n')
            out += "\\n";
        else if (c == u'\r')
            out += "\\r";
        else if (c == 0x2028 || c == 0x2029)
            out += c == 0x2028 ? "\\u2028" : "\\u2029";  // line breaks to the script too
        else if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000u + ((uint32_t(c) - 0xD800u) << 10) + (uint32_t(p[1]) - 0xDC00u));
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
}

}  // namespace

std::string ComposeCheckRun(const unsigned char* script, size_t size, const char* word, uint32_t serial,
                            const char16_t* parameter)
{
    std::string text;
    text.reserve(size + 256);
    text += "\n\n";
    if (script && size) {
        size_t skip = 0;
        if (size >= 3 && script[0] == 0xEF && script[1] == 0xBB && script[2] == 0xBF) {
            text += "   ";
            skip = 3;
        }
        text.append(reinterpret_cast<const char*>(script) + skip, size - skip);
    }
    text += "\n\nNewKSA_Do1st(this, this.document, '";
    text += word ? word : "";
    text += "', ";
    text += std::to_string(serial);
    text += ", '";
    AppendQuoted(text, parameter);
    text += "', '";
    text += std::to_string(serial);
    text += "');";
    return text;
}
