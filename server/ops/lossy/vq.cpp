// Vector quantisation: codebooks trained with the generalised Lloyd
// algorithm, codebook files, and the image coder.
//
// VQ payload (header parameters: vector height, width, codebook size, then
// the band scales): u8 1 when the codebook follows inline, then u32 length
// and the codebook file's bytes; u8 0 when it lives in a codebook file, then
// u32 length and that file's absolute path. Then the code indices, one per
// vector in raster order of the padded image, bit-packed with just enough
// bits for the codebook size. A vector holds the block's pixels row by row,
// band after band.
#include <filesystem>
#include <numeric>

#include <opencv2/core/utility.hpp>

#include "server/ops/lossy/lossy.h"
#include "server/ops/lossy/lossy_support.h"

namespace qelt {

using namespace lossy;

namespace {

constexpr int kMaxCodebook = 4096;
constexpr int kMaxVectorSide = 64;
// The longest codebook path a file may name.
constexpr uint64_t kMaxCodebookPath = 4096;


int bitsFor(int count) {
  int b = 0;
  while ((1 << b) < count) ++b;
  return std::max(b, 1);
}

// Squared distance of each row to its nearest code vector; indices in `idx`.
double assign(const cv::Mat& samples, const cv::Mat& codebook, std::vector<int>& idx,
              std::vector<float>* dist = nullptr) {
  const int n = samples.rows, k = codebook.rows;
  idx.assign(n, 0);
  if (dist) dist->assign(n, 0);
  cv::Mat cnorm;
  cv::reduce(codebook.mul(codebook), cnorm, 1, cv::REDUCE_SUM);  // k x 1
  constexpr int kChunk = 2048;
  const int chunks = (n + kChunk - 1) / kChunk;
  std::vector<double> sums(chunks, 0.0);
  // A stripe of chunks for each thread, each with its product matrix made
  // here, before the threads start: products made by the threads
  // themselves (2 MB for 2048 x 256) left the process holding some 20 MB
  // more for each thread, pass after pass.
  const int stripes = std::clamp(cv::getNumThreads(), 1, chunks);
  std::vector<cv::Mat> prods;
  for (int s = 0; s < stripes; ++s) prods.emplace_back(std::min(n, kChunk), k, CV_32F);
  cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
    for (int s = range.start; s < range.end; ++s)
      for (int c = int(int64_t(s) * chunks / stripes); c < int(int64_t(s + 1) * chunks / stripes); ++c) {
        const int r0 = c * kChunk, r1 = std::min(n, r0 + kChunk);
        const cv::Mat part = samples.rowRange(r0, r1);
        cv::Mat prod = prods[size_t(s)].rowRange(0, r1 - r0);
        cv::gemm(part, codebook, -2.0, cv::noArray(), 0.0, prod, cv::GEMM_2_T);
        double total = 0;
        for (int i = 0; i < prod.rows; ++i) {
          const float* p = prod.ptr<float>(i);
          const float* xr = part.ptr<float>(i);
          double xn = 0;
          for (int j = 0; j < part.cols; ++j) xn += double(xr[j]) * xr[j];
          int best = 0;
          float bestD = p[0] + cnorm.at<float>(0);
          for (int j = 1; j < k; ++j) {
            const float d = p[j] + cnorm.at<float>(j);
            if (d < bestD) bestD = d, best = j;
          }
          idx[r0 + i] = best;
          const double d = std::max(0.0, xn + bestD);
          if (dist) (*dist)[r0 + i] = float(d);
          total += d;
        }
        sums[c] = total;
      }
  });
  return std::accumulate(sums.begin(), sums.end(), 0.0) / std::max(1, n);
}

}  // namespace

Bytes packCodebook(const Codebook& cb) {
  Bytes out = {'Q', 'V', 'Q', 'B', 1};
  for (int v : {cb.height, cb.width, cb.bands}) putU16(out, static_cast<uint16_t>(v));
  putU32(out, uint32_t(cb.size()));
  for (int i = 0; i < cb.vectors.rows; ++i)
    for (int j = 0; j < cb.vectors.cols; ++j) putF32(out, cb.vectors.at<float>(i, j));
  return out;
}

