// srccad and isocad run for real on small fixtures in a scratch folder; the
// drawings they write are read back group by group: the sections and their
// order, the layers, the entities with their handles, vertex counts and
// coordinates, the line ends, and the exit codes and messages of failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TRun {
    int exitCode = -1;
    std::string out;  // standard output and standard error together
};

// Runs a converter; env adds NAME=value settings to its environment.
TRun RunTool(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {}) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        for (const std::string& e : env) ::putenv(::strdup(e.c_str()));
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        std::string bin = program;
        argv.push_back(bin.data());
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    TRun r;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

fs::path Scratch(const std::string& name) {
    const fs::path dir = fs::path(TOOLS_TEST_SCRATCH) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

fs::path CopyFixture(const std::string& name, const fs::path& dir) {
    const fs::path to = dir / name;
    fs::copy_file(fs::path(TOOLS_TEST_DATA) / name, to, fs::copy_options::overwrite_existing);
    return to;
}

// ---- A drawing read back ---------------------------------------------------------

struct TGroup {
    int code;
    std::string value;
};

struct TVertex {
    double x, y, z;
};

struct TEntity {
    std::string type;
    std::string handle;
    std::string layer;
    std::vector<TGroup> groups;     // its own groups after the layer
    std::vector<TVertex> vertices;  // a polyline's VERTEX entities
    bool closed = false;
    double Real(int code) const {
        for (const TGroup& g : groups)
            if (g.code == code) return std::stod(g.value);
        ADD_FAILURE() << type << " has no group " << code;
        return 0;
    }
    std::string Value(int code) const {
        for (const TGroup& g : groups)
            if (g.code == code) return g.value;
        return "<none>";
    }
};

struct TLayerEntry {
    std::string name;
    int colour;
};

struct TDrawing {
    std::vector<std::string> sections;
    std::map<std::string, std::string> header;  // variable -> its first value
    std::vector<TLayerEntry> layers;
    std::vector<TEntity> entities;  // VERTEX and SEQEND folded into their polylines
    std::set<std::string> handles;  // of every entity, VERTEX and SEQEND included
    int entityRecords = 0;
    bool endsWithEof = false;

    std::vector<const TEntity*> OfType(const std::string& type) const {
        std::vector<const TEntity*> out;
        for (const TEntity& e : entities)
            if (e.type == type) out.push_back(&e);
        return out;
    }
    std::vector<std::string> LayerNames() const {
        std::vector<std::string> names;
        for (const TLayerEntry& l : layers) names.push_back(l.name);
        return names;
    }
};

// Splits the text into groups; every line must end with CR LF and hold only
// printable ASCII.
std::vector<TGroup> Groups(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos) << "last line without CR LF";
        if (end == std::string::npos) break;
        const std::string line = text.substr(pos, end - pos);
        for (const char c : line)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "non-ASCII byte in line: " << line;
        lines.push_back(line);
        pos = end + 2;
    }
    EXPECT_EQ(lines.size() % 2, 0u);
    std::vector<TGroup> groups;
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        // Codes are right-aligned in three columns.
        EXPECT_GE(lines[i].size(), 3u) << lines[i];
        groups.push_back({std::stoi(lines[i]), lines[i + 1]});
    }
    return groups;
}

