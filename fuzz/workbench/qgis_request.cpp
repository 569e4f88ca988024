// Fuzz target: the request lines of the GIS plug-in link. The input is what
// the plug-in sends, cut into lines at LF as the link reads them (a CR
// before the LF dropped); each line is checked as the link checks it in
// the state it has reached: the request line with the pollutant position,
// the path of the input file, the averaging. The answers the link would
// send must stay ASCII lines. (The path is echoed as received: a CR the
// plug-in put inside it goes back to it.)
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "qgislinkprotocol.h"
#include "scratch.h"

using namespace qgislink;

namespace {

void CheckWire(const QString& line) {
    const QByteArray bytes = ToWire(line);
    if (!bytes.endsWith("\r\n")) Finding("sent line unended");
    for (const char b : bytes)
        if (static_cast<unsigned char>(b) > 127) Finding("sent line not ASCII");
}

void CheckPrintable(const QString& text) {
    for (const QChar c : Printable(text))
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) Finding("control character in a log line");
}

enum class TState { Request, Path, Averaging };

// One line in the link's order of states; false ends the connection.
bool HandleLine(const QString& line, TState& state, int& position) {
    switch (state) {
        case TState::Request:
            if (!RequestPosition(line, position)) return false;
            if (line.startsWith(u"GO")) state = TState::Path;
            return true;
        case TState::Path: {
            const QString path = UnescapePath(line);
            CheckWire(QStringLiteral("Hajra: ") + path);
            CheckPrintable(InputPathProblem(path));
            state = TState::Averaging;
            return true;
        }
        case TState::Averaging: {
            TAveraging averaging;
            if (ParseAveraging(line, averaging)) {
                if (averaging.mode == TAveraging::Perc &&
                    (averaging.minutes < 1 || averaging.minutes > 1560))
                    Finding("minutes out of the page's range");
            } else {
                CheckPrintable(QStringLiteral("ismeretlen átlagolás: ") + line);
            }
            NeedsDailyImpactAveraging(line);
            state = TState::Request;
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray received(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TState state = TState::Request;
    int position = 0;
    qsizetype start = 0;
    while (start < received.size()) {
        qsizetype end = received.indexOf('\n', start);
        if (end < 0) break;  // an unended line waits for more
        if (end - start > kMaxLineBytes + 1) break;
        QByteArray raw = received.mid(start, end - start);
        start = end + 1;
        if (raw.endsWith('\r')) raw.chop(1);
        const QString line = TrimLine(FromWire(raw));
        for (const QChar c : line)
            if (c.unicode() > 127) Finding("received line not ASCII");
        if (!HandleLine(line, state, position)) break;
    }
    return 0;
}
