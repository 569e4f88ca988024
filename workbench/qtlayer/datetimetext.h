#pragma once
#include <QDateTime>
#include <QString>

// Date and time as the run log shows them: the system's short date format,
// one blank, its long time format (without a time zone).
QString DateTimeToStr(const QDateTime& when);
