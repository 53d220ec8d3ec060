/*
 * Turns the command line into a filled Options, or into an exit status when the run should stop.
 * ParseCommandLine sets the default thread count, registers the options with CLI11, looks through
 * the arguments for misspelt options, lets CLI11 store the values and then has CheckOptions judge
 * them together. The result is -1 when the run should go on. The option names gathered while
 * registering stay in two globals that MeantOption reads, so its suggestions work only after
 * BuildApp. The filter functions at the end of that path answer later questions from the same
 * table of names that the parser accepts.
 */
#include "cli/options.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "CLI/CLI.hpp"
#include "cli/help_text.h"
#include "cli/messages.h"
#include "kaldrix.h"
#include "memory/memory_budget.h"

namespace kscale {

namespace {

// A command-line error: one line, and the status that says the command line was wrong.
int UsageFail(const std::string& name, const std::string& problem) {
  // Report escapes unprintable bytes, so the problem may quote what the user typed. Returning the
  // status lets a caller report and stop in one statement.
  Report(name, problem + " (see kaldrix-scale --help)");
  return kExitUsage;
}

// CLI11's usage line knows one form only; the tool has three.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override { return UsageLines(); }
};

// A range alone lets NaN through: every comparison with it is false.
const CLI::Validator kFiniteScale(
    [](std::string& text) {
      // A CLI11 validator answers with an empty string to accept and with the error text to
      // refuse. Text that is no number at all gives 0 here and falls below the lower bound.
      const double value = strtod(text.c_str(), nullptr);
      return isfinite(value) && value >= 1e-6 && value <= 1e6
                 ? std::string()
                 : "Value " + text + " is not a factor from 0.000001 to 1000000";
    },
    "");

const CLI::Validator kColour(
    [](std::string& text) {
      // One leading # is optional, so #ffffff and ffffff both pass; a second one stays in the text
      // and fails the test for hex digits.
      if (!text.empty() && text[0] == '#') text.erase(0, 1);
      // The length test is needed beside the digit test: an empty string has no wrong digit
      // either. The short form fff is refused.
      const bool hex =
          text.size() == 6 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
      return hex ? std::string() : std::string("not a colour RRGGBB, e.g. ffffff");
    },
    "RRGGBB");

const CLI::Validator kMemorySize(
    [](std::string& text) {
      // The number is dropped, since this only tests whether the text can be read as a size.
      size_t bytes = 0;
      return ParseMemorySize(text, &bytes) ? std::string()
                                           : std::string("not a memory size, e.g. 512M or 2G");
    },
    "SIZE");

// The options, group by group.
void AddSizeOptions(CLI::App& app, Options* o) {
  auto* size =
      app.add_option("-s,--size", o->size, "Output size, exact, e.g. 1280x720")->option_text("WxH");
  auto* geometry = app.add_option("-g,--geometry", o->geometry,
                                  "Output size as ImageMagick writes it: 50%,\n"
                                  "640x, x480, 640x480 (fit inside), 640x480!")
                       ->option_text("GEOM");
  // The range refuses 0, which leaves 0 free to mean "not given" when CheckOptions looks at the
  // request.
  auto* width = app.add_option("-W,--width", o->request.width,
                               "Output width; the height keeps the aspect\n"
                               "ratio unless --height is given too")
                    ->option_text("W")
                    ->check(CLI::Range(1, kMaxSide));
  auto* height = app.add_option("-H,--height", o->request.height,
                                "Output height; the width keeps the aspect\n"
                                "ratio unless --width is given too")
                     ->option_text("H")
                     ->check(CLI::Range(1, kMaxSide));
  auto* scale = app.add_option("-x,--scale", o->request.scale,
                               "Both sides times F, e.g. 0.5 or 2.25, rounded")
                    ->option_text("F")
                    ->check(kFiniteScale);
  // An exclusion in CLI11 works both ways, so each pair is named once. Five options make ten pairs
  // and nine are excluded here; the one left is --width with --height, which may be given
  // together.
  size->excludes(width)->excludes(height)->excludes(scale)->excludes(geometry);
  geometry->excludes(width)->excludes(height)->excludes(scale);
  scale->excludes(width)->excludes(height);
  app.add_option("--crop", o->crop,
                 "Keep this rectangle of the input (after EXIF\n"
                 "orientation), before scaling, e.g. 640x480+10+20")
      ->option_text("WxH+X+Y");
  // The accepted names come from the table that FilterFor searches, so a name that passes here is
  // found there. The help text and the option text list the filters by hand and must be extended
  // along with the table.
  std::vector<std::string> filterNames;
  for (const FilterName& f : kFilterNames) filterNames.push_back(f.name);
  app.add_option("--filter", o->filter,
                 "lanczos: Lanczos, 3 lobes (the default for\n"
                 "pictures); cubic: Keys cubic, a = -0.5; area:\n"
                 "area averaging where a side shrinks more than\n"
                 "2:1, rounded blends otherwise (the default for\n"
                 "Y4M video); exact: the library's quarter-\n"
                 "sample arithmetic, bit for bit")
      ->option_text("exact|area|cubic|lanczos")
      ->check(CLI::IsMember(filterNames));
}

void AddInputOptions(CLI::App& app, Options* o) {
  app.add_option("--test-card", o->testCard,
                 "Input a generated test card of this size:\n"
                 "colour bars, zone plate, fine lines, a one-\n"
                 "sample grid, ramps. Give only OUTPUT then")
      ->option_text("WxH");
  // Both bounds of the range must have one type, so the lower one is written 1LL to match
  // kMaxArea.
  app.add_option("--max-pixels", o->decode.maxPixels,
                 "Refuse inputs and outputs of more pixels than\n"
                 "N before reading or allocating them (default\n" +
                     std::to_string(kDefaultMaxPixels) + ", at most " + std::to_string(kMaxArea) +
                     ")")
      ->option_text("N")
      ->check(CLI::Range(1LL, kMaxArea));
  app.add_flag("--to-8bit", o->to8bit,
               "Round 16-bit samples to 8 bits, without a\n"
               "warning (by default a 16-bit PNG written as PNG\n"
               "stays 16-bit)");
  app.add_flag("--first-frame", o->decode.firstFrame,
               "Accept an animated GIF or WebP, scaling its\n"
               "first frame only (refused otherwise)");
  // The flag is stored in its negative form; CheckOptions turns it into shrinkOnLoad.
  app.add_flag("--no-shrink-on-load", o->noShrinkOnLoad,
               "Decode JPEG and WebP at full size even when the\n"
               "output is 2x smaller or more (by default they\n"
               "are decoded at 1/2, 1/4 or 1/8, then scaled)");
}

void AddOutputOptions(CLI::App& app, Options* o) {
  app.add_option("-o,--output-dir", o->outputDir,
                 "A batch: scale every INPUT into this folder,\n"
                 "named by --name")
      ->option_text("DIR");
  app.add_option("--name", o->name,
                 "Output names in a batch: %s the input's name\n"
                 "without its extension, %e the extension, %%\n"
                 "a % (default %s.%e, or %s.FORMAT)")
      ->option_text("PATTERN");
  // Only the text is stored here. CheckOptions looks it up and refuses an unknown name, with the
  // list of known ones in the message.
  app.add_option("--format", o->format,
                 "Write this format whatever OUTPUT is called:\n"
                 "png, jpg, webp, bmp, tga or y4m (for '-' or\n"
                 "a name without a known extension)")
      ->option_text("FMT");
  app.add_option(
         "--quality", o->encode.quality,
         "JPEG and WebP quality, 1 to 100 (default " + std::to_string(kDefaultQuality) + ")")
      ->option_text("N")
      ->check(CLI::Range(1, 100));
  app.add_option("--chroma", o->chroma, "JPEG chroma: 420 (default, half size) or 444")
      ->option_text("420|444")
      ->check(CLI::IsMember({"420", "444"}));
  app.add_flag("--lossless", o->encode.lossless, "WebP: lossless instead of lossy");
  app.add_flag("--strip", o->encode.strip,
               "Write no EXIF (it is kept otherwise, GPS\n"
               "included); the ICC profile stays");
  app.add_option("--background", o->background,
                 "Flatten alpha onto this colour (hex, e.g.\n"
                 "ffffff) for JPEG, which has no alpha")
      ->option_text("RRGGBB")
      ->check(kColour);
}

// One per processor, at most the library's cap.
int ProcessorThreads() {
  // The standard library may return 0 when it can't tell the number of processors; that counts as
  // one, so the result is at least 1.
  const unsigned processors = std::thread::hardware_concurrency();
  const int n = processors > 0 ? static_cast<int>(processors) : 1;
  return n < KALDRIX_MAX_THREADS ? n : KALDRIX_MAX_THREADS;
}

// The help text quotes o->threads as the default, so the caller must have set it before the
// options are added.
void AddRunOptions(CLI::App& app, Options* o) {
  app.add_option("-j,--threads", o->threads,
                 "Threads in all, spread over the files of a\n"
                 "batch, the frames of a stream and bands of a\n"
                 "large picture; 0 or the default: the processor\n"
                 "count (" +
                     std::to_string(o->threads) + "); at most " +
                     std::to_string(KALDRIX_MAX_THREADS) +
                     ", larger counts are\n"
                     "clamped to it, as the library does")
      ->option_text("N")
      ->check(CLI::NonNegativeNumber);
  std::string basis;
  // This budget only goes into the help text, with basis naming what it is half of; o->maxMemory
  // isn't set from it here.
  const size_t budget = DefaultMemoryBudget(&basis);
  app.add_option("--max-memory", o->maxMemory,
                 "The memory the run may take for pictures,\n"
                 "frames and files, all jobs together; a job\n"
                 "waits for its share, e.g. 512M or 2G\n(default: half of " +
                     basis + ",\n" + MemoryText(budget) + ")")
      ->option_text("SIZE")
      ->check(kMemorySize);
  app.add_flag("-q,--quiet", o->quiet, "No progress line, no summary line (warnings stay)");
  app.add_flag("--strict", o->strict,
               "Fail on a stream that ends in a truncated frame\n"
               "or other bytes, instead of keeping the frames\n"
               "before it");
  app.add_flag("--no-jit", o->noJit,
               "Scale without running generated code (the same\n"
               "bytes; what the library does by itself where the\n"
               "system refuses executable memory)");
}

// The library reads KALDRIX_NO_JIT when a scaler is created, from the process environment
// (on Windows through GetEnvironmentVariableA, which _putenv updates).
void RequestNoJit() {
#ifdef _WIN32
  _putenv("KALDRIX_NO_JIT=1");
#else
  // The last argument replaces a value that is already in the environment, so the flag takes
  // effect whatever was inherited.
  setenv("KALDRIX_NO_JIT", "1", 1);
#endif
}

// CLI11 gives the names without their dashes, such as "size" and "s", and they are kept that way.
std::vector<std::string> gLongOptions;   // for MeantOption, filled from the table
std::vector<std::string> gShortOptions;  // the same, single letters

// The options are bound to the fields of *o, so it must outlive the parse. The names are collected
// last, once every option is registered, including those for help and version; an option added
// after that point would never be suggested.
void BuildApp(CLI::App& app, Options* o) {
  auto formatter = std::make_shared<HelpFormatter>();
  formatter->column_width(24);
  app.formatter(formatter);
  // A path such as /tmp/in.y4m is a path, not a Windows-style option.
  app.allow_windows_style_options(false);
  app.footer(HelpFooter());
  app.set_version_flag("-V,--version", std::string("kaldrix-scale ") + KALDRIX_VERSION_TEXT,
                       "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  // A name without dashes makes this positional. INPUT and OUTPUT both land in o->inputs, and
  // CheckOptions takes them apart.
  app.add_option("FILES", o->inputs,
                 "INPUT OUTPUT, or with -o several INPUTs.\n"
                 "INPUT: a Y4M stream or a picture, told by its\n"
                 "bytes, '-' for standard input. OUTPUT: .y4m,\n"
                 ".png, .jpg, .webp, .bmp or .tga, '-' for\n"
                 "standard output")
      ->type_name("");
  AddSizeOptions(app, o);
  AddInputOptions(app, o);
  AddOutputOptions(app, o);
  AddRunOptions(app, o);
  // Without clearing, a second call would list each name twice, and NearestLongOption would see
  // every best match as a tie and suggest nothing.
  gLongOptions.clear();
  gShortOptions.clear();
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) gLongOptions.push_back(name);
    for (const std::string& name : option->get_snames()) gShortOptions.push_back(name);
  }
}

