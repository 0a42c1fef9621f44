// Program-wide flags and variables that several windows share. Each one has
// an owner that sets it; the others only read it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QString>

// Dialog flags.
extern bool AnalysisLoaded;     // analysis dialog: first activation .. unload
extern bool UtilitiesLoaded;    // utilities dialog: activation .. unload
extern bool RestorationLoaded;  // restoration dialog: load .. unload
// "Frequency Filters" or "Geometric Transforms" once that restoration tab is
// chosen, "Notch" once its notch filter is; empty before first use and after
// the dialog's unload.
extern QString RestorationPanel;

// Mesh input shared by the restoration dialog and the viewers:
// (0) columns, (1) rows, then x and y of point k at (2k, 2k+1), row by row.
extern std::vector<int32_t> MeshPoints;
extern int16_t MeshColumns;
extern int16_t MeshRows;
extern int16_t MeshPointsEntered;

// Band in which the queue shows an image queued log-remapped (-1 all bands,
// 0 red, 1 green, 2 blue); keeps its last value.
extern int16_t LogRemapBand;

// Queue index of the viewer that last gained the focus in its normal state;
// -1 from the main window's load.
extern int16_t FocusedViewerIndex;

// Compression: the data file the last compression wrote; the folder the next
// File > Open starts in, and the one the next Save starts in.
extern QString LastCompressedFile;
extern QString LastFolder;
extern QString LastSaveFolder;

// JPEG quantisation tables and whether their editors are open.
extern std::array<int32_t, 64> LuminanceTable;
extern std::array<int32_t, 64> ChrominanceTable;
extern bool LuminanceTableOpen;
extern bool ChrominanceTableOpen;

// Number of the last histogram matching run with its histogram images;
// only the enhancement dialog raises and reads it.
extern int16_t HistogramImageCounter;
