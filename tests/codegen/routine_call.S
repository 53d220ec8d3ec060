// The checked entry into generated code; see routine_call.h. It keeps its own frame: the
// callee-saved registers of the C caller are pushed, the registers under test are seeded,
// and the results are written through the CheckedRegisters pointer, which sits on the
// stack next to the stack pointer the call must return with.

#if defined(__x86_64__)

// Field offsets in CheckedRegisters, 8 bytes each.
#define EBX_IN 0
#define EBP_IN 8
#define EAX_IN 16
#define EBX_OUT 24
#define EBP_OUT 32
#define ESI_OUT 40
#define EDI_OUT 48
#define EAX_OUT 56
#define ESP_DELTA 64
#define FPU_TAGS 72
#define EXTRA_IN 80
#define EXTRA_OUT 144

    .text

// Stores the registers under test into *regs. The stack holds, at 0, the stack pointer
// the call had to return with and, at 8, regs. rax is stored first; rcx and rdx the
// routine was free to change.
.macro RECORD
    movq 8(%rsp), %rdx
    movq %rax, EAX_OUT(%rdx)
    movq %rsp, %rcx
    subq (%rsp), %rcx
    movq %rbx, EBX_OUT(%rdx)
    movq %rbp, EBP_OUT(%rdx)
    movq %rsi, ESI_OUT(%rdx)
    movq %rdi, EDI_OUT(%rdx)
    movq %rcx, ESP_DELTA(%rdx)
    movq %r8, EXTRA_OUT+0(%rdx)
    movq %r9, EXTRA_OUT+8(%rdx)
    movq %r10, EXTRA_OUT+16(%rdx)
    movq %r11, EXTRA_OUT+24(%rdx)
    movq %r12, EXTRA_OUT+32(%rdx)
    movq %r13, EXTRA_OUT+40(%rdx)
    movq %r14, EXTRA_OUT+48(%rdx)
    movq %r15, EXTRA_OUT+56(%rdx)
    subq $32, %rsp
    fnstenv (%rsp)
    movzwl 8(%rsp), %eax
    fldenv (%rsp)
    addq $32, %rsp
    movq %rax, FPU_TAGS(%rdx)
.endm

// Seeds rbx, rbp, rax and r8..r15 from *regs (in rdx), enters the routine (in rcx) and
// records. The stack is 16-byte aligned here, with the two slots at 0 and 8.
.macro SEED_CALL_RECORD
    movq %rdx, 8(%rsp)
    movq %rsp, (%rsp)
    movq EBX_IN(%rdx), %rbx
    movq EBP_IN(%rdx), %rbp
    movq EAX_IN(%rdx), %rax
    movq EXTRA_IN+0(%rdx), %r8
    movq EXTRA_IN+8(%rdx), %r9
    movq EXTRA_IN+16(%rdx), %r10
    movq EXTRA_IN+24(%rdx), %r11
    movq EXTRA_IN+32(%rdx), %r12
    movq EXTRA_IN+40(%rdx), %r13
    movq EXTRA_IN+48(%rdx), %r14
    movq EXTRA_IN+56(%rdx), %r15
    call *%rcx
    RECORD
.endm

    .globl CheckedRowRoutineCallSeeded
#if defined(_WIN32)
// Microsoft x64: routine in rcx, src in rdx, dst in r8, regs in r9; rbx, rbp, rdi, rsi and
// r12..r15 are the caller's to keep. Eight pushes and 24 bytes align the stack.
    .def CheckedRowRoutineCallSeeded; .scl 2; .type 32; .endef
    .p2align 4
    .seh_proc CheckedRowRoutineCallSeeded
CheckedRowRoutineCallSeeded:
    pushq %rbp
    .seh_pushreg %rbp
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rdi
    .seh_pushreg %rdi
    pushq %rsi
    .seh_pushreg %rsi
    pushq %r12
    .seh_pushreg %r12
    pushq %r13
    .seh_pushreg %r13
    pushq %r14
    .seh_pushreg %r14
    pushq %r15
    .seh_pushreg %r15
    subq $24, %rsp
    .seh_stackalloc 24
    .seh_endprologue
    movq %rdx, %rsi
    movq %r8, %rdi
    movq %r9, %rdx
    SEED_CALL_RECORD
    addq $24, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rsi
    popq %rdi
    popq %rbx
    popq %rbp
    ret
    .seh_endproc
#else
// System V AMD64: routine in rdi, src in rsi, dst in rdx, regs in rcx; rbx, rbp and
// r12..r15 are the caller's to keep. Six pushes and 24 bytes align the stack.
    .type CheckedRowRoutineCallSeeded, @function
    .p2align 4
CheckedRowRoutineCallSeeded:
    .cfi_startproc
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    pushq %r12
    .cfi_adjust_cfa_offset 8
    pushq %r13
    .cfi_adjust_cfa_offset 8
    pushq %r14
    .cfi_adjust_cfa_offset 8
    pushq %r15
    .cfi_adjust_cfa_offset 8
    subq $24, %rsp
    .cfi_adjust_cfa_offset 24
    movq %rdi, %rax
    movq %rdx, %rdi
    movq %rcx, %rdx
    movq %rax, %rcx
    SEED_CALL_RECORD
    addq $24, %rsp
    .cfi_adjust_cfa_offset -24
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    .cfi_adjust_cfa_offset -48
    ret
    .cfi_endproc
    .size CheckedRowRoutineCallSeeded, . - CheckedRowRoutineCallSeeded
    .section .note.GNU-stack, "", @progbits
#endif

#else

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

    .globl SYMBOL(CheckedRowRoutineCallSeeded)
#if !defined(_WIN32)
    .type SYMBOL(CheckedRowRoutineCallSeeded), @function
#endif
    .p2align 4
SYMBOL(CheckedRowRoutineCallSeeded):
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
    .size SYMBOL(CheckedRowRoutineCallSeeded), . - SYMBOL(CheckedRowRoutineCallSeeded)
    .section .note.GNU-stack, "", @progbits
#endif

#endif
