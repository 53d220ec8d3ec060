/*
 * Holds the fixed prose of the --help page as two string literals, one for the top and one for the
 * bottom. The option parser hands the usage lines to its help formatter and the footer to the
 * CLI11 app, which prints the option table between them. Nothing here is derived from the option
 * table, so a change to an option's name, default or behaviour has to be repeated in this text by
 * hand.
 */
#include "cli/help_text.h"

namespace kscale {

std::string UsageLines() {
  // The formatter returns this text as it stands, so the blank line at the top and the line ends
  // are part of the literal. The second and third forms are indented by seven spaces, the width of
  // "Usage: ", to line the three up.
  return "\nUsage: kaldrix-scale [OPTIONS] INPUT OUTPUT\n"
         "       kaldrix-scale [OPTIONS] -o DIR [--name PATTERN] INPUT...\n"
         "       kaldrix-scale [OPTIONS] --test-card WxH OUTPUT\n";
}

std::string HelpFooter() {
  // Adjacent literals join into one string, so each line needs its own \n or it runs on into the
  // next. The text is never used as a printf format: the % in 50% and %s_thumb.jpg is written once
  // and reaches the reader unchanged.
  return "Formats:\n"
         "  Y4M in and out, 8-bit: 420jpeg 420paldv 420mpeg2 420 422 444 411 mono 444alpha.\n"
         "  Chroma planes are sized by the subsampling, rounded up. Frame rate, interlacing,\n"
         "  X fields and per-frame parameters are carried over; the pixel aspect is redone.\n"
         "  Pictures in: PNG JPEG GIF WebP BMP TGA PNM, told by their first bytes. Out: PNG\n"
         "  JPEG WebP BMP TGA, by extension or --format. Samples stay interleaved (grey,\n"
         "  grey+alpha, RGB, RGBA) and each channel is scaled on its own. 16-bit samples are\n"
         "  rounded to 8 bits with a warning. EXIF orientation is applied; an ICC profile\n"
         "  goes on into PNG, JPEG and WebP.\n"
         "\n"
         "Sizes: --size WxH is exact. --geometry takes ImageMagick's forms: 50% or 50x25%\n"
         "  (factors), 640 or 640x (width), x480 (height), 640x480 (fit inside, keeping the\n"
         "  aspect), 640x480! (exact), 640x480^ (fill, keeping the aspect); a trailing > only\n"
         "  shrinks, < only enlarges. A side derived from the aspect of a Y4M stream is\n"
         "  rounded to whole chroma samples (even for 4:2:0). The pixel aspect (A) is\n"
         "  recomputed to keep the display aspect; interlaced frames (It, Ib, and the frames\n"
         "  of Im marked interlaced) are scaled field by field and stay interlaced.\n"
         "\n"
         "Batches: with -o DIR every INPUT is scaled into DIR, named by --name, several at\n"
         "  once; one failed file does not stop the others, every failure is named, and the\n"
         "  exit status is 1 if any failed.\n"
         "\n"
         "Threads: -j N is the whole budget. A batch runs up to N files at once, each with\n"
         "  N / files threads for its bands; a stream scales up to N frames at once (fewer\n"
         "  when large frames fill the memory for frames, their bands taking the rest); one\n"
         "  picture is split into N bands of rows.\n"
         "\n"
         "Output files are written to a temporary file beside OUTPUT (through symbolic links)\n"
         "and renamed when complete, keeping the old file's mode: a failure leaves no partial\n"
         "file and never harms an existing one. '-', /dev/stdout, devices and FIFOs are\n"
         "written directly.\n"
         "\n"
         "A stream that ends in a truncated frame or in bytes that are not a frame keeps\n"
         "the whole frames before it, with a warning naming the frame (exit status 0);\n"
         "--strict makes that a failure.\n"
         "\n"
         "Examples:\n"
         "  ffmpeg -i in.mp4 -f yuv4mpegpipe - | kaldrix-scale --size 1280x720 - out.y4m\n"
         "  kaldrix-scale --width 640 photo.jpg small.png\n"
         "  kaldrix-scale -g 256x256 -o thumbs --name '%s_thumb.jpg' *.jpg\n"
         "  kaldrix-scale --test-card 320x240 --scale 2.5 card.png\n"
         "\n"
         "Exit status: 0 done, 1 an input, output, size or scale failed (in a batch: any\n"
         "file), 2 the command line is wrong (an option, a value, a size, an output format).\n"
         "\n"
         "See also kaldrix-scale(1).";
}

}  // namespace kscale