TDrawing ReadDrawing(const fs::path& path) {
    const std::string text = ReadBytes(path);
    TDrawing d;
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "bare LF";
    const std::vector<TGroup> g = Groups(text);
    std::string section;
    std::string headerVar;
    bool inLayerEntry = false;
    TEntity* polyline = nullptr;
    for (std::size_t i = 0; i < g.size(); ++i) {
        const TGroup& grp = g[i];
        if (grp.code == 0 && grp.value == "SECTION") {
            section = g.at(i + 1).value;
            d.sections.push_back(section);
            ++i;
            continue;
        }
        if (grp.code == 0 && grp.value == "ENDSEC") {
            section.clear();
            continue;
        }
        if (grp.code == 0 && grp.value == "EOF") {
            d.endsWithEof = i + 1 == g.size();
            continue;
        }
        if (section == "HEADER") {
            if (grp.code == 9)
                headerVar = grp.value;
            else if (!headerVar.empty() && !d.header.count(headerVar))
                d.header[headerVar] = grp.value;
        } else if (section == "TABLES") {
            if (grp.code == 0) inLayerEntry = grp.value == "LAYER";
            if (inLayerEntry && grp.code == 2) d.layers.push_back({grp.value, 0});
            if (inLayerEntry && grp.code == 62) d.layers.back().colour = std::stoi(grp.value);
        } else if (section == "ENTITIES" && grp.code == 0) {
            // Every entity: 0 type, 5 handle, 8 layer, in this order.
            ++d.entityRecords;
            EXPECT_EQ(g.at(i + 1).code, 5) << grp.value;
            EXPECT_EQ(g.at(i + 2).code, 8) << grp.value;
            EXPECT_TRUE(d.handles.insert(g.at(i + 1).value).second)
                << "handle twice: " << g.at(i + 1).value;
            TEntity e{grp.value, g.at(i + 1).value, g.at(i + 2).value, {}, {}, false};
            std::size_t j = i + 3;
            for (; j < g.size() && g[j].code != 0; ++j) e.groups.push_back(g[j]);
            i = j - 1;
            if (e.type == "VERTEX") {
                EXPECT_NE(polyline, nullptr);
                if (polyline) {
                    EXPECT_EQ(e.layer, polyline->layer);
                    polyline->vertices.push_back({e.Real(10), e.Real(20), e.Real(30)});
                }
            } else if (e.type == "SEQEND") {
                EXPECT_NE(polyline, nullptr);
                polyline = nullptr;
            } else {
                EXPECT_EQ(polyline, nullptr) << "entity inside a polyline";
                if (e.type == "POLYLINE") {
                    EXPECT_EQ(e.Value(66), "1");
                    e.closed = std::stoi(e.Value(70)) & 1;
                }
                d.entities.push_back(e);
                if (e.type == "POLYLINE") polyline = &d.entities.back();
            }
        }
    }
    EXPECT_EQ(polyline, nullptr) << "polyline without SEQEND";
    // The next free handle lies beyond every handle used.
    unsigned maxHandle = 0;
    for (const std::string& h : d.handles)
        maxHandle = std::max(maxHandle, static_cast<unsigned>(std::stoul(h, nullptr, 16)));
    EXPECT_GT(std::stoul(d.header["$HANDSEED"], nullptr, 16), maxHandle);
    return d;
}

void ExpectStandardFrame(const TDrawing& d) {
    EXPECT_EQ(d.sections, (std::vector<std::string>{"HEADER", "TABLES", "ENTITIES"}));
    EXPECT_TRUE(d.endsWithEof);
    EXPECT_EQ(d.header.at("$ACADVER"), "AC1009");
    EXPECT_EQ(d.header.at("$HANDLING"), "1");
    ASSERT_FALSE(d.layers.empty());
    EXPECT_EQ(d.layers.front().name, "0");
}

std::vector<std::vector<double>> Coords(const TEntity& polyline) {
    std::vector<std::vector<double>> out;
    for (const TVertex& v : polyline.vertices) out.push_back({v.x, v.y, v.z});
    return out;
}

// The console lines of a run (CR LF each).
std::vector<std::string> ConsoleLines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < out.size()) {
        const std::size_t end = out.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos) << "console line without CR LF";
        if (end == std::string::npos) break;
        lines.push_back(out.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

const std::string kSrccad = SRCCAD_BIN;
const std::string kIsocad = ISOCAD_BIN;

// The environment that makes reads of the file whose path ends with ending
// fail with EIO from byte offset on, through the preloaded read() stand-in
// (a sanitizer's run-time library must then not insist on coming first).
std::vector<std::string> ReadFaultEnv(const std::string& ending, long long offset) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + READFAULT_LIB,
            "PLUMORA_READ_FAULT=" + ending + ":" + std::to_string(offset) + ":eio",
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0"};
}

// A converter run that must fail: its input (none when content is empty),
// the exit code and a part of the message it must print.
struct TFailureCase {
    std::string name;
    std::string content;  // empty: the file does not exist
    int exitCode;
    std::string message;
};

// Runs program on each case in dir: the run fails as the case says, never
// reports a finished drawing and leaves no drawing of the name drawingOf gives.
template <typename DrawingOf>
void ExpectFailures(const std::string& program, const fs::path& dir,
                    const std::vector<TFailureCase>& cases, DrawingOf drawingOf) {
    for (const TFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = dir / c.name;
        if (!c.content.empty()) WriteBytes(input, c.content);
        const TRun run = RunTool(program, {input.string()});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Kész"), std::string::npos);
        EXPECT_FALSE(fs::exists(drawingOf(input)));
    }
}

}  // namespace

// ---- srccad ------------------------------------------------------------------------

