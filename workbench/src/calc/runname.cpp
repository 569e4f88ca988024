/*
 * Derives an engine run's file names from the input path, pollutant and averaging word, builds the
 * engine's command line, and reads and formats the numbers of a timing run.
 */
#include "runname.h"

#include "doscommandzk.h"

QString WithoutExtension(const QString& path) {
    // Only "/" counts as a folder separator; with none, nameStart is 0. For "a.b/run" the dot at 1
    // lies before nameStart 4, so the path is kept whole; "dir/run.inp" gives "dir/run".
    const qsizetype nameStart = path.lastIndexOf(u'/') + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot >= nameStart ? path.left(dot) : path;
}

QString RunName(const QString& futid, const QString& futszenny, const QString& futatlido) {
    // Example: "proj/a.inp", "NO2", "oras" gives "proj/a_NO2_oras".
    return WithoutExtension(futid) + u'_' + futszenny + u'_' + futatlido;
}

QString ImpactAreaOutlineName(const QString& futid, const QString& futszenny,
                              const QString& futatlido) {
    // The hourly outline drops the averaging word: "proj/a.inp" and "NO2" give
    // "proj/a_NO2_hatastav-terulet.ktr".
    if (futatlido == QLatin1String("oras"))
        return WithoutExtension(futid) + u'_' + futszenny + QStringLiteral("_hatastav-terulet.ktr");
    return RunName(futid, futszenny, futatlido) + QStringLiteral("-terulet.ktr");
}

bool PollutantNameUsable(const QString& name) {
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u'"') return false;
        if (c.category() == QChar::Other_Control) return false;
    }
    return true;
}

QString EngineCommandLine(const TEngineArgs& args) {
    QString line = QStringLiteral("plumcore ") + TDosCommandZk::QuoteArgument(args.futid) + u' ' +
                   args.futszenny;
    // The "*" sticks to the pollutant, as in "NO2*", before the blank that precedes the averaging
    // word.
    if (args.napi) line += u'*';
    line += u' ' + args.futatlido;
    // "teszt" is joined to the word without a blank, as in "orasteszt".
    if (args.teszt) line += QStringLiteral("teszt");
    line += u' ';
    // The blank before this stays even when no minutes follow.
    if (args.perc >= 0) line += QString::number(args.perc);
    return line;
}

QString TimingSecondsField(const QString& line) {
    // Example: "x:12:y" gives "12"; "x:12" with no second ":" gives empty.
    const qsizetype first = line.indexOf(u':');
    if (first < 0) return {};
    const qsizetype second = line.indexOf(u':', first + 1);
    if (second < 0) return {};
    return line.mid(first + 1, second - first - 1);
}

QString EstimatedRunTimeText(qint64 seconds) {
    // Example: 3725 seconds gives "1 óra  2 perc  5 s".
    return QStringLiteral("%1 óra  %2 perc  %3 s")
        .arg(seconds / 3600)
        .arg(seconds % 3600 / 60)
        .arg(seconds % 60);
}
