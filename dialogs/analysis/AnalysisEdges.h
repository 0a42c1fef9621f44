// The Edge/Line Detection tab of the analysis dialog: the classic detectors,
// Hough, edge linking and the threshold button (codes 16 to 26), Canny,
// Shen-Castan, Boie-Cox and Pratt's figure of merit (codes 51 to 54).
#pragma once

#include <array>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace forms {

class frmAnalysis;

struct AnalysisEdgeControls {
  QWidget* EdgeDete = nullptr;  // the tab's frame
  QWidget *fraDetector = nullptr, *fraMiddle = nullptr, *fraLower = nullptr;
  QButtonGroup* edgeOptions = nullptr;
  QRadioButton *RobertsED = nullptr, *SobleED = nullptr, *PrewittED = nullptr,
               *LaplacianED = nullptr, *KirschED = nullptr, *RobinsonED = nullptr,
               *PyramidED = nullptr, *FreiChenED = nullptr, *CannyED = nullptr,
               *ShenCastanED = nullptr, *BoieCoxED = nullptr, *HoughED = nullptr,
               *EdgeLinkED = nullptr, *PrattMerit = nullptr;
  // Classic detectors.
  QComboBox *PreFilterED = nullptr, *PostThresHoldED = nullptr, *KernelSizeED = nullptr,
            *TypeED = nullptr, *MaskED = nullptr, *ProjectionED = nullptr, *ValueRED = nullptr;
  QCheckBox *KeepDCED = nullptr, *ThresholdAngleED = nullptr;
  QPushButton *ShowFilter = nullptr, *ShowMask = nullptr;
  // Hough and edge linking.
  QLineEdit* LineAnglesED = nullptr;
  QComboBox *LinePixelsED = nullptr, *ConnectDistanceED = nullptr, *ComboDeltaLength = nullptr,
            *ComboSegmentLength = nullptr, *ComboIntermediate = nullptr,
            *ConnectdistancdELED = nullptr;
  // Threshold button.
  QPushButton* Command3 = nullptr;
  QLineEdit* ThresholdvalED = nullptr;
  // Canny, Shen-Castan, Boie-Cox.
  QCheckBox* chkEDShowImages = nullptr;
  QWidget* fraCanny = nullptr;
  QComboBox *cmbEDLowThreshold = nullptr, *cmbEDHighThreshold = nullptr, *cmbEDVar = nullptr,
            *cmbEDSmoothingFactor = nullptr, *cmbEDWindowSize = nullptr,
            *cmbEDThinFactor = nullptr;
  QLabel *lblEDLowThreshold = nullptr, *lblEDHighThreshold = nullptr, *lblEDVar = nullptr,
         *lblEDSmoothingFactor = nullptr, *lblEDWindowSize = nullptr, *lblEDThinFactor = nullptr;
  QWidget* fraBoieCox = nullptr;
  QButtonGroup* boieCoxModes = nullptr;
  QRadioButton *optOrdinaryThreshold = nullptr, *optHysteresisThreshold = nullptr;
  QComboBox *cmbBoieCoxLow = nullptr, *cmbBoieCoxHigh = nullptr, *cmbBoieCoxVar = nullptr;
  QLabel *lblBoieCoxLow = nullptr, *lblBoieCoxHigh = nullptr, *lblBoieCoxVar = nullptr;
  QCheckBox* chkThin = nullptr;
  // Pratt's figure of merit.
  QLabel *Label2 = nullptr, *Label5 = nullptr, *Label6 = nullptr, *Label7 = nullptr;
  QComboBox *ImList4 = nullptr, *ImList5 = nullptr, *cmbPrattScaleFactor = nullptr;
  QLabel* lblPrattResult = nullptr;
  std::array<double, 6> PrattScaleFactors{};
};

void buildEdgeTab(frmAnalysis& f);
// The Roberts formulas and the Laplacian masks, as the two buttons show them.
QString robertsTypesText();
QString laplacianMasksText();

}  // namespace forms
