#!/usr/bin/env python3
"""Whole-process benchmark: qeltop against vips, djpeg and cjpeg.

Every case runs each tool as a fresh process on the same input file and
reports, per tool, the median over the rounds of wall time, user and system
CPU time, minor page faults and peak resident memory, the peak over the
pixels of the input and output images in memory (io_ratio: 1.0 is a program
that holds nothing but its input and its output), and the ratios qeltop /
peer of wall time (t_ratio), CPU time, user and system together (c_ratio),
and peak memory (m_ratio). On a busy machine the wall time mostly measures
the wait for a core; CPU time less so. Rounds alternate the tools' order so
a change of machine load falls on both.

The peak memory is the program's own: /usr/bin/time reports the largest
resident set of the program it starts (a small process, so the figure holds
nothing of this script's memory, which a process started from Python
inherits until it runs its program and the kernel counts in its peak).
Without /usr/bin/time the child's own ru_maxrss is used and says so.

  bench/whole_process.py [--qeltop build/tools/qeltop/qeltop] [--sizes 4096,8192]
                         [--rounds 3] [--only median7,fft] [--dir /dev/shm]
                         [--baseline OTHER_QELTOP]

--baseline adds another qeltop build (say main's, before a change) as the
tool "base", run in the same rounds, so a before/after comparison sees the
same machine load.

The inputs are mosaics of the photographs in samples/ (512 x 512
tiles, every other tile upside down), written as binary PPM (RGB), its
green samples as binary PGM (the grey cases), and as JPEG (quality 90) into a temporary folder that is removed at the end; with
vips installed, also as a float TIFF (vips cast) for the Sobel case that
reads and writes float on both sides (sobel_float).
Peers that are not installed are skipped:
  apt-get install -y libvips-tools libjpeg-turbo-progs
"""
import argparse
import math
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
IMAGES = os.path.join(ROOT, "samples")


