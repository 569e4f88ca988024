#pragma once
// Reading the editor text for the calculation page: the tokenizer that the
// scan of the "LSZ" and "REC" lines uses, and the receptor heights of a
// "REC" height field.
#include <QString>
#include <QStringList>

// Removes blanks and tabs from the start of the text.
QString TrimLeadingBlanks(const QString& text);

// Takes the next token from rest and leaves the remainder (which keeps the
// delimiter) in it. Leading blanks and tabs are skipped; the token ends
// before the first blank or tab; a text without either is one token.
// Double quotes are ordinary characters here.
QString NextToken(QString& rest);

// The heights that a "REC" height field lists: a field without "/", or with
// "/" but no "-" before it, as written; a range a-b/s as a, a+s, ... up to b.
// A step of 0 or less lists only the first height (when it is not above the
// last). A bound or step that is no whole number throws EConvertError.
QStringList ReceptorHeights(const QString& field);

// The height field of a "REC" line: the 5th token after the keyword, empty
// when the line has fewer fields.
QString RecHeightField(const QString& line);

// The pollutant names of an "LSZ" line, in order.
QStringList LszPollutants(const QString& line);
