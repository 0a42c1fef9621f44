// Image files: reading by content, writing by image format code.
//
// Read (format found from the first bytes, never from the file name):
//   PBM, PGM, PPM (P1..P6, maxval up to 65535), TIFF, GIF, Sun raster, SGI,
//   BMP, JPEG, ITX, ELT, and the EPS/PS files written here.
// Written (by image format code): PBM, PGM, PPM, EPS, TIF, GIF, RAS, ITX,
//   IRIS, ELT, JPG, PS, BMP.
//
// Images read are REAL, colour format CF_GRAY (1 band) or CF_RGB (3 bands),
// with imageFormat set to the code of the format read. 8-bit samples give
// BYTE images; unsigned 16-bit samples give INTEGER (they do not fit SHORT);
// signed 16-bit SHORT; 32-bit integer INTEGER; 32-bit float FLOAT; 64-bit
// float DOUBLE. ELT gives back exactly what was written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "fileio/SafeFile.h"
#include "server/Image.h"

namespace qelt::io {

// Files are written and opened for reading the one safe way (fileio/).
using fileio::WriteError;
using fileio::writeFileAtomically;
using fileio::openRegularFile;
using fileio::readFully;
using fileio::readRegularFile;

// Reads any known format, chosen by the file's content. nullopt when the
// file is missing, not a regular file, of no known format, truncated or
// inconsistent; `why`, when given, then receives the reason in words for the
// user, without a capital or a full stop ("the file is empty", "its contents
// are not in any image format that Qeltbench reads", the system's text for
// an open that failed, the reader's own refusal). The first bytes are looked
// at before the rest is read: a file of no known format is read no further;
// a file whose header says how much it holds (binary PNM, uncompressed BMP,
// Sun raster and SGI, their run-length forms when the header gives the
// length, ITX, ELT) no further than that, and an ITX or ELT file with bytes
// beyond it not at all; a TIFF file only where its directory points; the
// others (JPEG, GIF, PostScript) whole. No file is read beyond the memory
// limit.
std::optional<Image> readImageFile(const std::string& path, std::string* why = nullptr);
// The same for bytes in memory.
std::optional<Image> readImageMemory(std::span<const uint8_t> bytes, std::string* why = nullptr);

// Choices a writer may take; the defaults are what Write_Image uses.
struct WriteOptions {
  bool asciiPnm = false;    // PBM/PGM/PPM as text (P1/P2/P3) instead of binary
  int jpegQuality = 90;     // 1..100
  bool tiffLzw = false;     // LZW-compress TIFF strips (default: uncompressed)
};

// Writes `im` in image format `format`. The file is written to a temporary
// name beside it and renamed over the old one, by the rules of
// fileio::writeFileAtomically. Throws WriteError on failure.
//
// Formats that hold only 8-bit (or 16-bit) unsigned samples convert other
// data as follows: COMPLEX data gives its real part; values that already
// lie in 0..255 (0..65535 for PGM, PPM, SGI and ITX) are rounded and stored
// as they are; otherwise the data range of all bands is mapped linearly onto
// 0..255 (0..65535). Grey-only formats (PBM, PGM) store the luminance of a
// 3-band image; PPM repeats a grey band three times. PBM stores white where
// a value is above the middle of the data range (a flat image: white where
// it is not 0). TIFF keeps the data type (8-bit unsigned, 16-bit signed,
// 32-bit signed, 32- or 64-bit float). Standard formats hold 1 or 3 bands;
// another band count is refused (ELT holds any).
void writeImageFile(const Image& im, const std::string& path, int32_t format);
void writeImageFile(const Image& im, const std::string& path, int32_t format,
                    const WriteOptions& options);
// Writes the image of an 8-bit binary PGM or PPM file `from` as the JPEG
// file `to`, reading the rows of `from` as the encoder takes them, so that
// the image is never held whole: the file that writeImageFile writes of the
// image readImageFile reads. False, with nothing written, when `from` is no
// such file or cannot be read as one (its image is then read whole, where
// it can be, to be told why); a failure to write throws WriteError as
// writeImageFile does.
bool writePnmAsJpeg(const std::string& from, const std::string& to, const WriteOptions& options = {});
// The encoded file in memory, as writeImageFile would write it.
std::vector<uint8_t> encodeImage(const Image& im, int32_t format,
                                 const WriteOptions& options = {});

// True for the image format codes writeImageFile knows.
bool canWrite(int32_t format);

// Reader limit: a file whose header asks for an image needing more than this
// many bytes of memory is refused before anything is allocated, and so is a
// file whose bytes to be read exceed it. Default 1 GiB; the environment
// variable QELT_MAX_IMAGE_BYTES, read at the first use, sets another. A
// value that is no size (see parseMaxImageBytes) leaves the default, and
// maxImageBytesRefusal's line says so on the standard error.
uint64_t maxImageBytes();
void setMaxImageBytes(uint64_t bytes);
// The largest limit taken: 2^47 bytes (128 TiB), the address space of a
// process on x86-64 Linux; a larger number can be no size of memory.
constexpr uint64_t kMaxMaxImageBytes = uint64_t(1) << 47;
// The limit a text of QELT_MAX_IMAGE_BYTES gives: decimal digits alone,
// 1 to kMaxMaxImageBytes; nullopt for anything else ("-1", "1e9", "",
// "18446744073709551615").
std::optional<uint64_t> parseMaxImageBytes(const std::string& text);
// Why `text` is refused, naming the variable and the limit kept.
std::string maxImageBytesRefusal(const std::string& text);

}  // namespace qelt::io
