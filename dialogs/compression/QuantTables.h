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
// Writes "quant.txt" from both tables (common::writeFileReplacing). False
// when it could not, the old file left as it was, with the message to show
// in `why` ("Could not write <path>: <reason>").
bool WriteQuantTableFile(QString* why = nullptr);

}  // namespace compression
