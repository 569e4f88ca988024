// Console progress shared by the short-term and the annual transmission:
// the ruler with one line of marks per source, the per-cent lines of a
// row-range run and the 15-second stop of a timing run.
//
// Use in a transmission (grid calls only; single-source calls print nothing):
//
//   ProgressRuler ruler(!RowRangeRun && !single);
//   ruler.RulerLine();
//   MarkTransmissionStart();                      // StartTicks, CalcStartTime
//   PercentLines percent(RowRangeRun && !single, denominator);
//   TimingCountdown timing(TimingRun && !single);
//   per source:  ruler.LineStart(id); ... ruler.MarksTo(target, mark) ...
//                ruler.LineEnd(RunningMax, width);
//   per computed pair(s): PairCounter += n; percent.Check() once PairCounter
//                reaches percent.NextDue(); if (timing.Due(n)) StopTimingRun(..)
//   at the end:  ruler.Finish(); EndTimingTransmission();
//
// Every piece of progress text is flushed at once.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

constexpr int kRulerColumns = 40;

// The ruler line and the lines of marks under it. Writes nothing when the
// display is off (row-range runs, single-source calls).
class ProgressRuler {
public:
    explicit ProgressRuler(bool display) : display_(display) {}

    bool Display() const { return display_; }
    int Position() const { return position_; }

    // Tab, TabStops tabs, " |", 40 columns with "'" every tenth and "|" last.
    void RulerLine();
    // Tab, the id, enough tabs to reach the ruler, " |". The mark position
    // returns to 1.
    void LineStart(const std::string& id);
    // Brings the line to column target: when position < target <= 40, writes
    // target - position marks and moves the position there. Flushed at once
    // unless flush is false (the caller flushes after a run of marks that it
    // writes in one go).
    void MarksTo(int64_t target, char mark, bool flush = true);
    // "|", tab, "max. konc. = ", the maximum with three decimals (left-padded
    // to width), a blank, ConcUnit, "/m3", line end; position back to 1.
    void LineEnd(double runningMax, int width);
    // The empty line after the last source.
    void Finish();

private:
    bool display_;
    int position_ = 1;
};

// The ruler text itself (" |" and 40 columns), for tests.
std::string RulerText();

// Column reached after receptor j (0-based) of a non-element source:
// Round((j + 1) / perMark), perMark being Length(receptors) / 40.
int64_t ReceptorMarkTarget(int64_t j, double perMark);
// Column reached at the start of element number n (1-based):
// Trunc(n / scale), scale being the parent's elemszam / 40.
int64_t ElementMarkTarget(int64_t n, double scale);

// Per-cent lines of a row-range run: after a computed pair, with
// pct = PairCounter * 100 / denominator and the step 100 div ProgressSteps
// (at least 1), the whole per-cent is written when a new step is reached.
class PercentLines {
public:
    PercentLines(bool active, int64_t denominator);
    bool Active() const { return active_; }
    // The PairCounter value from which the next line is due; never reached
    // when the lines are off.
    int64_t NextDue() const { return nextDue_; }
    // Applies the rule to the current PairCounter (writes at most one line).
    void Check();

private:
    bool Reached(int64_t pairs) const;
    void FindNextDue();

    bool active_;
    int64_t denominator_;
    int step_;
    int64_t nextDue_ = std::numeric_limits<int64_t>::max();
};

// Start of a transmission call: StartTicks := tick count - StartTicks
// (32-bit), CalcStartTime := now.
void MarkTransmissionStart();

// Reads the clock only every few thousand pairs: Due(n) counts n further
// computed pairs and answers whether the 15-second sample is complete.
class TimingCountdown {
public:
    static constexpr int64_t kPairsPerCheck = 4096;
    explicit TimingCountdown(bool active) : active_(active) {}
    bool Due(int64_t pairs);

private:
    bool active_;
    int64_t countdown_ = kPairsPerCheck;
};

// At least 15 whole seconds since CalcStartTime.
bool TimingSampleDue();

// The TimingLine: StartTicks, the seconds given, ComputingSourceCount.
std::string TimingLineText(int64_t seconds);

// Ends a timing run after its sample: an empty line, "15", PairCounter,
// total, then the TimingLine with the estimate; exit code 0.
[[noreturn]] void StopTimingRun(int64_t total, int64_t estimateSeconds);

// End of a transmission in a timing run that finished before its sample.
// A multi-level run timed one level: its TimingLine carries the measured
// seconds times LevelCount and the run ends here (exit code 0). Otherwise
// nothing happens and the main program prints the TimingLine.
void EndTimingTransmission();
