// The recently visited web addresses, most recent first, kept in the application profile
// between runs: read once at start-up and written once at shut-down.
#pragma once

#include "foundation/text.h"

class CRecentUrlList {
public:
    // The first command id and the display length are kept for a menu of entries.
    CRecentUrlList(unsigned firstCommandId, const char16_t* section, const char16_t* entryFormat, int size,
                   int displayLength);
    virtual ~CRecentUrlList();
    CRecentUrlList(const CRecentUrlList&) = delete;
    CRecentUrlList& operator=(const CRecentUrlList&) = delete;

    // The application id is not used.
    virtual void Add(const char16_t* address, const char16_t* applicationId);
    // Moves the address (compared without regard to case) or puts it to the front; the last
    // entry drops out when it is new.
    virtual void Add(const char16_t* address);
    // Every entry from the value named by the entry format with its index + 1 (empty when
    // missing). Nothing happens without an application profile.
    virtual void ReadList();
    // Replaces the section by the non-empty entries under their own numbers.
    virtual void WriteList();

    int GetSize() const { return m_size; }
    // Entry i (0 = most recent); the empty text outside the list.
    const CWideText& GetEntry(int i) const;

private:
    int m_size;
    CWideText* m_entries;
    CWideText m_section;
    CWideText m_entryFormat;
    // Kept for a menu of entries, which nothing builds.
    [[maybe_unused]] unsigned m_firstCommandId;
    [[maybe_unused]] int m_displayLength;
};