// An escape of --name other than %s, %e and %%, or a lone % at the end: "" when none.
std::string UnknownEscape(const std::string& pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 == pattern.size()) return "%";
    // Stepping over the character after the % keeps the pairs apart: in "%%d" the second % belongs
    // to the first and the d is plain text, while "%s_%d" returns "%d".
    const char c = pattern[++i];
    if (c != 's' && c != 'e' && c != '%') return std::string("%") + c;
  }
  return std::string();
}

// Options that the output's format makes meaningless, or that contradict its name: a
// warning each, the run goes on. The format is known for one output, or for a batch
// whose outputs' extension is fixed by --format or by --name.
void WarnAboutFormat(const Options& o) {
  // A batch's pattern ending in "%e" names no format ("%e" is none).
  const std::string named = !o.output.empty() ? o.output : o.name;
  const PictureFormat extension = named == "-" ? PictureFormat::kNone : FormatForPath(named);
  if (o.forcedFormat != PictureFormat::kNone && extension != PictureFormat::kNone &&
      extension != o.forcedFormat) {
    Warn("--format", "writes " + std::string(FormatExtension(o.forcedFormat) + 1) + " into " +
                         named + ", whose extension says " + (FormatExtension(extension) + 1));
  }
  // The forced format wins over the extension: with --format webp and out.jpg the checks below
  // treat the output as WebP, and --lossless draws no warning.
  const PictureFormat format = o.forcedFormat != PictureFormat::kNone ? o.forcedFormat : extension;
  if (o.encode.lossless && format == PictureFormat::kJpeg) {
    Warn("--lossless", "is for WebP: the JPEG output is lossy");
  }
  if (!o.chroma.empty() && format == PictureFormat::kWebp) {
    Warn("--chroma", "is for JPEG: WebP keeps chroma at half size (lossy) or full (lossless)");
  }
}

