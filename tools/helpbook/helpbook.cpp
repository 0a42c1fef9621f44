// helpbook: makes the help book's HTML pages from the prose in docs/help and
// the operation catalogue.
//
//   helpbook --catalogue-from "PROGRAM ARGS" --catalogue-copy FILE --out DIR SOURCE...
//
// The catalogue is the text that PROGRAM prints: for each operation a line
//   op<TAB>NAME<TAB>image|value<TAB>HELP
// followed by one line per parameter
//   param<TAB>NAME<TAB>PARAM<TAB>TYPE<TAB>MIN<TAB>MAX<TAB>RULE<TAB>DEFAULT<TAB>CHOICES<TAB>HELP
// with CHOICES written "value=meaning|value=meaning", a bound that is not
// reached written with > or < before it, and RULE the largest value as a
// formula of the input image. A copy of it is kept in
// FILE for the tests. The parameter table of every operation entry is made
// from it, so the book and the program cannot disagree.
//
// The prose (docs/help/*.txt) is read line by line:
//   @page ID | Title | PARENT   a page, written to DIR/ID.html; the contents
//                               page has no parent
//   @contents                   the tree of pages below this one, as links
//   @section Title              a heading inside the page
//   @op NAME | Caption          an operation entry; NAME is the catalogue's
//   @formula TEXT               the entry's formula, one line
//   @answers TEXT               what the entry answers
//   @types TEXT                 the data types it takes
//   @msg TEXT | MEANING         a message the dialog shows, and what it means
//   - TEXT                      an item of a list
//   # TEXT                      a comment, left out
//   other lines                 running text; a blank line ends a paragraph
// In running text [[ID]] links to a page by its title, [[ID|words]] with the
// words given, [[op:NAME]] to an operation entry by its caption; `x` is code
// and **x** bold. An entry's parts come out in one order whatever their
// order in the prose: text, formula, parameters, answers, types, messages.
// A page with entries lists them, linked, before its first heading.
// Any fault in the prose (an unknown operation or page, an entry written
// twice) stops the build with the file and line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fileio/SafeFile.h"

namespace fs = std::filesystem;

namespace {

// Writes a whole text file through fileio (WriteError names the file and why).
void writeText(const fs::path& path, const std::string& text) {
  qelt::fileio::writeFileAtomically(
      path.string(), std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Marks the pages this program writes.
constexpr const char* kMarker = "<meta name=\"generator\" content=\"helpbook\">";

struct Param {
  std::string name, type, min, max, rule, def, choices, help;
};
struct Op {
  std::string name, result, help;
  std::vector<Param> params;
};

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The fields of "a | b | c", trimmed.
std::vector<std::string> splitBars(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, '|')) out.push_back(trim(part));
  if (!s.empty() && s.back() == '|') out.emplace_back();
  return out;
}

std::map<std::string, Op> parseCatalogue(const std::string& text, std::vector<std::string>& order) {
  std::map<std::string, Op> ops;
  std::stringstream in(text);
  std::string line;
  Op* current = nullptr;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto f = splitTabs(line);
    if (f[0] == "op" && f.size() >= 3) {
      Op op;
      op.name = f[1];
      op.result = f[2];
      op.help = f.size() > 3 ? f[3] : "";
      order.push_back(op.name);
      current = &(ops[op.name] = op);
    } else if (f[0] == "param" && f.size() >= 10 && current && f[1] == current->name) {
      current->params.push_back({f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]});
    } else {
      throw std::runtime_error("catalogue line " + std::to_string(n) + " is not understood: " + line);
    }
  }
  if (ops.empty()) throw std::runtime_error("the catalogue is empty");
  return ops;
}

