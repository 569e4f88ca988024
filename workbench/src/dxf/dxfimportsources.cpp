#include "dxfimportsources.h"

#include <QRegularExpression>
#include <initializer_list>
#include <utility>
#include <vector>

#include "dxfimportreader.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kTail = QStringLiteral("  8760  ???");  // operating hours, first emission

// A real number as the engine reads it: sign, digits with a decimal comma,
// optional exponent.
bool IsInputNumber(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+(,\\d*)?|,\\d+)([eE][+-]?\\d+)?$"));
    return number.match(text).hasMatch();
}

// The identifier must stay one field of the line: no blank, tab, double
// quote or control character (a line break would split the line).
bool IsFieldText(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c.unicode() <= u' ' || c == u'"' || c.category() == QChar::Other_Control ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    return true;
}

class TConverter {
public:
    explicit TConverter(const TDxfSourceOptions& options)
        : options_(options),
          height_(DxfNumberText(options.height)),
          diameter_(DxfNumberText(options.diameter)) {}

    void Feed(const QString& code, const QString& value);
    // The file has ended.
    void Finish();

    TDxfConversion result;

private:
    enum class TState { Seeking, AwaitHandle, AwaitLayer, Point, Polyline };
    struct TVertex {
        QString x, y;
    };

    bool Starts(const QString& entity) const;
    void StartEntity();
    void FeedPoint(const QString& code, const QString& value);
    void FeedPolyline(const QString& code, const QString& value);
    void TakeX(const QString& value);
    void TakeY(const QString& value);
    void EndEntity();
    // Checks the entity's identifier and coordinates; false (and the entity
    // noted as left out) when a line of them would be unsound.
    bool Sound();
    void Skip(const QString& why);
    void WritePoint();
    void WriteArea();
    void WriteLines();
    void Emit(std::initializer_list<QStringView> pieces);

    const TDxfSourceOptions& options_;
    const QString height_;
    const QString diameter_;
    TState state_ = TState::Seeking;
    QString entity_;  // the entity's DXF name
    QString id_;
    bool lightweight_ = false;  // LWPOLYLINE: all its "10"/"20" pairs are vertices
    bool collecting_ = false;   // POLYLINE: inside a VERTEX, before its "20"
    bool haveX_ = false;
    QString x_;
    bool broken_ = false;  // a coordinate group out of its order
    std::vector<TVertex> vertices_;
};

bool TConverter::Starts(const QString& entity) const {
    if (options_.interpretation == TDxfInterpretation::Pontforras) return entity == u"POINT";
    return entity == u"POLYLINE" || entity == u"LWPOLYLINE";
}

void TConverter::Feed(const QString& code, const QString& value) {
    switch (state_) {
        case TState::Seeking:
            if (code == u"0" && Starts(value)) {
                entity_ = value;
                state_ = TState::AwaitHandle;
            }
            break;
        case TState::AwaitHandle:
            // Whichever entity the handle belongs to: a drawing without handles
            // gives no lines.
            if (code == u"5") {
                id_ = value;
                state_ = TState::AwaitLayer;
            }
            break;
        case TState::AwaitLayer:
            if (code == u"8") {
                if (value == options_.layer)
                    StartEntity();
                else
                    state_ = TState::Seeking;
            }
            break;
        case TState::Point:
            FeedPoint(code, value);
            break;
        case TState::Polyline:
            FeedPolyline(code, value);
            break;
    }
}

void TConverter::StartEntity() {
    lightweight_ = entity_ == u"LWPOLYLINE";
    collecting_ = false;
    haveX_ = false;
    x_.clear();
    broken_ = false;
    vertices_.clear();
    state_ = entity_ == u"POINT" ? TState::Point : TState::Polyline;
}

void TConverter::TakeX(const QString& value) {
    if (haveX_) broken_ = true;  // two X without a Y between
    x_ = value;
    haveX_ = true;
}

void TConverter::TakeY(const QString& value) {
    if (haveX_)
        vertices_.push_back({x_, value});
    else
        broken_ = true;  // a Y without its X
    haveX_ = false;
}

void TConverter::FeedPoint(const QString& code, const QString& value) {
    if (code == u"10") {
        TakeX(value);
    } else if (code == u"20") {
        TakeY(value);
        EndEntity();
    } else if (code == u"0") {
        // The next entity begins and the point has no Y: leave it out, and let
        // that entity be recognised.
        broken_ = true;
        EndEntity();
        Feed(code, value);
    }
}

void TConverter::FeedPolyline(const QString& code, const QString& value) {
    if (code == u"0") {
        if (!lightweight_ && value == u"VERTEX") {
            if (collecting_) broken_ = true;  // the previous vertex had no Y
            collecting_ = true;
            return;
        }
        // An LWPOLYLINE ends at the next entity, a POLYLINE at its SEQEND (or,
        // when that is missing, at any other entity). The group that ended it
        // may start the next polyline.
        if (collecting_) broken_ = true;
        EndEntity();
        if (lightweight_ || value != u"SEQEND") Feed(code, value);
        return;
    }
    // The POLYLINE's own reference point and the vertices' other groups are
    // not vertices.
    if (!lightweight_ && !collecting_) return;
    if (code == u"10") {
        TakeX(value);
    } else if (code == u"20") {
        TakeY(value);
        collecting_ = false;
    }
}

void TConverter::Finish() {
    if (state_ == TState::Point || state_ == TState::Polyline) {
        // The file ended inside the entity: what it held further is lost.
        Skip(QStringLiteral("a fájl vége félbevágta"));
        state_ = TState::Seeking;
    }
}

