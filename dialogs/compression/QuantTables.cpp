/*
 * Keeps the two standard tables and the setters that copy them, or all ones, into the global
 * LuminanceTable and ChrominanceTable. It then turns those globals into text and writes them to
 * the path the lossy bridge reports, so every change reaches the coder only through
 * WriteQuantTableFile.
 */
#include "dialogs/compression/QuantTables.h"

#include "bridge/families/Lossy.h"
#include "common/Files.h"
#include "common/Globals.h"

namespace compression {

const std::array<int32_t, 64> kStandardLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99};

const std::array<int32_t, 64> kStandardChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99};

void SetDefaultLuminanceTable() { LuminanceTable = kStandardLuminance; }
void SetDefaultChrominanceTable() { ChrominanceTable = kStandardChrominance; }

void SetFlatTables() {
  LuminanceTable.fill(1);
  ChrominanceTable.fill(1);
}

QString QuantTableFilePath() {
  return QString::fromStdString(qelt::BridgeLossy::QuantTablePath());
}

QByteArray QuantTableFileText() {
  QByteArray out;
  for (int32_t v : LuminanceTable) out += QByteArray::number(v) + ' ';
  out += "\r\n";
  for (int32_t v : ChrominanceTable) out += QByteArray::number(v) + ' ';
  return out;
}

bool WriteQuantTableFile(QString* why) {
  // The path is read once, so the failure message names the same path that was attempted.
  const QString path = QuantTableFilePath();
  QString reason;
  if (common::writeFileReplacing(path, QuantTableFileText(), &reason)) return true;
  // A null `why` is allowed, and the failure then stays silent. Form_Load calls it this way.
  if (why) *why = QString("Could not write %1: %2").arg(path, reason);
  return false;
}

}  // namespace compression
