#!/usr/bin/env python3
"""Checks of the shipped module's file that no test run through the loader can make.

KALDRIX.dll (PE32 for i386, PE32+ for x86-64): nine exports by ordinal 1..9 and no export names, the quoted
description text in the loaded image and as the VERSIONINFO FileDescription, imports from
system DLLs only, no TLS directory (in its presence DisableThreadLibraryCalls fails), no
static constructors, and code that runs on any IA-32 processor with MMX (on x86-64: on any
x86-64 processor, SSE2 being the baseline there, with no MMX register in use).

libkaldrix.so (ELF32 for i386, ELF64 for x86-64): exactly the nine functions defined and visible in the dynamic
symbol table, a non-executable stack, no text relocations, no writable and executable
segment, no C++ run-time library among its dependencies (unless sanitized), and the same
instruction-set rule.

The headers are read here directly rather than through a tool's report, so that a change of
binutils' output cannot turn a check into one that passes vacuously. Only the disassembly is
taken from objdump.

SSE and AVX code may appear only in the functions dispatched by processor level: those of
the object files named for a level (*_sse2, *_ssse3, *_avx2), each within its level, given
after --objects. Every other object file, and every other function of the module, must
run on a Pentium MMX (on x86-64: within the x86-64 baseline, with no MMX register).

Usage: check_module.py {pe|elf} MODULE OBJDUMP [--x64] [--sanitized] [--expect TEXT]...
       [--objects OBJECT...]
"""

import re
import struct
import subprocess
import sys

DESCRIPTION = '"Kaldrix API With MMX"'
# The three functions of the first interface, then the frames interface.
ENTRY_POINTS = {1: "ScalerCreate", 2: "ScalerResize", 3: "ScalerDestroy",
                4: "kaldrix_scaler_create", 5: "kaldrix_scaler_destroy", 6: "kaldrix_scale",
                7: "kaldrix_status_text", 8: "kaldrix_version",
                9: "kaldrix_scaler_set_filter", 10: "kaldrix_scale16"}
# DLLs that come with every Windows installation. The MinGW runtime (msvcrt, libgcc_s,
# libstdc++, libwinpthread) is deliberately not among them.
SYSTEM_DLLS = {"kernel32.dll", "ntdll.dll"}

failures = []
# Set by --x64: the module is built for x86-64.
x64 = False


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def u16(data, offset):
    return struct.unpack_from("<H", data, offset)[0]


