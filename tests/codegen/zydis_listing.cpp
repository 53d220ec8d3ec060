/*
 * Decodes a routine front to back and turns each instruction into the form number that its
 * normalized Intel text matches, with its length and displacement. DisassembleWithZydis picks the
 * decoder for the mode and steps through the bytes, handing each position to Disassembler::One.
 * Two function-local decoders outlive the call, so their caches of accepted encodings serve later
 * calls too.
 */
#include "zydis_listing.h"

#include <Zydis/Zydis.h>
#include <stdio.h>
#include <string.h>

#include <unordered_map>

using namespace kaldrix;

namespace {

// One decoder, formatter and cache for a single processor mode. The cache key holds no mode, so
// the two modes must not share an instance.
struct Disassembler {
  CodeMode mode;
  ZydisDecoder decoder;
  ZydisFormatter formatter;
  // A routine repeats the same few hundred encodings; formatting each once keeps the
  // random-geometry tests fast under valgrind.
  std::unordered_map<uint64_t, Insn> seen;

  explicit Disassembler(CodeMode m) : mode(m) {
    if (mode == CodeMode::kX64) {
      ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    } else {
      ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    }
    ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
    ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_FORCE_SIZE, ZYAN_TRUE);
  }

  bool One(const uint8_t* p, size_t left, bool last, Insn* insn, std::string* error) {
    ZydisDecoderContext context;
    ZydisDecodedInstruction in;
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, &context, p, left, &in))) {
      *error = "Zydis cannot decode";
      return false;
    }
    // Beyond matching the forms, this bound lets the cache key hold the length and every byte in
    // 64 bits.
    if (in.length > 7) {
      *error = "instruction longer than any form";
      return false;
    }
    // The length takes the low byte and the code bytes follow upward: 8A 06 gives 0x068A02.
    uint64_t key = in.length;
    for (int k = 0; k < in.length; ++k) key |= static_cast<uint64_t>(p[k]) << (8 + 8 * k);
    auto hit = seen.find(key);
    if (hit != seen.end()) {
      *insn = hit->second;
      // Whether a ret is allowed depends on its position, not its bytes, so a cached encoding is
      // still checked here.
      return CheckBranch(in, last, error);
    }
    if (!ZYAN_SUCCESS(
            ZydisDecoderDecodeOperands(&decoder, &context, &in, ops, ZYDIS_MAX_OPERAND_COUNT))) {
      *error = "Zydis cannot decode the operands";
      return false;
    }
    // REX.W alone, and only on lea, where it keeps the result a full 64-bit pointer.
    const bool rex = (in.attributes & ZYDIS_ATTRIB_HAS_REX) != 0;
    if (rex && !(mode == CodeMode::kX64 && in.mnemonic == ZYDIS_MNEMONIC_LEA && in.raw.rex.W &&
                 !in.raw.rex.R && !in.raw.rex.X && !in.raw.rex.B && p[0] == 0x48)) {
      *error = "instruction with a REX prefix other than REX.W on lea";
      return false;
    }
    if (in.raw.prefix_count != (rex ? 1 : 0)) {
      *error = "instruction with a prefix";
      return false;
    }
    char text[128];
    if (!ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatter, &in, ops,
                                                      in.operand_count_visible, text, sizeof text,
                                                      ZYDIS_RUNTIME_ADDRESS_NONE, nullptr))) {
      *error = "Zydis cannot format";
      return false;
    }
    std::string normal = text;
    Insn out;
    out.length = in.length;
    for (int i = 0; i < in.operand_count_visible; ++i) {
      if (ops[i].type != ZYDIS_OPERAND_TYPE_MEMORY) continue;
      // In a memory operand, an rm field of 4 announces an SIB byte, even when that byte names no
      // index.
      if (in.raw.modrm.rm == 4 || ops[i].mem.index != ZYDIS_REGISTER_NONE) {
        *error = std::string("memory operand with an SIB byte: ") + text;
        return false;
      }
      // A zero displacement byte is accepted though the formatter may print only "[esi]"; an
      // encoding with no displacement field is refused.
      if (in.raw.disp.size != 8 && in.raw.disp.size != 32) {
        *error = std::string("memory operand without a displacement: ") + text;
        return false;
      }
      // "[esi+0x05]", "[esi-0x80]", "[esi]" all become "[esi + disp]".
      const size_t open = normal.find('['), close = normal.find(']');
      normal.replace(open + 1, close - open - 1,
                     std::string(ZydisRegisterGetString(ops[i].mem.base)) + " + disp");
      // The value is signed, so "[esi-0x80]" yields -128. The field's width is kept apart because
      // the text no longer shows it.
      out.disp = static_cast<int32_t>(ops[i].mem.disp.value);
      out.longDisp = in.raw.disp.size == 32;
    }
    // The one-bit rotate (D0 /3) has an implicit count, which Zydis prints as 0x01; the
    // form with an immediate count byte (C0 /3 ib) would keep it and fail to match.
    if (in.mnemonic == ZYDIS_MNEMONIC_RCR && in.raw.imm[0].size == 0) {
      const size_t at = normal.rfind(", 0x01");
      if (at != std::string::npos) normal.replace(at, 6, ", 1");
    }
    out.form = FormOfText(normal, mode);
    if (out.form < 0) {
      *error = "not one of the forms: " + normal;
      return false;
    }
    // Only matched encodings are stored, so refused ones always take the full path and produce
    // their message again.
    seen.emplace(key, out);
    *insn = out;
    return CheckBranch(in, last, error);
  }

  static bool CheckBranch(const ZydisDecodedInstruction& in, bool last, std::string* error) {
    const bool isRet = in.mnemonic == ZYDIS_MNEMONIC_RET;
    if (in.meta.branch_type != ZYDIS_BRANCH_TYPE_NONE || isRet) {
      // The length test admits the plain C3 and refuses the three-byte ret that also pops
      // arguments.
      if (isRet && last && in.length == 1) return true;
      *error = isRet ? "ret before the end of the routine" : "a branch in the routine";
      return false;
    }
    return true;
  }
};

}  // namespace

bool DisassembleWithZydis(const uint8_t* code, size_t length, std::vector<Insn>* out,
                          std::string* error, CodeMode mode) {
  static Disassembler ia32(CodeMode::kIa32), x64(CodeMode::kX64);
  Disassembler& dis = mode == CodeMode::kX64 ? x64 : ia32;
  // After a failure the list keeps the instructions accepted before the failing offset; a zero
  // length succeeds with an empty list.
  out->clear();
  size_t at = 0;
  while (at < length) {
    Insn insn;
    // `last` is only known after decoding; a one-byte ret ends the routine exactly when
    // it is the final byte.
    const bool last = at + 1 == length;
    if (!dis.One(code + at, length - at, last, &insn, error)) {
      char buf[48];
      snprintf(buf, sizeof buf, " (offset %zu)", at);
      *error += buf;
      return false;
    }
    out->push_back(insn);
    at += static_cast<size_t>(insn.length);
  }
  return true;
}
