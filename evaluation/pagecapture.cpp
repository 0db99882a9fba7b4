// Capture bytes: loading them lazily from the project archive, the loaded ring and its budget,
// new archive entries and scaled PNG files.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "evaluation/pagemodel.h"
#include "foundation/bitmap.h"
#include "foundation/files.h"
#include "foundation/packarchive.h"

namespace {

constexpr unsigned kCaptureUnreadableText = 4281;  // "%u": the capture number

// Frees the bytes of the oldest loaded captures until keep fits the budget; keep stays.
void KeepWithinBudget(CPageCapture*& head, const CPageCapture* keep)
{
    // keep is counted even when it is not in the ring, because it rejoins the ring after trimming.
    int64_t total = keep ? keep->m_image.GetCount() : 0;
    if (head) {
        CPageCapture* capture = head;
        // The ring walk ends on returning to head or on a null link.
        do {
            total += capture->m_image.GetCount();
            capture = capture->m_next;
        } while (capture && capture != head);
    }
    // Evicts from head, the oldest capture, and stops when keep reaches head, so keep is never
    // evicted.
    while (total > kLoadedCaptureBudget && head) {
        CPageCapture* oldest = head;
        if (oldest == keep)
            break;
        // Captures without an archive entry leave the ring but keep their bytes, since nothing
        // could reload them; their size still leaves the total.
        total -= oldest->m_image.GetCount();
        oldest->Unlink(head);
        // Read again from its entry when needed.
        if (oldest->m_archiveEntry)
            oldest->m_image.Free();
    }
}

}  // namespace

bool CPageCapture::LoadImage()
{
    // Bytes in memory, or no entry to read them from: the bytes alone answer.
    if (!m_image.IsEmpty() || !m_archiveEntry)
        return !m_image.IsEmpty();
    // Bytes are loaded lazily through the owning page's project; a capture with no owner or
    // project cannot load.
    CPageProject* project = m_owner ? m_owner->m_project : nullptr;
    return project && project->LoadCaptureImage(this);
}

bool CPageProject::LoadCaptureImage(CPageCapture* capture)
{
    if (!capture)
        return false;
    // With no entry to read or with bytes already present, the result is simply whether bytes
    // exist.
    if (!capture->m_archiveEntry || !capture->m_image.IsEmpty())
        return !capture->m_image.IsEmpty();
    CByteBuffer bytes(100);
    // Reading the entry and passing the PNG check must both succeed.
    const bool read = ReadCaptureEntry(capture->m_archiveEntry, bytes) && AdoptLoadedCaptureBytes(capture, bytes);
    if (!read) {
        // The warning is shown once per capture until a successful load clears m_loadFailed.
        if (!capture->m_loadFailed) {
            capture->m_loadFailed = true;
            CWideText text;
            text.FormatResource(nullptr, kCaptureUnreadableText, capture->GetNumber());
            ReportCaptureWarning(text);
        }
        return false;
    }
    capture->m_loadFailed = false;
    return true;
}

bool CPageProject::AdoptLoadedCaptureBytes(CPageCapture* capture, CByteBuffer& bytes)
{
    // Bytes that fail the PNG check are not taken, and the capture stays empty.
    if (!capture || !IsUsableCapturePng(bytes.GetData(), size_t(bytes.GetCount())))
        return false;
    capture->m_image = std::move(bytes);
    CPageCapture*& head = m_loadedCaptures;
    // Unlinked first so it is counted only once in the budget; it rejoins after trimming, so this
    // call never evicts it.
    capture->Unlink(head);
    // Captures whose bytes are gone leave the ring.
    std::vector<CPageCapture*> empty;
    if (head) {
        CPageCapture* member = head;
        do {
            if (member->m_image.IsEmpty())
                empty.push_back(member);
            member = member->m_next;
        } while (member && member != head);
    }
    for (CPageCapture* member : empty)
        member->Unlink(head);
    KeepWithinBudget(head, capture);
    capture->JoinRing(head);
    return true;
}

