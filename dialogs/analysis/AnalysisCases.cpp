#include "dialogs/analysis/AnalysisCases.h"

#include <cstdlib>
#include <string>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "common/NumberText.h"
#include "common/SetAndNotify.h"

namespace forms::analysis {

QString text(const QComboBox* list) { return list->currentText(); }
QString text(const QLineEdit* box) { return box->text(); }

int32_t whole(const QString& t) { return common::toInt32(t); }
int16_t whole16(const QString& t) { return common::toInt16(t); }
double number(const QString& t) { return common::toDouble(t); }
float single(const QString& t) { return common::toSingle(t); }

double leadingNumber(const QString& t) {
  const QByteArray s = t.toLatin1();
  int i = 0;
  const int n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  const int start = i;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  const int digitsFrom = i;
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
  }
  const int mantissaEnd = i;
  if (mantissaEnd - digitsFrom == 0 || (mantissaEnd - digitsFrom == 1 && s[digitsFrom] == '.'))
    return 0.0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    int j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < n && s[j] >= '0' && s[j] <= '9') {
      while (j < n && s[j] >= '0' && s[j] <= '9') ++j;
      i = j;
    }
  }
  return std::strtod(std::string(s.constData() + start, i - start).c_str(), nullptr);
}

int32_t leadingWhole(const QString& t) {
  const auto r = common::roundToInt32(leadingNumber(t));
  if (!r) throw common::NumberTextError(r.failure);
  return *r;
}

int32_t value(const QAbstractButton* box) { return box->isChecked() ? 1 : 0; }

int chosen(const QComboBox* list) {
  const int at = common::listIndex(list);
  if (at < 0) throw RuntimeFailure();
  return at;
}

int32_t chosenImage(const QComboBox* list) {
  const int at = common::listIndex(list);
  if (at < 0 || at >= list->count()) throw RuntimeFailure();
  return list->itemData(at).toInt();
}

}  // namespace forms::analysis