def u32(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


def c_string(data, offset):
    end = data.index(b"\0", offset)
    return data[offset:end].decode("ascii")


# ---------------------------------------------------------------------------------------
# Instruction set. SSE and later extensions show up either as an xmm/ymm/zmm operand or
# as one of the mnemonics below, which also cover the SSE, SSE2 and SSSE3 instructions
# that work on MMX registers and the ones without register operands. 3DNow! is not on
# every MMX processor either. The P6 additions (conditional moves, fcomi, the long NOPs
# and hint NOPs of 0F 18..0F 1F, endbr32 among them, sysenter) are not on the Pentium
# MMX, the oldest processor the library is built for.
SSE_MNEMONICS = set(
    """
    pavgb pavgw pextrw pinsrw pmaxsw pmaxub pminsw pminub pmovmskb pmulhuw psadbw pshufw
    maskmovq movntq sfence ldmxcsr stmxcsr prefetchnta prefetcht0 prefetcht1 prefetcht2
    paddq psubq pmuludq movdq2q movq2dq lfence mfence clflush movnti
    pshufb phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw pmulhrsw psignb psignw
    psignd pabsb pabsw pabsd palignr
    femms pavgusb pf2id pi2fd pmulhrw prefetch prefetchw pfacc pfadd pfcmpeq pfcmpge
    pfcmpgt pfmax pfmin pfmul pfrcp pfrcpit1 pfrcpit2 pfrsqit1 pfrsqrt pfsub pfsubr
    """.split()
)
P6_PATTERN = re.compile(r"^(cmov\w+|fcmov\w+|fcomip?|fucomip?|sysenter|sysexit|rdpmc|"
                        r"fxsave|fxrstor|nop[lw]|endbr32|hint_nop\w*)$")
MMX_PATTERN = re.compile(r"^(p(add|sub|and|or|xor|srl|sll|sra|cmp|unpck|mul|madd|ack)\w*|"
                         r"movq|movd|emms)$")
# On x86-64 SSE and SSE2 are the baseline. Beyond it: SSE3, SSSE3, SSE4.1 and 4.2, AVX in
# all its forms (every AVX instruction's mnemonic begins with v; ymm and zmm registers),
# the bit-manipulation sets, and 3DNow!.
BEYOND_X64_MNEMONICS = set(
    """
    addsubpd addsubps haddpd haddps hsubpd hsubps lddqu movddup movshdup movsldup fisttp
    monitor mwait
    pshufb phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw pmulhrsw psignb psignw
    psignd pabsb pabsw pabsd palignr
    blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa mpsadbw packusdw
    pblendvb pblendw pcmpeqq pextrb pextrd pextrq phminposuw pinsrb pinsrd pinsrq pmaxsb
    pmaxsd pmaxud pmaxuw pminsb pminsd pminud pminuw pmovsxbw pmovsxbd pmovsxbq pmovsxwd
    pmovsxwq pmovsxdq pmovzxbw pmovzxbd pmovzxbq pmovzxwd pmovzxwq pmovzxdq pmuldq pmulld
    ptest roundpd roundps roundsd roundss pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq
    crc32 popcnt
    andn bextr blsi blsmsk blsr bzhi lzcnt tzcnt mulx pdep pext rorx sarx shlx shrx movbe
    """.split()
) | {m for m in SSE_MNEMONICS if m.startswith("pf") or m in ("femms", "pavgusb", "pi2fd",
                                                            "pf2id", "pmulhrw")}
AVX_PATTERN = re.compile(r"^v(?!er[rw]$|mcall$|mlaunch$|mresume$|mxon$|mxoff$|mread$|"
                         r"mwrite$|mptrld$|mptrst$|mclear$|mfunc$)\w+$")


def disassemble(objdump, path):
    """(function, mnemonic, operands) for every decoded instruction of the module."""
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-w", path],
                         check=True, capture_output=True, text=True).stdout
    function = "?"
    for line in out.splitlines():
        m = re.match(r"^[0-9a-f]+ <([^>]+)>:$", line)
        if m:
            function = m.group(1)
            continue
        parts = line.split("\t")
        if len(parts) < 2 or not re.match(r"^\s*[0-9a-f]+:$", parts[0]):
            continue
        text = parts[-1].strip()
        if not text or text.startswith("(bad)") or text == "...":
            continue
        words = text.split(None, 1)
        # Prefixes such as rep, lock and data16 come first.
        while words and words[0] in ("rep", "repz", "repnz", "repe", "repne", "lock",
                                     "data16", "addr16", "cs", "ds", "es", "ss", "fs", "gs",
                                     "notrack", "bnd") and len(words) > 1:
            words = words[1].split(None, 1)
        mnemonic = words[0]
        operands = words[1] if len(words) > 1 else ""
        yield function, mnemonic, operands


# Per level, what its files may not contain beyond the baseline rule: SSSE3 has pshufb and
# friends, AVX brings the VEX forms (v-prefixed mnemonics) and the ymm registers.
SSSE3_MNEMONICS = set("""pshufb phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw
    pmulhrsw psignb psignw psignd pabsb pabsw pabsd palignr""".split())
LEVEL_PATTERN = re.compile(r"_(sse2|ssse3|avx2)\.\w+\.o(bj)?$")


def beyond_level(level, mnemonic, operands):
    """Why an instruction is too new for a level's file, or None."""
    if "%zmm" in operands or re.search(r"%k[0-7]", operands):
        return "AVX-512"
    if level == "avx2":
        return None
    if "%ymm" in operands or mnemonic.startswith("v"):
        return "AVX"
    if level == "sse2" and mnemonic in SSSE3_MNEMONICS:
        return "SSSE3"
    return None


def level_functions(objdump, objects):
    """The functions of the level files, after checking each object against its level."""
    names = set()
    for obj in objects:
        m = LEVEL_PATTERN.search(obj)
        for function, mnemonic, operands in disassemble(objdump, obj):
            if m:
                names.add(function)
                why = beyond_level(m.group(1), mnemonic, operands)
                check(why is None, f"{why} instruction in {m.group(1)} file {obj}: {mnemonic}")
            elif beyond_baseline(mnemonic, operands):
                check(False, f"SSE or later instruction outside the level files, in {obj} "
                      f"{function}: {mnemonic} {operands}")
    return names


