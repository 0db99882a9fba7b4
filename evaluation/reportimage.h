// Report images: captures scaled and written as PNG files by worker threads while the report's
// text is built.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/text.h"

// Writes PNG bytes scaled to percent of width x height (rounded to nearest) as a 24-bit PNG
// file; the bytes unchanged when the new size is below 1 or equal to the old one, or when they do
// not decode. False only when no file could be written.
// The scaled picture as 24-bit PNG bytes; false (png empty) when the stored bytes are to be
// written instead: the size stays or would be below 1, or the bytes do not decode.
bool ScalePngBytes(const uint8_t* bytes, size_t count, int width, int height, int percent,
                   std::vector<unsigned char>& png);
bool WriteScaledPng(const uint8_t* bytes, size_t count, int width, int height, int percent, const char16_t* path);

// Runs image writes on up to eight threads; each job owns a copy of its bytes.
class CImageWriterPool final {
public:
    CImageWriterPool();
    // Waits for the jobs.
    ~CImageWriterPool();
    CImageWriterPool(const CImageWriterPool&) = delete;
    CImageWriterPool& operator=(const CImageWriterPool&) = delete;

    void Submit(uint32_t number, std::vector<uint8_t> bytes, int width, int height, int percent, CWideText path);
    // Waits until every job has run; the threads end.
    void WaitAll();
    // After WaitAll: whether the image of that number was written.
    bool Written(uint32_t number) const;

private:
    struct CJob {
        uint32_t number;
        std::vector<uint8_t> bytes;
        int width;
        int height;
        int percent;
        CWideText path;
    };
    enum : uint8_t { kResultNone, kResultPending, kResultWritten, kResultFailed };

    void Work();

    int m_threadCount = 2;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<CJob> m_jobs;
    std::vector<std::thread> m_threads;
    std::vector<uint8_t> m_results;
    size_t m_busy = 0;
    bool m_stop = false;
};
