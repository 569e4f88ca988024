#pragma once
// The line protocol of the GIS plug-in link: 7-bit ASCII lines, the escapes
// of accented letters in paths, and the checks of a calculation request
// (input file, averaging, pollutant position) before it may touch the
// project.
#include <QAbstractSocket>
#include <QByteArray>
#include <QString>

namespace qgislink {

// The word by which the plug-in recognises the workbench.
inline const QString kIdentWord = QStringLiteral("PLUMDESK");
// Longest line accepted from the plug-in (bytes, without the line end) and
// the most received data held while a request is being computed.
inline constexpr qsizetype kMaxLineBytes = 4096;
inline constexpr qsizetype kMaxBufferedBytes = 65536;
// The most unsent data allowed to pile up for a peer that does not read.
inline constexpr qint64 kMaxUnsentBytes = 65536;

// A received line as text: every byte above 127 reads as "?".
QString FromWire(const QByteArray& bytes);
// A line to send: characters outside ASCII become "?", then CR LF.
QByteArray ToWire(const QString& line);
// Blanks and control characters removed from both ends.
QString TrimLine(const QString& line);

// The pollutant position of a request line: its 3rd and 4th characters as
// an integer (leading blanks and a sign allowed). False when they are no
// integer, also when they are empty.
bool RequestPosition(const QString& line, int& position);

// The path with the escapes of accented letters replaced ("#a;" is "á",
// "#OOO;" is "Ő", ...): the nine lower-case ones first, then the upper-case.
QString UnescapePath(const QString& path);

// The averaging of a request: "oras", "eves", or "perc" followed by the
// minutes (1 to 1560, a blank between allowed).
struct TAveraging {
    enum TMode { Oras, Perc, Eves } mode = Oras;
    int minutes = 0;  // "perc" only
};
bool ParseAveraging(const QString& text, TAveraging& averaging);

// Why a requested input file is not served: a control character in the
// path, no ".inp" extension, or no such regular file. Empty when usable.
QString InputPathProblem(const QString& path);

// Dust-like pollutants ("PM10", "TSPM", "por" in any case) get the 24-hour
// impact-distance averaging.
bool NeedsDailyImpactAveraging(const QString& pollutant);

// The run-log text (after the date and time) when the server cannot listen
// on the port: the link is not available, and why, in Hungarian where the
// reason is a common one (the port taken, no right to it), else with the
// system's own words.
QString ListenFailureText(quint16 port, QAbstractSocket::SocketError error,
                          const QString& errorString);

// The text with every control character shown as "?" (for the run log).
QString Printable(const QString& text);

}  // namespace qgislink
