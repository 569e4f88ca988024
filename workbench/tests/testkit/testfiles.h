#pragma once
// Reading and writing whole files in the workbench tests.
#include <QByteArray>
#include <QString>

// The bytes of a file; "<missing>" when it cannot be read, so that a
// comparison with expected bytes fails with a readable message.
QByteArray ReadBytes(const QString& path);
// Writes bytes as a file; a file that cannot be written fails the test.
void WriteBytes(const QString& path, const QByteArray& bytes);