void TConverter::EndEntity() {
    state_ = TState::Seeking;
    if (haveX_) broken_ = true;
    if (!Sound()) return;
    switch (options_.interpretation) {
        case TDxfInterpretation::Pontforras:
            WritePoint();
            break;
        case TDxfInterpretation::TeruletiForras:
            WriteArea();
            break;
        case TDxfInterpretation::Vonalforras:
            WriteLines();
            break;
    }
}

bool TConverter::Sound() {
    if (broken_ || (entity_ == u"POINT" && vertices_.size() != 1)) {
        Skip(QStringLiteral("hiányos vagy hibás koordinátapár"));
        return false;
    }
    if (!IsFieldText(id_)) {
        Skip(QStringLiteral(
            "az azonosító üres, vagy szóközt, idézőjelet, vezérlőkaraktert tartalmaz"));
        return false;
    }
    for (TVertex& v : vertices_) {
        v.x = DxfNumberText(v.x);
        v.y = DxfNumberText(v.y);
        for (const QString* c : {&v.x, &v.y}) {
            if (!IsInputNumber(*c)) {
                Skip(QStringLiteral("a koordináta nem szám: „%1”").arg(*c));
                return false;
            }
        }
    }
    if (options_.interpretation == TDxfInterpretation::TeruletiForras &&
        vertices_.size() > std::size_t(kDxfMaxAreaCorners)) {
        Skip(QStringLiteral("túl sok sarokpont (%1; legfeljebb %2)")
                 .arg(vertices_.size())
                 .arg(kDxfMaxAreaCorners));
        return false;
    }
    return true;
}

void TConverter::Skip(const QString& why) {
    const QString id = id_.isEmpty() ? QStringLiteral("(azonosító nélkül)") : id_;
    result.skipped << entity_ + u' ' + id + QStringLiteral(": ") + why;
}

// Appends one line from its pieces, without building it apart first.
void TConverter::Emit(std::initializer_list<QStringView> pieces) {
    for (const QStringView piece : pieces) result.text += piece;
    result.text += kCrLf;
    ++result.lines;
}

void TConverter::WritePoint() {
    const TVertex& p = vertices_.front();
    Emit({u"POF  ", id_, u"    ", p.x, u" ", p.y, u"   ", height_, u"  ", diameter_, u"  ???"});
}

void TConverter::WriteArea() {
    QString& text = result.text;
    text += u"VFF  ";
    text += id_;
    text += u"    ";
    text += QString::number(vertices_.size());
    text += u"  ";
    for (const TVertex& v : vertices_) {
        text += v.x;
        text += u' ';
        text += v.y;
        text += u"  ";
    }
    Emit({u"  ", height_, kTail});
}

void TConverter::WriteLines() {
    // One line per segment; a closed polyline's closing flag is not read, so
    // the last vertex is not joined back to the first. A single vertex makes
    // no segment and no line.
    for (std::size_t k = 0; k + 1 < vertices_.size(); ++k) {
        const TVertex& a = vertices_[k];
        const TVertex& b = vertices_[k + 1];
        if (k == 0)
            Emit({u"VOF  ", id_, u"_0    ", a.x, u" ", a.y, u" ", b.x, u" ", b.y, u"   ", height_,
                  kTail});
        else
            Emit({u"VOF  ", id_, u"_", QString::number(k), u"   ", a.x, u" ", a.y, u"  ", b.x, u" ",
                  b.y, u"   ", height_, kTail});
    }
}

// Counts the entities of the chosen layer by kind, whatever the
// interpretation, so that an import without lines can say what the layer
// holds. A POLYLINE's VERTEX and SEQEND are parts of it, not entities.
class TLayerTally {
public:
    TLayerTally(const QString& layer, TDxfConversion& result) : layer_(layer), result_(result) {}

    void Feed(const QString& code, const QString& value) {
        if (code == u"0") {
            entity_ = value;
            handle_ = false;
            counted_ = false;
        } else if (code == u"5") {
            handle_ = true;
        } else if (code == u"8" && !counted_ && value == layer_ && entity_ != u"VERTEX" &&
                   entity_ != u"SEQEND") {
            counted_ = true;
            Count();
            if (!handle_) ++result_.withoutHandle;
        }
    }

private:
    void Count() {
        for (auto& [kind, count] : result_.layerEntities)
            if (kind == entity_) {
                ++count;
                return;
            }
        result_.layerEntities.append({entity_, 1});
    }

    const QString& layer_;
    TDxfConversion& result_;
    QString entity_;
    bool handle_ = false;
    bool counted_ = true;  // nothing before the first entity counts
};

}  // namespace

QString DxfNumberText(const QString& text) {
    QString out = text;
    out.replace(u'.', u',');
    return out;
}

TDxfConversion ConvertLayer(TDxfFile& file, const TDxfSourceOptions& options,
                            const TDxfProgress& progress) {
    TConverter converter(options);
    TLayerTally tally(options.layer, converter.result);
    // Often enough for a smooth bar, seldom enough to cost nothing.
    constexpr int kGroupsPerReport = 4096;
    int untilReport = kGroupsPerReport;
    while (!file.AtEnd()) {
        file.ReadPair();
        converter.Feed(file.GroupCode, file.GroupValue);
        tally.Feed(file.GroupCode, file.GroupValue);
        if (--untilReport == 0) {
            untilReport = kGroupsPerReport;
            if (progress && !progress(file.BytesRead(), file.Size())) {
                converter.result.cancelled = true;
                return std::move(converter.result);
            }
        }
    }
    converter.Finish();
    converter.result.truncated = !file.EndMarkerSeen();
    converter.result.unclosedGroupLine = file.UnclosedGroupLine();
    return std::move(converter.result);
}
