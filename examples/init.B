; Register file for the instrument's processor, sent before every program.
; A line is 8 hexadecimal digits of address, 2 of byte count, then the data bytes; anything
; from the first blank on is a comment. Addresses FFFFF000 to FFFFFFFF are the processor's
; registers. Lines that are not records (like these) are skipped.
FFFFF0000118 system configuration: bus monitor on, 8-bit boot bus
FFFFF1000200FF chip select A base: flash at 0000 upward
FFFFF1100281FF chip select A size and wait states
FFFFF3000140 interrupt controller: all sources masked
FFFFF4080100 port B data: display lines idle
FFFFF4090100 port B direction: inputs until the program starts
FFFFFB0B0100 watchdog off while the loader works