// The checks CLI11 cannot make: what the values say together.
int CheckOptions(Options* o) {
  std::string error;
  if (!o->testCard.empty() && !o->outputDir.empty()) {
    return UsageFail("", "--test-card makes one picture: give OUTPUT, not -o");
  }
  if (o->outputDir.empty()) {
    if (!o->name.empty()) return UsageFail("--name", "names the outputs of a batch: add -o DIR");
    // Without a batch the number of files must match exactly: INPUT and OUTPUT, or OUTPUT alone
    // when a test card takes the place of the input.
    const size_t wanted = o->testCard.empty() ? 2 : 1;
    if (o->inputs.size() > wanted) {
      return UsageFail("", o->testCard.empty()
                               ? "several inputs need -o DIR, the folder for their outputs"
                               : "with --test-card give only OUTPUT");
    }
    if (o->inputs.size() < wanted) {
      return UsageFail("", o->inputs.empty()
                               ? (wanted == 1 ? "give OUTPUT" : "give INPUT and OUTPUT")
                               : "give OUTPUT too");
    }
    // The last file is the output. From "in.y4m out.y4m" inputs keeps in.y4m; with a test card it
    // ends up empty. The count checks above guarantee that there is a last element.
    o->output = o->inputs.back();
    o->inputs.pop_back();
  } else if (o->inputs.empty()) {
    return UsageFail("", "give the INPUTs of the batch");
  }
  if (!o->format.empty()) {
    o->forcedFormat = FormatNamed(o->format);
    if (o->forcedFormat == PictureFormat::kNone) {
      return UsageFail("--format", "unknown format '" + o->format + "': use " + FormatNames());
    }
  }
  if (!o->name.empty()) {
    const std::string escape = UnknownEscape(o->name);
    if (!escape.empty()) {
      return UsageFail("--name", "unknown escape " + escape + ": use %s, %e or %%");
    }
  }
  // Has to come after the output is split off and --format is looked up, because it reads both
  // results.
  WarnAboutFormat(*o);
  // With no --chroma the text is empty, which gives the same result as 420.
  o->encode.chroma444 = o->chroma == "444";
  o->shrinkOnLoad = !o->noShrinkOnLoad;
  if (!o->size.empty() && !ParseSize(o->size, &o->request.width, &o->request.height, &error)) {
    return UsageFail("--size", error);
  }
  if (!o->geometry.empty() && !ParseGeometry(o->geometry, &o->request, &error)) {
    return UsageFail("--geometry", error);
  }
  // The card's sides are parsed only to refuse a bad size now; the values aren't kept.
  int cardWidth = 0, cardHeight = 0;
  if (!o->testCard.empty() && !ParseSize(o->testCard, &cardWidth, &cardHeight, &error)) {
    return UsageFail("--test-card", error);
  }
  if (!o->crop.empty()) {
    if (!ParseCrop(o->crop, &o->cropRect, &error)) return UsageFail("--crop", error);
    o->haveCrop = true;
    // A crop alone keeps its size.
    const SizeRequest& r = o->request;
    // Must follow the parsing of --size and --geometry, which fill the request; earlier, a crop
    // given with one of them would look like a crop alone. With only --crop 640x480+10+20 the
    // scale becomes 1 and the output is 640x480.
    if (r.width == 0 && r.height == 0 && r.scale == 0 && r.scaleHeight == 0) o->request.scale = 1;
  }
  const SizeRequest& r = o->request;
  if (r.width == 0 && r.height == 0 && r.scale == 0 && r.scaleHeight == 0) {
    return UsageFail("", "no output size: give --size, --geometry, --width, --height or --scale");
  }
  // Not an exit status: it tells the caller to go on with the run.
  return -1;
}

}  // namespace

