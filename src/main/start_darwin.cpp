// The process entry of the Mach-O for OS X 10.6 and 10.7. Their kernels start
// only an executable with a thread command (LC_UNIXTHREAD), whose entry gets
// the kernel's stack as it is: argc at (%rsp), then argv, a NULL, envp, a
// NULL, the apple strings, a NULL; only 8-byte alignment is promised. The
// SDK's crt1.10.6.o would bring this routine; the build links its own
// (-e start -nostartfiles) and cmake/macho-unixthread then turns the linker's
// LC_MAIN into LC_UNIXTHREAD at this address.
//
// It does what crt1's start does: a zero return address and frame pointer
// end the stack for a debugger; the stack is aligned to 16 bytes, as the
// calling convention requires (the lazy-binding helper saves xmm registers
// with movdqa); main(argc, argv, envp, apple); exit with its result.
__asm__(".text\n"
        ".globl start\n"
        ".p2align 4\n"
        "start:\n"
        "    pushq $0\n"
        "    movq %rsp, %rbp\n"
        "    andq $-16, %rsp\n"
        "    movq 8(%rbp), %rdi\n"        // argc
        "    leaq 16(%rbp), %rsi\n"       // argv
        "    leaq 8(%rsi,%rdi,8), %rdx\n" // envp: past argv's NULL
        "    movq %rdx, %rcx\n"
        "1:  movq (%rcx), %rax\n" // apple: past envp's NULL
        "    addq $8, %rcx\n"
        "    testq %rax, %rax\n"
        "    jnz 1b\n"
        "    callq _main\n"
        "    movl %eax, %edi\n"
        "    callq _exit\n"
        "    hlt\n");
