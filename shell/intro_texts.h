// The title line and the description lines of each program's intro screen. Every line is exactly
// as long as written here: trailing spaces are part of it.
#pragma once

#include "text.h"

constexpr text timerdemo_title_line =
    "      *                      Using the PIT clock chip                *";

constexpr text timerdemo_description_lines[] = {
    "      This sample program will display the text \"Quorvane Rulz\" once",
    "      every second using the PIT clock chip and a new timer interrupt.",
    "      At the same time the main program cycles through the colors - ",
    "      making the program fake a multitasking process.",
    "      Experiment with the speed of the interrupt and change it to do",
    "      other things both in textmode and graphic mode.                 ",
};

constexpr text keydemo_title_line = "      *                 Programming a Keyboard handler               *";

constexpr text keydemo_description_lines[] = {
    "      This sample program will keep clearing the screen in some ",
    "      random color in the graphic mode $13.",
    "      A new keyboardhandler is installed which ignores the keys",
    "      'pause' and 'break' To end the program press any other key.",
    "      Experiment with the handler and make it ignore other keys - or",
    "      link procedures to the different keys by calling the procedures ",
    "      from the handler. Remember to acknowledge for any interrupts ",
    "      which does NOT reach the old keyboardhandler.",
};
