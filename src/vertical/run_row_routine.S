// void RunRowRoutine(const uint8_t* srcRow, uint8_t* dstRow, const uint8_t* routine)
// The C calling convention of the target. The routine expects esi (rsi) at the source row
// and edi (rdi) at the destination row, may change eax, ebx, ecx, edx and the flags, and
// restores esi and edi itself.

#if defined(__x86_64__)

// On x86-64 a 32-bit write clears the upper half of its register, so the routine changes
// all of rax, rbx, rcx and rdx. The call is made with the stack 16-byte aligned, as for any
// nested call, although the routine uses nothing but its return address.
#if defined(_WIN32)
// Microsoft x64: srcRow in rcx, dstRow in rdx, routine in r8. rbx, rsi and rdi are
// callee-saved; the routine needs them all. Three pushes onto the 8 bytes the return
// address took align the stack. The unwind data lets the system walk past this frame
// should the routine fault.
    .text
    .globl RunRowRoutine
    .def RunRowRoutine; .scl 2; .type 32; .endef
    .p2align 4
    .seh_proc RunRowRoutine
RunRowRoutine:
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rsi
    .seh_pushreg %rsi
    pushq %rdi
    .seh_pushreg %rdi
    .seh_endprologue
    movq %rcx, %rsi
    movq %rdx, %rdi
    call *%r8
    popq %rdi
    popq %rsi
    popq %rbx
    ret
    .seh_endproc
#else
// System V AMD64: srcRow in rdi, dstRow in rsi, routine in rdx. rbx is callee-saved; rsi
// and rdi are not, but the routine restores them anyway. One push aligns the stack.
    .text
    .globl RunRowRoutine
    .type RunRowRoutine, @function
    .hidden RunRowRoutine
    .p2align 4
RunRowRoutine:
    .cfi_startproc
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_offset %rbx, -16
    xchgq %rdi, %rsi
    call *%rdx
    popq %rbx
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rbx
    ret
    .cfi_endproc
    .size RunRowRoutine, . - RunRowRoutine
    .section .note.GNU-stack, "", @progbits
#endif

#else

// cdecl on 32-bit x86: ebx, esi, edi and ebp are callee-saved; ecx is saved as well so
// nothing but eax and edx leaks.
#if defined(_WIN32)
#define SYMBOL(name) _##name
#else
#define SYMBOL(name) name
#endif

    .text
    .globl SYMBOL(RunRowRoutine)
#if !defined(_WIN32)
    .type SYMBOL(RunRowRoutine), @function
    .hidden SYMBOL(RunRowRoutine)
#endif
    .p2align 4
SYMBOL(RunRowRoutine):
    pushl %ebx
    pushl %ecx
    pushl %esi
    pushl %edi
    pushl %ebp
    // Five saved registers and the return address lie above the arguments.
    movl 24(%esp), %esi
    movl 28(%esp), %edi
    movl 32(%esp), %eax
    call *%eax
    popl %ebp
    popl %edi
    popl %esi
    popl %ecx
    popl %ebx
    ret
#if !defined(_WIN32)
    .size SYMBOL(RunRowRoutine), . - SYMBOL(RunRowRoutine)
    .section .note.GNU-stack, "", @progbits
#endif

#endif
