/*
 * Forwards segmentation and morphology calls to the imaging server. The colour segmentations share
 * colourSegment, which checks the band count, makes duplicates, may assemble them into one image,
 * runs the segmentation and may extract a band. Each new handle it makes is recorded in an
 * Intermediates object, so every handle but the returned one is deleted on whichever path the
 * function returns. The other methods hand their call to copyFirst or direct with their own error
 * code.
 */
#include "bridge/families/Segment.h"

#include "bridge/WrapperFamilies.h"

#include <array>
#include <vector>

namespace qelt {

namespace {

// Frees the images it holds when it goes out of scope, the kept one aside.
class Intermediates {
 public:
  explicit Intermediates(ImagingServer& s) : s_(s) {}
  // Handles of 0 were recorded too but are skipped, and so is the kept handle. If a step returned
  // its own input's handle, that handle equals kept_ and survives as well.
  ~Intermediates() {
    for (int32_t h : held_)
      if (h != 0 && h != kept_) s_.Delete_Image(h);
  }
  // Returns its argument so that a Server call can be recorded inline; a 0 result is recorded too,
  // since the destructor skips it.
  int32_t add(int32_t h) {
    held_.push_back(h);
    return h;
  }
  // Only one handle is kept, and a later call replaces the earlier one.
  void keep(int32_t h) { kept_ = h; }

