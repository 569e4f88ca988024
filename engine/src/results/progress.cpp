// Console progress of the transmissions: ruler marks, per-cent lines and
// the timing sample.
#include "results/progress.h"

#include <cmath>

#include "base/clock.h"
#include "results/console.h"
#include "base/errors.h"
#include "base/numtext.h"
#include "run/runstate.h"
#include "base/textcodec.h"

// " |" followed by 40 columns: a "'" at columns 10, 20 and 30, a "|" at 40 and blanks elsewhere,
// 42 characters in all.
std::string RulerText() {
    std::string text = " |";
    for (int k = 1; k <= kRulerColumns; ++k)
        text += k == kRulerColumns ? '|' : (k % 10 == 0 ? '\'' : ' ');
    return text;
}

void ProgressRuler::RulerLine() {
    if (!display_) return;
    // The extra tab and the TabStops tabs (negative counts as 0) line the ruler up with the " |"
    // that LineStart writes.
    OutLn("\t" + std::string(static_cast<size_t>(std::max(TheRun.TabStops, 0)), '\t') +
          RulerText());
    OutFlush();
}

void ProgressRuler::LineStart(const std::string& id) {
    position_ = 1;
    if (!display_) return;
    // Each eight characters of the id use up one tab stop: with TabStops 3 and a 10-character id,
    // two tabs follow. The length is counted in UTF-8 characters, not bytes.
    const int64_t tabs = TheRun.TabStops - static_cast<int64_t>(Utf8Length(id) / 8);
    Out("\t" + id + std::string(static_cast<size_t>(std::max<int64_t>(tabs, 0)), '\t') + " |");
    OutFlush();
}

void ProgressRuler::MarksTo(int64_t target, char mark, bool flush) {
    // Targets at or behind the position, or past column 40, do nothing. The position moves even
    // with the display off, so later targets behave the same.
    if (target <= position_ || target > kRulerColumns) return;
    if (display_) {
        Out(std::string(static_cast<size_t>(target - position_), mark));
        if (flush) OutFlush();
    }
    position_ = static_cast<int>(target);
}

void ProgressRuler::LineEnd(double runningMax, int width) {
    position_ = 1;
    if (!display_) return;
    OutLn("|\tmax. konc. = " + FormatFixed(runningMax, 3, RunDecimalSeparator, width) + " " +
          TheRun.ConcUnit + "/m3");
    OutFlush();
}

void ProgressRuler::Finish() {
    if (!display_) return;
    OutLn();
    OutFlush();
}

// With 400 receptors, perMark is 10: receptor j = 9 reaches column 1 and j = 399 reaches column
// 40.
int64_t ReceptorMarkTarget(int64_t j, double perMark) {
    return RoundHalfEven(static_cast<double>(j + 1) / perMark);
}

// Truncates toward zero: n = 5 with scale 2.5 gives column 2.
int64_t ElementMarkTarget(int64_t n, double scale) {
    return static_cast<int64_t>(std::trunc(static_cast<double>(n) / scale));
}

// A zero or negative denominator switches the lines off, which keeps Reached from dividing by it.
// ProgressSteps 4 gives step 25; 200 gives 0, which is raised to 1.
PercentLines::PercentLines(bool active, int64_t denominator)
    : active_(active && denominator > 0), denominator_(denominator) {
    // A range of 2020 rows or more has more steps than per-cents.
    step_ = TheRun.ProgressSteps > 0 ? std::max(1, 100 / TheRun.ProgressSteps) : 1;
    FindNextDue();
}

bool PercentLines::Reached(int64_t pairs) const {
    // pairs * 100 is formed in int64 before the division. With denominator 1000, step 25 and
    // ProgressDone 0, 250 pairs reach the step (25 / 25 = 1) and 249 do not (24 / 25 = 0).
    const double pct = static_cast<double>(pairs * 100) / static_cast<double>(denominator_);
    const int64_t t = static_cast<int64_t>(pct);
    return t / step_ > TheRun.ProgressDone;
}

void PercentLines::FindNextDue() {
    nextDue_ = std::numeric_limits<int64_t>::max();
    if (!active_) return;
    // The rule is monotone in the pair count: estimate, then settle exactly.
    const int64_t target = static_cast<int64_t>(TheRun.ProgressDone + 1) * step_;
    const int64_t limit = std::numeric_limits<int64_t>::max() / 200;
    const double estimate =
        std::ceil(static_cast<double>(target) * static_cast<double>(denominator_) / 100.0);
    if (!(estimate < static_cast<double>(limit))) return;
    int64_t p = std::max<int64_t>(static_cast<int64_t>(estimate), TheRun.PairCounter + 1);
    while (p > TheRun.PairCounter + 1 && Reached(p - 1)) --p;
    while (!Reached(p)) {
        if (p >= limit) return;
        ++p;
    }
    nextDue_ = p;
}

// Prints the whole per-cent, not the step. A counter that has jumped past several steps gives one
// line: counter 520 of 1000 with step 25 prints "52" and sets ProgressDone to 2.
void PercentLines::Check() {
    if (!active_ || TheRun.PairCounter < nextDue_) return;
    const double pct =
        static_cast<double>(TheRun.PairCounter * 100) / static_cast<double>(denominator_);
    const int64_t t = static_cast<int64_t>(pct);
    if (t / step_ > TheRun.ProgressDone) {
        OutLn(IntText(t));
        OutFlush();
        TheRun.ProgressDone = static_cast<int>(t / step_);
    }
    FindNextDue();
}

void MarkTransmissionStart() {
    TheRun.StartTicks = TickCount() - TheRun.StartTicks;
    TheRun.CalcStartTime = Now();
}

// The clock is read only once the countdown reaches zero or below. Four calls of Due(1000) leave
// 96; the fifth resets the countdown to 4096 and checks the time.
bool TimingCountdown::Due(int64_t pairs) {
    if (!active_) return false;
    countdown_ -= pairs;
    if (countdown_ > 0) return false;
    countdown_ = kPairsPerCheck;
    return TimingSampleDue();
}

bool TimingSampleDue() { return SecondsBetween(Now(), TheRun.CalcStartTime) >= 15; }

std::string TimingLineText(int64_t seconds) {
    return IntText(TheRun.StartTicks) + ":" + IntText(seconds) + ":" +
           IntText(TheRun.ComputingSourceCount);
}

void StopTimingRun(int64_t total, int64_t estimateSeconds) {
    OutLn();
    OutLn("15");
    OutLn(IntText(TheRun.PairCounter));
    OutLn(IntText(total));
    OutLn(TimingLineText(estimateSeconds));
    OutFlush();
    // RunFinished carries control out of the transmission to wherever it is caught.
    throw RunFinished{};
}

void EndTimingTransmission() {
    if (!TheRun.TimingRun || !TheRun.MultiLevel || TheRun.LevelCount <= 1) return;
    // The measured time of this one level is scaled by LevelCount and truncated to a whole number.
    const double seconds = std::fabs(Now() - TheRun.CalcStartTime) * TheRun.LevelCount;
    OutLn(TimingLineText(static_cast<int64_t>(seconds)));
    OutFlush();
    throw RunFinished{};
}