std::optional<Codebook> unpackCodebook(std::span<const uint8_t> in) {
  if (in.size() < 15 || std::memcmp(in.data(), "QVQB", 4) != 0 || in[4] != 1) return std::nullopt;
  Codebook cb;
  cb.height = loadU16(in.data() + 5);
  cb.width = loadU16(in.data() + 7);
  cb.bands = loadU16(in.data() + 9);
  size_t at = 11;
  uint32_t size = 0;
  getU32(in, at, size);
  if (cb.height < 1 || cb.height > kMaxVectorSide || cb.width < 1 || cb.width > kMaxVectorSide ||
      cb.bands < 1 || cb.bands > 64 || size < 1 || size > kMaxCodebook)
    return std::nullopt;
  const size_t dim = size_t(cb.height) * cb.width * cb.bands;
  if (in.size() - at != size_t(size) * dim * 4) return std::nullopt;
  cb.vectors.create(int(size), int(dim), CV_32F);
  for (uint32_t i = 0; i < size; ++i)
    for (size_t j = 0; j < dim; ++j)
      if (!getF32(in, at, cb.vectors.at<float>(int(i), int(j)))) return std::nullopt;
  return cb;
}

cv::Mat trainCodebook(const cv::Mat& samples, int size, double epsilon) {
  require(samples.rows > 0 && size >= 1, "no training vectors");
  const int k = std::min(size, samples.rows);
  // Start from vectors spread evenly through the training set.
  cv::Mat cb(k, samples.cols, CV_32F);
  for (int i = 0; i < k; ++i) samples.row(int(int64_t(i) * samples.rows / k)).copyTo(cb.row(i));
  std::vector<int> idx;
  std::vector<float> dist;
  double prev = std::numeric_limits<double>::infinity();
  for (int pass = 0; pass < 60; ++pass) {
    const double d = assign(samples, cb, idx, &dist);
    if (d == 0 || (std::isfinite(prev) && (prev - d) <= epsilon * d)) break;
    prev = d;
    cv::Mat sum = cv::Mat::zeros(k, samples.cols, CV_64F);
    std::vector<int> count(k, 0);
    for (int i = 0; i < samples.rows; ++i) {
      double* s = sum.ptr<double>(idx[i]);
      const float* x = samples.ptr<float>(i);
      for (int j = 0; j < samples.cols; ++j) s[j] += x[j];
      ++count[idx[i]];
    }
    // Empty cells take the worst-coded training vectors.
    std::vector<int> worst(samples.rows);
    std::iota(worst.begin(), worst.end(), 0);
    int nextWorst = 0;
    bool sorted = false;
    for (int c = 0; c < k; ++c) {
      if (count[c] > 0) {
        sum.row(c).convertTo(cb.row(c), CV_32F, 1.0 / count[c]);
        continue;
      }
      if (!sorted) {
        std::sort(worst.begin(), worst.end(), [&](int a, int b) { return dist[a] > dist[b]; });
        sorted = true;
      }
      samples.row(worst[nextWorst++ % samples.rows]).copyTo(cb.row(c));
    }
  }
  return cb;
}

std::vector<int> nearestCodes(const cv::Mat& samples, const cv::Mat& codebook) {
  std::vector<int> idx;
  assign(samples, codebook, idx);
  return idx;
}

namespace {

// Vectors of vh x vw blocks of the padded working bands, rows in raster order.
cv::Mat blockVectors(const std::vector<cv::Mat>& bands, int vh, int vw) {
  const int rows = bands[0].rows / vh, cols = bands[0].cols / vw;
  const int dim = vh * vw * int(bands.size());
  cv::Mat out(rows * cols, dim, CV_32F);
  for (int by = 0; by < rows; ++by)
    for (int bx = 0; bx < cols; ++bx) {
      float* o = out.ptr<float>(by * cols + bx);
      for (const cv::Mat& b : bands)
        for (int i = 0; i < vh; ++i) {
          const float* p = b.ptr<float>(by * vh + i) + bx * vw;
          for (int j = 0; j < vw; ++j) *o++ = p[j];
        }
    }
  return out;
}

}  // namespace

