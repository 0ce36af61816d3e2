// The timeline's picture as an SVG document, the headless face's drawing of it: plain SVG, no
// scripts, the one generic font family. Each shape of a mark has the classes "mark" and its kind
// ("mark tick-chained"), with the mark's number and its time in seconds as the trace writes it
// as data attributes, so that a reader can count the marks and find their trace lines.
#pragma once

#include <string>

#include "timeline_picture.h"

std::string timeline_svg(const timeline_picture& picture);
