#include "doscommandzk.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <algorithm>

#include "errorguard.h"
#include "programsearch.h"
#include "textcodec.h"

QString dosresult::ForExitCode(unsigned code) {
    switch (code) {
        case 0:
            return kOk;
        case 1:
            return QStringLiteral("HIBA(alapadat)");
        case 3:
            return QStringLiteral("HIBA(szamitas)");
        default:
            return QStringLiteral("HIBA(%1)").arg(code);
    }
}

bool dosresult::StartFailed(const QString& result) {
    return result == kNotStarted || result == kStdinPipe || result == kStdoutPipe;
}

// One run: the child process, the line being assembled and the decoder of
// the character events. Lives from Execute until its end has been reported.
class TDosRun : public QObject {
public:
    TDosRun(TDosCommandZk* owner, const QString& commandLine);
    ~TDosRun() override;

    void Start();
    void RequestStop();
    // The component goes away: no more events, the child is ended.
    void Abandon();
    qint64 Pid() const {
        return process_.state() == QProcess::NotRunning ? 0 : process_.processId();
    }
    // Inside one of its own calls: it may only be deleted later.
    bool Busy() const { return pumping_ || callDepth_ > 0; }

    QStringList inputLines;

private:
    void Pump();
    void Walk(const QByteArray& chunk);
    void FeedChar(unsigned char byte);
    void FlushPendingChars();
    void EmitChar(QChar c);
    void EmitLine(const QByteArray& bytes, TOutputType type);
    void Finish();
    void Deliver();
    void KillGroup();
    template <class F>
    bool Call(F&& f);

    TDosCommandZk* owner_;
    QString commandLine_;
    bool idle_;
    TNewLineEvent onNewLine_;
    TNewCharEvent onNewChar_;
    TOnTerminationEvent onTerminated_;
    QProcess process_;
    QByteArray line_;         // bytes of the unfinished line
    QByteArray pendingUtf8_;  // start of a multi-byte character
    int pendingNeed_ = 0;
    bool lastWasCr_ = false;
    bool stopRequested_ = false;
    bool failedToStart_ = false;
    bool ended_ = false;  // the process has finished or never started
    bool delivered_ = false;
    bool pumping_ = false;
    int callDepth_ = 0;
};

TDosRun::TDosRun(TDosCommandZk* owner, const QString& commandLine)
    : owner_(owner),
      commandLine_(commandLine),
      idle_((owner->Priority & TDosCommandZk::kIdlePriorityClass) != 0),
      onNewLine_(owner->OnNewLine),
      onNewChar_(owner->OnNewChar),
      onTerminated_(owner->OnTerminated) {
    // Standard output and standard error share one channel; standard input is
    // a pipe that is never written and stays open until the run ends.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, this, [this] { Pump(); });
    QObject::connect(&process_, &QProcess::finished, this, [this] {
        ended_ = true;
        Pump();
    });
    QObject::connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart && !ended_) {
            failedToStart_ = true;
            ended_ = true;
            Finish();
        }
    });
}

TDosRun::~TDosRun() {
    QObject::disconnect(&process_, nullptr, this, nullptr);
    if (process_.state() != QProcess::NotRunning) {
        KillGroup();
        process_.waitForFinished(2000);
    }
}

void TDosRun::Start() {
    const QStringList parts = SplitCommandLine(commandLine_);
    const QString program = parts.isEmpty() ? QString() : FindProgram(parts.first());
    if (program.isEmpty()) {
        failedToStart_ = true;
        ended_ = true;
        Finish();
        return;
    }
    process_.setProgram(program);
    process_.setArguments(parts.mid(1));
    const bool idle = idle_;
    process_.setChildProcessModifier([idle] {
        // Runs in the child between fork and exec: async-signal-safe calls only.
        setpgid(0, 0);                     // own group, so a stop ends its children too
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the workbench
        if (idle) {
            setpriority(PRIO_PROCESS, 0, 19);
            sched_param param{};
            param.sched_priority = 0;
            sched_setscheduler(0, SCHED_IDLE, &param);
        }
    });
    process_.start(QIODevice::ReadWrite);
}

void TDosRun::KillGroup() {
    const qint64 pid = process_.processId();
    if (pid > 0) {
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
        ::kill(static_cast<pid_t>(pid), SIGKILL);  // in case it had no group of its own yet
    }
    process_.kill();
}

void TDosRun::RequestStop() {
    if (stopRequested_ || ended_) {
        stopRequested_ = true;
        return;
    }
    stopRequested_ = true;
    if (process_.state() != QProcess::NotRunning) KillGroup();
}

void TDosRun::Abandon() {
    owner_ = nullptr;
    onNewLine_ = nullptr;
    onNewChar_ = nullptr;
    onTerminated_ = nullptr;
    if (process_.state() != QProcess::NotRunning) KillGroup();
}

// Calls an owner's handler under the error guard; false when the run was
// abandoned meanwhile (the owner was destroyed inside the handler).
template <class F>
bool TDosRun::Call(F&& f) {
    QPointer<TDosRun> self(this);
    ++callDepth_;
    Guard(nullptr, f);
    if (!self) return false;
    --callDepth_;
    return owner_ != nullptr;
}