namespace {

// The lowest number from 1 on that no capture of the owner's pages uses.
uint32_t FreeCaptureNumber(const CPageRecord* owner)
{
    std::vector<uint32_t> used;
    const auto collect = [&used](const CPageRecord* page) {
        // The numbers are collected as they are, including 0 and duplicates; the scan below passes
        // over both.
        used.push_back(page->m_pageCapture.GetNumber());
        for (int i = 0; i < page->m_itemCaptures.GetCount(); ++i)
            used.push_back(page->m_itemCaptures.GetAt(i)->GetNumber());
    };
    // Numbers from every page of the collection are used, or from the owner alone when it has no
    // collection.
    if (const CPageCollection* pages = owner ? owner->GetCollection() : nullptr) {
        for (int i = 0; i < pages->GetPageCount(); ++i)
            collect(pages->GetPage(i));
    } else if (owner) {
        collect(owner);
    }
    std::sort(used.begin(), used.end());
    uint32_t number = 1;
    // Sorted scan: {0, 1, 1, 2, 5} passes 0, raises number to 2 and then 3, ignores the duplicate
    // 1, and stops at 5, giving 3.
    for (uint32_t value : used) {
        if (value == number)
            ++number;
        else if (value > number)
            break;
    }
    return number;
}

}  // namespace

bool CPageCapture::TakeNewArchiveEntry()
{
    CPageProject* project = m_owner ? m_owner->m_project : nullptr;
    CPackEntry* entry = project ? project->NewCaptureEntry() : nullptr;
    if (!entry) {
        // Without an archive the capture still gets a number of its own, so that the result
        // page's commands name it alone.
        m_captureId = FreeCaptureNumber(m_owner);
        return false;
    }
    m_archiveEntry = entry;
    // The archive entry's id becomes the capture number.
    m_captureId = entry->id;
    m_loadFailed = false;
    return true;
}

bool CPageCapture::WritePngFile(const char16_t* path, int percent) const
{
    if (!path || !path[0] || percent < 0 || m_image.IsEmpty())
        return false;
    // Rounds to the nearest pixel: 50% of 101 pixels gives (5050 + 50) / 100 = 51.
    const int64_t newWidth = (int64_t(percent) * m_width + 50) / 100;
    const int64_t newHeight = (int64_t(percent) * m_height + 50) / 100;
    const auto writeStored = [&]() {
        return WriteFileAtomically(path, m_image.GetData(), size_t(m_image.GetCount()));
    };
    // The stored bytes are written unchanged when a side rounds to 0, the size would not change,
    // or a side exceeds the limit.
    if (newWidth < 1 || newHeight < 1 || (newWidth == m_width && newHeight == m_height) ||
        newWidth > kMaxCapturePngSide || newHeight > kMaxCapturePngSide)
        return writeStored();
    unsigned char* decoded = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    // If decoding fails, the stored bytes are written instead.
    if (DecodeCapturePng(&decoded, &width, &height, m_image.GetData(), size_t(m_image.GetCount())) != 0)
        return writeStored();
    std::vector<uint32_t> scaled;
    std::vector<unsigned char> rgb;
    // If the scaled buffers cannot be allocated, the decoded pixels are freed and the stored bytes
    // are written.
    try {
        scaled.resize(size_t(newWidth) * size_t(newHeight));
        rgb.resize(scaled.size() * 3);
    } catch (const std::bad_alloc&) {
        std::free(decoded);
        return writeStored();
    }
    ScaleBgraHalftone(reinterpret_cast<const uint32_t*>(decoded), int(width), int(height), scaled.data(),
                      int(newWidth), int(newHeight));
    std::free(decoded);
    // Packs the scaled pixels into 3 bytes each for the RGB encoder.
    BgraToRgb(scaled.data(), int(newWidth), int(newHeight), int(newWidth), rgb.data());
    CByteBuffer png;
    if (!EncodePngRgb24(rgb.data(), unsigned(newWidth), unsigned(newHeight), png))
        return writeStored();
    // If writing the scaled PNG fails, the stored bytes are written instead, and the result is
    // true if either write succeeds.
    return WriteFileAtomically(path, png.GetData(), size_t(png.GetCount())) || writeStored();
}