def beyond_baseline(mnemonic, operands):
    """Whether an instruction needs more than every processor of the build's kind has."""
    if x64:
        return bool(re.search(r"%[yz]mm\d", operands) or mnemonic in BEYOND_X64_MNEMONICS or
                    AVX_PATTERN.match(mnemonic))
    return bool(re.search(r"%[xyz]mm\d", operands) or mnemonic in SSE_MNEMONICS)


def check_instruction_set(objdump, path, objects=()):
    dispatched = level_functions(objdump, objects)
    if x64:
        check_x64_instruction_set(objdump, path, dispatched)
        return
    instructions = list(disassemble(objdump, path))
    check(len(instructions) > 500, f"disassembly of {path} found only {len(instructions)} "
          "instructions")
    mmx = sum(1 for _, m, o in instructions if MMX_PATTERN.match(m) and "%xmm" not in o)
    # The row kernels are MMX code: none found means the disassembly did not see them.
    check(mmx >= 20, f"only {mmx} MMX instructions found; the row kernels are missing")
    later = set()
    simd = 0
    for function, mnemonic, operands in instructions:
        if re.search(r"%[xyz]mm\d", operands) or mnemonic in SSE_MNEMONICS:
            simd += 1
            check(function in dispatched,
                  f"SSE or later instruction in {function}: {mnemonic} {operands}")
        elif P6_PATTERN.match(mnemonic) and function not in dispatched:
            # Every processor with SSE2 has the P6 additions too.
            later.add(f"{function}: {mnemonic}")
    for item in sorted(later):
        check(False, f"instruction newer than the Pentium MMX in {item}")
    if objects:
        # The fast paths are in the module: none found means the check saw nothing.
        check(simd >= 100, f"only {simd} SSE or AVX instructions in the dispatched functions")
    print(f"{len(instructions)} instructions, {mmx} of them MMX, {simd} SSE or AVX in "
          f"{len(dispatched)} dispatched functions")


def check_x64_instruction_set(objdump, path, dispatched):
    instructions = list(disassemble(objdump, path))
    check(len(instructions) > 500, f"disassembly of {path} found only {len(instructions)} "
          "instructions")
    # GCC carries the row kernels' MMX intrinsics out in SSE2 registers on x86-64.
    sse2 = sum(1 for _, m, o in instructions if MMX_PATTERN.match(m) and "%xmm" in o)
    check(sse2 >= 20, f"only {sse2} SSE2 integer instructions found; the row kernels are "
          "missing")
    later = set()
    simd = 0
    for function, mnemonic, operands in instructions:
        if function in dispatched:
            simd += 1
        elif beyond_baseline(mnemonic, operands):
            later.add(f"{function}: {mnemonic} {operands}")
        elif re.search(r"%mm\d", operands):
            # The kernels leave the MMX state alone here; emms alone may remain.
            check(False, f"MMX register in use in {function}: {mnemonic} {operands}")
    for item in sorted(later):
        check(False, f"instruction beyond the x86-64 baseline in {item}")
    if dispatched:
        check(simd >= 100, f"only {simd} instructions in the dispatched functions")
    print(f"{len(instructions)} instructions, {sse2} of them SSE2 integer operations, {simd} in "
          f"{len(dispatched)} dispatched functions")


# ---------------------------------------------------------------------------------------
# PE

class Pe:
    def __init__(self, data):
        self.data = data
        check(data[:2] == b"MZ", "no MZ header")
        pe = u32(data, 0x3C)
        check(data[pe:pe + 4] == b"PE\0\0", "no PE signature")
        coff = pe + 4
        self.machine = u16(data, coff)
        sections = u16(data, coff + 2)
        optional_size = u16(data, coff + 16)
        self.characteristics = u16(data, coff + 18)
        opt = coff + 20
        self.magic = u16(data, opt)
        self.entry = u32(data, opt + 16)
        # PE32+ has no BaseOfData and a 64-bit ImageBase, which moves what follows by 16.
        wide = 16 if self.magic == 0x20B else 0
        count = u32(data, opt + 92 + wide)
        self.directories = [struct.unpack_from("<II", data, opt + 96 + wide + 8 * i)
                            for i in range(count)]
        self.sections = []
        table = opt + optional_size
        for i in range(sections):
            s = table + 40 * i
            name = data[s:s + 8].rstrip(b"\0").decode("ascii", "replace")
            vsize, rva, rsize, raw = struct.unpack_from("<IIII", data, s + 8)
            flags = u32(data, s + 36)
            self.sections.append((name, rva, max(vsize, rsize), raw, rsize, flags))

    def section_of(self, rva):
        for section in self.sections:
            if section[1] <= rva < section[1] + section[2]:
                return section
        return None

    def offset(self, rva):
        section = self.section_of(rva)
        if section is None:
            raise ValueError(f"RVA {rva:#x} is in no section")
        return section[3] + rva - section[1]

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)


