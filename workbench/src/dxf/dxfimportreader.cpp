#include "dxfimportreader.h"

#include <QFileInfo>

#include "workbencherror.h"

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;
const char kBom[] = "\xEF\xBB\xBF";

}  // namespace

void TDxfFile::Open(const QString& path) {
    Close();
    file_.setFileName(path);
    // A pipe or a device would block the window or never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw TWorkbenchError(
            QStringLiteral("A DXF fájl nem nyitható meg: %1\nEz nem közönséges fájl.").arg(path));
    if (!file_.open(QIODevice::ReadOnly))
        throw TWorkbenchError(
            QStringLiteral("A DXF fájl nem nyitható meg: %1\n%2").arg(path, file_.errorString()));
    try {
        // One pass decides the encoding: a line feed never falls inside a UTF-8
        // sequence, so the file is valid UTF-8 exactly when every line is.
        Rewind();
        bool utf8 = true;
        bool bom = false;
        QByteArrayView line;
        bool first = true;
        while (ReadRawLine(line)) {
            if (first && line.startsWith(kBom)) {
                bom = true;
                line = line.sliced(3);
            }
            first = false;
            if (!IsValidUtf8(line.data(), line.size())) {
                utf8 = false;
                break;
            }
        }
        encoding_ = !utf8 ? TTextEncoding::Windows1250
                    : bom ? TTextEncoding::Utf8Bom
                          : TTextEncoding::Utf8;
        Rewind();
        if (encoding_ == TTextEncoding::Utf8Bom) pos_ = 3;
    } catch (...) {
        Close();
        throw;
    }
}

void TDxfFile::Close() {
    if (file_.isOpen()) file_.close();
    buffer_.clear();
    pos_ = 0;
    fileDrained_ = true;
    lineNumber_ = 0;
    endMarkerSeen_ = false;
    unclosedGroupLine_ = 0;
    GroupCode.clear();
    GroupValue.clear();
}

void TDxfFile::Rewind() {
    if (!file_.seek(0)) ReadFailed();
    buffer_.clear();
    pos_ = 0;
    fileDrained_ = false;
    lineNumber_ = 0;
    endMarkerSeen_ = false;
    unclosedGroupLine_ = 0;
    FillBuffer();
}

void TDxfFile::ReadFailed() {
    throw TWorkbenchError(QStringLiteral("A DXF fájl nem olvasható: %1\n%2")
                              .arg(file_.fileName(), file_.errorString()));
}

// Appends the next chunk of the file to the buffer; false when nothing is left.
bool TDxfFile::FillBuffer() {
    if (fileDrained_) return false;
    if (pos_ > 0) {
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    const qsizetype had = buffer_.size();
    buffer_.resize(had + kChunkBytes);
    const qint64 got = file_.read(buffer_.data() + had, kChunkBytes);
    if (got < 0) {
        buffer_.resize(had);
        ReadFailed();
    }
    buffer_.resize(had + got);
    if (got == 0) fileDrained_ = true;
    return got > 0;
}

qint64 TDxfFile::BytesRead() const {
    return file_.isOpen() ? file_.pos() - (buffer_.size() - pos_) : 0;
}

qint64 TDxfFile::Size() const { return file_.isOpen() ? file_.size() : 0; }

bool TDxfFile::AtEnd() const {
    // The buffer is refilled whenever it runs empty, so an empty buffer means
    // the file has no more bytes.
    return !file_.isOpen() || pos_ >= buffer_.size();
}

// A line ends at LF, at CR LF, or at a CR alone (old Mac files): a run of
// CRs followed by LF ends one line (the CRs are trimmed with the line), a
// CR followed by anything else ends a line by itself.
bool TDxfFile::ReadRawLine(QByteArrayView& line) {
    if (AtEnd()) return false;
    qsizetype scanned = 0;  // bytes behind pos_ already searched for a line end
    for (;;) {
        const char* data = buffer_.constData();
        const qsizetype size = buffer_.size();
        qsizetype end = pos_ + scanned;
        while (end < size && data[end] != '\n' && data[end] != '\r') ++end;
        const qsizetype length = end - pos_;
        if (length > kMaxLineBytes)
            throw TWorkbenchError(
                QStringLiteral("Hibás DXF fájl: a(z) %1. sor hosszabb %2 bájtnál.\n%3")
                    .arg(lineNumber_ + 1)
                    .arg(kMaxLineBytes)
                    .arg(file_.fileName()));
        if (end < size && data[end] == '\r') {
            qsizetype after = end;
            while (after < size && data[after] == '\r') ++after;
            // The CRs reach the end of the buffer: what follows them decides, so
            // read on and look again (refilling may move the bytes). A run of CRs
            // longer than any line is no line end of CR LF's.
            if (after == size && !fileDrained_ && after - end <= kMaxLineBytes) {
                scanned = length;
                FillBuffer();
                continue;
            }
            const bool crlf = after < size && data[after] == '\n';
            line = QByteArrayView(data + pos_, length);
            pos_ = crlf ? after + 1 : end + 1;
            break;
        }
        if (end < size) {
            line = QByteArrayView(data + pos_, length);
            pos_ = end + 1;
            break;
        }
        scanned = length;
        if (!FillBuffer()) {
            // The last line has no line end.
            line = QByteArrayView(buffer_.constData() + pos_, length);
            pos_ = buffer_.size();
            break;
        }
    }
    ++lineNumber_;
    // Keep the buffer filled, so that AtEnd tells the truth; the line moves
    // aside first, since refilling drops the bytes already read.
    if (pos_ >= buffer_.size()) {
        spare_ = line.toByteArray();
        line = spare_;
        FillBuffer();
    }
    return true;
}

bool TDxfFile::ReadTrimmedLine(QString& line) {
    QByteArrayView raw;
    if (!ReadRawLine(raw)) return false;
    // Blanks and control characters are the bytes up to 0x20 in UTF-8 and in
    // Windows-1250 alike, so the bytes can be trimmed before decoding.
    const char* begin = raw.data();
    const char* end = begin + raw.size();
    while (begin < end && static_cast<unsigned char>(*begin) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 0x20) --end;
    line = encoding_ == TTextEncoding::Windows1250 ? DecodeWindows1250(begin, end - begin)
                                                   : QString::fromUtf8(begin, end - begin);
    return true;
}

void TDxfFile::ReadPair() {
    if (!ReadTrimmedLine(GroupCode)) return;
    if (!ReadTrimmedLine(GroupValue)) {
        GroupValue.clear();
        return;
    }
    if (GroupCode == u"102" && GroupValue.contains(u'{') && !GroupValue.contains(u'}')) {
        const qint64 opened = lineNumber_ - 1;
        bool closed = false;
        while (!closed && ReadTrimmedLine(GroupValue)) closed = GroupValue.contains(u'}');
        if (!closed) unclosedGroupLine_ = opened;
    }
    if (GroupCode == u"0" && GroupValue == u"EOF") endMarkerSeen_ = true;
}