 private:
  ImagingServer& s_;
  std::vector<int32_t> held_;
  int32_t kept_ = 0;
};

}  // namespace

int32_t BridgeSegment::colourSegment(int32_t image, int32_t code, bool pct,
                                     const std::function<int32_t(int32_t)>& segment) {
  const int32_t bands = Server.GetNoOfBands_Image(image);
  // True only for a one-band image; a band count of 0 takes the single-duplicate path.
  bool threeBand = bands == 1;
  // The image is refused before any copy is made, so nothing is left to free; for example, a two-
  // or four-band image returns 0 with `code`.
  if (pct) {
    // No band count (no image) goes on to the copy, which then fails.
    if (bands != 0 && bands != 1 && bands != 3) {
      LastError = code;
      return 0;
    }
  }
  Intermediates tmp(Server);
  if (!threeBand) {
    // The duplicate, not the caller's image, is segmented, and it is deleted on return because
    // only the result is kept.
    const int32_t dup = tmp.add(Server.Duplicate_Image(image));
    if (dup == 0) {
      LastError = 1;
      return 0;
    }
    const int32_t result = tmp.add(segment(dup));
    tmp.keep(result);
    // LastError is set on every path, and to 0 only on success.
    LastError = result == 0 ? code : 0;
    return result;
  }
  std::array<int32_t, 3> dups{};
  for (int32_t& d : dups) {
    // Each copy is recorded before its check, so when the second or third copy fails the earlier
    // ones are deleted on return.
    d = tmp.add(Server.Duplicate_Image(image));
    if (d == 0) {
      LastError = 1;
      return 0;
    }
  }
  const int32_t assembled = tmp.add(Server.Assemble_Bands(dups));
  if (assembled == 0) {
    LastError = 1;
    return 0;
  }
  // The segmented image is an intermediate too: only band 1 extracted from it is kept and
  // returned.
  const int32_t segmented = tmp.add(segment(assembled));
  if (segmented == 0) {
    LastError = code;
    return 0;
  }
  const int32_t result = tmp.add(Server.Extract_Band(segmented, 1));
  tmp.keep(result);
  LastError = result == 0 ? code : 0;
  return result;
}

int32_t BridgeSegment::Fuzzyc_Segment(int32_t image, double variance) {
  return colourSegment(image, codeOf("Fuzzyc_Segment"), false,
                       [&](int32_t in) { return Server.Fuzzyc_Segment(in, variance); });
}

int32_t BridgeSegment::Median_Cut_Segment(int32_t image, int32_t newcolors, int32_t is_bg, int32_t r_bg,
                                          int32_t g_bg, int32_t b_bg) {
  return colourSegment(image, codeOf("Median_Cut_Segment"), false, [&](int32_t in) {
    return Server.Median_Cut_Segment(in, newcolors, is_bg, r_bg, g_bg, b_bg);
  });
}

int32_t BridgeSegment::Sct_Split_Segment(int32_t image, int32_t A_split, int32_t B_split) {
  return colourSegment(image, codeOf("Sct_Split_Segment"), false, [&](int32_t in) {
    return Server.Sct_Split_Segment(in, A_split, B_split);
  });
}

int32_t BridgeSegment::Pct_Median_Segment(int32_t image, int32_t colors) {
  // The only colour segmentation that passes true, which turns on the band-count check.
  return colourSegment(image, codeOf("Pct_Median_Segment"), true,
                       [&](int32_t in) { return Server.Pct_Median_Segment(in, colors); });
}

int32_t BridgeSegment::Gray_Quant_Segment(int32_t image, int32_t num_bits) {
  // The Server call gets the handle that copyFirst passes to the lambda, not `image`.
  return copyFirst(image, codeOf("Gray_Quant_Segment"),
                   [&](int32_t dup) { return Server.Gray_Quant_Segment(dup, num_bits); });
}

int32_t BridgeSegment::Hist_Thresh_Segment(int32_t image) {
  return copyFirst(image, codeOf("Hist_Thresh_Segment"),
                   [&](int32_t dup) { return Server.Hist_Thresh_Segment(dup); });
}

int32_t BridgeSegment::Multi_Resolution_Segment(int32_t image, int32_t choice, double param1, double param2,
                                                int32_t Run_PCT) {
  return copyFirst(image, codeOf("Multi_Resolution_Segment"), [&](int32_t dup) {
    return Server.Multi_Resolution_Segment(dup, choice, param1, param2, Run_PCT);
  });
}

int32_t BridgeSegment::Split_Merge_Segment(int32_t image, int32_t level, int32_t choice, double parameter0,
                                           double parameter1, int32_t Run_PCT) {
  return copyFirst(image, codeOf("Split_Merge_Segment"), [&](int32_t dup) {
    return Server.Split_Merge_Segment(dup, level, choice, parameter0, parameter1, Run_PCT);
  });
}

int32_t BridgeSegment::Watershed_Segment(int32_t inputImage, int32_t choice, double threshold) {
  // threshold narrows to float for the Server.
  return direct(codeOf("Watershed_Segment"), [&] {
    return Server.Watershed_Segment(inputImage, choice, static_cast<float>(threshold));
  });
}

int32_t BridgeSegment::Threshold_Segment(int32_t image, int32_t threshval, int32_t thresh_inbyte) {
  return copyFirst(image, codeOf("Threshold_Segment"), [&](int32_t dup) {
    return Server.Threshold_Segment(dup, threshval, thresh_inbyte);
  });
}

int32_t BridgeSegment::Igs_Segment(int32_t image, int32_t gray_level) {
  // Igs_Segment, Morpho_com and Check_Bin pass the caller's own handle to the Server through
  // direct, not one handed in by copyFirst.
  return direct(codeOf("Igs_Segment"), [&] { return Server.Igs_Segment(image, gray_level); });
}

int32_t BridgeSegment::MorphClose(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width) {
  return copyFirst(image, codeOf("MorphClose"), [&](int32_t dup) {
    return Server.MorphClose(dup, k_type, ksize, height, width);
  });
}

int32_t BridgeSegment::MorphOpen(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width) {
  return copyFirst(image, codeOf("MorphOpen"), [&](int32_t dup) {
    return Server.MorphOpen(dup, k_type, ksize, height, width);
  });
}

int32_t BridgeSegment::MorphErode(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width) {
  return copyFirst(image, codeOf("MorphErode"), [&](int32_t dup) {
    return Server.MorphErode(dup, k_type, ksize, height, width);
  });
}

int32_t BridgeSegment::MorphDilate(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width) {
  return copyFirst(image, codeOf("MorphDilate"), [&](int32_t dup) {
    return Server.MorphDilate(dup, k_type, ksize, height, width);
  });
}

int32_t BridgeSegment::Morpho_com(int32_t image, const std::string& sur_set, int32_t p1, int32_t p2, int32_t p3,
                                  int32_t p4, int32_t p5) {
  return direct(codeOf("Morpho_com"),
                [&] { return Server.Morpho_com(image, sur_set, p1, p2, p3, p4, p5); });
}

int32_t BridgeSegment::Check_Bin(int32_t image) {
  return direct(codeOf("Check_Bin"), [&] { return Server.Check_Bin(image); });
}

}  // namespace qelt