std::string esc(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

struct Where {
  std::string file;
  int line = 0;
  std::string text() const { return file + ":" + std::to_string(line); }
};

[[noreturn]] void fault(const Where& w, const std::string& what) {
  throw std::runtime_error(w.text() + ": " + what);
}

// One block of a page, in source order.
struct Block {
  enum Kind { Para, List, Section, Entry, Contents } kind = Para;
  std::string text;                 // Para, Section
  std::vector<std::string> items;   // List
  Where where;
  // Entry
  std::string op, caption, formula, answers, types;
  std::vector<std::string> prose;   // paragraphs
  std::vector<std::pair<std::string, std::string>> messages;
};

Block block(Block::Kind kind, const std::string& text, const Where& w) {
  Block b;
  b.kind = kind;
  b.text = text;
  b.where = w;
  return b;
}

struct Page {
  std::string id, title, parent;
  Where where;
  std::vector<Block> blocks;
};

class Book {
 public:
  Book(std::map<std::string, Op> ops, std::vector<std::string> order)
      : ops_(std::move(ops)), order_(std::move(order)) {}

  void read(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::string raw;
    Where w{file.filename().string(), 0};
    Page* page = nullptr;
    std::string para;
    Block* entry = nullptr;
    auto flush = [&] {
      if (para.empty()) return;
      if (entry)
        entry->prose.push_back(para);
      else
        page->blocks.push_back(block(Block::Para, para, w));
      para.clear();
    };
    auto need = [&](const char* what) {
      if (!page) fault(w, std::string(what) + " before any @page");
    };
    while (std::getline(in, raw)) {
      ++w.line;
      const std::string line = trim(raw);
      if (line.empty()) {
        if (page) flush();
        continue;
      }
      if (line[0] == '#') continue;
      if (line[0] == '@') {
        size_t sp = line.find(' ');
        const std::string cmd = line.substr(0, sp);
        const std::string arg = sp == std::string::npos ? "" : trim(line.substr(sp + 1));
        if (page) flush();
        if (cmd == "@page") {
          auto f = splitBars(arg);
          if (f.size() < 2 || f[0].empty() || f[1].empty()) fault(w, "@page needs ID | Title");
          if (pages_.count(f[0])) fault(w, "page " + f[0] + " is written twice");
          pageOrder_.push_back(f[0]);
          page = &pages_[f[0]];
          page->id = f[0];
          page->title = f[1];
          page->parent = f.size() > 2 ? f[2] : "";
          page->where = w;
          entry = nullptr;
        } else if (cmd == "@section") {
          need("@section");
          page->blocks.push_back(block(Block::Section, arg, w));
          entry = nullptr;
        } else if (cmd == "@contents") {
          need("@contents");
          page->blocks.push_back(block(Block::Contents, "", w));
          entry = nullptr;
        } else if (cmd == "@op") {
          need("@op");
          auto f = splitBars(arg);
          if (f.size() != 2 || f[0].empty() || f[1].empty()) fault(w, "@op needs NAME | Caption");
          if (!ops_.count(f[0])) fault(w, "the catalogue has no operation " + f[0]);
          if (entryPage_.count(f[0])) fault(w, "operation " + f[0] + " has a second entry");
          entryPage_[f[0]] = page->id;
          captions_[f[0]] = f[1];
          Block b = block(Block::Entry, "", w);
          b.op = f[0];
          b.caption = f[1];
          page->blocks.push_back(b);
          entry = &page->blocks.back();
        } else if (cmd == "@formula" || cmd == "@answers" || cmd == "@types" || cmd == "@msg") {
          if (!entry) fault(w, cmd + " outside an @op entry");
          if (cmd == "@formula") entry->formula = arg;
          if (cmd == "@answers") entry->answers = arg;
          if (cmd == "@types") entry->types = arg;
          if (cmd == "@msg") {
            size_t bar = arg.rfind(" | ");
            if (bar == std::string::npos) fault(w, "@msg needs TEXT | MEANING");
            entry->messages.emplace_back(trim(arg.substr(0, bar)), trim(arg.substr(bar + 3)));
          }
        } else {
          fault(w, "unknown command " + cmd);
        }
        continue;
      }
      need("text");
      if (line.rfind("- ", 0) == 0) {
        flush();
        std::vector<Block>& blocks = page->blocks;
        if (entry) {
          entry->prose.push_back("\x01" + line.substr(2));
        } else if (!blocks.empty() && blocks.back().kind == Block::List) {
          blocks.back().items.push_back(line.substr(2));
        } else {
          blocks.push_back(block(Block::List, "", w));
          blocks.back().items.push_back(line.substr(2));
        }
        continue;
      }
      para += (para.empty() ? "" : " ") + line;
    }
    if (page) flush();
  }

  void check() const {
    for (const auto& [id, p] : pages_) {
      if (!p.parent.empty() && !pages_.count(p.parent))
        fault(p.where, "page " + id + " has an unknown parent " + p.parent);
    }
  }

  // Writes every page, and removes the pages of an earlier build that are
  // no longer in the prose (pages this program did not make stay).
  void write(const fs::path& dir) const {
    fs::create_directories(dir);
    std::set<fs::path> written;
    for (const std::string& id : pageOrder_) {
      const fs::path path = dir / (id + ".html");
      writeFile(path, render(pages_.at(id)));
      written.insert(path);
    }
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".html" || written.count(e.path())) continue;
      std::ifstream in(e.path());
      std::string head(512, '\0');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      if (head.find(kMarker) != std::string::npos) fs::remove(e.path());
    }
  }

 private:
  // Running text with its links, code and bold.
  std::string inline_(const std::string& s, const Where& w) const {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
      if (s.compare(i, 2, "[[") == 0) {
        size_t end = s.find("]]", i);
        if (end == std::string::npos) fault(w, "[[ without ]]");
        std::string target = s.substr(i + 2, end - i - 2), words;
        if (size_t bar = target.find('|'); bar != std::string::npos) {
          words = target.substr(bar + 1);
          target = target.substr(0, bar);
        }
        std::string href;
        if (target.rfind("op:", 0) == 0) {
          const std::string name = target.substr(3);
          auto it = entryPage_.find(name);
          if (it == entryPage_.end()) fault(w, "no entry for operation " + name);
          href = it->second + ".html#" + name;
          if (words.empty()) words = captions_.at(name);
        } else {
          auto it = pages_.find(target);
          if (it == pages_.end()) fault(w, "no page " + target);
          href = target + ".html";
          if (words.empty()) words = it->second.title;
        }
        out += "<a href=\"" + esc(href) + "\">" + esc(words) + "</a>";
        i = end + 2;
      } else if (s[i] == '`') {
        size_t end = s.find('`', i + 1);
        if (end == std::string::npos) fault(w, "` without its closing `");
        out += "<code>" + esc(s.substr(i + 1, end - i - 1)) + "</code>";
        i = end + 1;
      } else if (s.compare(i, 2, "**") == 0) {
        size_t end = s.find("**", i + 2);
        if (end == std::string::npos) fault(w, "** without its closing **");
        out += "<b>" + esc(s.substr(i + 2, end - i - 2)) + "</b>";
        i = end + 2;
      } else {
        out += esc(std::string(1, s[i]));
        ++i;
      }
    }
    return out;
  }

  // The values a parameter takes, in words: "1 .. 11", "at least 0",
  // "greater than 0, less than 1", "1 .. 2 max(rows, cols) + 1". A bound
  // written with > or < before it is not reached; the rule is the largest
  // value as a formula of the input image.
  static std::string range(const Param& p) {
    auto open = [](const std::string& b) { return !b.empty() && (b[0] == '>' || b[0] == '<'); };
    auto bare = [&](const std::string& b) { return open(b) ? b.substr(1) : b; };
    const std::string upper = !p.max.empty() ? p.max : p.rule;
    if (!p.min.empty() && !upper.empty() && !open(p.min) && !open(upper)) {
      std::string r = p.min + " .. " + upper;
      if (!p.max.empty() && !p.rule.empty()) r += "; at most " + p.rule;
      return r;
    }
    std::string r;
    if (!p.min.empty()) r = (open(p.min) ? "greater than " : "at least ") + bare(p.min);
    if (!upper.empty()) r += (r.empty() ? "" : ", ") + std::string(open(upper) ? "less than " : "at most ") + bare(upper);
    if (!p.max.empty() && !p.rule.empty()) r += "; at most " + p.rule;
    return r;
  }

  std::string choices(const Param& p) const {
    if (p.choices.empty()) return {};
    std::string out;
    for (const std::string& c : splitBars(p.choices)) {
      if (c.empty()) continue;
      size_t eq = c.find('=');
      if (!out.empty()) out += "<br>";
      if (eq == std::string::npos)
        out += esc(c);
      else
        out += "<b>" + esc(c.substr(0, eq)) + "</b> " + esc(c.substr(eq + 1));
    }
    return out;
  }

  void entry(std::string& out, const Block& b) const {
    const Op& op = ops_.at(b.op);
    out += "<h3 id=\"" + esc(b.op) + "\"><a name=\"" + esc(b.op) + "\"></a>" + esc(b.caption) + "</h3>\n";
    bool inList = false;
    for (const std::string& para : b.prose) {
      const bool item = !para.empty() && para[0] == '\x01';
      if (item && !inList) out += "<ul>\n";
      if (!item && inList) out += "</ul>\n";
      inList = item;
      out += item ? "<li>" + inline_(para.substr(1), b.where) + "</li>\n" : "<p>" + inline_(para, b.where) + "</p>\n";
    }
    if (inList) out += "</ul>\n";
    if (!b.formula.empty()) out += "<p class=\"formula\"><code>" + esc(b.formula) + "</code></p>\n";
    std::string runs = "Runs <code>" + esc(op.name) + "</code>";
    if (!op.help.empty()) runs += ": " + esc(op.help);
    if (runs.back() != '.') runs += '.';
    out += "<p class=\"runs\">" + runs + (op.result == "image" ? " It answers an image." : " It answers a value.") +
           "</p>\n";
    if (op.params.empty()) {
      out += "<p class=\"params\">It takes no parameters.</p>\n";
    } else {
      out += "<table class=\"params\" data-op=\"" + esc(op.name) + "\">\n"
             "<tr><th>Parameter</th><th>Type</th><th>Range</th><th>Default</th><th>Choices</th><th>Meaning</th></tr>\n";
      for (const Param& p : op.params) {
        out += "<tr class=\"param\"><td><code>" + esc(p.name) + "</code></td><td>" + esc(p.type) + "</td><td>" +
               esc(range(p)) + "</td><td>" + esc(p.def) + "</td><td>" + choices(p) + "</td><td>" + esc(p.help) +
               "</td></tr>\n";
      }
      out += "</table>\n";
    }
    if (!b.answers.empty()) out += "<p><b>Answers:</b> " + inline_(b.answers, b.where) + "</p>\n";
    if (!b.types.empty()) out += "<p><b>Data types:</b> " + inline_(b.types, b.where) + "</p>\n";
    if (!b.messages.empty()) {
      out += "<table class=\"messages\">\n<tr><th>Message</th><th>What it means</th></tr>\n";
      for (const auto& [text, meaning] : b.messages)
        out += "<tr><td>" + esc(text) + "</td><td>" + inline_(meaning, b.where) + "</td></tr>\n";
      out += "</table>\n";
    }
  }

  void contents(std::string& out, const std::string& parent, int depth) const {
    bool any = false;
    for (const std::string& id : pageOrder_) {
      const Page& p = pages_.at(id);
      if (p.parent != parent || p.id == parent) continue;
      if (!any) out += "<ul class=\"contents\">\n";
      any = true;
      out += "<li><a href=\"" + esc(id) + ".html\">" + esc(p.title) + "</a>";
      if (depth < 3) contents(out, id, depth + 1);
      out += "</li>\n";
    }
    if (any) out += "</ul>\n";
  }

  std::string render(const Page& p) const {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" + std::string(kMarker) + "\n<title>" + esc(p.title) +
        "</title>\n<style>\n"
        "body { font-family: sans-serif; max-width: 50em; margin: 1em auto; padding: 0 1em; line-height: 1.4; "
        "color: #222; }\n"
        "h1 { font-size: 1.5em; color: #2b5fa8; }\n"
        "h2 { font-size: 1.25em; margin-top: 1.4em; color: #2b5fa8; }\n"
        "h3 { font-size: 1.1em; margin-top: 1.2em; }\n"
        "table { border-collapse: collapse; margin: .4em 0; }\n"
        "td, th { border: 1px solid #bbb; padding: 3px 6px; text-align: left; vertical-align: top; }\n"
        "th { background: #eef2f8; }\n"
        "p.formula { margin-left: 2em; }\n"
        "p.nav { font-size: .9em; }\n"
        "</style>\n</head>\n<body>\n";
    // Where the page sits: the chain of its parents.
    std::vector<const Page*> chain;
    for (const Page* q = &p; !q->parent.empty();) {
      q = &pages_.at(q->parent);
      chain.insert(chain.begin(), q);
    }
    if (!chain.empty()) {
      out += "<p class=\"nav\">";
      for (const Page* q : chain) out += "<a href=\"" + esc(q->id) + ".html\">" + esc(q->title) + "</a> &gt; ";
      out += esc(p.title) + "</p>\n";
    }
    out += "<h1>" + esc(p.title) + "</h1>\n";
    // The page's operations, linked, before its first heading or entry.
    std::string index;
    for (const Block& b : p.blocks)
      if (b.kind == Block::Entry)
        index += std::string(index.empty() ? "" : " &middot; ") + "<a href=\"#" + esc(b.op) + "\">" +
                 esc(b.caption) + "</a>";
    for (const Block& b : p.blocks) {
      if (!index.empty() && (b.kind == Block::Section || b.kind == Block::Entry)) {
        out += "<p class=\"index\"><b>Operations:</b> " + index + "</p>\n";
        index.clear();
      }
      switch (b.kind) {
        case Block::Para: out += "<p>" + inline_(b.text, b.where) + "</p>\n"; break;
        case Block::Section: out += "<h2>" + esc(b.text) + "</h2>\n"; break;
        case Block::List:
          out += "<ul>\n";
          for (const std::string& it : b.items) out += "<li>" + inline_(it, b.where) + "</li>\n";
          out += "</ul>\n";
          break;
        case Block::Contents: contents(out, p.id, 1); break;
        case Block::Entry: entry(out, b); break;
      }
    }
    out += "</body>\n</html>\n";
    return out;
  }

  // Writes only what changed, through the one file writer (a temporary file
  // renamed into place), so that a reader never sees half a page.
  static void writeFile(const fs::path& path, const std::string& text) {
    {
      std::ifstream old(path, std::ios::binary);
      if (old) {
        std::stringstream s;
        s << old.rdbuf();
        if (s.str() == text) return;
      }
    }
    writeText(path, text);
  }

  std::map<std::string, Op> ops_;
  std::vector<std::string> order_;
  std::map<std::string, Page> pages_;
  std::vector<std::string> pageOrder_;
  std::map<std::string, std::string> entryPage_, captions_;
};

std::string runProgram(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
  const int status = pclose(pipe.release());
  if (status != 0) throw std::runtime_error(command + " failed");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string from, copy, out;
    std::vector<fs::path> sources;
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--catalogue-from" && i + 1 < argc)
        from = argv[++i];
      else if (a == "--catalogue-copy" && i + 1 < argc)
        copy = argv[++i];
      else if (a == "--out" && i + 1 < argc)
        out = argv[++i];
      else
        sources.emplace_back(a);
    }
    if (from.empty() || out.empty() || sources.empty())
      throw std::runtime_error(
          "usage: helpbook --catalogue-from \"PROGRAM ARGS\" [--catalogue-copy FILE] --out DIR SOURCE...");
    const std::string text = runProgram(from);
    std::vector<std::string> order;
    Book book(parseCatalogue(text, order), order);
    for (const fs::path& s : sources) book.read(s);
    book.check();
    book.write(out);
    if (!copy.empty()) writeText(copy, text);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "helpbook: " << e.what() << '\n';
    return 1;
  }
}
