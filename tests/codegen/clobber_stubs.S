// Functions that each change one register the C convention preserves, and one that changes
// every register it does not, so that the checked call is seen to tell them apart. Tables
// of their addresses, in the order of SavedRegisters: kClobberSaved (general registers, then
// on Microsoft x64 xmm6..xmm15) and kClobberScratch.

#if defined(__x86_64__)

#define POINTER .quad

.macro STUB name, insn:vararg
    .p2align 4
\name:
    \insn
    ret
.endm

    .text
STUB ClobberRbx, notq %rbx
STUB ClobberRbp, notq %rbp
STUB ClobberR12, notq %r12
STUB ClobberR13, notq %r13
STUB ClobberR14, notq %r14
STUB ClobberR15, notq %r15
#if defined(_WIN32)
STUB ClobberRdi, notq %rdi
STUB ClobberRsi, notq %rsi
STUB ClobberXmm6, pcmpeqd %xmm6, %xmm6
STUB ClobberXmm7, pcmpeqd %xmm7, %xmm7
STUB ClobberXmm8, pcmpeqd %xmm8, %xmm8
STUB ClobberXmm9, pcmpeqd %xmm9, %xmm9
STUB ClobberXmm10, pcmpeqd %xmm10, %xmm10
STUB ClobberXmm11, pcmpeqd %xmm11, %xmm11
STUB ClobberXmm12, pcmpeqd %xmm12, %xmm12
STUB ClobberXmm13, pcmpeqd %xmm13, %xmm13
STUB ClobberXmm14, pcmpeqd %xmm14, %xmm14
STUB ClobberXmm15, pcmpeqd %xmm15, %xmm15
#endif
    .p2align 4
ClobberScratch:
    notq %rax
    notq %rcx
    notq %rdx
    notq %r8
    notq %r9
    notq %r10
    notq %r11
#if !defined(_WIN32)
    notq %rsi
    notq %rdi
    pcmpeqd %xmm6, %xmm6
    pcmpeqd %xmm15, %xmm15
#endif
    pcmpeqd %xmm0, %xmm0
    pcmpeqd %xmm5, %xmm5
    ret

    .data
    .p2align 3
    .globl kClobberSaved
kClobberSaved:
#if defined(_WIN32)
    POINTER ClobberRbx, ClobberRbp, ClobberRdi, ClobberRsi
    POINTER ClobberR12, ClobberR13, ClobberR14, ClobberR15
    POINTER ClobberXmm6, ClobberXmm7, ClobberXmm8, ClobberXmm9, ClobberXmm10
    POINTER ClobberXmm11, ClobberXmm12, ClobberXmm13, ClobberXmm14, ClobberXmm15
#else
    POINTER ClobberRbx, ClobberRbp, ClobberR12, ClobberR13, ClobberR14, ClobberR15
#endif
    .globl kClobberScratch
kClobberScratch:
    POINTER ClobberScratch

#else

#if defined(_WIN32)
#define SYMBOL(name) _##name
#else
#define SYMBOL(name) name
#endif

    .text
    .p2align 4
ClobberEbx:
    notl %ebx
    ret
ClobberEsi:
    notl %esi
    ret
ClobberEdi:
    notl %edi
    ret
ClobberEbp:
    notl %ebp
    ret
ClobberScratch:
    notl %eax
    notl %ecx
    notl %edx
    ret

    .data
    .p2align 2
    .globl SYMBOL(kClobberSaved)
SYMBOL(kClobberSaved):
    .long ClobberEbx, ClobberEsi, ClobberEdi, ClobberEbp
    .globl SYMBOL(kClobberScratch)
SYMBOL(kClobberScratch):
    .long ClobberScratch

#endif

#if !defined(_WIN32)
    .section .note.GNU-stack, "", @progbits
#endif
