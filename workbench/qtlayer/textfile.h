#pragma once
// Whole-file text reading and atomic writing; failures throw TWorkbenchError
// with a message for the error box.
#include <QByteArray>
#include <QString>

#include "textcodec.h"

// Reads and decodes a file (see DecodeText).
TDecodedText ReadTextFile(const QString& path);

// Replaces the file in one step: the bytes go to a temporary file beside it
// that is renamed over the old one only when everything was written, so a
// failed write leaves the old file as it was.
void WriteFileAtomic(const QString& path, const QByteArray& bytes);

// Encodes the text and writes it atomically; a character that the encoding
// cannot hold is reported (line and character) and nothing is written.
void WriteTextFile(const QString& path, const QString& text, TTextEncoding encoding);

// Lines joined with CR LF from a text whose lines end in LF, CR LF or CR.
QString WithCrLf(const QString& text);