Bytes vqCompress(const Image& im, const VqParams& p, Codebook& used) {
  requireCodable(im);
  int vh = p.vectorHeight, vw = p.vectorWidth;
  if (p.fixedCodebook) {
    vh = p.fixedCodebook->height;
    vw = p.fixedCodebook->width;
    require(p.fixedCodebook->bands == im.nbands(), "codebook made for another band count");
  }
  require(vh >= 1 && vh <= kMaxVectorSide && vw >= 1 && vw <= kMaxVectorSide, "vector size");
  require(p.fixedCodebook || (p.codeSize >= 2 && p.codeSize <= kMaxCodebook), "codebook size");
  require(std::isfinite(p.errorThreshold) && p.errorThreshold >= 0, "error threshold");
  // What it works in: a band on the working scale (in float, and in double
  // on its way for other types than BYTE), the bands padded to whole
  // vectors and their vectors (float), and for each vector what training
  // and the indices keep (20 bytes).
  const uint64_t padded = (uint64_t(im.rows()) + vh - 1) / vh * vh * ((uint64_t(im.cols()) + vw - 1) / vw * vw);
  const uint64_t all = padded * uint64_t(im.nbands());
  const uint64_t band = uint64_t(im.rows()) * uint64_t(im.cols()) * (im.dataType == BYTE ? 4 : 12);
  const uint64_t bytes = band + all * 8 + padded / (vh * vw) * 20;
  if (std::optional<std::string> no =
          encodingMemoryRefusal("vector quantisation", bytes, im.cols(), im.rows(), im.nbands()))
    throw BadInput(*no);
  std::vector<cv::Mat> bands;
  std::vector<BandScale> scales;
  for (int b = 0; b < im.nbands(); ++b) {
    BandScale s;
    bands.push_back(padTo(workingBand(im, b, s), vh, vw));
    scales.push_back(s);
  }
  const cv::Mat vectors = blockVectors(bands, vh, vw);
  if (p.fixedCodebook) {
    used = *p.fixedCodebook;
  } else {
    // Each code vector starts from a different training vector.
    require(p.codeSize <= vectors.rows, "codebook larger than the number of training vectors");
    used.height = vh;
    used.width = vw;
    used.bands = im.nbands();
    used.vectors = trainCodebook(vectors, p.codeSize, p.errorThreshold / 1000.0);
  }
  const std::vector<int> idx = nearestCodes(vectors, used.vectors);
  Bytes payload;
  if (p.codebookInFile) {
    payload.push_back(1);
    Bytes cb = packCodebook(used);
    putU32(payload, uint32_t(cb.size()));
    payload.insert(payload.end(), cb.begin(), cb.end());
  } else {
    payload.push_back(0);
    putU32(payload, uint32_t(p.codebookPath.size()));
    payload.insert(payload.end(), p.codebookPath.begin(), p.codebookPath.end());
  }
  putU32(payload, uint32_t(idx.size()));
  BitWriter w(payload);
  const int bits = bitsFor(used.size());
  for (int i : idx) w.put(uint32_t(i), bits);
  w.flush();
  return packCodecFile(scaledHeader(im, IF_VQ, {double(vh), double(vw), double(used.size())}, scales),
                       payload);
}

