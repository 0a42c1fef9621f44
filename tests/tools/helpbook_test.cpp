// The help book against the program: every operation a dialog runs has an
// entry, and every entry's parameter table says what the operation catalogue
// says. Also helpbook itself on a small catalogue and prose of its own.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bridge/codes/ErrorCodes.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = QELT_SOURCE_DIR;
const fs::path kBook = kSource / "home" / "HELP";

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

struct Param {
  std::vector<std::string> f;  // PARAM TYPE MIN MAX RULE DEFAULT CHOICES HELP
};
using Catalogue = std::map<std::string, std::vector<Param>>;

Catalogue readCatalogue(const fs::path& p) {
  Catalogue c;
  std::stringstream in(readFile(p));
  std::string line;
  while (std::getline(in, line)) {
    const auto f = split(line, '\t');
    if (f[0] == "op" && f.size() >= 2) c[f[1]];
    if (f[0] == "param" && f.size() >= 10) c[f[1]].push_back({{f.begin() + 2, f.end()}});
  }
  return c;
}

// The page text as it shows, for comparing a cell with the catalogue.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 4, "<br>") == 0) {
      out += '|';
      i += 4;
    } else if (s[i] == '<') {
      i = s.find('>', i) + 1;
    } else if (s[i] == '&') {
      const size_t end = s.find(';', i);
      const std::string e = s.substr(i, end - i + 1);
      out += e == "&lt;" ? "<" : e == "&gt;" ? ">" : e == "&quot;" ? "\"" : e == "&amp;" ? "&" : e;
      i = end + 1;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// Every entry of the book: operation -> the rows of its parameter table
// (cells as shown), whether it says it takes none, and the entry itself.
struct Entry {
  std::string page;
  std::string title;
  bool noParams = false;
  std::vector<std::vector<std::string>> rows;
  std::string html;  // the whole entry as the book shows it
};

// The texts between `open` and `close` in `s`, in order.
std::vector<std::string> between(const std::string& s, const std::string& open, const std::string& close) {
  std::vector<std::string> out;
  for (size_t i = s.find(open); i != std::string::npos; i = s.find(open, i)) {
    i += open.size();
    const size_t end = s.find(close, i);
    if (end == std::string::npos) break;
    out.push_back(s.substr(i, end - i));
    i = end + close.size();
  }
  return out;
}

std::map<std::string, Entry> readBook(const fs::path& dir) {
  std::map<std::string, Entry> book;
  const std::string heading = "<h3 id=\"";
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".html") continue;
    const std::string html = readFile(e.path());
    const std::string page = e.path().filename().string();
    // Entries in page order: each heading up to the next one.
    for (size_t at = html.find(heading); at != std::string::npos;) {
      const size_t next = html.find(heading, at + 1);
      const std::string part = html.substr(at, next == std::string::npos ? std::string::npos : next - at);
      const std::string op = part.substr(heading.size(), part.find('"', heading.size()) - heading.size());
      at = next;
      Entry& entry = book[op];
      EXPECT_TRUE(entry.page.empty()) << op << " has entries in " << entry.page << " and " << page;
      entry.page = page;
      const size_t titleEnd = part.find("</h3>");
      const size_t titleAt = part.rfind('>', titleEnd) + 1;
      entry.title = unescape(part.substr(titleAt, titleEnd - titleAt));
      entry.noParams = part.find("It takes no parameters.") != std::string::npos;
      entry.html = part;
      const auto tables = between(part, "<table class=\"params\" data-op=\"", "</table>");
      if (tables.empty()) continue;
      EXPECT_EQ(tables[0].substr(0, tables[0].find('"')), op) << page;
      for (const std::string& row : between(tables[0], "<tr class=\"param\">", "</tr>")) {
        std::vector<std::string> shown;
        for (const std::string& cell : between(row, "<td>", "</td>")) shown.push_back(unescape(cell));
        entry.rows.push_back(shown);
      }
    }
  }
  return book;
}

// --- which operations the dialogs run -------------------------------------

std::string allText(const fs::path& dir, std::initializer_list<const char*> exts) {
  std::string text;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string ext = e.path().extension().string();
    for (const char* x : exts)
      if (ext == x) text += readFile(e.path()) + "\n";
  }
  return text;
}

bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Every identifier of `text` with where it starts.
std::vector<std::pair<std::string, size_t>> identifiers(const std::string& text) {
  std::vector<std::pair<std::string, size_t>> out;
  for (size_t i = 0; i < text.size();) {
    if (identChar(text[i]) && !std::isdigit(static_cast<unsigned char>(text[i]))) {
      size_t j = i;
      while (j < text.size() && identChar(text[j])) ++j;
      out.emplace_back(text.substr(i, j - i), i);
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

size_t skipBlanks(const std::string& t, size_t i) {
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

// The body of the bridge method `name`: the first "name(...) {" whose
// parameter list is followed by a brace (a definition, not a call).
std::string bodyOf(const std::string& bridge, const std::string& name) {
  for (size_t at = bridge.find(name); at != std::string::npos; at = bridge.find(name, at + 1)) {
    if (at > 0 && identChar(bridge[at - 1])) continue;
    size_t i = skipBlanks(bridge, at + name.size());
    if (i >= bridge.size() || bridge[i] != '(') continue;
    int depth = 0;
    for (; i < bridge.size(); ++i) {
      depth += bridge[i] == '(' ? 1 : bridge[i] == ')' ? -1 : 0;
      if (depth == 0) break;
    }
    i = skipBlanks(bridge, i + 1);
    if (bridge.compare(i, 5, "const") == 0) i = skipBlanks(bridge, i + 5);
    if (i >= bridge.size() || bridge[i] != '{') continue;
    const size_t start = ++i;
    for (depth = 1; depth > 0 && i < bridge.size(); ++i) depth += bridge[i] == '{' ? 1 : bridge[i] == '}' ? -1 : 0;
    return bridge.substr(start, i - start);
  }
  return {};
}

// The catalogue's operations a call of `name` runs: its row in the bridge's
// table of codes, itself when the catalogue has it, else what the bridge
// method's body calls.
void resolve(const std::string& name, const Catalogue& cat, const std::string& bridge,
             std::set<std::string>& out, int depth = 0) {
  for (const qelt::MethodCode& m : qelt::kMethodCodes) {
    if (m.method != name) continue;
    for (const std::string& op : split(std::string(m.serverOps), ' '))
      if (cat.count(op)) out.insert(op);
    return;
  }
  if (cat.count(name)) {
    out.insert(name);
    return;
  }
  if (depth >= 2) return;
  const std::string body = bodyOf(bridge, name);
  for (const auto& [id, at] : identifiers(body)) {
    const size_t next = skipBlanks(body, at + id.size());
    if (id != name && next < body.size() && body[next] == '(') resolve(id, cat, bridge, out, depth + 1);
  }
}

std::set<std::string> operationsTheDialogsRun(const Catalogue& cat) {
  const std::string dialogs = allText(kSource / "dialogs", {".cpp", ".h"});
  const std::string bridge = allText(kSource / "bridge" / "families", {".cpp", ".h"});
  // Method calls and member pointers (x.Name(, x->Name(, Class::Name(,
  // &Class::Name) and operations named in quotes.
  std::set<std::string> names, ops;
  for (const auto& [id, at] : identifiers(dialogs)) {
    size_t before = at;
    while (before > 0 && std::isspace(static_cast<unsigned char>(dialogs[before - 1]))) --before;
    const bool member = before > 0 && (dialogs[before - 1] == '.' ||
                                       (before > 1 && dialogs.compare(before - 2, 2, "->") == 0) ||
                                       (before > 1 && dialogs.compare(before - 2, 2, "::") == 0));
    // A table row may name its operation as a text: "Mean_Filter".
    const bool quoted = at > 0 && dialogs[at - 1] == '"' && at + id.size() < dialogs.size() &&
                        dialogs[at + id.size()] == '"';
    if (member || (quoted && cat.count(id))) names.insert(id);
  }
  for (const std::string& n : names) resolve(n, cat, bridge, ops);
  return ops;
}

TEST(HelpBook, EveryOperationADialogRunsHasAnEntry) {
  const Catalogue cat = readCatalogue(QELT_HELP_CATALOGUE);
  ASSERT_GT(cat.size(), 100u) << "the catalogue the build printed is missing";
  const std::set<std::string> run = operationsTheDialogsRun(cat);
  // The scan finds the dialogs' calls through every route they take.
  for (const char* op : {"Geometric_Mean", "Notch", "Median_Filter", "Xform_Sharpening", "BTC_Compression",
                         "Zonal1_Compression", "NearestCentroidClassify", "Canny_Filter", "Label"})
    EXPECT_TRUE(run.count(op)) << op;
  const auto book = readBook(kBook);
  for (const std::string& op : run) EXPECT_TRUE(book.count(op)) << "no entry in the help book for " << op;
  // And no entry names an operation the program does not have.
  for (const auto& [op, entry] : book)
    if (!cat.count(op)) ADD_FAILURE() << entry.page << " has an entry for an unknown operation " << op;
}

TEST(HelpBook, EveryParameterTableIsTheCatalogues) {
  const Catalogue cat = readCatalogue(QELT_HELP_CATALOGUE);
  const auto book = readBook(kBook);
  ASSERT_FALSE(book.empty());
  for (const auto& [op, entry] : book) {
    SCOPED_TRACE(op + " in " + entry.page);
    auto it = cat.find(op);
    if (it == cat.end()) continue;
    const std::vector<Param>& params = it->second;
    EXPECT_EQ(entry.noParams, params.empty());
    ASSERT_EQ(entry.rows.size(), params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      const auto& f = params[i].f;  // PARAM TYPE MIN MAX RULE DEFAULT CHOICES HELP
      const auto& shown = entry.rows[i];
      ASSERT_EQ(shown.size(), 6u);
      EXPECT_EQ(shown[0], f[0]);
      EXPECT_EQ(shown[1], f[1]);
      // Each bound and the rule, an open bound's sign put in words.
      for (size_t k : {2u, 3u, 4u}) {
        const bool open = !f[k].empty() && (f[k][0] == '>' || f[k][0] == '<');
        const std::string value = open ? f[k].substr(1) : f[k];
        if (!value.empty()) {
          EXPECT_NE(shown[2].find(value), std::string::npos) << f[k] << " not in " << shown[2];
        }
        if (open) {
          EXPECT_NE(shown[2].find(f[k][0] == '>' ? "greater than " + value : "less than " + value), std::string::npos)
              << shown[2];
        }
      }
      if (f[2].empty() && f[3].empty() && f[4].empty()) {
        EXPECT_EQ(shown[2], "");
      }
      EXPECT_EQ(shown[3], f[5]);
      // Each choice as "value meaning", in order.
      std::string choices;
      for (const std::string& c : split(f[6], '|')) {
        if (c.empty()) continue;
        const size_t eq = c.find('=');
        choices += (choices.empty() ? "" : "|") + (eq == std::string::npos ? c : c.substr(0, eq) + " " + c.substr(eq + 1));
      }
      EXPECT_EQ(shown[4], choices);
      EXPECT_EQ(shown[5], f[7]);
    }
  }
}

// The restoration dialog runs Mesh_WarpingRI for "Regular -> Irregular" and
// Mesh_Warping for "Irregular -> Regular": each entry is titled by its own
// direction.
TEST(HelpBook, MeshWarpingEntriesAreTitledByTheirDirection) {
  const auto book = readBook(kBook);
  ASSERT_TRUE(book.count("Mesh_Warping") && book.count("Mesh_WarpingRI"));
  EXPECT_EQ(book.at("Mesh_Warping").title, "Mesh warping (irregular to regular)");
  EXPECT_EQ(book.at("Mesh_WarpingRI").title, "Mesh warping (regular to irregular)");
}

// The formulas the book gives are what the program computes: the user's
// mask is convolved (turned half a turn), salt and pepper draws band by band,
// and L*a*b* is taken of the RGB values as they stand.
TEST(HelpBook, EntriesStateTheComputationTheProgramPerforms) {
  const auto book = readBook(kBook);
  const struct {
    const char* op;
    const char* says;
  } cases[] = {
      {"Specify_Filter", "g(x,y) = sum over i,j of m(i,j) f(x-i, y-j)"},
      {"Speckle_Noise", "drawn for each pixel of each band apart"},
      {"ColorXform", "no sRGB gamma is taken off them"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(book.count(c.op)) << c.op;
    EXPECT_NE(book.at(c.op).html.find(c.says), std::string::npos) << c.op << " does not say: " << c.says;
  }
}

TEST(HelpBook, TheContentsPageLinksEveryDialogsPage) {
  const std::string contents = readFile(kBook / "QeltbenchHelp.html");
  ASSERT_FALSE(contents.empty());
  for (const char* page : {"analysis", "enhancement", "restoration", "compression", "utilities", "mainwindow",
                           "viewer"}) {
    EXPECT_NE(contents.find(std::string("href=\"") + page + ".html\""), std::string::npos) << page;
    EXPECT_TRUE(fs::exists(kBook / (std::string(page) + ".html"))) << page;
  }
}

// --- helpbook on its own small inputs ---------------------------------------

struct Outcome {
  int status;
  std::string errors;
};

class Helpbook : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("helpbook_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    write("catalogue.tsv",
          "op\tMedian_Filter\timage\tmedian of each window\n"
          "param\tMedian_Filter\timage\timage\t\t\t\t\t\tthe image\n"
          "param\tMedian_Filter\tmask_size\tinteger\t1\t\t2 max(rows, cols) + 1\t3\t\twindow side\n"
          "param\tMedian_Filter\tweight\treal\t>0\t<1\t\t\t\tshare kept\n"
          "param\tMedian_Filter\tgain\treal\t0\t\t\t\t\tgain\n"
          "op\tExtract_Band\timage\t\n"
          "param\tExtract_Band\tband\tchoice\t1\t3\t\t1\t1=red|2=green|3=blue\tband taken\n"
          "op\tGetNoOfRows_Image\tvalue\t\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  Outcome run(const std::string& prose) {
    write("book.txt", prose);
    const std::string cmd = std::string(HELPBOOK_PATH) + " --catalogue-from 'cat " + (dir_ / "catalogue.tsv").string() +
                            "' --catalogue-copy " + (dir_ / "copy.tsv").string() + " --out " +
                            (dir_ / "out").string() + " " + (dir_ / "book.txt").string() + " 2>" +
                            (dir_ / "err.txt").string();
    const int status = std::system(cmd.c_str());
    return {status, readFile(dir_ / "err.txt")};
  }
  std::string page(const std::string& id) { return readFile(dir_ / "out" / (id + ".html")); }

  fs::path dir_;
};

TEST_F(Helpbook, MakesTheParameterTablesFromTheCatalogue) {
  const Outcome r = run(
      "@page top | Top\n@contents\n"
      "@page filters | Filters & masks | top\n"
      "Intro with a link to [[op:Extract_Band]] and `code`.\n\n"
      "@op Median_Filter | Median\nThe median <of> the window.\n@formula g = median(f)\n"
      "@msg Too big. | The window is more than 11.\n"
      "@op GetNoOfRows_Image | Rows\nThe height.\n"
      "@page bands | Bands | top\n@op Extract_Band | Extract band\nOne band.\n");
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string f = page("filters");
  EXPECT_NE(f.find("<tr class=\"param\"><td><code>mask_size</code></td><td>integer</td>"
                   "<td>1 .. 2 max(rows, cols) + 1</td><td>3</td><td></td><td>window side</td></tr>"),
            std::string::npos)
      << f;
  EXPECT_NE(f.find("<td>greater than 0, less than 1</td>"), std::string::npos);
  EXPECT_NE(f.find("<td>at least 0</td>"), std::string::npos);
  EXPECT_NE(f.find("The median &lt;of&gt; the window."), std::string::npos);
  EXPECT_NE(f.find("<a href=\"bands.html#Extract_Band\">Extract band</a>"), std::string::npos);
  EXPECT_NE(f.find("<code>g = median(f)</code>"), std::string::npos);
  EXPECT_NE(f.find("<td>Too big.</td><td>The window is more than 11.</td>"), std::string::npos);
  EXPECT_NE(f.find("It takes no parameters."), std::string::npos);
  EXPECT_NE(f.find("Runs <code>Median_Filter</code>: median of each window. It answers an image."), std::string::npos);
  EXPECT_NE(page("bands").find("<td>1 .. 3</td><td>1</td><td><b>1</b> red<br><b>2</b> green<br><b>3</b> blue</td>"),
            std::string::npos);
  EXPECT_NE(page("top").find("<a href=\"filters.html\">Filters &amp; masks</a>"), std::string::npos);
  EXPECT_EQ(readFile(dir_ / "copy.tsv"), readFile(dir_ / "catalogue.tsv"));

  // A page dropped from the prose goes; a page of someone else's stays.
  write("out/mine.html", "<html>not made by the book</html>");
  ASSERT_EQ(run("@page top | Top\n").status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "out" / "filters.html"));
  EXPECT_TRUE(fs::exists(dir_ / "out" / "mine.html"));
}

TEST_F(Helpbook, StopsOnAFaultInTheProseNamingItsLine) {
  const struct {
    const char* prose;
    const char* error;
  } cases[] = {
      {"@page a | A\n@op Mean_Filter | Mean\n", "book.txt:2: the catalogue has no operation Mean_Filter"},
      {"@page a | A\n@op Median_Filter | M\n\n@op Median_Filter | M\n", "book.txt:4: operation Median_Filter has a second entry"},
      {"@page a | A\nSee [[nowhere]].\n", "no page nowhere"},
      {"@page a | A\nSee [[op:Median_Filter]].\n", "no entry for operation Median_Filter"},
      {"@page a | A | missing\n", "unknown parent missing"},
      {"@page a | A\n@msg x | y\n", "book.txt:2: @msg outside an @op entry"},
      {"text first\n", "book.txt:1: text before any @page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prose);
    const Outcome r = run(c.prose);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
  }
}

}  // namespace