kaldrix_filter FilterFor(const Options& options, bool picture) {
  // Without --filter the default depends on the kind of input, so one Options can give different
  // filters for a picture and a stream.
  if (options.filter.empty()) return picture ? KALDRIX_FILTER_LANCZOS : KALDRIX_FILTER_AREA;
  for (const FilterName& f : kFilterNames) {
    if (options.filter == f.name) return f.filter;
  }
  return KALDRIX_FILTER_EXACT;  // not reached: the command line takes only the names above
}

int MaxReduction(kaldrix_filter filter) {
  for (const FilterName& f : kFilterNames) {
    if (f.filter == filter) return f.maxReduction;
  }
  // A filter that isn't in the table gets 0.
  return 0;
}

std::string MissingFilterText(kaldrix_filter filter) {
  // Stays "?" when the filter isn't in the table, so the message can still be built.
  const char* name = "?";
  for (const FilterName& f : kFilterNames) {
    if (f.filter == filter) name = f.name;
  }
  return std::string("the kaldrix library ") + kaldrix_version() + " has no " + name +
         " filter (1.2.0 has it): choose another with --filter";
}

// Edits (insertions, deletions, substitutions) from one word to the other.
size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the usual distance table is enough. After round i, row[j] is the number of edits
  // from the first i letters of a to the first j letters of b; at the start, j insertions make j
  // letters out of nothing.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, because the next column needs it as its diagonal.
      const size_t above = row[j];
      // The cheapest of dropping a letter of a, inserting one of b, or pairing the two, which is
      // free when they are equal. Two swapped letters cost 2, as from "widht" to "width".
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The long option nearest to a misspelt one: within two edits (one for short words), and
// only when no other option is as near.
std::string NearestLongOption(const std::string& word) {
  const size_t most = word.size() <= 4 ? 1 : 2;
  std::string best;
  // Starting one past the limit makes the first comparison test the limit too. A tie at this
  // starting value does no harm: best is still empty, and a nearer name resets tied.
  size_t bestDistance = most + 1;
  bool tied = false;
  for (const std::string& name : gLongOptions) {
    const size_t d = EditDistance(word, name);
    if (d < bestDistance) {
      best = name, bestDistance = d, tied = false;
    } else if (d == bestDistance) {
      tied = true;
    }
  }
  // "strit" is one edit from both strip and strict, so nothing is suggested.
  return best.empty() || tied ? std::string() : "--" + best;
}

