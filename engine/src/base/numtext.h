// Numbers as text, independent of the C locale: the engine's own parser
// and formatter with the decimal separator as a parameter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decimal separator of the run's number format: "," for the input file and
// the console; a meteorology file switches it while it is read.
extern char RunDecimalSeparator;

// Real number: optional blanks, optional sign, digits with an optional
// separator and further digits (at least one digit), optional exponent
// ("E"/"e", optional sign, digits), optional blanks. Anything else throws
// EngineError "'<text>' is not a valid floating point value".
double ParseReal(std::string_view text, char separator);
double ParseReal(std::string_view text);  // with RunDecimalSeparator
// Same grammar, reporting failure instead of throwing.
bool TryParseReal(std::string_view text, char separator, double& value);

// Decimal integer with optional sign (blanks around it allowed) in the
// signed 32-bit range; else EngineError "'<text>' is not a valid integer value".
int ParseInt(std::string_view text);
bool TryParseInt(std::string_view text, int& value);

// Fixed-point text with the given decimals, left-padded with blanks to
// width (as Format("%<width>.<decimals>f")). "-" only for a value that is
// still negative after rounding.
std::string FormatFixed(double value, int decimals, char separator, int width = 0);
std::string FormatFixed(double value, int decimals);  // RunDecimalSeparator
// Shorthands used all over the engine's console output.
std::string F0(double v);
std::string F1(double v);
std::string F3(double v);
// Whole number in plain decimal digits.
std::string IntText(int64_t v);
// The whole part of v (cut toward zero) in plain decimal digits, as long as
// it takes: coordinates past the 64-bit range are printed in full.
std::string TruncText(double v);

// Rounded to the nearest integer, halves to the even neighbour.
int64_t RoundHalfEven(double v);
