// RegisterWord CheckedCall(uintptr_t fn, const RegisterWord* args, const SavedRegisters* in,
//                          SavedRegisters* out), in the target's C convention. See
// checked_call.h for the registers each convention saves and their order in SavedRegisters.

#define ARGS 11

#if defined(__x86_64__) && defined(_WIN32)

// Microsoft x64: fn in rcx, args in rdx, in in r8, out in r9. The callee gets four
// arguments in rcx, rdx, r8 and r9, the other seven on the stack above its 32-byte home
// area. Frame below the eight pushes (which leave rsp 8 past a multiple of 16): home area
// 0..31, stack arguments 32..87, out at 88, the caller's xmm6..xmm15 at 96..255 (the
// unwind data counts their offsets in 16 bytes); 264 bytes keep the call 16-byte aligned.
#define FRAME 264
#define OUT_SLOT 88
#define XMM_SAVE 96
#define VECTORS 64  // offset of the xmm values in SavedRegisters

    .text
    .globl CheckedCall
    .def CheckedCall; .scl 2; .type 32; .endef
    .p2align 4
    .seh_proc CheckedCall
CheckedCall:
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
    subq $FRAME, %rsp
    .seh_stackalloc FRAME
    movups %xmm6, XMM_SAVE+0(%rsp)
    .seh_savexmm %xmm6, XMM_SAVE+0
    movups %xmm7, XMM_SAVE+16(%rsp)
    .seh_savexmm %xmm7, XMM_SAVE+16
    movups %xmm8, XMM_SAVE+32(%rsp)
    .seh_savexmm %xmm8, XMM_SAVE+32
    movups %xmm9, XMM_SAVE+48(%rsp)
    .seh_savexmm %xmm9, XMM_SAVE+48
    movups %xmm10, XMM_SAVE+64(%rsp)
    .seh_savexmm %xmm10, XMM_SAVE+64
    movups %xmm11, XMM_SAVE+80(%rsp)
    .seh_savexmm %xmm11, XMM_SAVE+80
    movups %xmm12, XMM_SAVE+96(%rsp)
    .seh_savexmm %xmm12, XMM_SAVE+96
    movups %xmm13, XMM_SAVE+112(%rsp)
    .seh_savexmm %xmm13, XMM_SAVE+112
    movups %xmm14, XMM_SAVE+128(%rsp)
    .seh_savexmm %xmm14, XMM_SAVE+128
    movups %xmm15, XMM_SAVE+144(%rsp)
    .seh_savexmm %xmm15, XMM_SAVE+144
    .seh_endprologue
    movq %r9, OUT_SLOT(%rsp)
    movq %rcx, %r11  // fn
    movq %rdx, %r10  // args
    // Arguments 4..10 onto the stack.
    movl $4, %eax
1:
    movq (%r10,%rax,8), %rcx
    movq %rcx, (%rsp,%rax,8)
    incl %eax
    cmpl $ARGS, %eax
    jne 1b
    // The seeds.
    movq 0(%r8), %rbx
    movq 8(%r8), %rbp
    movq 16(%r8), %rdi
    movq 24(%r8), %rsi
    movq 32(%r8), %r12
    movq 40(%r8), %r13
    movq 48(%r8), %r14
    movq 56(%r8), %r15
    movups VECTORS+0(%r8), %xmm6
    movups VECTORS+16(%r8), %xmm7
    movups VECTORS+32(%r8), %xmm8
    movups VECTORS+48(%r8), %xmm9
    movups VECTORS+64(%r8), %xmm10
    movups VECTORS+80(%r8), %xmm11
    movups VECTORS+96(%r8), %xmm12
    movups VECTORS+112(%r8), %xmm13
    movups VECTORS+128(%r8), %xmm14
    movups VECTORS+144(%r8), %xmm15
    movq 0(%r10), %rcx
    movq 8(%r10), %rdx
    movq 16(%r10), %r8
    movq 24(%r10), %r9
    call *%r11
    movq OUT_SLOT(%rsp), %rcx
    movq %rbx, 0(%rcx)
    movq %rbp, 8(%rcx)
    movq %rdi, 16(%rcx)
    movq %rsi, 24(%rcx)
    movq %r12, 32(%rcx)
    movq %r13, 40(%rcx)
    movq %r14, 48(%rcx)
    movq %r15, 56(%rcx)
    movups %xmm6, VECTORS+0(%rcx)
    movups %xmm7, VECTORS+16(%rcx)
    movups %xmm8, VECTORS+32(%rcx)
    movups %xmm9, VECTORS+48(%rcx)
    movups %xmm10, VECTORS+64(%rcx)
    movups %xmm11, VECTORS+80(%rcx)
    movups %xmm12, VECTORS+96(%rcx)
    movups %xmm13, VECTORS+112(%rcx)
    movups %xmm14, VECTORS+128(%rcx)
    movups %xmm15, VECTORS+144(%rcx)
    movups XMM_SAVE+0(%rsp), %xmm6
    movups XMM_SAVE+16(%rsp), %xmm7
    movups XMM_SAVE+32(%rsp), %xmm8
    movups XMM_SAVE+48(%rsp), %xmm9
    movups XMM_SAVE+64(%rsp), %xmm10
    movups XMM_SAVE+80(%rsp), %xmm11
    movups XMM_SAVE+96(%rsp), %xmm12
    movups XMM_SAVE+112(%rsp), %xmm13
    movups XMM_SAVE+128(%rsp), %xmm14
    movups XMM_SAVE+144(%rsp), %xmm15
    addq $FRAME, %rsp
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

