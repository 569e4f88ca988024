/*
 * Whole-file helpers: reading never fails the test, while a failed write is recorded by the QTest
 * macros, which then return from WriteBytes only.
 */
#include "testfiles.h"

#include <QFile>
#include <QTest>

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}
