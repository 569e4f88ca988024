// Line reading and number conversion for the engine's impact-distance
// diagram file (".dtd"): text lines ended by CR LF, numbers with a point.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <stdexcept>

// A failed read of a diagram file; what() is shown to the user.
class TDiagReadError : public std::runtime_error
{
public:
    explicit TDiagReadError(const QString &text)
        : std::runtime_error(text.toStdString()), fText(text) {}
    const QString &Text() const { return fText; }

private:
    QString fText;
};

class TDiagLineReader
{
public:
    // Throws TDiagReadError when the file cannot be opened.
    explicit TDiagLineReader(const QString &fileName);

    bool AtEnd() const { return fFile.atEnd(); }
    // The next line without its line end; an empty line once the file ends.
    QByteArray NextLine();
    // The next line as text: UTF-8 when it is valid UTF-8, else Windows-1250.
    QString NextText();

private:
    QFile fFile;
};

// Text of a diagram line decoded as the engine may have written it.
QString DiagDecodeLine(const QByteArray &line);

// A number with "." as decimal separator (blanks around it allowed);
// throws TDiagReadError for anything else, infinities and NaN included.
double DiagToFloat(const QByteArray &text);

// A whole number that fits 32 bits; throws TDiagReadError otherwise.
int DiagToInt(const QByteArray &text);
