/* A .COM file: a flat image that DOS loads at offset 100h of the program's segment, the start-up
   code first. The variables and the stacks follow the image in memory but not in the file.
   The link writes ELF, from which objcopy takes the flat image: ld drops unused sections only
   for ELF output. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 16384;

SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.startup)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing runs constructors here: the program code has none, and this keeps it so. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }

    .bss (NOLOAD) : ALIGN(4) { __bss_start = .; *(.bss .bss.*) *(COMMON) . = ALIGN(4); __bss_end = .; }
    __bss_size = __bss_end - __bss_start;
    .stack (NOLOAD) : ALIGN(16) { . += STACK_SIZE; __stack_top = .; }
    __program_paragraphs = (__stack_top + 15) / 16;

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors would never run in the .COM file")
ASSERT(__stack_top <= 0xFFF0, "the program, its variables and its stack must fit in one segment")