std::optional<Image> vqDecompress(std::span<const uint8_t> file) {
  std::span<const uint8_t> payload;
  auto h = unpackCodecFile(file, IF_VQ, payload);
  if (!h || h->dataFormat != REAL) return std::nullopt;
  auto vh = intParam(*h, 0, 1, kMaxVectorSide), vw = intParam(*h, 1, 1, kMaxVectorSide),
       k = intParam(*h, 2, 1, kMaxCodebook);
  auto scales = headerScales(*h, 3);
  if (!vh || !vw || !k || !scales || payload.empty()) return std::nullopt;
  const std::span<const uint8_t> p(payload);
  size_t at = 1;
  uint32_t len = 0;
  if (!getU32(p, at, len) || len > p.size() - at) return std::nullopt;
  std::optional<Codebook> cb;
  if (p[0] == 1) {
    cb = unpackCodebook(p.subspan(at, len));
  } else if (p[0] == 0) {
    const std::string path(p.begin() + at, p.begin() + at + len);
    if (path.empty() || path.size() > kMaxCodebookPath || path.find('\0') != std::string::npos)
      return std::nullopt;
    // Only a regular file: a named pipe or device would block or never end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    // No further than the codebook the header names takes.
    auto bytes = readWholeFile(path, 15 + size_t(*k) * *vh * *vw * h->bands * 4);
    if (bytes) cb = unpackCodebook(*bytes);
  } else {
    return std::nullopt;
  }
  at += len;
  if (!cb || cb->height != *vh || cb->width != *vw || cb->bands != h->bands || cb->size() != *k)
    return std::nullopt;
  const int rows = (h->rows + *vh - 1) / *vh * *vh, cols = (h->cols + *vw - 1) / *vw * *vw;
  const size_t count = size_t(rows / *vh) * (cols / *vw);
  uint32_t n = 0;
  if (!getU32(p, at, n) || n != count) return std::nullopt;
  const int bits = bitsFor(*k);
  // The indices must all be there before anything is made. (A codebook of
  // one vector needs none: it codes an image of any size.)
  if (uint64_t(count) * bits > uint64_t(p.size() - at) * 8) return std::nullopt;
  // The vectors are placed a row of them at a time, into a strip of every
  // band (its rows inside the image alone), which is clipped to the scale
  // in place and mapped into the image's rows.
  Image out = imageForHeader(*h);
  std::vector<cv::Mat> strips;
  for (int b = 0; b < h->bands; ++b) strips.emplace_back(std::min(*vh, h->rows), cols, CV_32F);
  BitReader rd(p.data() + at, p.size() - at);
  const int across = cols / *vw;
  for (int y = 0; y < h->rows; y += *vh) {
    const int visible = std::min(*vh, h->rows - y);
    for (int bx = 0; bx < across; ++bx) {
      uint32_t v;
      if (!rd.get(bits, v) || int(v) >= *k) return std::nullopt;
      const float* vec = cb->vectors.ptr<float>(int(v));
      for (cv::Mat& strip : strips) {
        for (int i = 0; i < visible; ++i) std::copy(vec + i * *vw, vec + (i + 1) * *vw, strip.ptr<float>(i) + bx * *vw);
        vec += *vh * *vw;
      }
    }
    for (int b = 0; b < h->bands; ++b) {
      cv::Mat w = strips[b](cv::Rect(0, 0, h->cols, visible));
      cv::max(w, 0.0, w);
      cv::min(w, 255.0, w);
      fromWorkingInto(w, (*scales)[b], h->dataType, out.bands[b].rowRange(y, y + visible));
    }
  }
  if (rd.bytesUsed() != p.size() - at) return std::nullopt;
  return out;
}

uint64_t vqDecodingMemory(const CodecHeader& h, uint64_t bytes) {
  // The payload, the codebook (inline, read from the payload, or its file
  // and the codebook read from it), the result and a strip of a row of
  // vectors of every band.
  const auto vh = intParam(h, 0, 1, kMaxVectorSide), vw = intParam(h, 1, 1, kMaxVectorSide),
             k = intParam(h, 2, 1, kMaxCodebook);
  const uint64_t side = uint64_t(vh.value_or(kMaxVectorSide)), wide = uint64_t(vw.value_or(kMaxVectorSide));
  const uint64_t codebook = 15 + uint64_t(k.value_or(kMaxCodebook)) * side * wide * h.bands * 4;
  const uint64_t cols = (uint64_t(h.cols) + wide - 1) / wide * wide;
  return bytes + 2 * codebook + imageBytesForHeader(h) + uint64_t(h.bands) * std::min<uint64_t>(side, h.rows) * cols * 4 +
         fromWorkingBytes(h.cols);
}

std::optional<uint64_t> vqPayloadLimit(const CodecHeader& h) {
  // The codebook (inline, or the path of its file), the index count and
  // the indices.
  const auto vh = intParam(h, 0, 1, kMaxVectorSide), vw = intParam(h, 1, 1, kMaxVectorSide),
             k = intParam(h, 2, 1, kMaxCodebook);
  if (!vh || !vw || !k) return std::nullopt;
  const uint64_t codebook = 15 + uint64_t(*k) * *vh * *vw * h.bands * 4;
  const uint64_t count = (uint64_t(h.rows) + *vh - 1) / *vh * ((uint64_t(h.cols) + *vw - 1) / *vw);
  return 1 + 4 + std::max<uint64_t>(codebook, kMaxCodebookPath) + 4 + (count * bitsFor(*k) + 7) / 8;
}

}  // namespace qelt
