// The Transforms tab of the analysis dialog: the transforms forward and
// inverse with their history records, the FFT phase (codes 27 to 32, 44) and
// the transform-domain filters (codes 33 to 38).
#pragma once

#include <cstdint>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

namespace forms {

class frmAnalysis;

struct AnalysisTransformControls {
  QWidget* Transform = nullptr;  // the tab's frame
  QButtonGroup* transformOptions = nullptr;
  QRadioButton *DCT = nullptr, *FFT = nullptr, *HAAR = nullptr, *WALSH = nullptr,
               *HADAMARD = nullptr, *wavelet = nullptr, *FFTPhase = nullptr;
  QRadioButton *LowPass = nullptr, *Highpass = nullptr, *BandPass = nullptr,
               *BandReject = nullptr, *Highfreqemphasis = nullptr, *Notch = nullptr;
  QButtonGroup* directions = nullptr;
  QRadioButton *Forward = nullptr, *Inverse = nullptr;
  QComboBox *BlackSizeTF = nullptr, *Combo1 = nullptr, *Decomposition_wavelet = nullptr;
  // Transform filters.
  QCheckBox* keepdc_low_high_pass = nullptr;
  QComboBox *low_high_cut_freq = nullptr, *filtertype_low_high_pass = nullptr,
            *high_low_order = nullptr, *pass_reject_low_cutoff = nullptr,
            *pass_reject_cutoff_high = nullptr, *Offset_high_emaphsis = nullptr,
            *Notch_size = nullptr;
  QLineEdit *Notch_Col = nullptr, *Notch_row = nullptr;
};

void buildTransformTab(frmAnalysis& f);
// Load steps 9 and 10: the filter controls disabled, the filter lists set.
void loadTransformFilters(frmAnalysis& f);

// True when `value` is a power of two (1, 2, 4, ...); 0 and negative values
// are not. Doubling past 32 bits is a run-time failure.
bool IsPowerOfTwo(int32_t value);
// The wavelet band size: rows / 2^(levels - 1), rounded; levels of 0 or less,
// or of 16 or more, are a run-time failure.
int32_t waveletBandSize(int32_t rows, int32_t levels);
// The inverse of a recorded transform: `B` is the block size for programs 39
// to 47; for 49 the record and the row count give basis and band size. 0 when
// the program or the basis is unknown (no call made).
int32_t InverseTransformForProgram(int32_t image, int32_t program, int32_t B, int32_t record,
                                   int32_t rows);

}  // namespace forms
