#pragma once
// The wall clock, behind an interface so tests can fix the date.

struct CivilTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual CivilTime now() const = 0;  // local time
};

Clock& systemClock();

class FixedClock final : public Clock {
  public:
    explicit FixedClock(CivilTime t) : time_(t) {}
    CivilTime now() const override { return time_; }
    void set(CivilTime t) { time_ = t; }

  private:
    CivilTime time_;
};
