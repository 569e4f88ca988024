#pragma once
// TDosCommandZk: runs one console program as a hidden child process, hands
// its output to the owner as characters and complete lines, and reports the
// end of the run with a result text. Everything is delivered on the main
// thread.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TDosCommandZk;
class TDosRun;

enum TOutputType { otEntireLine = 0, otBeginningOfLine = 1 };

using TNewLineEvent =
    std::function<void(TDosCommandZk* Sender, const QString& NewLine, TOutputType OutputType)>;
using TNewCharEvent = std::function<void(TDosCommandZk* Sender, QChar NewChar)>;
using TOnTerminationEvent = std::function<void(TDosCommandZk* Sender, const QString& ErrorMsg)>;

// Result texts of a run.
namespace dosresult {
inline const QString kOk = QStringLiteral("OK");
inline const QString kStopped = QStringLiteral("LEÁLLÍTVA");
inline const QString kStdinPipe = QStringLiteral("HIBA: stdin pipe létrehozás!");
inline const QString kStdoutPipe = QStringLiteral("HIBA: stdout pipe létrehozás!");
inline const QString kNotStarted = QStringLiteral("HIBA: Az alkalmazás nem indul!");
// "OK", "HIBA(alapadat)", "HIBA(szamitas)" or "HIBA(n)" for an exit code.
QString ForExitCode(unsigned code);
// One of the three texts of a program that could not be started at all.
bool StartFailed(const QString& result);
}  // namespace dosresult

class TDosCommandZk : public QObject {
    Q_OBJECT

public:
    // The idle priority class; any other value runs the child at normal priority.
    static constexpr int kIdlePriorityClass = 0x40;

    explicit TDosCommandZk(QObject* owner = nullptr);
    // Ends a child that still runs (its whole process group); no event follows.
    ~TDosCommandZk() override;

    // The command line of the next run, program name first. Arguments are
    // separated by blanks; double quotes group, and "" inside quotes stands for
    // one quote (QuoteArgument writes that form).
    QString CommandLine;
    TNewLineEvent OnNewLine;
    TNewCharEvent OnNewChar;
    TOnTerminationEvent OnTerminated;
    bool InputToOutput = false;      // kept for the owner; has no effect
    int MaxTimeAfterBeginning = 0;   // kept for the owner; has no effect
    int MaxTimeAfterLastOutput = 0;  // kept for the owner; has no effect
    int Priority = kIdlePriorityClass;

    // Every complete line of every run, in order; never cleared. Read it only
    // while no run is in progress.
    const QStringList& Lines() const { return lines_; }

    // Starts a run with the current command line and returns at once; an empty
    // command line starts nothing. May be called from OnTerminated.
    void Execute();
    // Ends the run in progress (the child's whole process group); its result
    // text is "LEÁLLÍTVA". Without a run in progress nothing happens.
    void Stop();
    // Kept for the owner: stored in the run, never written to the child.
    void SendLine(const QString& value, bool eol);

    bool Running() const { return current_ != nullptr; }
    // Process id of the child of the run in progress, 0 when none runs.
    qint64 ProcessId() const;

    // A command-line argument in double quotes (inner quotes doubled).
    static QString QuoteArgument(const QString& argument);

private:
    friend class TDosRun;
    void RunEnded(TDosRun* run);

    QStringList lines_;
    TDosRun* current_ = nullptr;
    std::vector<TDosRun*> runs_;  // the current run and any that still finish
};
