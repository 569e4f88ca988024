/*
 * Converts lines between the plug-in's byte stream and QString, and checks each field of a
 * calculation request before the job may touch the project. Received bytes above 127 become "?",
 * and sent text is narrowed to ASCII without control characters, with CR LF added. The request
 * checks (pollutant position, averaging, input path) report failure as false or as a problem text
 * and leave it to the caller how to break off. Printable and ListenFailureText keep control
 * characters out of the run log.
 */
#include "qgislinkprotocol.h"

#include <QFileInfo>
#include <array>
#include <utility>

namespace qgislink {

namespace {

// Control characters here are the C0 range below the space and DEL; characters above 127 are not
// counted, because FromWire and ToWire turn those into "?" on their own.
bool IsControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

}  // namespace

// Each byte becomes exactly one character, so the text is as long as the line was in bytes: the
// bytes 'a', 0xE1, 'b' give "a?b".
QString FromWire(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        text += u > 127 ? QChar(u'?') : QChar(u);
    }
    return text;
}

QByteArray ToWire(const QString& line) {
    QByteArray bytes;
    bytes.reserve(line.size() + 2);
    // Accented letters travel as "?", and so does a control character: a CR or
    // LF inside an echoed path would otherwise break the line in two.
    for (const QChar c : line)
        bytes += c.unicode() > 127 || IsControl(c) ? '?' : static_cast<char>(c.unicode());
    bytes += "\r\n";
    return bytes;
}

// Everything at or below U+0020 counts as blank, so tabs, CR, LF and NUL are trimmed as well; a
// line made only of these gives an empty string.
QString TrimLine(const QString& line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && line.at(begin).unicode() <= u' ') ++begin;
    while (end > begin && line.at(end - 1).unicode() <= u' ') --end;
    return line.mid(begin, end - begin);
}

// Only the 3rd and 4th characters are read, and a shorter line gives a shorter or empty field.
// "AB12" gives 12, "AB-3" gives -3, and "AB +", "AB" and "AB1x" give false. With two characters at
// most the value stays between -9 and 99, so it cannot overflow. On false, position keeps its old
// value.
bool RequestPosition(const QString& line, int& position) {
    const QString field = line.mid(2, 2);
    qsizetype i = 0;
    while (i < field.size() && field.at(i) == u' ') ++i;
    bool negative = false;
    if (i < field.size() && (field.at(i) == u'+' || field.at(i) == u'-')) {
        negative = field.at(i) == u'-';
        ++i;
    }
    if (i == field.size()) return false;
    int value = 0;
    for (; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    position = negative ? -value : value;
    return true;
}

// Matching is case-sensitive, so "#a;" and "#A;" give different letters, and an escape not in the
// table, such as "#x;", stays in the path as it is.
QString UnescapePath(const QString& path) {
    // Every escape ends with ";", so none is part of another; the order is
    // the plug-in's.
    static const std::array<std::pair<const char16_t*, const char16_t*>, 18> kEscapes{{
        {u"#a;", u"á"},
        {u"#i;", u"í"},
        {u"#uuu;", u"ű"},
        {u"#ooo;", u"ő"},
        {u"#u;", u"ü"},
        {u"#o;", u"ö"},
        {u"#uu;", u"ú"},
        {u"#oo;", u"ó"},
        {u"#e;", u"é"},
        {u"#A;", u"Á"},
        {u"#I;", u"Í"},
        {u"#UUU;", u"Ű"},
        {u"#OOO;", u"Ő"},
        {u"#U;", u"Ü"},
        {u"#O;", u"Ö"},
        {u"#UU;", u"Ú"},
        {u"#OO;", u"Ó"},
        {u"#E;", u"É"},
    }};
    QString result = path;
    for (const auto& [escape, letter] : kEscapes)
        result.replace(QString::fromUtf16(escape), QString::fromUtf16(letter), Qt::CaseSensitive);
    return result;
}

// Only the exact lower-case words match. After "perc", blanks are skipped and one to four digits
// must end the text: "perc 60" and "perc60" give 60, while "perc", "perc 0" and "perc 12345" fail.
// Four digits stay below 10000, so the sum cannot overflow before the range check. On false,
// averaging is left unchanged.
bool ParseAveraging(const QString& text, TAveraging& averaging) {
    if (text == u"oras") {
        averaging = {TAveraging::Oras, 0};
        return true;
    }
    if (text == u"eves") {
        averaging = {TAveraging::Eves, 0};
        return true;
    }
    if (!text.startsWith(u"perc")) return false;
    qsizetype i = 4;
    while (i < text.size() && text.at(i) == u' ') ++i;
    if (i == text.size() || text.size() - i > 4) return false;
    int minutes = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9') return false;
        minutes = minutes * 10 + (c.unicode() - u'0');
    }
    // The range of the page's minute field.
    if (minutes < 1 || minutes > 1560) return false;
    averaging = {TAveraging::Perc, minutes};
    return true;
}

// The checks run from the cheapest to the file system, and the first that fails is reported.
// Control characters are refused before the path is echoed in a later message. The extension test
// ignores case, so "A.INP" passes, and a folder named "x.inp" fails at isFile.
QString InputPathProblem(const QString& path) {
    if (path.isEmpty()) return QStringLiteral("nincs megadva bemeneti fájl");
    for (const QChar c : path)
        if (IsControl(c))
            return QStringLiteral("a bemeneti fájl útvonala vezérlő karaktert tartalmaz");
    const QFileInfo info(path);
    if (info.suffix().compare(u"inp", Qt::CaseInsensitive) != 0)
        return QStringLiteral("a bemeneti fájl nem .inp kiterjesztésű: ") + path;
    if (!info.isFile()) return QStringLiteral("a bemeneti fájl nem létezik: ") + path;
    return {};
}

// A substring test in any case, so "pm10" matches, and so does any longer name that contains one
// of the three words.
bool NeedsDailyImpactAveraging(const QString& pollutant) {
    return pollutant.contains(u"PM10", Qt::CaseInsensitive) ||
           pollutant.contains(u"TSPM", Qt::CaseInsensitive) ||
           pollutant.contains(u"por", Qt::CaseInsensitive);
}

// Only two socket errors get their own Hungarian reason. For any other error the system's
// errorString is used, passed through Printable so that a control character cannot break the log
// line.
QString ListenFailureText(quint16 port, QAbstractSocket::SocketError error,
                          const QString& errorString) {
    QString why;
    switch (error) {
        case QAbstractSocket::AddressInUseError:
            why = QStringLiteral("a portot már egy másik program használja");
            break;
        case QAbstractSocket::SocketAccessError:
            why = QStringLiteral("nincs jogosultság a port használatához");
            break;
        default:
            why = errorString;
            break;
    }
    return QStringLiteral(
               "A QGIS kapcsolat nem érhető el: a(z) %1. porton nem fogadható kapcsolat (%2).")
        .arg(port)
        .arg(Printable(why));
}

QString Printable(const QString& text) {
    QString result = text;
    for (QChar& c : result)
        if (IsControl(c)) c = u'?';
    return result;
}

}  // namespace qgislink
