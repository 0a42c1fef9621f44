// Prints the operation catalogue from the registration table, in the form
// helpbook reads: the operations in registry order, each followed by its
// parameters (name, type and help line; the table gives no range, default
// or choices).
#include <iostream>

#include "server/Registry.h"

int main() {
  for (const qelt::OpInfo& op : qelt::allOps().ops()) {
    std::cout << "op\t" << op.name << '\t' << (op.returnsImage ? "image" : "value") << "\t\n";
    for (size_t i = 0; i < op.paramNames.size(); ++i) {
      std::string name = op.paramNames[i];
      if (!name.empty() && name[0] == '@') name.erase(0, 1);
      std::cout << "param\t" << op.name << '\t' << name << '\t' << op.paramTypes[i] << "\t\t\t\t\t\t"
                << (i < op.paramHelp.size() ? op.paramHelp[i] : "") << '\n';
    }
  }
  return 0;
}