// Returns the option probably meant, or an empty string when the argument is known, is no option
// or resembles none. It handles --word, a single letter after one dash, and a longer word after
// one dash, in that order.
std::string MeantOption(const std::string& arg) {
  if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
    // "--size=640x480" gives "size". Without an = the length wraps to a huge number less 2, and
    // substr then takes all the rest.
    const std::string word = arg.substr(2, arg.find('=') - 2);
    for (const std::string& name : gLongOptions) {
      if (word == name) return std::string();
    }
    return NearestLongOption(word);
  }
  if (arg.size() == 2 && arg[0] == '-' && isalpha(static_cast<unsigned char>(arg[1]))) {
    // A short option in the other case (-w for -W), when the one given is none.
    const char other = static_cast<char>(islower(static_cast<unsigned char>(arg[1]))
                                             ? toupper(static_cast<unsigned char>(arg[1]))
                                             : tolower(static_cast<unsigned char>(arg[1])));
    bool given = false, swapped = false;
    for (const std::string& name : gShortOptions) {
      given = given || name[0] == arg[1];
      swapped = swapped || name[0] == other;
    }
    // A letter that is an option itself is never questioned, so -h and -H both stand although they
    // differ only in case.
    return !given && swapped ? std::string("-") + other : std::string();
  }
  if (arg.size() < 3 || arg[0] != '-' || arg[1] == '-') return std::string();
  std::string word = arg.substr(1, arg.find('=') - 1);
  // Other tools' spellings of what this one calls otherwise.
  static const char* const kAliases[][2] = {
      {"resize", "geometry"}, {"thumbnail", "geometry"}, {"sample", "geometry"},
      {"extent", "size"},     {"flatten", "background"}, {"limit", "max-pixels"},
  };
  for (const auto& alias : kAliases) {
    if (word == alias[0]) return std::string("--") + alias[1];
  }
  // Only a whole name counts here, with no search for near ones: -j4 is a valid short option with
  // its value attached and must pass.
  for (const std::string& name : gLongOptions) {
    if (word == name) return "--" + name;
  }
  return std::string();
}