void TDosRun::Pump() {
    // A handler that runs an event loop of its own (a message box) brings us
    // here again; the outer call keeps reading, so events stay in order.
    if (pumping_ || delivered_) return;
    pumping_ = true;
    QPointer<TDosRun> self(this);
    for (;;) {
        const QByteArray chunk = process_.read(8192);
        if (chunk.isEmpty()) break;
        Walk(chunk);
        if (!self || !owner_) {
            if (self) pumping_ = false;
            return;
        }
    }
    pumping_ = false;
    if (ended_) Finish();
}

void TDosRun::Walk(const QByteArray& chunk) {
    QPointer<TDosRun> self(this);
    for (const char ch : chunk) {
        if (stopRequested_) break;  // the rest of the output is dropped
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == 0) continue;
        if (byte == '\n' && lastWasCr_) {
            lastWasCr_ = false;  // LF of a CR LF pair, even across two reads
            continue;
        }
        lastWasCr_ = byte == '\r';
        if (byte == '\r' || byte == '\n') {
            FlushPendingChars();
            const QByteArray complete = line_;
            line_.clear();
            EmitLine(complete, otEntireLine);
        } else {
            FeedChar(byte);
            line_.append(ch);
        }
        if (!self || !owner_) return;
    }
    if (!line_.isEmpty()) EmitLine(line_, otBeginningOfLine);
}

// Character events: a UTF-8 sequence gives its character, any other byte the
// character of the same value.
void TDosRun::FeedChar(unsigned char byte) {
    if (!pendingUtf8_.isEmpty()) {
        if ((byte & 0xC0) == 0x80) {
            pendingUtf8_.append(char(byte));
            if (pendingUtf8_.size() < pendingNeed_) return;
            if (IsValidUtf8(pendingUtf8_)) {
                const QString s = QString::fromUtf8(pendingUtf8_);
                pendingUtf8_.clear();
                for (QChar c : s) EmitChar(c);
            } else {
                FlushPendingChars();
            }
            return;
        }
        FlushPendingChars();
    }
    if (byte >= 0xC2 && byte <= 0xF4) {
        pendingUtf8_.append(char(byte));
        pendingNeed_ = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return;
    }
    EmitChar(QChar(byte));
}

void TDosRun::FlushPendingChars() {
    const QByteArray bytes = pendingUtf8_;
    pendingUtf8_.clear();
    for (const char b : bytes) EmitChar(QChar(static_cast<unsigned char>(b)));
}

void TDosRun::EmitChar(QChar c) {
    if (onNewChar_ && owner_) Call([&] { onNewChar_(owner_, c); });
}

void TDosRun::EmitLine(const QByteArray& bytes, TOutputType type) {
    if (!owner_) return;
    const QString text = DecodeText(bytes).text;
    if (type == otEntireLine) owner_->lines_.append(text);
    if (onNewLine_) Call([&] { onNewLine_(owner_, text, type); });
}

void TDosRun::Finish() {
    if (pumping_ || delivered_) return;
    // The end is always reported from the event loop, never from inside
    // Execute: the caller switches its run flag on after Execute returns.
    QTimer::singleShot(0, this, [this] { Deliver(); });
}

void TDosRun::Deliver() {
    if (delivered_) return;
    delivered_ = true;
    QPointer<TDosRun> self(this);
    if (!stopRequested_) FlushPendingChars();
    if (!self) return;
    if (!line_.isEmpty() && owner_) {
        const QByteArray rest = line_;
        line_.clear();
        EmitLine(rest, otEntireLine);
        if (!self) return;
    }
    QString result;
    if (failedToStart_) {
        result = dosresult::kNotStarted;
    } else if (stopRequested_) {
        result = dosresult::kStopped;
    } else {
        // A child killed by a signal reads as the shell writes it, 128 + signal.
        const unsigned code = process_.exitStatus() == QProcess::CrashExit
                                  ? 128u + static_cast<unsigned>(process_.exitCode())
                                  : static_cast<unsigned>(process_.exitCode());
        result = dosresult::ForExitCode(code);
    }
    TDosCommandZk* owner = owner_;
    if (owner) owner->RunEnded(this);
    if (owner && onTerminated_) Call([&] { onTerminated_(owner, result); });
    if (self) deleteLater();
}

// ---------------------------------------------------------------------------

TDosCommandZk::TDosCommandZk(QObject* owner) : QObject(owner) {}

TDosCommandZk::~TDosCommandZk() {
    for (TDosRun* run : runs_) {
        run->Abandon();
        if (run->Busy())
            run->deleteLater();
        else
            delete run;
    }
}

void TDosCommandZk::Execute() {
    if (CommandLine.isEmpty()) return;
    auto* run = new TDosRun(this, CommandLine);
    runs_.push_back(run);
    current_ = run;
    run->Start();
}

void TDosCommandZk::Stop() {
    if (current_) current_->RequestStop();
}

void TDosCommandZk::SendLine(const QString& value, bool eol) {
    if (current_) current_->inputLines.append(eol ? value + u'\n' : value);
}

qint64 TDosCommandZk::ProcessId() const { return current_ ? current_->Pid() : 0; }

QString TDosCommandZk::QuoteArgument(const QString& argument) {
    QString quoted = argument;
    quoted.replace(u'"', QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

void TDosCommandZk::RunEnded(TDosRun* run) {
    runs_.erase(std::remove(runs_.begin(), runs_.end(), run), runs_.end());
    if (current_ == run) current_ = nullptr;
}
