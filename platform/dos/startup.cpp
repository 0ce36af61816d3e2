// Start-up code of a .COM: DOS loads the file at offset 100h of a segment that begins with the
// program segment prefix and sets CS = DS = ES = SS to it. The whole program (code, data, its
// variables and its stacks) lives in that one segment.
//
// Before the program's first step: the memory block is shrunk to what the program uses (DOS gave
// it all of the free memory), the stack goes to its own 16384 bytes above the variables, with the
// high word of ESP zero, and the variables are zeroed (DOS leaves whatever the previous program
// had in that memory) and the program's segment is noted for the interrupt entry. Then the run time starts the program, and never returns here.
asm(".pushsection .startup, \"ax\"\n"
    ".globl _start\n"
    "_start:\n"
    "    movw $__program_paragraphs, %bx\n"
    "    movb $0x4A, %ah\n"  // resize memory block ES (the program segment prefix)
    "    int $0x21\n"
    "    jc 1f\n"
    "    movl $__stack_top, %esp\n"
    "    cld\n"
    "    movw $__bss_start, %di\n"
    "    movw $__bss_size, %cx\n"
    "    xorw %ax, %ax\n"
    "    rep stosb\n"
    "    movw %cs, program_segment\n"
    "    calll program_entry\n"
    // Less memory than the program needs: DOS's "insufficient memory" error as the exit code.
    "1:  movw $0x4C08, %ax\n"
    "    int $0x21\n"
    ".popsection\n");
