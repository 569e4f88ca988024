#include "textcodec.h"

namespace {

// Unicode values of the bytes 0x80..0xFF. The five bytes that the code page
// leaves undefined map to the C1 control of the same value, so that any byte
// sequence survives a read and a write unchanged.
constexpr char16_t kHighHalf[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

const char kBom[] = "\xEF\xBB\xBF";

}  // namespace

bool IsValidUtf8(const char* data, qsizetype size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const auto* end = p + size;
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) { ++p; continue; }
    int extra;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
    else return false;
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    p += extra + 1;
  }
  return true;
}

QString DecodeWindows1250(const char* data, qsizetype size) {
  QString text(size, Qt::Uninitialized);
  QChar* out = text.data();
  for (qsizetype i = 0; i < size; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    out[i] = QChar(b < 0x80 ? char16_t(b) : kHighHalf[b - 0x80]);
  }
  return text;
}

int Windows1250Byte(char16_t c) {
  if (c < 0x80) return c;
  // The table is small; a linear scan costs nothing next to file I/O.
  for (int i = 0; i < 128; ++i)
    if (kHighHalf[i] == c) return 0x80 + i;
  return -1;
}

TDecodedText DecodeText(const QByteArray& bytes) {
  TDecodedText result;
  if (bytes.startsWith(kBom)) {
    const QByteArray rest = bytes.mid(3);
    if (IsValidUtf8(rest)) {
      result.text = QString::fromUtf8(rest);
      result.encoding = TTextEncoding::Utf8Bom;
      return result;
    }
  } else if (IsValidUtf8(bytes)) {
    result.text = QString::fromUtf8(bytes);
    result.encoding = TTextEncoding::Utf8;
    return result;
  }
  result.text = DecodeWindows1250(bytes);
  result.encoding = TTextEncoding::Windows1250;
  return result;
}

bool EncodeText(const QString& text, TTextEncoding encoding, QByteArray& out, qsizetype* badIndex) {
  out.clear();
  if (encoding != TTextEncoding::Windows1250) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text.at(i);
      if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) { ++i; continue; }
      if (c.isSurrogate()) {
        if (badIndex) *badIndex = i;
        return false;
      }
    }
    if (encoding == TTextEncoding::Utf8Bom) out.append(kBom);
    out.append(text.toUtf8());
    return true;
  }
  out.resize(text.size());
  char* dst = out.data();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const int b = Windows1250Byte(text.at(i).unicode());
    if (b < 0) {
      out.clear();
      if (badIndex) *badIndex = i;
      return false;
    }
    dst[i] = static_cast<char>(b);
  }
  return true;
}

QString EncodingName(TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::Utf8: return QStringLiteral("UTF-8");
    case TTextEncoding::Utf8Bom: return QStringLiteral("UTF-8 (BOM)");
    case TTextEncoding::Windows1250: return QStringLiteral("Windows-1250");
  }
  return {};
}
