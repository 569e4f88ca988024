/*
 * Reads whole files through DecodeText and writes them through EncodeText and QSaveFile. Every
 * failure to open, read, encode or write becomes a TWorkbenchError whose Hungarian message names
 * the path.
 */
#include "textfile.h"

#include <QFile>
#include <QSaveFile>

#include "workbencherror.h"

TDecodedText ReadTextFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TWorkbenchError(
            QStringLiteral("A fájl nem nyitható meg: %1\n%2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got even when reading fails, so the device error is checked
    // separately.
    if (file.error() != QFileDevice::NoError)
        throw TWorkbenchError(
            QStringLiteral("A fájl nem olvasható: %1\n%2").arg(path, file.errorString()));
    return DecodeText(bytes);
}

void WriteFileAtomic(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // A short write counts as failure too; without a commit, QSaveFile discards its temporary file
    // when it is destroyed.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw TWorkbenchError(
            QStringLiteral("A fájl nem írható: %1\n%2").arg(path, file.errorString()));
}

void WriteTextFile(const QString& path, const QString& text, TTextEncoding encoding) {
    QByteArray bytes;
    qsizetype bad = -1;
    if (!EncodeText(text, encoding, bytes, &bad)) {
        // Line and column are 1-based: for "ab\ncX" with X not encodable, bad is 4, lineStart is
        // 3, line is 2 and column is 2.
        const qsizetype lineStart = text.lastIndexOf(u'\n', bad) + 1;
        const qsizetype line = text.left(bad).count(u'\n') + 1;
        throw TWorkbenchError(
            QStringLiteral("A(z) %1. sor %2. karaktere („%3”) nem írható %4 kódolású fájlba, "
                           "ezért a mentés elmaradt: %5")
                .arg(line)
                .arg(bad - lineStart + 1)
                .arg(text.mid(bad, text.at(bad).isHighSurrogate() ? 2 : 1), EncodingName(encoding),
                     path));
    }
    WriteFileAtomic(path, bytes);
}

QString WithCrLf(const QString& text) {
    QString out;
    // Reserves room for about one added CR per 16 characters.
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A lone CR and a CR LF pair each become one CR LF, so "a\r\nb\rc\n" becomes
        // "a\r\nb\r\nc\r\n".
        if (c == u'\r') {
            out += QLatin1String("\r\n");
            if (i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
        } else if (c == u'\n') {
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}
