/*
 * It defines, with their starting values, the program-wide variables declared in common/Globals.h.
 */
#include "common/Globals.h"

bool AnalysisLoaded = false;
bool UtilitiesLoaded = false;
bool RestorationLoaded = false;
QString RestorationPanel;

// It starts with one zero element, so MeshPoints[0] can be read before any mesh is entered.
std::vector<int32_t> MeshPoints(1, 0);
int16_t MeshColumns = 0;
int16_t MeshRows = 0;
int16_t MeshPointsEntered = 0;

int16_t LogRemapBand = -1;
int16_t FocusedViewerIndex = -1;

QString LastCompressedFile;
QString LastFolder;
QString LastSaveFolder;

std::array<int32_t, 64> LuminanceTable{};
std::array<int32_t, 64> ChrominanceTable{};
bool LuminanceTableOpen = false;
bool ChrominanceTableOpen = false;

int16_t HistogramImageCounter = 0;
