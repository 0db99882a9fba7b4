/*
 * Keeps a fixed number of recent addresses in an owned array, slot 0 newest. Add reorders them in
 * memory, while ReadList and WriteList move the whole array to and from one profile section under
 * names numbered from 1.
 */
#include "browser/recenturllist.h"

#include "foundation/profile.h"

// A size of zero or less gives an empty list, but one slot is still allocated so the destructor's
// delete[] always has an array.
CRecentUrlList::CRecentUrlList(unsigned firstCommandId, const char16_t* section, const char16_t* entryFormat,
                               int size, int displayLength)
    : m_size(size > 0 ? size : 0),
      m_entries(new CWideText[size_t(m_size > 0 ? m_size : 1)]),
      m_section(section),
      m_entryFormat(entryFormat),
      m_firstCommandId(firstCommandId),
      m_displayLength(displayLength)
{
}

CRecentUrlList::~CRecentUrlList() { delete[] m_entries; }

void CRecentUrlList::Add(const char16_t* address, const char16_t* applicationId)
{
    (void)applicationId;
    Add(address);
}

void CRecentUrlList::Add(const char16_t* address)
{
    if (m_size == 0)
        return;
    const char16_t* text = address ? address : u"";
    CWideText copy(text);  // the address may be one of the entries
    int i = 0;
    // With three slots [A, B, C], adding "b" stops at i = 1 and gives [b, A, C]. A new D runs to i
    // = 2 and gives [D, A, B]. The scan never tests the last slot, which is overwritten either
    // way.
    while (i < m_size - 1 && m_entries[i].Get() != address && CompareWideNoCase(m_entries[i], text) != 0)
        ++i;
    for (int k = i; k > 0; --k)
        m_entries[k] = m_entries[k - 1];
    m_entries[0] = std::move(copy);
}

void CRecentUrlList::ReadList()
{
    CProfile* profile = GetAppProfile();
    if (!profile)
        return;
    CWideText name;
    for (int i = 0; i < m_size; ++i) {
        name.Format(m_entryFormat, i + 1);
        m_entries[i] = profile->GetString(m_section, name, u"");
    }
}

void CRecentUrlList::WriteList()
{
    CProfile* profile = GetAppProfile();
    if (!profile)
        return;
    profile->WriteString(m_section, nullptr, nullptr);
    CWideText name;
    for (int i = 0; i < m_size; ++i) {
        if (m_entries[i].IsEmpty())
            continue;
        name.Format(m_entryFormat, i + 1);
        profile->WriteString(m_section, name, m_entries[i]);
    }
}

const CWideText& CRecentUrlList::GetEntry(int i) const
{
    static const CWideText kEmpty;
    return i >= 0 && i < m_size ? m_entries[i] : kEmpty;
}
