#include "tests/dialogs/EnhancementSupport.h"

using namespace qelt::test;

namespace {

using Histograms = EnhancementTest;

TEST_F(Histograms, Explore) {
  queueGray(8, 10);
  for (int n : {1, 2, 3, 6, 8, 11, 12, 16, 19, 23}) {
    choose(n);
    const QStringList lines = apply();
    printf("%d: %s | %s\n", n, qPrintable(lines.join(" / ")), qPrintable(shown().join(";")));
  }
}

}  // namespace
