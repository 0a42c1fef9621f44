// The bridge's failure codes: which code each QELT_OP wrapper method sets when
// its server operation fails, and the error table's texts. The wrappers read
// their code from here by name (`codeOf("Mean_Filter")`), so this table is
// the one place a method's code is written; tools that run the server
// operations directly (qeltop) look up the codes of an operation here too.
// No Qt and no server: a program can link this alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelt {

// What counts as the operation's failure: a 0 result (an empty variant too),
// a result of -1, or an error raised to the caller.
enum class FailsOn : uint8_t { Zero, MinusOne, Raised };
inline constexpr FailsOn kMinusOne = FailsOn::MinusOne;
inline constexpr FailsOn kRaised = FailsOn::Raised;

struct MethodCode {
  std::string_view method;     // the QELT_OP method
  std::string_view serverOps;  // the server operations it runs, blank separated
  int32_t code;                // set when the operation fails
  FailsOn on = FailsOn::Zero;
};

// A decoder that cannot read its compressed-data file (missing, not a file,
// of another method, damaged) sets the table's "read image failed." code;
// the reason is the server's (BridgeCore::Get_Failure_Reason).
inline constexpr int32_t kReadFailed = 2;

// Every method that sets a code of its own on failure. A composite (encode,
// then decode) sets its code when the encoder fails; the methods that only
// clear the code, or leave it, have no row.
inline constexpr MethodCode kMethodCodes[] = {
    // image basics
    {"Write_Image", "Write_Image", 3, kRaised},
    {"Duplicate_Image", "Duplicate_Image", 1},
    {"CondRemap_Image", "CondRemap_Image", 1},
    {"Remap_Image", "Remap_Image", 1},
    {"Create_Black", "Create_Black", 1},
    {"New_Image", "New_Image", 3},
    {"Extract_Band", "Extract_Band", 3},
    {"Assemble_Bands", "Assemble_Bands", 3},
    {"Horizontal_Flip", "Horizontal_Flip", 1036},
    {"Vertical_Flip", "Vertical_Flip", 1036},
    // noise, spatial filters, sharpening and smoothing
    {"Speckle_Noise", "Speckle_Noise", 1001},
    {"Neg_Exp_Noise", "Neg_Exp_Noise", 1002},
    {"Rayleigh_Noise", "Rayleigh_Noise", 1003},
    {"Gaussian_Noise", "Gaussian_Noise", 1004},
    {"Uniform_Noise", "Uniform_Noise", 1005},
    {"Gamma_Noise", "Gamma_Noise", 1006},
    {"Mean_Filter", "Mean_Filter", 1007},
    {"Geometric_Filter", "Geometric_Filter", 1008},
    {"Harmonic_Filter", "Harmonic_Filter", 1009},
    {"Contra_Filter", "Contra_Filter", 1010},
    {"Ypmean_Filter", "Ypmean_Filter", 1011},
    {"Median_Filter", "Median_Filter", 1012},
    {"Adapt_Median_Filter", "Adapt_Median_Filter", 1013},
    {"Minimum_Filter", "Minimum_Filter", 1014},
    {"Midpoint_Filter", "Midpoint_Filter", 1015},
    {"Maximum_Filter", "Maximum_Filter", 1016},
    {"Alpha_Filter", "Alpha_Filter", 1017},
    {"Mmse_Filter", "Mmse_Filter", 1038},
    {"Adaptive_Contrast_Filter", "Adaptive_Contrast_Filter", 1037},
    {"Specify_Filter", "Specify_Filter", 3},
    {"Sharpening_AlgorithmI", "Sharpening_AlgorithmI", 1036},
    {"Sharpening_AlgorithmII", "Sharpening_AlgorithmII", 1036},
    {"Highpass_Spatial_Filter", "Highpass_Spatial_Filter", 1036},
    {"HighBoost", "HighBoost", 1036},
    {"Unsharp_Masking", "Unsharp_Masking", 1036},
    {"FFTSharpening", "Xform_Sharpening", 1036},
    {"DCTSharpening", "Xform_Sharpening", 1036},
    {"HighFreq_Emphasize", "HighFreq_Emphasize", 1036},
    {"Homomorphic_Sharpen", "Homomorphic_Sharpen", 1036},
    {"Gaussian_Blur_Filter", "Gaussian_Blur_Filter", 1036},
    {"Contra_Harmonic_Filter", "Contra_Filter", 1036},
    {"FFTSmoothing", "Xform_Smoothing", 1036},
    {"DCTSmoothing", "Xform_Smoothing", 1036},
    // transforms, history, frequency and restoration filters
    {"Fft_Transform", "Fft_Transform", 1036},
    {"IFft_Transform", "IFft_Transform", 1036},
    {"Dct_Transform", "Dct_Transform", 1035},
    {"IDct_Transform", "IDct_Transform", 1035},
    {"Haar_Transform", "Haar_Transform", 1036},
    {"Walhad_Transform", "Walhad_Transform", 1036},
    {"Wavhaar_Transform", "Wavhaar_Transform", 1036},
    {"Wavdaub4_Transform", "Wavdaub4_Transform", 3},
    {"Fft_Phase", "Fft_Phase", 3},
    {"Log_Remap", "Log_Remap", 3},
    {"history_create", "history_create", 3},
    {"history_create2", "history_create2", 3},
    {"History_Check", "History_Check", 3},
    {"History_Get", "History_Get", 3},
    {"History_get_data", "History_get_data", 3},
    {"History_get_data2", "History_get_data2", 3},
    {"Check_xform_history", "Check_xform_history", 3},
    {"Nonfft_Xformfilter", "Nonfft_Xformfilter", 1036},
    {"Ideal_Low", "Ideal_Low", 3},
    {"Butterworth_Low", "Butterworth_Low", 3},
    {"Ideal_High", "Ideal_High", 3},
    {"Butterworth_High", "Butterworth_High", 3},
    {"Ideal_Band_Pass", "Ideal_Band_Pass", 3},
    {"Butterworth_Band_Pass", "Butterworth_Band_Pass", 3},
    {"Ideal_Band_Reject", "Ideal_Band_Reject", 3},
    {"Butterworth_Band_Reject", "Butterworth_Band_Reject", 3},
    {"High_Freq_Emphasis", "High_Freq_Emphasis", 3},
    {"Notch", "Notch", 1036},
    {"Inverse_Xformfilter", "Inverse_Xformfilter", 3},
    {"Geometric_Mean", "Geometric_Mean", 3},
    {"Power_Spect_Eq", "Power_Spect_Eq", 3},
    {"Least_Squares", "Least_Squares", 3},
    {"Wiener", "Wiener", 3},
    {"Simple_Wiener", "Simple_Wiener", 3},
    {"Parametric_Wiener", "Parametric_Wiener", 3},
    {"Create_Mask", "Create_Mask", 3},
    // geometry and meshes
    {"Crop", "Crop", 1018},
    {"Rotate", "Rotate", 1019},
    {"Translate", "Translate", 1020},
    {"Zoom", "Zoom", 1021},
    {"Object_Crop", "Object_Crop", 1036},
    {"Enlarge", "Enlarge", 3},
    {"Spatial_Quant", "Spatial_Quant", 3},
    {"Bilinear_Interp", "Bilinear_Interp", 3},
    {"Bilinear_Interp1", "Bilinear_Interp1", 3},
    {"Local_Adaptive_Image", "Local_Adaptive_Image", 3},
    {"Mesh_To_File", "Mesh_To_File", 3},
    {"File_To_Mesh", "File_To_Mesh", 3},
    {"Mesh_Warping", "Mesh_Warping", 1039},
    {"Mesh_WarpingRI", "Mesh_WarpingRI", 1040},
    {"Copy_Paste", "Copy_Paste", 1018},
    // histogram, remap and pseudocolour
    {"Histogram_Equalization", "Histogram_Equalization", 1036},
    {"Histogram_Slide", "Histogram_Slide", 1036},
    {"Histogram_Stretch", "Histogram_Stretch", 1036},
    {"Histogram_Shrink", "Histogram_Stretch", 1036},
    {"Histogram_Local_Equalization", "Histogram_Local_Equalization", 1036},
    {"Histogram_Adaptive_Contrast", "Adaptive_Contrast_Filter", 1036},
    {"Histogram_ACE2", "Histogram_ACE2", 1036},
    {"Histogram_logACE", "Histogram_logACE", 1036},
    {"Histogram_expACE", "Histogram_expACE", 1036},
    {"Histogram_Specification", "Histogram_Specification", 1036},
    {"Linear_Modify_Range", "Linear_Modify_Range", 1036},
    {"Gray_Level_Multiplication", "Gray_Level_Multiplication", 1036},
    {"Get_Histogram_Image", "Get_Histogram_Image", 3},
    {"get_hist_real", "get_hist_real", 3},
    {"Spec_Hist_Image", "Spec_Hist_Image", 3},
    {"Graylevel_Remap", "Graylevel_Remap", 3},
    {"Intensity_Slicing", "Intensity_Slicing", 1041},
    {"PseudoRemap", "P_Remap", 1036, kMinusOne},
    // arithmetic, logic, synthetic images, conversion
    {"Add_Image", "Add_Image", 3},
    {"Subtract_Image", "Subtract_Image", 3},
    {"Multiply_Image", "Multiply_Image", 3},
    {"Divide_Image", "Divide_Image", 3},
    {"And_Image", "And_Image", 3},
    {"Or_Image", "Or_Image", 3},
    {"Xor_Image", "Xor_Image", 3},
    {"Not_Image", "Not_Image", 3},
    {"Gray_Multiply", "Gray_Multiply", 3},
    {"Gray_Multiply2", "Gray_Multiply2", 3},
    {"Create_Circle", "Create_Circle", 3},
    {"Create_Rectangle", "Create_Rectangle", 3},
    {"Create_Line", "Create_Line", 3},
    {"Create_Checkboard", "Create_Checkboard", 3},
    {"Create_Degenerate_Circle", "Create_Degenerate_Circle", 3},
    {"Create_Ellipse", "Create_Ellipse", 3},
    {"Create_Cosine", "Create_Cosine", 3},
    {"Create_Sine", "Create_Sine", 3},
    {"Create_Squarewave", "Create_Squarewave", 3},
    {"QELThalftone", "QELThalftone", 3},
    {"REMAPP", "REMAPP", 3},
    {"pct_color", "pct_color", 1042},
    {"ColorXform", "ColorXform", 3},
    {"Gray_Binary", "Gray_Binary", 3},
    {"Luminance_Image", "Luminance_Image", 3},
    {"Lum_Average", "Lum_Average", 3},
    {"Graylevel_Quant", "Graylevel_Quant", 1023},
    // segmentation and morphology
    {"Fuzzyc_Segment", "Fuzzyc_Segment", 1022},
    {"Median_Cut_Segment", "Median_Cut_Segment", 1025},
    {"Sct_Split_Segment", "Sct_Split_Segment", 1026},
    {"Pct_Median_Segment", "Pct_Median_Segment", 1027},
    {"Gray_Quant_Segment", "Gray_Quant_Segment", 1023},
    {"Hist_Thresh_Segment", "Hist_Thresh_Segment", 1024},
    {"Multi_Resolution_Segment", "Multi_Resolution_Segment", 1028},
    {"Split_Merge_Segment", "Split_Merge_Segment", 1029},
    {"Watershed_Segment", "Watershed_Segment", 1036},
    {"Threshold_Segment", "Threshold_Segment", 1035},
    {"Igs_Segment", "Igs_Segment", 3},
    {"MorphClose", "MorphClose", 1030},
    {"MorphOpen", "MorphOpen", 1031},
    {"MorphErode", "MorphErode", 1032},
    {"MorphDilate", "MorphDilate", 1033},
    {"Morpho_com", "Morpho_com", 3},
    {"Check_Bin", "Check_Bin", 3},
    // edge detection
    {"Edge_Detect_Filter", "Edge_Detect_Filter", 1034},
    {"Hough_Filter", "Hough_Filter", 1035},
    {"Edge_Link_Filter", "Edge_Link_Filter", 1035},
    {"Canny_Filter", "Canny_Filter", 3},
    {"Shen_Castan_Filter", "Shen_Castan_Filter", 3},
    {"Boiecox_Filter", "Boiecox_Filter", 3},
    {"Pratt_Merit", "Pratt_Merit", 3},
    // object features
    {"Label", "Label", 3},
    // lossless compression
    {"Gray2Binary", "Gray_Binary", 1036},
    {"Binary2Gray", "Gray_Binary", 1036},
    {"Spatial_Quantization", "Spatial_Quant", 1036},
    {"BRLC_deCompression", "BRLC_deCompression", kReadFailed, kMinusOne},
    {"BRLC_Compression_Image", "BRLC_Compression", 1036, kMinusOne},
    {"Huffman_deCompression", "Huffman_deCompression", kReadFailed, kMinusOne},
    {"Huffman_Compression_Image", "Huffman_Compression", 1036, kMinusOne},
    {"ZVL_deCompression", "ZVL_deCompression", kReadFailed, kMinusOne},
    {"ZVL_Compression_Image", "ZVL_Compression", 1036, kMinusOne},
    {"DPC_deCompression", "DPC_deCompression", kReadFailed, kMinusOne},
    {"DPC_Compression_Image", "DPC_Compression", 1036, kMinusOne},
    // lossy compression
    {"BTC_Compression_Image", "BTC_Compression BTC_deCompression", 1036, kMinusOne},
    {"MBTC_deCompression", "MBTC_deCompression", kReadFailed, kMinusOne},
    {"MBTC_Compression_Image", "MBTC_Compression", 1036, kMinusOne},
    {"PMBTC_deCompression", "PMBTC_deCompression", kReadFailed, kMinusOne},
    {"PMBTC_Compression_Image", "PMBTC_Compression", 1036, kMinusOne},
    {"JPEG_deCompression", "JPEG_deCompression", kReadFailed, kMinusOne},
    {"JPEG_Compression_Image", "JPEG_Compression", 1036, kMinusOne},
    {"DynRLC_Compression", "DynRLC_Compression", 1036, kMinusOne},
    {"DynRLC_deCompression", "DynRLC_deCompression", kReadFailed, kMinusOne},
    {"DynRLC_Compression_Image", "DynRLC_Compression", 1036, kMinusOne},
    {"Zonal1_deCompression", "Zonal1_deCompression", kReadFailed},
    {"Zonal1_Compression_Image", "Zonal1_Compression", 1036, kMinusOne},
    {"Zonal2_deCompression", "Zonal2_deCompression", kReadFailed},
    {"Zonal2_Compression_Image", "Zonal2_Compression", 1036, kMinusOne},
    {"Fractal_Compression", "Fractal_Compression", 1036, kMinusOne},
    {"Fractal_deCompression", "Fractal_deCompression", kReadFailed},
    {"Fractal_Compression_Image", "Fractal_Compression", 1036, kMinusOne},
    {"Vq_Compression", "Vq_Compression", 1036, kMinusOne},
    {"Vq_deCompression", "Vq_deCompression", kReadFailed, kMinusOne},
    {"Vq_Compression_Image", "Vq_Compression", 1036, kMinusOne},
    {"Transform_compression", "Transform_compression", 1036},
    {"XVQ_Compression", "XVQ_Compression", 1036, kMinusOne},
};

// The code of `method`. A method without a row does not compile.
consteval int32_t codeOf(std::string_view method) {
  for (const MethodCode& m : kMethodCodes)
    if (m.method == method) return m.code;
  throw "no failure code for this method";
}

// The rows of the methods that run `serverOp`, in table order.
std::vector<MethodCode> methodCodesFor(std::string_view serverOp);

// The text of `code` in the error table (0 to 2000), as Get_Error_String
// gives it; an empty text for any other code.
std::string errorText(int32_t code);

}  // namespace qelt