int ParseCommandLine(int argc, char** argv, Options* o) {
  // Comes before BuildApp, whose help text quotes this default.
  o->threads = ProcessorThreads();
  CLI::App app(
      "kaldrix-scale scales YUV4MPEG2 (Y4M) video and pictures with the kaldrix library,\n"
      "each plane on its own: pictures with Lanczos, video with the area filter, either\n"
      "with cubic or with the library's exact quarter-sample arithmetic on request.",
      "kaldrix-scale");
  BuildApp(app, o);
  // Before CLI11 reads "-quality" as the short options -q -u -a ...
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // What follows -- is a file name even if it starts with a dash.
    if (arg == "--") break;
    const std::string meant = MeantOption(arg);
    if (!meant.empty()) {
      return UsageFail(arg.substr(0, arg.find('=')), "unknown option: did you mean " + meant + "?");
    }
  }
  try {
    // CLI11 reports --help and --version by throwing as well. Their types derive from ParseError,
    // so they must be caught before it, or asking for help would be reported as a usage error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageFail("", e.what());
  }
  // Only the count tells an empty --crop from an absent one; CheckOptions takes empty text as not
  // given and would ignore it.
  if (app.count("--crop") > 0 && o->crop.empty()) {
    return UsageFail("--crop", "is empty: give WxH+X+Y");
  }
  // The library's own rule for a thread count: 0 asks for one per processor, and no count
  // passes its cap.
  if (o->threads == 0) o->threads = ProcessorThreads();
  if (o->threads > KALDRIX_MAX_THREADS) o->threads = KALDRIX_MAX_THREADS;
  if (o->noJit) RequestNoJit();  // before any scaler is created
  return CheckOptions(o);
}

}  // namespace kscale
