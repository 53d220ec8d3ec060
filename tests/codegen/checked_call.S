// Checked calls for the row routine tests; see checked_call.h. Both keep their own
// frame: the callee-saved registers of the C caller are pushed, the registers under test
// are seeded, and the results are written through the CheckedRegisters pointer, which
// sits on the stack next to the stack pointer the call must return with.
#if defined(_WIN32)
#define SYMBOL(name) _##name
#else
#define SYMBOL(name) name
#endif

// Offsets in CheckedRegisters.
#define EBX_IN 0
#define EBP_IN 4
#define ESI_IN 8
#define EDI_IN 12
#define EBX_OUT 16
#define EBP_OUT 20
#define ESI_OUT 24
#define EDI_OUT 28
#define ESP_DELTA 32
#define FPU_TAGS 36

// After the four pushes and the two slots: routine, src, dst, regs.
#define ARG_ROUTINE 28
#define ARG_SRC 32
#define ARG_DST 36
#define ARG_REGS 40

    .text

// Stores the registers under test into *regs. The stack holds, at 0, the stack pointer
// the call had to return with and, at 4, regs. Uses eax, ecx and edx, which the callee
// was free to change.
.macro RECORD
    movl %esp, %ecx
    subl (%esp), %ecx
    movl 4(%esp), %edx
    movl %ebx, EBX_OUT(%edx)
    movl %ebp, EBP_OUT(%edx)
    movl %esi, ESI_OUT(%edx)
    movl %edi, EDI_OUT(%edx)
    movl %ecx, ESP_DELTA(%edx)
    subl $28, %esp
    fnstenv (%esp)
    movzwl 8(%esp), %eax
    fldenv (%esp)
    addl $28, %esp
    movl %eax, FPU_TAGS(%edx)
.endm

    .globl SYMBOL(CheckedRowRoutineCall)
#if !defined(_WIN32)
    .type SYMBOL(CheckedRowRoutineCall), @function
#endif
    .p2align 4
SYMBOL(CheckedRowRoutineCall):
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $8, %esp
    movl ARG_REGS(%esp), %edx
    movl %edx, 4(%esp)
    movl %esp, (%esp)
    movl ARG_ROUTINE(%esp), %eax
    movl ARG_SRC(%esp), %esi
    movl ARG_DST(%esp), %edi
    movl EBX_IN(%edx), %ebx
    movl EBP_IN(%edx), %ebp
    call *%eax
    RECORD
    addl $8, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
#if !defined(_WIN32)
    .size SYMBOL(CheckedRowRoutineCall), . - SYMBOL(CheckedRowRoutineCall)
#endif

    .globl SYMBOL(CheckedRunRowRoutine)
#if !defined(_WIN32)
    .type SYMBOL(CheckedRunRowRoutine), @function
#endif
    .p2align 4
SYMBOL(CheckedRunRowRoutine):
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $8, %esp
    movl ARG_REGS(%esp), %edx
    movl %edx, 4(%esp)
    movl %esp, (%esp)
    // RunRowRoutine(src, dst, routine), cdecl: arguments pushed right to left.
    pushl ARG_ROUTINE(%esp)
    pushl (ARG_DST + 4)(%esp)
    pushl (ARG_SRC + 8)(%esp)
    movl EBX_IN(%edx), %ebx
    movl EBP_IN(%edx), %ebp
    movl ESI_IN(%edx), %esi
    movl EDI_IN(%edx), %edi
    call SYMBOL(RunRowRoutine)
    addl $12, %esp
    RECORD
    addl $8, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
#if !defined(_WIN32)
    .size SYMBOL(CheckedRunRowRoutine), . - SYMBOL(CheckedRunRowRoutine)
    .section .note.GNU-stack, "", @progbits
#endif
