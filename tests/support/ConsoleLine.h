// One console line, "Name(1, \"a, b\", [1 2*3], 3.5)", taken apart, and turned
// into the arguments qeltop takes for it: an image handle becomes a file
// that holds the image, a text loses its quotes, an output image is "-",
// numbers and arrays go as they stand.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "server/Registry.h"

namespace qelt::test {

struct ConsoleLine {
  std::string name;
  std::vector<std::string> args;  // as shown: texts in quotes, arrays in brackets

  // Empty name when `text` is not a call.
  static ConsoleLine parse(const std::string& text) {
    ConsoleLine l;
    const size_t open = text.find('(');
    if (open == std::string::npos || open == 0 || text.back() != ')') return l;
    l.name = text.substr(0, open);
    const std::string body = text.substr(open + 1, text.size() - open - 2);
    std::string cur;
    bool quoted = false;
    int depth = 0;
    for (size_t i = 0; i < body.size(); ++i) {
      const char c = body[i];
      if (c == '"') quoted = !quoted;
      if (!quoted && c == '[') ++depth;
      if (!quoted && c == ']') --depth;
      if (!quoted && depth == 0 && c == ',' && i + 1 < body.size() && body[i + 1] == ' ') {
        l.args.push_back(cur);
        cur.clear();
        ++i;
        continue;
      }
      cur += c;
    }
    if (!body.empty()) l.args.push_back(cur);
    return l;
  }

  // The arguments qeltop takes for this line, one per parameter of `op`
  // (the line shows no output image): `file(handle, i)` names a file holding
  // the image of parameter i. False when the line does not fit the record.
  bool qeltopArgs(const OpInfo& op, const std::function<std::string(int32_t, size_t)>& file,
                  std::vector<std::string>& out) const {
    out.assign(op.params.size(), std::string());
    size_t k = 0;
    for (size_t i = 0; i < op.params.size(); ++i) {
      const Param& p = op.params[i];
      if (p.kind == ParamKind::OutputImage) {
        out[i] = "-";
        continue;
      }
      if (k >= args.size()) return false;
      std::string a = args[k++];
      if (p.kind == ParamKind::Image) {
        out[i] = file(static_cast<int32_t>(std::strtol(a.c_str(), nullptr, 10)), i);
        continue;
      }
      if (p.kind == ParamKind::ImageList) {
        std::string files;
        for (const std::string& h : reg::splitList(a))
          files += (files.empty() ? "" : ",") + file(static_cast<int32_t>(std::strtol(h.c_str(), nullptr, 10)), i);
        out[i] = files;
        continue;
      }
      if (p.kind == ParamKind::Text) {
        if (a.size() < 2 || a.front() != '"' || a.back() != '"') return false;
        a = a.substr(1, a.size() - 2);
      }
      out[i] = a;
    }
    return k == args.size();
  }
};

}  // namespace qelt::test
