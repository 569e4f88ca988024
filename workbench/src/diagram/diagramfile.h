// Line reading and number conversion for the engine's impact-distance
// diagram file (".dtd"): text lines ended by CR LF, numbers with a point.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A failed read throws TWorkbenchError (a number that is none:
// EConvertError); its message is shown to the user.

class TDiagLineReader {
public:
    // Throws TWorkbenchError when the file cannot be opened.
    explicit TDiagLineReader(const QString& fileName);

    bool AtEnd() const { return fFile.atEnd(); }
    // The next line without its line end; an empty line once the file ends.
    QByteArray NextLine();
    // The next line as text: UTF-8 when it is valid UTF-8, else Windows-1250.
    QString NextText();

private:
    QFile fFile;
};

// Text of a diagram line decoded as the engine may have written it.
QString DiagDecodeLine(const QByteArray& line);

// A number with "." as decimal separator (blanks around it allowed);
// throws EConvertError for anything else, infinities and NaN included.
double DiagToFloat(const QByteArray& text);

// A whole number that fits 32 bits; throws EConvertError otherwise.
int DiagToInt(const QByteArray& text);
