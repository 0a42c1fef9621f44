// The JPEG quantisation tables shared by the compression dialog and its two
// table editors, and the text file through which they reach the JPEG coder.
#pragma once

#include <array>
#include <cstdint>

#include <QByteArray>
#include <QString>

namespace compression {

// Tables K.1 (luminance) and K.2 (chrominance) of ITU-T T.81 Annex K, row by
// row.
extern const std::array<int32_t, 64> kStandardLuminance;
extern const std::array<int32_t, 64> kStandardChrominance;

void SetDefaultLuminanceTable();
void SetDefaultChrominanceTable();
// Both tables to all ones ("none-quant").
void SetFlatTables();

// Where "quant.txt" lies: the path the bridge's JPEG coder passes on.
QString QuantTableFilePath();
// The file's bytes for the current tables: 64 luminance values each followed
// by a blank, CR LF, 64 chrominance values the same way, no line end after.
QByteArray QuantTableFileText();
// Writes "quant.txt" from both tables (to a temporary name in the same folder,
// then renamed over the old file). A failure leaves the old file; it is not
// reported.
void WriteQuantTableFile();

// Writes `bytes` to `path` through a temporary file in the same folder and a
// rename, so that a failed write never leaves a half-written file nor loses
// the old one. False on failure (nothing changed then).
bool writeFileReplacing(const QString& path, const QByteArray& bytes);

}  // namespace compression
