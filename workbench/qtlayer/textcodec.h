#pragma once
// Text of project, meteorology and output files: read as UTF-8 when the bytes
// are valid UTF-8, otherwise as Windows-1250; written back in the encoding
// they were read in.
#include <QByteArray>
#include <QString>

enum class TTextEncoding { Utf8, Utf8Bom, Windows1250 };

struct TDecodedText {
    QString text;
    TTextEncoding encoding = TTextEncoding::Utf8;
};

// True for well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool IsValidUtf8(const char* data, qsizetype size);
inline bool IsValidUtf8(const QByteArray& bytes) {
    return IsValidUtf8(bytes.constData(), bytes.size());
}

QString DecodeWindows1250(const char* data, qsizetype size);
inline QString DecodeWindows1250(const QByteArray& bytes) {
    return DecodeWindows1250(bytes.constData(), bytes.size());
}

// Chooses the encoding as described above; a UTF-8 byte-order mark is noted
// and left out of the text.
TDecodedText DecodeText(const QByteArray& bytes);

// Encodes text; returns false and sets badIndex to the index of the first
// character that the encoding cannot hold (only Windows-1250 can fail, and a
// lone surrogate fails in UTF-8 too).
bool EncodeText(const QString& text, TTextEncoding encoding, QByteArray& out,
                qsizetype* badIndex = nullptr);

QString EncodingName(TTextEncoding encoding);