def read_pnm(path):
    """(width, height, channels, bytes) of a binary PGM/PPM with maxval 255."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    magic, w, h, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic not in (b"P5", b"P6") or maxval != 255:
        raise ValueError(path + ": not an 8-bit binary PGM/PPM")
    ch = 3 if magic == b"P6" else 1
    return w, h, ch, data[pos:pos + w * h * ch]


def tiles():
    """512 x 512 RGB tiles (lists of row bytes) cut from the photographs."""
    out = []
    for name in ("astronaut.ppm", "camera.pgm"):
        w, h, ch, px = read_pnm(os.path.join(IMAGES, name))
        rows = []
        for y in range(512):
            row = px[y * w * ch:(y * w + 512) * ch]
            if ch == 1:
                row = bytes(b for v in row for b in (v, v, v))
            rows.append(row)
        out.append(rows)
        out.append(rows[::-1])
    return out


def write_mosaic(path, side):
    ts = tiles()
    n = side // 512
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (side, side))
        for ty in range(n):
            for y in range(512):
                f.write(b"".join(ts[(tx + ty) % len(ts)][y] for tx in range(n)))


def write_grey(ppm, pgm):
    """The green samples of a binary PPM as a binary PGM."""
    w, h, _, px = read_pnm(ppm)
    with open(pgm, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h))
        f.write(px[1::3])


TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run(cmd):
    """Runs cmd in a process of its own; returns (wall, user, sys, minflt,
    peak resident MiB) or None on failure."""
    with tempfile.NamedTemporaryFile(prefix="qelt-time-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as t:
        full = [TIME, "-q", "-f", "%M", "-o", t.name] + cmd if TIME else cmd
        t0 = time.perf_counter()
        p = subprocess.Popen(full, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err = p.stderr.read()
        _, status, ru = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t0
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            sys.stderr.write("failed (%d): %s\n%s\n" % (p.returncode, " ".join(cmd), err.decode(errors="replace")))
            return None
        # CPU time and faults of the program and of the small time process
        # together (wait4 sums them); the peak is the program's alone.
        peak = float(t.read().split()[-1]) / 1024.0 if TIME else ru.ru_maxrss / 1024.0
    return wall, ru.ru_utime, ru.ru_stime, ru.ru_minflt, peak


def cases(q, d, side, base=None):
    """(case name, {tool: command}, MiB of the input and output images'
    pixels) for one image size; with `base`, every qeltop command is run
    with that program too, as the tool "base"."""
    out = []
    for name, tools in own_cases(q, d, side):
        if base:
            tools["base"] = [base if x == q else x for x in tools["qeltop"]]
        out.append((name, tools, io_mib(name, side)))
    return out


def io_mib(name, side):
    """MiB of the pixels of a case's input and output images as qeltop holds
    them: the input RGB of 8 bits (float for sobel_float) and the result in
    its data type (a copy counts as an image of its own)."""
    rgb8, rgbf = 3, 12  # bytes per pixel
    out_side = {"resize_half": side // 2,
                "rotate30": int(side * (math.cos(math.radians(30)) + math.sin(math.radians(30))))}.get(name, side)
    # Canny's result is one BYTE band, and it hands back its suppressed
    # magnitude (one FLOAT band) too, which the case writes.
    # The grey cases read one BYTE band; Canny's edges alone are one BYTE
    # band, the transforms' results one FLOAT (DCT) or COMPLEX (FFT) band.
    per_px = {"sobel": (rgb8, rgbf), "sobel_float": (rgbf, rgbf), "fft": (rgb8, 24),
              "hsv": (rgb8, rgbf), "lab": (rgb8, rgbf), "canny": (rgb8, 1 + 4),
              "sobel_pre": (rgb8, rgbf), "sobel_pre_grey": (1, 4), "canny_grey": (1, 1), "dct_grey": (1, 4),
              "fft_grey": (1, 8)}.get(name, (rgb8, rgb8))
    return (per_px[0] * side * side + per_px[1] * out_side * out_side) / float(1 << 20)


def own_cases(q, d, side):
    ppm, jpg, mat = (os.path.join(d, "in%d.ppm" % side), os.path.join(d, "in%d.jpg" % side),
                     os.path.join(d, "mean7.mat"))
    pgm = os.path.join(d, "in%d.pgm" % side)
    flt = os.path.join(d, "in%d_float.tif" % side)
    o = lambda ext: os.path.join(d, "out" + ext)
    sobel = ["7", "0", "3", "0", "-1", "2", "0", "45"]
    return [
        ("median7", {"qeltop": [q, "Median_Filter", ppm, "7", "-o", o(".ppm")],
                     "vips": ["vips", "rank", ppm, o(".ppm"), "7", "7", "24"]}),
        ("mean7", {"qeltop": [q, "Mean_Filter", ppm, "7", "-o", o(".ppm")],
                   "vips": ["vips", "conv", ppm, o(".ppm"), mat, "--precision", "integer"]}),
        # 8-bit in, and vips writes 8-bit samples of its fast low-precision
        # path, while our result is FLOAT, written as 16-bit samples (the
        # magnitudes exceed 255): twice the bytes out.
        ("sobel", {"qeltop": [q, "Edge_Detect_Filter", ppm] + sobel + ["-o", o(".ppm")],
                   "vips": ["vips", "sobel", ppm, o(".ppm")]}),
        # Like with like: both read the same float TIFF, compute in float
        # and write float TIFF (at 8192 x 8192 beyond qeltop's default
        # memory limit for an image read, so the limit is raised).
        ("sobel_float", {"qeltop": ["env", "QELT_MAX_IMAGE_BYTES=%d" % (4 << 30), q, "Edge_Detect_Filter", flt]
                                   + sobel + ["-o", o(".tif")],
                         "vips": ["vips", "sobel", flt, o(".tif")]}),
        ("threshold", {"qeltop": [q, "Threshold_Segment", ppm, "128", "0", "-o", o(".ppm")],
                       "vips": ["vips", "relational_const", ppm, o(".ppm"), "more", "128"]}),
        # Edges and the suppressed magnitude asked for (the direction image
        # not); vips writes its float gradient only.
        ("canny", {"qeltop": [q, "Canny_Filter", ppm, "1", "2", "2", "-o", o(".pgm"), "-o", o("_mag.tif")],
                   "vips": ["vips", "canny", ppm, o(".tif"), "--sigma", "1.4142"]}),
        # The edges alone of a grey image, as the peer's Canny gives them.
        ("canny_grey", {"qeltop": [q, "Canny_Filter", pgm, "1", "2", "2", "-o", o(".pgm")],
                        "vips": ["vips", "canny", pgm, o(".tif"), "--sigma", "1.4142"]}),
        # Sobel after the 3 x 3 average (the detectors' general path).
        ("sobel_pre", {"qeltop": [q, "Edge_Detect_Filter", ppm, "7", "1", "3", "0", "-1", "2", "0", "45",
                                  "-o", o(".ppm")]}),
        # The same on one grey band, whose result (FLOAT) is four times its input.
        ("sobel_pre_grey", {"qeltop": [q, "Edge_Detect_Filter", pgm, "7", "1", "3", "0", "-1", "2", "0", "45",
                                       "-o", o(".pgm")]}),
        ("resize_half", {"qeltop": [q, "Bilinear_Interp", ppm, "0.5", "-o", o(".ppm")],
                         "vips": ["vips", "resize", ppm, o(".ppm"), "0.5", "--kernel", "linear"]}),
        ("rotate30", {"qeltop": [q, "Rotate", ppm, "30", "-o", o(".ppm")],
                      "vips": ["vips", "rotate", ppm, o(".ppm"), "30"]}),
        ("ppm_to_tiff", {"qeltop": [q, "Duplicate_Image", ppm, "-o", o(".tif")],
                         "vips": ["vips", "copy", ppm, o(".tif")]}),
        ("jpeg_decode", {"qeltop": [q, "Duplicate_Image", jpg, "-o", o(".ppm")],
                         "djpeg": ["djpeg", "-outfile", o(".ppm"), jpg],
                         "vips": ["vips", "copy", jpg, o(".ppm")]}),
        # The same decode without the duplicate the case above makes (a second
        # image in fresh pages): read and written, as djpeg does.
        ("jpeg_read", {"qeltop": [q, "Read_Image", jpg, "-o", o(".ppm")],
                       "djpeg": ["djpeg", "-outfile", o(".ppm"), jpg],
                       "vips": ["vips", "copy", jpg, o(".ppm")]}),
        ("jpeg_encode", {"qeltop": [q, "Duplicate_Image", ppm, "-o", o(".jpg")],
                         "cjpeg": ["cjpeg", "-quality", "90", "-outfile", o(".jpg"), ppm],
                         "vips": ["vips", "copy", ppm, o(".jpg") + "[Q=90]"]}),
        # Ours only: the peak memory of the transforms with large
        # intermediates (the colour transforms at 4096 x 4096 only).
        ("fft", {"qeltop": [q, "Fft_Transform", ppm, str(side), "-o", o(".elt")]}),
        ("fft_grey", {"qeltop": [q, "Fft_Transform", pgm, str(side), "-o", o(".elt")]}),
        ("dct_grey", {"qeltop": [q, "Dct_Transform", pgm, str(side), "-o", o(".elt")]}),
    ] + ([] if side > 4096 else [
        ("hsv", {"qeltop": [q, "ColorXform", ppm, "4", "0", "0", "1", "-o", o(".elt")]}),
        ("lab", {"qeltop": [q, "ColorXform", ppm, "8", "0", "0", "1", "-o", o(".elt")]}),
    ])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--qeltop", default=os.path.join(ROOT, "build", "tools", "qeltop", "qeltop"))
    ap.add_argument("--sizes", default="4096,8192")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", default="", help="comma-separated case names")
    ap.add_argument("--baseline", default=None, help="another qeltop, run as the tool \"base\"")
    ap.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None,
                    help="where the temporary folder goes (default /dev/shm: no disk in the figures)")
    a = ap.parse_args()
    only = set(filter(None, a.only.split(",")))
    if not os.access(a.qeltop, os.X_OK):
        sys.exit("no qeltop at " + a.qeltop)
    have = {t: shutil.which(t) is not None for t in ("vips", "djpeg", "cjpeg")}
    have["qeltop"] = True
    have["base"] = bool(a.baseline)
    for t, ok in have.items():
        if not ok and t != "base":
            print("# %s not installed: skipped" % t)
    print("# load average at start: %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    d = tempfile.mkdtemp(prefix="qelt-whole-", dir=a.dir)
    try:
        with open(os.path.join(d, "mean7.mat"), "w") as f:
            f.write("7 7 49 0\n" + "1 1 1 1 1 1 1\n" * 7)
        if not TIME:
            print("# no /usr/bin/time: peaks from ru_maxrss, which holds this script's own peak too")
        hdr = "%-12s %5s %-7s %8s %8s %7s %9s %8s %8s %7s %7s %7s" % (
            "case", "side", "tool", "wall_s", "user_s", "sys_s", "minflt", "rss_MiB", "io_ratio",
            "t_ratio", "c_ratio", "m_ratio")
        print(hdr)
        for side in [int(s) for s in a.sizes.split(",")]:
            ppm = os.path.join(d, "in%d.ppm" % side)
            write_mosaic(ppm, side)
            pgm = os.path.join(d, "in%d.pgm" % side)
            write_grey(ppm, pgm)
            jpg = os.path.join(d, "in%d.jpg" % side)
            if run([a.qeltop, "Duplicate_Image", ppm, "-o", jpg]) is None:
                sys.exit("cannot make the JPEG input")
            flt = os.path.join(d, "in%d_float.tif" % side)
            if have["vips"] and run(["vips", "cast", ppm, flt, "float"]) is None:
                sys.exit("cannot make the float TIFF input")
            for name, tools, io in cases(a.qeltop, d, side, a.baseline):
                if only and name not in only:
                    continue
                if name == "sobel_float" and not os.path.exists(flt):
                    continue  # its input is made by vips
                tools = {t: c for t, c in tools.items() if have.get(t)}
                res = {t: [] for t in tools}
                order = list(tools)
                for r in range(a.rounds):
                    for t in (order if r % 2 == 0 else order[::-1]):
                        m = run(tools[t])
                        if m is not None:
                            res[t].append(m)
                med = {t: [statistics.median(x[i] for x in v) for i in range(5)]
                       for t, v in res.items() if v}
                for t in tools:
                    if t not in med:
                        print("%-12s %5d %-7s failed" % (name, side, t))
                        continue
                    m = med[t]
                    q = med.get("qeltop")
                    ratio = ("%7.2f %7.2f %7.2f" % (q[0] / m[0], (q[1] + q[2]) / max(m[1] + m[2], 1e-6),
                                                   q[4] / m[4])
                             if t != "qeltop" and q else "%7s %7s %7s" % ("", "", ""))
                    print("%-12s %5d %-7s %8.3f %8.3f %7.3f %9d %8.1f %8.2f %s" % (
                        name, side, t, m[0], m[1], m[2], m[3], m[4], m[4] / io, ratio), flush=True)
            for f in (ppm, pgm, jpg, flt):
                if os.path.exists(f):
                    os.unlink(f)
    finally:
        shutil.rmtree(d, ignore_errors=True)
    print("# load average at end: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
