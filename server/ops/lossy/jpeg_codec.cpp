// Baseline JPEG through libjpeg, in memory. Errors inside libjpeg leave by
// longjmp to the call that started the work, which then fails cleanly; the
// library never ends the process.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <jpeglib.h>

#include "server/ops/lossy/lossy.h"
#include "server/io/ImageIO.h"
#include "server/io/JpegPlanes.h"
#include "server/io/JpegScans.h"
#include "server/ops/lossy/lossy_support.h"

namespace qelt {

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void onError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}
void onMessage(j_common_ptr) {}

// libjpeg's mapping of a quality onto a table scale, in per cent.
// The comment marker that records the type and range of data deeper than
// bytes: "<tag> <data type> <lowest> <highest>".
constexpr const char* kRangeNote = "qeltbench-range";

// The type and range a range note holds; false if `text` is no range note.
bool parseRangeNote(const JOCTET* text, unsigned length, int& type, double& lo, double& hi) {
  char buf[128];
  if (length == 0 || length >= sizeof buf) return false;
  std::memcpy(buf, text, length);
  buf[length] = 0;
  char tag[32];
  if (std::sscanf(buf, "%31s %d %lf %lf", tag, &type, &lo, &hi) != 4) return false;
  return std::strcmp(tag, kRangeNote) == 0 && type > BYTE && validDataType(type) &&
         std::isfinite(lo) && std::isfinite(hi) && lo <= hi;
}

int qualityScale(int q) {
  q = std::clamp(q, 1, 100);
  return q < 50 ? 5000 / q : 200 - 2 * q;
}

}  // namespace

