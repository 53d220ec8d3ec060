// uint32_t CheckedCall(uintptr_t fn, const uint32_t* args, const SavedRegisters* in,
//                      SavedRegisters* out), cdecl. See checked_call.h.
#if defined(_WIN32)
#define SYMBOL(name) _##name
#else
#define SYMBOL(name) name
#endif

// Eleven argument words: with the four saved registers and the return address that keeps
// the stack as aligned for the callee as it was for this function.
#define ARGS 11
#define ARG_BYTES (4 * ARGS)

    .text
    .globl SYMBOL(CheckedCall)
    .p2align 4
SYMBOL(CheckedCall):
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    // Above the four saved registers and the return address: fn at 20(%esp), args 24,
    // in 28, out 32.
    movl 24(%esp), %eax
    subl $ARG_BYTES, %esp
    xorl %ecx, %ecx
1:
    movl (%eax,%ecx,4), %edx
    movl %edx, (%esp,%ecx,4)
    incl %ecx
    cmpl $ARGS, %ecx
    jne 1b
    movl 28+ARG_BYTES(%esp), %eax
    movl 0(%eax), %ebx
    movl 4(%eax), %esi
    movl 8(%eax), %edi
    movl 12(%eax), %ebp
    movl 20+ARG_BYTES(%esp), %eax
    call *%eax
    addl $ARG_BYTES, %esp
    movl 32(%esp), %ecx
    movl %ebx, 0(%ecx)
    movl %esi, 4(%ecx)
    movl %edi, 8(%ecx)
    movl %ebp, 12(%ecx)
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
#if !defined(_WIN32)
    .section .note.GNU-stack, "", @progbits
#endif