def check_exports(pe):
    rva, size = pe.directory(0)
    if not check(rva and size, "no export directory"):
        return
    d = pe.offset(rva)
    name = c_string(pe.data, pe.offset(u32(pe.data, d + 12)))
    base, functions, names, table = struct.unpack_from("<IIII", pe.data, d + 16)
    check(name == "KALDRIX.dll", f"export directory names the module {name!r}")
    check(base == 1, f"ordinal base {base}, not 1")
    check(functions == len(ENTRY_POINTS),
          f"{functions} entries in the export address table, not {len(ENTRY_POINTS)}")
    check(names == 0, f"{names} exported names; exports must be by ordinal only")
    for i in range(functions):
        target = u32(pe.data, pe.offset(table) + 4 * i)
        section = pe.section_of(target)
        executable = section is not None and section[5] & 0x20000000
        # An RVA inside the export directory itself would be a forwarder string.
        check(executable and not rva <= target < rva + size,
              f"ordinal {base + i} ({ENTRY_POINTS.get(base + i)}) does not point at code")
    print(f"exports: ordinals {base}..{base + functions - 1}, {names} names")


def check_imports(pe):
    rva, _ = pe.directory(1)
    if not check(rva, "no import directory"):
        return
    d = pe.offset(rva)
    dlls = []
    while True:
        lookup, _, _, name_rva, thunks = struct.unpack_from("<IIIII", pe.data, d)
        if name_rva == 0:
            break
        dll = c_string(pe.data, pe.offset(name_rva))
        entries = []
        t = pe.offset(lookup or thunks)
        # Lookup entries are 32 bits in PE32 and 64 bits in PE32+; the top bit marks an
        # import by ordinal.
        size, fmt = (8, "<Q") if pe.magic == 0x20B else (4, "<I")
        ordinal_flag = 1 << (8 * size - 1)
        while struct.unpack_from(fmt, pe.data, t)[0]:
            entry = struct.unpack_from(fmt, pe.data, t)[0]
            entries.append(f"#{entry & 0xFFFF}" if entry & ordinal_flag else
                           c_string(pe.data, pe.offset(entry & 0x7FFFFFFF) + 2))
            t += size
        dlls.append(dll)
        check(dll.lower() in SYSTEM_DLLS, f"imports from {dll}, which is not a system DLL")
        print(f"imports from {dll}: {', '.join(entries)}")
        d += 20
    check("kernel32.dll" in (n.lower() for n in dlls), "nothing imported from KERNEL32.dll")
    # Delay-load imports would reach other DLLs behind the import table's back.
    check(pe.directory(13)[0] == 0, "the module has delay-load imports")


def check_description(pe):
    text = DESCRIPTION.encode("ascii")
    found = False
    for name, rva, _, raw, rsize, flags in pe.sections:
        # Only sections that are loaded count: the text must be in the image in memory.
        if flags & 0x02000000 or not flags & 0x40000000:
            continue
        position = pe.data.find(text + b"\0", raw, raw + rsize)
        if position >= 0:
            found = True
            print(f"description text in {name} at RVA {rva + position - raw:#x}")
    check(found, f"the text {DESCRIPTION} is not stored in the loaded image")


def resource_leaves(pe, base, offset, path=()):
    count = u16(pe.data, offset + 12) + u16(pe.data, offset + 14)
    for i in range(count):
        ident, target = struct.unpack_from("<II", pe.data, offset + 16 + 8 * i)
        if target & 0x80000000:
            yield from resource_leaves(pe, base, base + (target & 0x7FFFFFFF), path + (ident,))
        else:
            data_rva, size = struct.unpack_from("<II", pe.data, base + target)
            yield path + (ident,), pe.data[pe.offset(data_rva):pe.offset(data_rva) + size]