TEST(Srccad, DrawsEveryKindOnItsLayer) {
    const fs::path dir = Scratch("srccad_kinds");
    const fs::path input = CopyFixture("sources.inp", dir);
    const TRun run = RunTool(kSrccad, {input.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::vector<std::string> console = ConsoleLines(run.out);
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), "Kész: " + (dir / "sources_forrasok.dxf").string());
    EXPECT_NE(run.out.find("Források: 5 (pont: 2, terület: 1, felület: 1, vonal: 1)"),
              std::string::npos)
        << run.out;

    const TDrawing d = ReadDrawing(dir / "sources_forrasok.dxf");
    // srccad's mark comes first, as a comment.
    EXPECT_EQ(ReadBytes(dir / "sources_forrasok.dxf")
                  .rfind("999\r\nPlumora srccad: forrasok rajza\r\n  0\r\nSECTION\r\n", 0),
              0u);
    ExpectStandardFrame(d);
    EXPECT_EQ(d.LayerNames(), (std::vector<std::string>{"0", "FORRAS_PONT", "FORRAS_TERULET",
                                                        "FORRAS_FELULET", "FORRAS_VONAL"}));

    // Points at their stack top; the lower-case and the indented line are no sources.
    const auto points = d.OfType("POINT");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0]->layer, "FORRAS_PONT");
    EXPECT_DOUBLE_EQ(points[0]->Real(10), 650100.5);
    EXPECT_DOUBLE_EQ(points[0]->Real(20), 240100);
    EXPECT_DOUBLE_EQ(points[0]->Real(30), 32);
    EXPECT_DOUBLE_EQ(points[1]->Real(10), 650000);  // 6,5e5
    EXPECT_DOUBLE_EQ(points[1]->Real(30), 24);

    const auto polylines = d.OfType("POLYLINE");
    ASSERT_EQ(polylines.size(), 3u);
    // The area source: its corners as a closed polyline at its height.
    EXPECT_EQ(polylines[0]->layer, "FORRAS_TERULET");
    EXPECT_TRUE(polylines[0]->closed);
    EXPECT_DOUBLE_EQ(polylines[0]->Real(30), 2);
    EXPECT_EQ(
        Coords(*polylines[0]),
        (std::vector<std::vector<double>>{
            {649900, 239900, 2}, {649960, 239900, 2}, {649960, 239950, 2}, {649900, 239950, 2}}));
    // The wall: its footprint from its base height; the line source: its two ends.
    EXPECT_EQ(polylines[1]->layer, "FORRAS_FELULET");
    EXPECT_FALSE(polylines[1]->closed);
    EXPECT_EQ(Coords(*polylines[1]),
              (std::vector<std::vector<double>>{{650000, 240000, 0}, {650010, 240020, 0}}));
    EXPECT_EQ(polylines[2]->layer, "FORRAS_VONAL");
    EXPECT_FALSE(polylines[2]->closed);
    EXPECT_EQ(Coords(*polylines[2]),
              (std::vector<std::vector<double>>{{649800, 240300, 0.5}, {650300, 240250, 0.5}}));

    // Every source is labelled with its identifier on its own layer, at its first point.
    const auto texts = d.OfType("TEXT");
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0]->Value(1), "K\\U+00E9m\\U+00E9ny 1");
    EXPECT_EQ(texts[0]->layer, "FORRAS_PONT");
    EXPECT_DOUBLE_EQ(texts[0]->Real(10), 650100.5);
    std::vector<std::string> labels;
    for (const TEntity* t : texts) labels.push_back(t->Value(1));
    EXPECT_EQ(labels, (std::vector<std::string>{"K\\U+00E9m\\U+00E9ny 1", "T1", "F1", "U1", "K2"}));

    // Extents cover the drawing.
    EXPECT_EQ(d.header.at("$EXTMIN"), "649800.0");
    EXPECT_EQ(d.header.at("$EXTMAX"), "650300.0");
}

