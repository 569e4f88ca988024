#pragma once
// TDxfFile: an ASCII DXF drawing read group by group. A group is two lines,
// a code line and a value line, both trimmed of blanks and control
// characters; lines end with LF, CR LF or a CR alone. The file is read as UTF-8 when all of it is
// valid UTF-8, else as Windows-1250, and streamed: a drawing of any size is never held in memory
// whole.
//
// Failures (the file cannot be opened or read, a line far longer than any
// DXF line) throw TWorkbenchError with a message for the error box.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include "textcodec.h"

class TDxfFile {
public:
    // No DXF line comes near this; a longer one means the file is no text DXF.
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;

    TDxfFile() = default;
    TDxfFile(const TDxfFile&) = delete;
    TDxfFile& operator=(const TDxfFile&) = delete;

    // Opens the file and decides its encoding (one pass over it); positioned
    // at the first line. Closes a file opened before.
    void Open(const QString& path);
    void Close();
    bool IsOpen() const { return file_.isOpen(); }
    // No character left to read (also true when no file is open).
    bool AtEnd() const;

    // Reads one group into GroupCode and GroupValue. At the end of the file it
    // reads nothing and both keep their values; when the file ends after the
    // code line, GroupValue is empty. A group 102 whose value opens a brace
    // ("{") without closing it swallows the lines up to the one that holds
    // "}" (or the end of the file), and that line is the value: DXF's
    // brace-delimited control groups are read as one group.
    void ReadPair();
    QString GroupCode;
    QString GroupValue;

    // The drawing's end group (0, "EOF") has been read.
    bool EndMarkerSeen() const { return endMarkerSeen_; }
    // The line of the group 102 whose "{" was never closed, so that it ran to
    // the end of the file; 0 when there was none.
    qint64 UnclosedGroupLine() const { return unclosedGroupLine_; }
    // How far the reading has got, and the file's size, in bytes.
    qint64 BytesRead() const;
    qint64 Size() const;
    TTextEncoding Encoding() const { return encoding_; }
    QString Path() const { return file_.fileName(); }
    // Lines read so far (for messages).
    qint64 LineNumber() const { return lineNumber_; }

private:
    // The next line without its line feed; valid until the next read.
    bool ReadRawLine(QByteArrayView& line);
    // The next line, trimmed and decoded.
    bool ReadTrimmedLine(QString& line);
    void Rewind();
    bool FillBuffer();
    [[noreturn]] void ReadFailed();

    QFile file_;
    QByteArray buffer_;
    QByteArray spare_;  // a line read just before the buffer was refilled
    qsizetype pos_ = 0;
    bool fileDrained_ = false;
    qint64 lineNumber_ = 0;
    bool endMarkerSeen_ = false;
    qint64 unclosedGroupLine_ = 0;
    TTextEncoding encoding_ = TTextEncoding::Utf8;
};