#elif defined(__x86_64__)

// System V AMD64: fn in rdi, args in rsi, in in rdx, out in rcx. The callee gets six
// arguments in rdi, rsi, rdx, rcx, r8 and r9, the other five on the stack. The six pushes
// and out leave rsp on a multiple of 16; 48 bytes for the stack arguments keep it there.
#define FRAME 48

    .text
    .globl CheckedCall
    .type CheckedCall, @function
    .p2align 4
CheckedCall:
    .cfi_startproc
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    .cfi_offset %rbp, -16
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_offset %rbx, -24
    pushq %r12
    .cfi_adjust_cfa_offset 8
    .cfi_offset %r12, -32
    pushq %r13
    .cfi_adjust_cfa_offset 8
    .cfi_offset %r13, -40
    pushq %r14
    .cfi_adjust_cfa_offset 8
    .cfi_offset %r14, -48
    pushq %r15
    .cfi_adjust_cfa_offset 8
    .cfi_offset %r15, -56
    pushq %rcx  // out
    .cfi_adjust_cfa_offset 8
    subq $FRAME, %rsp
    .cfi_adjust_cfa_offset FRAME
    movq %rdi, %r11  // fn
    movq %rsi, %r10  // args
    // Arguments 6..10 onto the stack.
    xorl %eax, %eax
1:
    movq 48(%r10,%rax,8), %rcx
    movq %rcx, (%rsp,%rax,8)
    incl %eax
    cmpl $(ARGS - 6), %eax
    jne 1b
    // The seeds.
    movq 0(%rdx), %rbx
    movq 8(%rdx), %rbp
    movq 16(%rdx), %r12
    movq 24(%rdx), %r13
    movq 32(%rdx), %r14
    movq 40(%rdx), %r15
    movq 0(%r10), %rdi
    movq 8(%r10), %rsi
    movq 16(%r10), %rdx
    movq 24(%r10), %rcx
    movq 32(%r10), %r8
    movq 40(%r10), %r9
    call *%r11
    movq FRAME(%rsp), %rcx
    movq %rbx, 0(%rcx)
    movq %rbp, 8(%rcx)
    movq %r12, 16(%rcx)
    movq %r13, 24(%rcx)
    movq %r14, 32(%rcx)
    movq %r15, 40(%rcx)
    addq $(FRAME + 8), %rsp
    .cfi_adjust_cfa_offset -(FRAME + 8)
    popq %r15
    .cfi_adjust_cfa_offset -8
    popq %r14
    .cfi_adjust_cfa_offset -8
    popq %r13
    .cfi_adjust_cfa_offset -8
    popq %r12
    .cfi_adjust_cfa_offset -8
    popq %rbx
    .cfi_adjust_cfa_offset -8
    popq %rbp
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size CheckedCall, . - CheckedCall
    .section .note.GNU-stack, "", @progbits

#else

// cdecl on 32-bit x86.
#if defined(_WIN32)
#define SYMBOL(name) _##name
#else
#define SYMBOL(name) name
#endif

// Eleven argument words: with the four saved registers and the return address that keeps
// the stack as aligned for the callee as it was for this function.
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

#endif
