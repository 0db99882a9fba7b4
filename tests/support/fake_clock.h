// A clock for tests: fixed tick and wall time that only move when the test moves them.
// Installed for the life of the object; the previous clock comes back afterwards.
#pragma once

#include <cstdint>

#include "foundation/clock.h"

class CFakeClock final : public IClock {
public:
    CFakeClock() : m_previous(SetClock(this)) {}
    ~CFakeClock() override { SetClock(m_previous); }
    CFakeClock(const CFakeClock&) = delete;
    CFakeClock& operator=(const CFakeClock&) = delete;

    uint64_t MonotonicMs() const override { return m_monotonicMs; }
    int64_t WallUtcMs() const override { return m_wallUtcMs; }
    int32_t LocalOffsetSeconds(int64_t) const override { return m_offsetSeconds; }

    void SetMonotonicMs(uint64_t ms) { m_monotonicMs = ms; }
    void SetWallUtcMs(int64_t ms) { m_wallUtcMs = ms; }
    void SetLocalOffsetSeconds(int32_t seconds) { m_offsetSeconds = seconds; }
    void Advance(int64_t ms)
    {
        m_monotonicMs += uint64_t(ms);
        m_wallUtcMs += ms;
    }

private:
    IClock* m_previous;
    uint64_t m_monotonicMs = 0;
    int64_t m_wallUtcMs = 0;
    int32_t m_offsetSeconds = 0;
};
