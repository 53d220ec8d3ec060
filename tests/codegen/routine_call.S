// The checked entry into generated code; see routine_call.h. It keeps its own frame: the
// callee-saved registers of the C caller are pushed, the registers under test are seeded,
// and the results are written through the CheckedRegisters pointer, which sits on the
// stack next to the stack pointer the call must return with.
#if defined(_WIN32)
#define SYMBOL(name) _##name
#else
#define SYMBOL(name) name
#endif

// Offsets in CheckedRegisters.
#define EBX_IN 0
#define EBP_IN 4
#define EAX_IN 8
#define EBX_OUT 12
#define EBP_OUT 16
#define ESI_OUT 20
#define EDI_OUT 24
#define EAX_OUT 28
#define ESP_DELTA 32
#define FPU_TAGS 36

// After the four pushes and the two slots: routine, src, dst, regs.
#define ARG_ROUTINE 28
#define ARG_SRC 32
#define ARG_DST 36
#define ARG_REGS 40

    .text

// Stores the registers under test into *regs. The stack holds, at 0, the stack pointer
// the call had to return with and, at 4, regs. eax is stored first; ecx and edx the
// callee was free to change.
.macro RECORD
    movl 4(%esp), %edx
    movl %eax, EAX_OUT(%edx)
    movl %esp, %ecx
    subl (%esp), %ecx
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
    movl ARG_ROUTINE(%esp), %ecx
    movl ARG_SRC(%esp), %esi
    movl ARG_DST(%esp), %edi
    movl EBX_IN(%edx), %ebx
    movl EBP_IN(%edx), %ebp
    movl EAX_IN(%edx), %eax
    call *%ecx
    RECORD
    addl $8, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
#if !defined(_WIN32)
    .size SYMBOL(CheckedRowRoutineCall), . - SYMBOL(CheckedRowRoutineCall)
    .section .note.GNU-stack, "", @progbits
#endif
