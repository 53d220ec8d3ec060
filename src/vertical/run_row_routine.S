// void RunRowRoutine(const uint8_t* srcRow, uint8_t* dstRow, const uint8_t* routine)
// cdecl. The routine expects esi at the source row and edi at the destination row, may
// change eax, ebx, ecx, edx and the flags, and restores esi and edi itself; ebx, esi, edi
// and ebp are callee-saved here, ecx is saved as well so nothing but eax and edx leaks.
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