def version_strings(block):
    """Every (key, value) in the StringFileInfo tables of a VS_VERSIONINFO block."""
    def nodes(data, offset, end):
        while offset + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", data, offset)
            if length == 0:
                return
            key_end = offset + 6
            while data[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = data[offset + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            value_bytes = value_length * 2 if kind == 1 else value_length
            children = (value + value_bytes + 3) & ~3
            yield key, data[value:value + value_bytes], kind, children, offset + length
            offset = (offset + length + 3) & ~3

    result = {}
    for key, _, _, children, end in nodes(block, 0, len(block)):
        if key != "VS_VERSION_INFO":
            continue
        for child, _, _, tables, child_end in nodes(block, children, end):
            if child != "StringFileInfo":
                continue
            for _, _, _, strings, table_end in nodes(block, tables, child_end):
                for name, value, kind, _, _ in nodes(block, strings, table_end):
                    text = value.decode("utf-16-le") if kind == 1 else value.decode("latin-1")
                    result[name] = text.rstrip("\0")
    return result


def check_version_info(pe):
    rva, _ = pe.directory(2)
    if not check(rva, "no resource directory"):
        return
    base = pe.offset(rva)
    versions = [data for path, data in resource_leaves(pe, base, base) if path[0] == 16]
    if not check(len(versions) == 1, f"{len(versions)} VERSIONINFO resources, not 1"):
        return
    strings = version_strings(versions[0])
    description = strings.get("FileDescription")
    check(description == DESCRIPTION,
          f"VERSIONINFO FileDescription is {description!r}, not {DESCRIPTION!r}")
    print(f"VERSIONINFO FileDescription {description!r}")


def check_pe(path, objdump, objects):
    with open(path, "rb") as f:
        pe = Pe(f.read())
    if x64:
        check(pe.machine == 0x8664, f"machine {pe.machine:#x}, not x86-64")
        check(pe.magic == 0x20B, "not a PE32+ image")
    else:
        check(pe.machine == 0x14C, f"machine {pe.machine:#x}, not i386")
        check(pe.magic == 0x10B, "not a PE32 image")
    check(pe.characteristics & 0x2000, "not a DLL")
    check(pe.entry != 0, "no entry point")
    # Without base relocations the module loads only at its preferred address.
    check(not pe.characteristics & 1 and pe.directory(5)[1] > 0, "no base relocations")
    # A TLS directory (the MinGW runtime's start-up files bring one) makes
    # DisableThreadLibraryCalls fail, so thread notifications would reach the module.
    check(pe.directory(9) == (0, 0), "the module has a TLS directory")
    check_exports(pe)
    check_imports(pe)
    check_description(pe)
    check_version_info(pe)
    check_static_constructors(path, objdump)
    check_instruction_set(objdump, path, objects)


def check_static_constructors(path, objdump):
    """The constructor and destructor lists hold only their -1 and 0 sentinels."""
    out = subprocess.run([objdump, "-t", path], check=True, capture_output=True,
                         text=True).stdout
    symbols = {}
    for line in out.splitlines():
        m = re.search(r"0x([0-9a-f]{8}|[0-9a-f]{16}) (\S+)$", line)
        if m:
            symbols[m.group(2)] = int(m.group(1), 16)
    if "__CTOR_LIST__" not in symbols or "__DTOR_LIST__" not in symbols:
        print("note: no symbol table; constructor lists not checked")
        return
    # Two pointer-sized sentinels.
    check(symbols["__DTOR_LIST__"] - symbols["__CTOR_LIST__"] == (16 if x64 else 8),
          "the module has static constructors")


# ---------------------------------------------------------------------------------------
# ELF

def check_elf(path, objdump, objects, sanitized=False):
    with open(path, "rb") as f:
        data = f.read()
    elf_class = 2 if x64 else 1
    if not check(data[:4] == b"\x7fELF" and data[4] == elf_class and data[5] == 1,
                 f"not a little-endian {64 if x64 else 32}-bit ELF file"):
        return
    kind, machine = struct.unpack_from("<HH", data, 16)
    check(kind == 3, "not a shared object")
    if x64:
        check(machine == 62, f"machine {machine}, not x86-64")
        phoff, shoff = struct.unpack_from("<QQ", data, 32)
        phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", data, 54)
    else:
        check(machine == 3, f"machine {machine}, not i386")
        phoff, shoff = struct.unpack_from("<II", data, 28)
        phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", data, 42)

    stack = None
    dynamic = None
    for i in range(phnum):
        if x64:
            p_type, p_flags, p_offset, _, _, p_filesz, _, _ = struct.unpack_from(
                "<IIQQQQQQ", data, phoff + i * phentsize)
        else:
            p_type, p_offset, _, _, p_filesz, _, p_flags, _ = struct.unpack_from(
                "<IIIIIIII", data, phoff + i * phentsize)
        if p_type == 0x6474E551:
            stack = p_flags
        if p_type == 1:
            check(not (p_flags & 2 and p_flags & 1), "a loadable segment is writable and "
                  "executable")
        if p_type == 2:
            dynamic = (p_offset, p_filesz)
    check(stack is not None, "no PT_GNU_STACK header: the stack would be executable")
    check(stack is None or stack & 7 == 6, f"stack flags {stack}, not read+write")

    # Section headers as (name, type, flags, addr, offset, size, link, info, align,
    # entsize), the order both classes share.
    sections = [struct.unpack_from("<IIQQQQIIQQ" if x64 else "<IIIIIIIIII", data,
                                   shoff + i * shentsize)
                for i in range(shnum)]
    needed = []
    if check(dynamic is not None, "no dynamic section"):
        dynstr = next(s for s in sections if s[1] == 6 and sections[s[6]][1] == 3)
        strings = sections[dynstr[6]][4]
        entry, fmt = (16, "<qQ") if x64 else (8, "<iI")
        for offset in range(dynamic[0], dynamic[0] + dynamic[1], entry):
            tag, value = struct.unpack_from(fmt, data, offset)
            if tag == 0:
                break
            if tag == 1:
                needed.append(c_string(data, strings + value))
            check(tag != 22, "DT_TEXTREL: the code has text relocations")
            check(tag != 30 or not value & 4, "DF_TEXTREL: the code has text relocations")
    print(f"needs: {', '.join(needed)}")
    # The library's code uses nothing of the C++ run-time library (the Windows module is
    # linked without one); only a sanitized build brings it in, with the sanitizers.
    if not sanitized:
        check(needed == ["libc.so.6"], f"needs {needed}, not the C library alone")
    exported = {}
    for s in sections:
        if s[1] != 11:  # SHT_DYNSYM
            continue
        strtab = sections[s[6]]
        for offset in range(s[4] + s[9], s[4] + s[5], s[9]):
            if x64:
                name, info, other, shndx, value, size = struct.unpack_from("<IBBHQQ", data,
                                                                            offset)
            else:
                name, value, size, info, other, shndx = struct.unpack_from("<IIIBBH", data,
                                                                            offset)
            bind, kind, visibility = info >> 4, info & 15, other & 3
            if shndx == 0 or bind == 0 or visibility in (1, 2):
                continue  # undefined, local, internal or hidden
            exported[c_string(data, strtab[4] + name)] = (kind, size)
    expected = set(ENTRY_POINTS.values())
    check(set(exported) == expected,
          f"visible symbols {sorted(exported)}, not exactly {sorted(expected)}")
    for name, (kind, size) in exported.items():
        check(kind == 2 and size > 0, f"{name} is not a function")
    print(f"visible symbols: {', '.join(sorted(exported))}")
    check_instruction_set(objdump, path, objects)


def main():
    args = sys.argv[1:]
    global x64
    sanitized = "--sanitized" in args
    x64 = "--x64" in args
    args = [a for a in args if a not in ("--sanitized", "--x64")]
    objects = []
    if "--objects" in args:
        i = args.index("--objects")
        # CMake hands a generator expression's list over as one ;-separated word.
        objects = [o for a in args[i + 1:] for o in a.split(";") if o]
        del args[i:]
    # --expect TEXT (repeatable): the module is a deliberately faulty one, and the check
    # passes only when each TEXT is part of some failure it reports.
    expected = []
    while "--expect" in args:
        i = args.index("--expect")
        expected.append(args[i + 1])
        del args[i:i + 2]
    if len(args) != 3 or args[0] not in ("pe", "elf"):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    kind, path, objdump = args
    if kind == "pe":
        check_pe(path, objdump, objects)
    else:
        check_elf(path, objdump, objects, sanitized)
    for failure in failures:
        print(f"{'rejected' if expected else 'FAIL'}: {failure}")
    if expected:
        missed = [e for e in expected if not any(e in f for f in failures)]
        for e in missed:
            print(f"FAIL: the faulty module was not rejected for: {e}")
        return 1 if missed else 0
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
