#pragma once
// Number texts of the workbench. Every routine uses one process-wide decimal
// separator: at start the system's, switched to "." once a diagram file is
// read or a contouring runs (it then stays "." until the program ends). No
// routine here depends on the C locale.
#include <QChar>
#include <QString>

QChar DecimalSeparator();
void SetDecimalSeparator(QChar separator);

// printf-like "%<minWidth>.<decimals>f": fixed notation, padded on the left
// with blanks to minWidth characters.
QString FormatFixed(double value, int decimals, int minWidth = 0);

// Picture "0", "0.#", "0.##", ...: at most maxDecimals decimals, trailing
// zeros and a bare separator dropped.
QString FormatPattern(double value, int maxDecimals);

// Shortest general form with up to 15 significant digits.
QString FloatToStr(double value);

// Leading and trailing blanks are ignored; anything else that is not a
// number throws EConvertError.
double StrToFloat(const QString& text);
int StrToInt(const QString& text);
