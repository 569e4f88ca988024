/*
 * Decodes file bytes as UTF-8 with a byte-order mark, plain UTF-8 or Windows-1250, and encodes
 * text back. DecodeText records the encoding it chose so the caller can pass it to EncodeText when
 * writing. The UTF-8 check and the Windows-1250 character tables come from utf8.h and
 * windows1250.h.
 */
#include "textcodec.h"

#include "utf8.h"
#include "windows1250.h"

namespace {

const char kBom[] = "\xEF\xBB\xBF";

}  // namespace

bool IsValidUtf8(const char* data, qsizetype size) {
    return IsValidUtf8(std::string_view(data, static_cast<std::size_t>(size)));
}

QString DecodeWindows1250(const char* data, qsizetype size) {
    // Windows-1250 has one byte per character, so the text has exactly size characters and each
    // one is filled in place.
    QString text(size, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < size; ++i)
        out[i] = QChar(Windows1250Char(static_cast<unsigned char>(data[i])));
    return text;
}

TDecodedText DecodeText(const QByteArray& bytes) {
    TDecodedText result;
    // When the bytes after a mark are not valid UTF-8, the whole data, mark bytes included, is
    // decoded as Windows-1250.
    if (bytes.startsWith(kBom)) {
        const QByteArray rest = bytes.mid(3);
        if (IsValidUtf8(rest)) {
            result.text = QString::fromUtf8(rest);
            result.encoding = TTextEncoding::Utf8Bom;
            return result;
        }
    } else if (IsValidUtf8(bytes)) {
        result.text = QString::fromUtf8(bytes);
        result.encoding = TTextEncoding::Utf8;
        return result;
    }
    result.text = DecodeWindows1250(bytes);
    result.encoding = TTextEncoding::Windows1250;
    return result;
}

bool EncodeText(const QString& text, TTextEncoding encoding, QByteArray& out, qsizetype* badIndex) {
    out.clear();
    if (encoding != TTextEncoding::Windows1250) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // A high surrogate followed by a low one is a valid pair, and both are skipped.
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            // Any other surrogate is unpaired, so badIndex points at it; a lone U+D800 at index 3
            // gives 3.
            if (c.isSurrogate()) {
                if (badIndex) *badIndex = i;
                return false;
            }
        }
        if (encoding == TTextEncoding::Utf8Bom) out.append(kBom);
        out.append(text.toUtf8());
        return true;
    }
    // Writes one byte per character; a negative value from Windows1250Byte means no such byte, and
    // the partial output is then cleared.
    out.resize(text.size());
    char* dst = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = Windows1250Byte(text.at(i).unicode());
        if (b < 0) {
            out.clear();
            if (badIndex) *badIndex = i;
            return false;
        }
        dst[i] = static_cast<char>(b);
    }
    return true;
}

QString EncodingName(TTextEncoding encoding) {
    switch (encoding) {
        case TTextEncoding::Utf8:
            return QStringLiteral("UTF-8");
        case TTextEncoding::Utf8Bom:
            return QStringLiteral("UTF-8 (BOM)");
        case TTextEncoding::Windows1250:
            return QStringLiteral("Windows-1250");
    }
    // Reached only with a value outside the three enumerators.
    return {};
}