TEST(Srccad, ReadsWindows1250Input) {
    const fs::path dir = Scratch("srccad_cp1250");
    // "Kémény ő" and a comment with "ű" in Windows-1250 (not valid UTF-8).
    WriteBytes(dir / "regi.inp",
               "# \xFB\r\nLSZ NO2\r\nPOF \"K\xE9m\xE9ny \xF5\" 10 20 30 1 1 1 gaz 1 1\r\n");
    const TRun run = RunTool(kSrccad, {(dir / "regi.inp").string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const TDrawing d = ReadDrawing(dir / "regi_forrasok.dxf");
    const auto texts = d.OfType("TEXT");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->Value(1), "K\\U+00E9m\\U+00E9ny \\U+0151");

    // The same text in UTF-8 (with a byte-order mark) gives the same label.
    WriteBytes(
        dir / "uj.inp",
        "\xEF\xBB\xBFLSZ NO2\r\nPOF \"K\xC3\xA9m\xC3\xA9ny \xC5\x91\" 10 20 30 1 1 1 gaz 1 1\r\n");
    ASSERT_EQ(RunTool(kSrccad, {(dir / "uj.inp").string()}).exitCode, 0);
    EXPECT_EQ(ReadDrawing(dir / "uj_forrasok.dxf").OfType("TEXT").at(0)->Value(1),
              "K\\U+00E9m\\U+00E9ny \\U+0151");
}

TEST(Srccad, DrawingNameOfItsOwn) {
    const fs::path dir = Scratch("srccad_names") / "a.b";
    fs::create_directories(dir);
    WriteBytes(dir / "proj", "POF K 1 2 3\n");
    ASSERT_EQ(RunTool(kSrccad, {(dir / "proj").string()}).exitCode, 0);
    EXPECT_TRUE(fs::exists(dir / "proj_forrasok.dxf"));
    // The site plan beside the input keeps its name to itself.
    WriteBytes(dir / "p.x.inp", "POF K 1 2 3\n");
    WriteBytes(dir / "p.x.dxf", "a user's site plan");
    ASSERT_EQ(RunTool(kSrccad, {(dir / "p.x.inp").string()}).exitCode, 0);
    EXPECT_TRUE(fs::exists(dir / "p.x_forrasok.dxf"));
    EXPECT_EQ(ReadBytes(dir / "p.x.dxf"), "a user's site plan");
    // A drawing given as input is read as an input, not overwritten.
    WriteBytes(dir / "rajz.dxf", "POF K 1 2 3\r\n");
    ASSERT_EQ(RunTool(kSrccad, {(dir / "rajz.dxf").string()}).exitCode, 0);
    EXPECT_EQ(ReadBytes(dir / "rajz.dxf"), "POF K 1 2 3\r\n");
    EXPECT_TRUE(fs::exists(dir / "rajz_forrasok.dxf"));
}

// A file under srccad's name that srccad did not write (no mark, or no
// regular file) is left alone and the run rejected; srccad's own earlier
// drawing is replaced.
TEST(Srccad, NeverReplacesAFileItDidNotWrite) {
    const fs::path dir = Scratch("srccad_owner");
    const fs::path input = dir / "telep.inp";
    WriteBytes(input, "POF K1 1 2 3\r\n");
    const fs::path drawing = dir / "telep_forrasok.dxf";
    struct TCase {
        std::string name;
        std::string bytes;
    };
    const std::vector<TCase> foreign = {
        {"a user's drawing",
         "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n"},
        {"another program's comment", "999\r\nPlumora srccad: forrasok\r\n  0\r\nEOF\r\n"},
        {"empty", ""},
    };
    for (const TCase& c : foreign) {
        SCOPED_TRACE(c.name);
        WriteBytes(drawing, c.bytes);
        const TRun run = RunTool(kSrccad, {input.string()});
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.out.find("HIBA: A(z) \"" + drawing.string() +
                               "\" fájl már létezik, és nem a srccad írta"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("Kész"), std::string::npos);
        EXPECT_EQ(ReadBytes(drawing), c.bytes);
    }
    // A folder and a link of that name are not srccad's either.
    fs::remove(drawing);
    fs::create_directory(drawing);
    EXPECT_EQ(RunTool(kSrccad, {input.string()}).exitCode, 1);
    EXPECT_TRUE(fs::is_directory(drawing));
    fs::remove(drawing);
    WriteBytes(dir / "target.dxf", "the link's target");
    fs::create_symlink(dir / "target.dxf", drawing);
    EXPECT_EQ(RunTool(kSrccad, {input.string()}).exitCode, 1);
    EXPECT_TRUE(fs::is_symlink(drawing));
    EXPECT_EQ(ReadBytes(dir / "target.dxf"), "the link's target");
    fs::remove(drawing);

    // Its own drawing is written again after the input changed.
    ASSERT_EQ(RunTool(kSrccad, {input.string()}).exitCode, 0);
    WriteBytes(input, "POF K1 1 2 3\r\nPOF K2 4 5 6\r\n");
    ASSERT_EQ(RunTool(kSrccad, {input.string()}).exitCode, 0);
    EXPECT_EQ(ReadDrawing(drawing).OfType("POINT").size(), 2u);
}

// A DXF text value as CAD programs draw it: "%%%" a percent sign, "%%d",
// "%%p", "%%c" symbols, "%%nnn" a character code, "%%u" and "%%o"
// switches; "\U+XXXX" a character; "^ " a caret, "^X" a control character.
std::string DrawnText(const std::string& v) {
    std::string out;
    auto utf8 = [&out](unsigned c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < v.size();) {
        if (v.compare(i, 3, "%%%") == 0) {
            out += '%';
            i += 3;
        } else if (v.compare(i, 2, "%%") == 0 && i + 2 < v.size()) {
            const char c = char(std::tolower(static_cast<unsigned char>(v[i + 2])));
            if (std::isdigit(static_cast<unsigned char>(c)) && i + 5 <= v.size()) {
                utf8(std::stoi(v.substr(i + 2, 3)));
                i += 5;
                continue;
            }
            if (c == 'd') utf8(0xB0);
            if (c == 'p') utf8(0xB1);
            if (c == 'c') utf8(0x2300);
            i += 3;
        } else if (v.compare(i, 3, "\\U+") == 0 && i + 7 <= v.size()) {
            utf8(std::stoi(v.substr(i + 3, 4), nullptr, 16));
            i += 7;
        } else if (v[i] == '^' && i + 1 < v.size()) {
            out += v[i + 1] == ' ' ? '^' : char(v[i + 1] & 0x1F);
            i += 2;
        } else {
            out += v[i++];
        }
    }
    return out;
}

TEST(Srccad, LabelsDrawnAsWritten) {
    const fs::path dir = Scratch("srccad_labels");
    const std::vector<std::string> ids = {"%%d",  "\\U+0041", "50%",   "%%%",
                                          "a^Jb", "a\\b",     "%%123", "K\xC3\xA9m\xC3\xA9ny",
                                          "^",    "x%%u"};
    std::string input = "LSZ NO2\r\n";
    for (std::size_t k = 0; k < ids.size(); ++k)
        input += "POF " + ids[k] + " " + std::to_string(k) + " 2 3\r\n";
    WriteBytes(dir / "cimkek.inp", input);
    const TRun run = RunTool(kSrccad, {(dir / "cimkek.inp").string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const TDrawing drawing = ReadDrawing(dir / "cimkek_forrasok.dxf");
    const auto texts = drawing.OfType("TEXT");
    ASSERT_EQ(texts.size(), ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k)
        EXPECT_EQ(DrawnText(texts[k]->Value(1)), ids[k]) << texts[k]->Value(1);
    EXPECT_EQ(texts[0]->Value(1), "%%%%%%d");
    EXPECT_EQ(texts[1]->Value(1), "\\U+005CU+0041");
}

TEST(Srccad, Failures) {
    const fs::path dir = Scratch("srccad_failures");
    const std::vector<TFailureCase> cases = {
        {"missing.inp", "", 3, "HIBA: Nem létezik a(z) \""},
        {"nosource.inp", "PRN x\r\nLSZ NO2\r\nREC 10 10 1 1 2\r\n", 1,
         "HIBA: A bemeneti fájlban nincs forrás!"},
        {"point.inp", "LSZ NO2\r\nPOF K1 650100 240100 32\r\nPOF K2 1.5 2 3\r\n", 1,
         "HIBA: 3. sor (POF): '1.5' is not a valid floating point value"},
        {"corners.inp", "VFF T 2 0 0 1 1 5\r\n", 1,
         "HIBA: 1. sor (VFF): a sarokpontok száma 3 és 100 között lehet, nem 2"},
        {"short.inp", "VOF U 1 2 3\r\n", 1,
         "HIBA: 1. sor (VOF): '' is not a valid floating point value"},
        {"height.inp", "POF K 1 2 ?\?\?\r\n", 1,
         "HIBA: 1. sor (POF): '?\?\?' is not a valid floating point value"},
    };
    ExpectFailures(kSrccad, dir, cases, [](const fs::path& input) {
        return input.parent_path() / (input.stem().string() + "_forrasok.dxf");
    });

    const TRun usage = RunTool(kSrccad, {});
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_NE(usage.out.find("Használat"), std::string::npos);
    EXPECT_EQ(RunTool(kSrccad, {"a.inp", "b.inp"}).exitCode, 1);
}

// ---- isocad ------------------------------------------------------------------------

TEST(Isocad, ContourTableOneLayerPerLevel) {
    const fs::path dir = Scratch("isocad_contours");
    const fs::path table = CopyFixture("contours.ktr", dir);
    const TRun run = RunTool(kIsocad, {table.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("Kontúrvonalak: 3 db, 2 szint, 10 pont"), std::string::npos) << run.out;
    EXPECT_EQ(ConsoleLines(run.out).back(), "Kész: " + (dir / "contours.dxf").string());

    const TDrawing d = ReadDrawing(dir / "contours.dxf");
    ExpectStandardFrame(d);
    EXPECT_EQ(d.LayerNames(), (std::vector<std::string>{"0", "KONTUR_7_5", "KONTUR_2_5"}));
    EXPECT_NE(d.layers[1].colour, d.layers[2].colour);
    const auto polylines = d.OfType("POLYLINE");
    ASSERT_EQ(polylines.size(), 3u);
    EXPECT_EQ(d.entities.size(), 3u);
    // A ring that returns to its start: closed, the repeated vertex left out,
    // at the level's elevation.
    EXPECT_EQ(polylines[0]->layer, "KONTUR_7_5");
    EXPECT_TRUE(polylines[0]->closed);
    EXPECT_DOUBLE_EQ(polylines[0]->Real(30), 7.5);
    EXPECT_EQ(Coords(*polylines[0]),
              (std::vector<std::vector<double>>{
                  {100, 200, 7.5}, {110, 200, 7.5}, {110, 210, 7.5}, {100, 210, 7.5}}));
    // Two pieces that meet are one line; a piece elsewhere is a line of its own.
    EXPECT_EQ(polylines[1]->layer, "KONTUR_2_5");
    EXPECT_FALSE(polylines[1]->closed);
    EXPECT_EQ(Coords(*polylines[1]),
              (std::vector<std::vector<double>>{
                  {0, 50.5, 2.5}, {10, 55, 2.5}, {20, 60, 2.5}, {30, 70, 2.5}}));
    EXPECT_EQ(polylines[2]->layer, "KONTUR_2_5");
    EXPECT_EQ(Coords(*polylines[2]),
              (std::vector<std::vector<double>>{{90, 0, 2.5}, {95, 5, 2.5}}));
    // POLYLINE, its VERTEX entities and SEQEND each carry a handle.
    EXPECT_EQ(d.entityRecords, 3 + 10 + 3);
    EXPECT_EQ(d.header.at("$EXTMIN"), "0.0");
    EXPECT_EQ(d.header.at("$EXTMAX"), "110.0");
}

TEST(Isocad, ImpactAreaOutline) {
    const fs::path dir = Scratch("isocad_outline");
    const fs::path table = CopyFixture("outline.ktr", dir);
    // The engine's name: the drawing replaces only ".ktr".
    const fs::path named = dir / "proj_NO2_hatastav-terulet.ktr";
    fs::rename(table, named);
    WriteBytes(dir / "proj_NO2_hatastav-terulet.dxf", "older drawing");
    const TRun run = RunTool(kIsocad, {named.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("Hatásterület körvonalak: 2 db, 9 pont"), std::string::npos) << run.out;

    const TDrawing d = ReadDrawing(dir / "proj_NO2_hatastav-terulet.dxf");
    ExpectStandardFrame(d);
    EXPECT_EQ(d.LayerNames(), (std::vector<std::string>{"0", "HATASTERULET"}));
    const auto polylines = d.OfType("POLYLINE");
    ASSERT_EQ(polylines.size(), 2u);
    for (const TEntity* p : polylines) {
        EXPECT_EQ(p->layer, "HATASTERULET");
        EXPECT_TRUE(p->closed);
        EXPECT_DOUBLE_EQ(p->Real(30), 0);
    }
    EXPECT_EQ(Coords(*polylines[0]),
              (std::vector<std::vector<double>>{
                  {1000, 2000, 0}, {1100, 2000, 0}, {1100, 2100, 0}, {1000, 2100, 0}}));
    EXPECT_EQ(Coords(*polylines[1]), (std::vector<std::vector<double>>{{-5.25, -7.125, 0},
                                                                       {4.75, -7.125, 0},
                                                                       {4.75, 2.875, 0},
                                                                       {-5.25, 2.875, 0},
                                                                       {-5.25, 12.875, 0}}));
    EXPECT_EQ(d.header.at("$EXTMIN"), "-5.25");
}

TEST(Isocad, Failures) {
    const fs::path dir = Scratch("isocad_failures");
    const std::vector<TFailureCase> cases = {
        {"missing.ktr", "", 3, "HIBA: Nem létezik a(z) \""},
        {"empty.ktr", "\n# Surface 0 of 1 surfaces\n\n# Contour 0, label: 5\n1 2 5\n\n", 1,
         "HIBA: A kontúrfájlban nincs egyetlen vonal sem!"},
        {"garbage.ktr", "# Contour 0, label: 5\n1 2 5\n3,5 4 5\n", 1,
         "HIBA: 3. sor: nem koordinátasor: \"3,5 4 5\""},
        {"columns.ktr", "1 2 3 4 5\n", 1, "HIBA: 1. sor: nem koordinátasor"},
        {"nan.ktr", "1 2 3\nnan 2 3\n", 1, "HIBA: 2. sor: nem koordinátasor"},
    };
    ExpectFailures(kIsocad, dir, cases,
                   [](const fs::path& input) { return fs::path(input).replace_extension(".dxf"); });

    // A drawing that cannot be written (a folder stands in its place): exit 3,
    // and no temporary file is left behind.
    WriteBytes(dir / "blocked.ktr", "1 2 3\n4 5 3\n");
    fs::create_directory(dir / "blocked.dxf");
    const TRun blocked = RunTool(kIsocad, {(dir / "blocked.ktr").string()});
    EXPECT_EQ(blocked.exitCode, 3) << blocked.out;
    EXPECT_NE(
        blocked.out.find("HIBA: A(z) \"" + (dir / "blocked.dxf").string() + "\" fájl nem írható"),
        std::string::npos)
        << blocked.out;
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();

    EXPECT_EQ(RunTool(kIsocad, {}).exitCode, 1);
}

// A table gnuplot wrote with a point flag column, and CR LF line ends.
TEST(Isocad, FlaggedPointsAndCrLf) {
    const fs::path dir = Scratch("isocad_flags");
    WriteBytes(dir / "t.ktr", "# Contour 0, label: 1\r\n1 1 1 i\r\n2 2 1 i\r\n\r\n");
    const TRun run = RunTool(kIsocad, {(dir / "t.ktr").string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const TDrawing d = ReadDrawing(dir / "t.dxf");
    const auto polylines = d.OfType("POLYLINE");
    ASSERT_EQ(polylines.size(), 1u);
    EXPECT_EQ(Coords(*polylines[0]), (std::vector<std::vector<double>>{{1, 1, 1}, {2, 2, 1}}));
}

// ---- both converters ---------------------------------------------------------------

// A read that fails part-way is an error (exit 3) and no drawing is written
// from part of a file; a FIFO in place of the input counts as missing and
// does not block.
TEST(Converters, UnreadableInputs) {
    const fs::path dir = Scratch("converters_unreadable");
    const fs::path inp = CopyFixture("sources.inp", dir);
    const fs::path ktr = CopyFixture("contours.ktr", dir);
    ASSERT_EQ(::mkfifo((dir / "fifo.inp").c_str(), 0644), 0);
    const struct {
        std::string program;
        fs::path input;
        std::vector<std::string> env;
        std::string message;
    } cases[] = {
        {kSrccad, inp, ReadFaultEnv("/sources.inp", 120),
         "HIBA: A(z) \"" + inp.string() + "\" fájl nem olvasható: Input/output error"},
        {kIsocad, ktr, ReadFaultEnv("/contours.ktr", 100),
         "HIBA: A(z) \"" + ktr.string() + "\" fájl nem olvasható: Input/output error"},
        {kSrccad,
         dir / "fifo.inp",
         {},
         "HIBA: Nem létezik a(z) \"" + (dir / "fifo.inp").string() + "\" fájl!"},
        {kIsocad,
         dir / "fifo.inp",
         {},
         "HIBA: Nem létezik a(z) \"" + (dir / "fifo.inp").string() + "\" fájl!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.string());
        const TRun run = RunTool(c.program, {c.input.string()}, c.env);
        EXPECT_EQ(run.exitCode, 3) << run.out;
        EXPECT_NE(run.out.find(c.message + "\r\n"), std::string::npos) << run.out;
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().extension(), ".dxf") << entry.path();
    }
}

// gnuplot may write one contour line in many pieces, each ending where the
// one before began: they are joined into one line in the order of the line.
TEST(Isocad, PiecesJoinedAtTheFrontKeepTheLineOrder) {
    const fs::path dir = Scratch("isocad_front");
    constexpr int kPieces = 2000;
    std::string table = "# Contour 0, label: 3\n";
    for (int k = kPieces; k > 0; --k)
        table += std::to_string(k - 1) + " " + std::to_string((k - 1) % 7) + " 3\n" +
                 std::to_string(k) + " " + std::to_string(k % 7) + " 3\n\n";
    // A piece at the back of the same line, then one that closes it.
    table += std::to_string(kPieces) + " " + std::to_string(kPieces % 7) + " 3\n" +
             std::to_string(kPieces) + " -10 3\n0 0 3\n\n";
    WriteBytes(dir / "front.ktr", table);
    const TRun run = RunTool(kIsocad, {(dir / "front.ktr").string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const TDrawing drawing = ReadDrawing(dir / "front.dxf");
    const auto polylines = drawing.OfType("POLYLINE");
    ASSERT_EQ(polylines.size(), 1u);
    EXPECT_TRUE(polylines[0]->closed);
    std::vector<std::vector<double>> expected;
    for (int x = 0; x <= kPieces; ++x) expected.push_back({double(x), double(x % 7), 3});
    expected.push_back({double(kPieces), -10, 3});
    EXPECT_EQ(Coords(*polylines[0]), expected);
}

// Where pieces join and where a line closes: a piece continues the last line
// only at its own level, only while that line is open, at the line's back
// (end meets start) or at its front (the piece ends where the line begins);
// a line whose last vertex is its first closes when that leaves a triangle
// at least, never for a segment drawn there and back.
TEST(Isocad, PiecesJoinOnlyWhereTheyMeet) {
    struct TLine {
        bool closed;
        std::vector<std::vector<double>> coords;  // x y, z is the level
    };
    struct TCase {
        std::string name;
        std::string table;
        std::vector<TLine> lines;
    };
    const std::vector<std::vector<double>> triangle = {{0, 0}, {4, 0}, {0, 3}};
    const std::vector<TCase> cases = {
        {"triangle", "0 0 1\n4 0 1\n0 3 1\n0 0 1\n\n", {{true, triangle}}},
        {"there and back", "0 0 1\n4 0 1\n0 0 1\n\n", {{false, {{0, 0}, {4, 0}, {0, 0}}}}},
        {"triangle closed by its second piece",
         "0 0 1\n4 0 1\n\n4 0 1\n0 3 1\n0 0 1\n\n",
         {{true, triangle}}},
        {"piece before the line", "4 0 1\n0 3 1\n\n0 0 1\n4 0 1\n\n", {{false, triangle}}},
        {"piece before, then one that closes",
         "4 0 1\n0 3 1\n\n0 0 1\n4 0 1\n\n0 3 1\n0 0 1\n\n",
         {{true, triangle}}},
        {"other level at the back",
         "0 0 1\n4 0 1\n\n4 0 2\n0 3 2\n\n",
         {{false, {{0, 0}, {4, 0}}}, {false, {{4, 0}, {0, 3}}}}},
        {"other level at the front",
         "4 0 1\n0 3 1\n\n0 0 2\n4 0 2\n\n",
         {{false, {{4, 0}, {0, 3}}}, {false, {{0, 0}, {4, 0}}}}},
        {"after a closed ring",
         "0 0 1\n4 0 1\n0 3 1\n0 0 1\n\n0 0 1\n5 5 1\n\n5 5 1\n0 0 1\n\n",
         {{true, triangle}, {false, {{0, 0}, {5, 5}, {0, 0}}}}},
        {"before a closed ring",
         "0 0 1\n4 0 1\n0 3 1\n0 0 1\n\n5 5 1\n0 0 1\n\n",
         {{true, triangle}, {false, {{5, 5}, {0, 0}}}}},
    };
    const fs::path dir = Scratch("isocad_joins");
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const TCase& c = cases[k];
        SCOPED_TRACE(c.name);
        const fs::path table = dir / ("t" + std::to_string(k) + ".ktr");
        WriteBytes(table, c.table);
        const TRun run = RunTool(kIsocad, {table.string()});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        const TDrawing drawing = ReadDrawing(fs::path(table).replace_extension(".dxf"));
        const auto polylines = drawing.OfType("POLYLINE");
        ASSERT_EQ(polylines.size(), c.lines.size());
        for (std::size_t i = 0; i < polylines.size(); ++i) {
            EXPECT_EQ(polylines[i]->closed, c.lines[i].closed) << "line " << i;
            std::vector<std::vector<double>> coords;
            for (const TVertex& v : polylines[i]->vertices) coords.push_back({v.x, v.y});
            EXPECT_EQ(coords, c.lines[i].coords) << "line " << i;
        }
    }
}