std::optional<std::array<int, 128>> parseQuantTables(const std::string& text) {
  std::istringstream in(text);
  std::array<int, 128> t{};
  std::string word;
  size_t n = 0;
  while (in >> word) {
    if (n == t.size()) return std::nullopt;
    size_t used = 0;
    long v = 0;
    try {
      v = std::stol(word, &used, 10);
    } catch (...) {
      return std::nullopt;
    }
    if (used != word.size() || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    // As libjpeg does: a step below 1 is 1; steps above 32767 are cut there.
    t[n++] = static_cast<int>(std::clamp<long>(v, 1, 32767));
  }
  if (n != t.size()) return std::nullopt;
  return t;
}

Bytes jpegCompress(const Image& im, const JpegEncodeParams& p) {
  lossy::requireCodableSamples(im);  // a JPEG stream, not a compressed-data file
  require(im.nbands() == 1 || im.nbands() == 3, "JPEG takes one or three bands");
  require(p.quality >= 1 && p.quality <= 100, "quality");
  require(p.smooth >= 0 && p.smooth <= 100, "smoothing");
  const int rows = im.rows(), cols = im.cols(), nb = im.nbands();
  std::vector<cv::Mat> bytes;
  // Deeper data is mapped from its own range (over all bands) onto 0..255;
  // a comment marker keeps the type and range so the decoder maps it back.
  char rangeNote[96] = {0};
  if (im.dataType == BYTE) {
    bytes = im.bands;
  } else {
    double lo = 0, hi = 0;
    for (int b = 0; b < im.nbands(); ++b) {
      double l, h;
      cv::minMaxLoc(im.bands[b], &l, &h);
      lo = b == 0 ? l : std::min(lo, l);
      hi = b == 0 ? h : std::max(hi, h);
    }
    require(std::isfinite(lo) && std::isfinite(hi), "values that are not finite");
    const double step = hi > lo ? 255.0 / (hi - lo) : 0.0;
    for (const cv::Mat& b : im.bands) {
      cv::Mat d;
      b.convertTo(d, CV_8U, step, -lo * step);
      bytes.push_back(d);
    }
    std::snprintf(rangeNote, sizeof rangeNote, "%s %d %.17g %.17g", kRangeNote, int(im.dataType),
                  lo, hi);
  }
  std::vector<uint8_t> line(size_t(cols) * nb);
  require(rows <= JPEG_MAX_DIMENSION && cols <= JPEG_MAX_DIMENSION, "too large for JPEG");

  jpeg_compress_struct cinfo;
  ErrorManager err;
  // The output buffer lives on the heap: libjpeg writes its address and size
  // after the jump point is set, and the handler must still see them.
  struct Output {
    unsigned char* mem = nullptr;
    unsigned long size = 0;
  };
  Output* const dest = new Output();
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.output_message = onMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(dest->mem);
    delete dest;
    throw BadInput("JPEG encoding failed");
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &dest->mem, &dest->size);
  cinfo.image_width = static_cast<JDIMENSION>(cols);
  cinfo.image_height = static_cast<JDIMENSION>(rows);
  cinfo.input_components = nb;
  cinfo.in_color_space = nb == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  if (p.grayscale && nb == 3) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  if (p.tables) {
    const int scale = qualityScale(p.quality);
    unsigned int lum[64], chrom[64];
    for (int i = 0; i < 64; ++i) {
      lum[i] = static_cast<unsigned>((*p.tables)[i]);
      chrom[i] = static_cast<unsigned>((*p.tables)[64 + i]);
    }
    jpeg_add_quant_table(&cinfo, 0, lum, scale, TRUE);
    jpeg_add_quant_table(&cinfo, 1, chrom, scale, TRUE);
  } else {
    jpeg_set_quality(&cinfo, p.quality, TRUE);
  }
  cinfo.optimize_coding = p.optimize ? TRUE : FALSE;
  cinfo.smoothing_factor = p.smooth;
  if (p.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  if (rangeNote[0])
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(rangeNote),
                      static_cast<unsigned>(std::strlen(rangeNote)));
  // One interleaved row at a time.
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    JSAMPROW row;
    if (nb == 1) {
      row = const_cast<uint8_t*>(bytes[0].ptr<uint8_t>(y));
    } else {
      const uint8_t* r = bytes[0].ptr<uint8_t>(y);
      const uint8_t* g = bytes[1].ptr<uint8_t>(y);
      const uint8_t* b = bytes[2].ptr<uint8_t>(y);
      uint8_t* o = line.data();
      for (int x = 0; x < cols; ++x, o += 3) {
        o[0] = r[x];
        o[1] = g[x];
        o[2] = b[x];
      }
      row = line.data();
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(dest->mem, dest->mem + dest->size);
  jpeg_destroy_compress(&cinfo);
  std::free(dest->mem);
  delete dest;
  return out;
}

std::optional<Image> jpegDecompress(std::span<const uint8_t> file, const JpegDecodeParams& p) {
  require(p.colors >= 2 && p.colors <= 256, "the colours must number 2 to 256");
  if (file.size() < 4) return std::nullopt;
  // Bytes after the end-of-image marker are never read and pay for no work;
  // a stream without that marker fails where its data end, so it is refused
  // before any work.
  const io::JpegStream stream = io::walkJpegStream(file);
  if (stream.scans > io::kMaxJpegScans || !stream.endsAtEoi) return std::nullopt;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.output_message = onMessage;
  // Data that end early fail at once rather than being decoded on.
  err.pub.emit_message = io::failWhereDataEndEarly;
  // Made before the jump point, so the handler can free them (and read
  // what the monitor found).
  auto* bands = new std::vector<cv::Mat>();
  auto* monitor = new io::JpegWorkMonitor{};
  auto fail = [&]() -> std::optional<Image> {
    jpeg_destroy_decompress(&cinfo);
    delete bands;
    delete monitor;
    return std::nullopt;
  };
  if (setjmp(err.jump)) {
    if (!monitor->overBudget) return fail();
    const io::JpegStream over = monitor->stream;
    fail();
    throw BadInput(io::jpegWorkRefusal(over));
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return fail();
  int rangeType = BYTE;
  double rangeLo = 0, rangeHi = 0;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_COM &&
        parseRangeNote(m->data, m->data_length, rangeType, rangeLo, rangeHi))
      break;
    rangeType = BYTE;
  }
  if (p.grayscale || cinfo.num_components == 1) cinfo.out_color_space = JCS_GRAYSCALE;
  else cinfo.out_color_space = JCS_RGB;
  cinfo.do_fancy_upsampling = p.smooth ? TRUE : FALSE;
  cinfo.do_block_smoothing = p.smooth ? TRUE : FALSE;
  cinfo.dct_method = p.fast ? JDCT_IFAST : JDCT_ISLOW;
  if (p.quantize) {
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = p.colors;
  }
  jpeg_calc_output_dimensions(&cinfo);
  // What the file can hold: with Huffman coding every 8x8 block of a
  // component costs at least a few bits. The memory the decode holds (the
  // file, the bands, libjpeg's pool, and the bands of a deeper type they
  // are mapped back to) and work beyond what the coded data pay for are
  // refused with the reason.
  const uint64_t outBytes =
      uint64_t(cinfo.output_width) * cinfo.output_height * cinfo.out_color_components;
  if (outBytes > (uint64_t(1) << 31) || (!cinfo.arith_code && outBytes > stream.bytes * 2048)) return fail();
  const uint64_t typed = rangeType == BYTE ? 0 : outBytes * CV_ELEM_SIZE1(cvDepth(rangeType));
  {  // (the text lives no longer than this block: libjpeg may leave by longjmp below)
    const std::string memory = io::jpegMemoryRefusal(&cinfo, file.size() + outBytes + typed);
    if (!memory.empty()) {
      fail();
      throw BadInput(memory);
    }
  }
  if (!io::jpegWorkFits(stream)) {
    fail();
    throw BadInput(io::jpegWorkRefusal(stream));
  }
  io::limitJpegWork(&cinfo, *monitor, stream);
  jpeg_start_decompress(&cinfo);
  const int cols = static_cast<int>(cinfo.output_width), rows = static_cast<int>(cinfo.output_height);
  const int nb = cinfo.out_color_components;  // 1 or 3 (before colour mapping)
  const bool mapped = p.quantize && cinfo.colormap;
  if (cinfo.output_components != (mapped ? 1 : nb)) return fail();
  for (int b = 0; b < nb; ++b) bands->emplace_back(rows, cols, CV_8U);
  // Colour-mapped output is one plane of colour indices, decoded into the
  // first band and looked up into every band afterwards.
  io::readJpegPlanes(&cinfo, bands->data());
  if (mapped) {
    // No libjpeg call while the table lives. An index past the map is 0.
    cv::Mat lut(1, 256, CV_8U, cv::Scalar(0));
    const int colours = std::min(cinfo.actual_number_of_colors, 256);
    for (int b = nb - 1; b >= 0; --b) {
      std::copy(cinfo.colormap[b], cinfo.colormap[b] + colours, lut.ptr<uint8_t>());
      cv::LUT((*bands)[0], lut, (*bands)[b]);
    }
  }
  jpeg_finish_decompress(&cinfo);
  // A warning means damaged data (a truncated file is padded with grey).
  if (err.pub.num_warnings > 0) return fail();
  jpeg_destroy_decompress(&cinfo);
  Image im;
  im.bands = std::move(*bands);
  delete bands;
  delete monitor;
  im.dataType = BYTE;
  if (rangeType != BYTE) {
    // Back onto the range and type the data had.
    const double step = (rangeHi - rangeLo) / 255.0;
    for (cv::Mat& b : im.bands) {
      cv::Mat d;
      b.convertTo(d, cvDepth(rangeType), step, rangeLo);
      b = d;
    }
    im.dataType = rangeType;
  }
  im.dataFormat = REAL;
  im.colorFormat = defaultColorFormat(nb);
  im.imageFormat = IF_JPG;
  return im;
}

}  // namespace qelt
