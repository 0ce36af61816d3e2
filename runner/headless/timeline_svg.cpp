#include "timeline_svg.h"

#include <map>
#include <vector>

#include "vga_palette.h"

namespace {

// The roles' colours on a white page: the program's doing green, the BIOS's blue, DOS's magenta,
// a warning red.
constexpr const char* role_colours[] = {
    "#202020",  // plain
    "#a0a0a0",  // dim
    "#000000",  // heading
    "#1a8a1a",  // program
    "#2255cc",  // bios
    "#a030a0",  // dos
    "#c08000",  // changed
    "#d01010",  // warning
    "#c08000",  // match
};
constexpr const char* text_anchors[] = {"start", "middle", "end"};
constexpr const char* BACKGROUND = "#ffffff";
constexpr const char* BAND_FILL = "#e4e4e4";

std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// The class of a shape's group: its kind, and "mark" for the run's marks.
std::string class_of(const timeline_shape& shape)
{
    return shape.mark >= 0 ? std::string("mark ") + shape.name : std::string(shape.name);
}

std::string attributes_of(const timeline_shape& shape)
{
    std::string text;
    // The time as the trace writes it, cut at the microsecond, so that it names the mark's line.
    uint64_t whole = shape.time / sim::PIT_INPUT_HZ,
             micro = shape.time % sim::PIT_INPUT_HZ * 1000000 / sim::PIT_INPUT_HZ;
    if (shape.mark >= 0)
        text += format(" data-mark=\"%lld\" data-time=\"%llu.%06llu\"", (long long)shape.mark,
                       (unsigned long long)whole, (unsigned long long)micro);
    return text;
}

// A band is a background for the bytes inside it; a fill shows its colour from the VGA's table.
std::string rect_fill(const timeline_shape& shape)
{
    if (shape.colour < 0) return BAND_FILL;
    rgb_colour colour = vga_colour(uint8_t(shape.colour));
    return format("#%02x%02x%02x", colour.red, colour.green, colour.blue);
}

std::string shape_element(const timeline_shape& shape)
{
    const char* colour = role_colours[int(shape.role)];
    switch (shape.type) {
    case shape_type::line:
        return format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\"", shape.x1,
                      shape.y1, shape.x2, shape.y2, colour) +
               attributes_of(shape) + "/>\n";
    case shape_type::rect:
        return format("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\" stroke=\"%s\"",
                      shape.x1, shape.y1, shape.x2 - shape.x1, shape.y2 - shape.y1, rect_fill(shape).c_str(),
                      colour) +
               attributes_of(shape) + "/>\n";
    case shape_type::text:
        return format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"%.0f\" text-anchor=\"%s\" fill=\"%s\"",
                      shape.x1, shape.y1, shape.text_size, text_anchors[int(shape.anchor)], colour) +
               attributes_of(shape) + ">" + escaped(shape.text) + "</text>\n";
    }
    return "";
}

}  // namespace

std::string timeline_svg(const timeline_picture& picture)
{
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg +=
        format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
               "font-family=\"monospace\" stroke-width=\"1\" shape-rendering=\"crispEdges\">\n",
               picture.width, picture.height, picture.width, picture.height);
    svg += format("<title>Interrupts from %.6f s to %.6f s of virtual time</title>\n",
                  double(picture.from) / double(sim::PIT_INPUT_HZ),
                  double(picture.to) / double(sim::PIT_INPUT_HZ));
    svg += format("<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"%s\" class=\"background\"/>\n",
                  picture.width, picture.height, BACKGROUND);
    // One group of each kind of shape, its class on the group rather than on each of thousands
    // of shapes: a renderer may take each class given as a level of nesting (ImageMagick's refuses
    // a picture past some hundreds). The rectangles (bands, fills) first, behind the lines and the
    // texts they hold; each group's shapes in the picture's order, which data-mark gives too.
    constexpr shape_type painting_order[] = {shape_type::rect, shape_type::line, shape_type::text};
    for (shape_type type : painting_order) {
        std::vector<std::string> classes;
        std::map<std::string, std::string> groups;
        for (const timeline_shape& shape : picture.shapes) {
            if (shape.type != type) continue;
            std::string name = class_of(shape);
            if (!groups.count(name)) classes.push_back(name);
            groups[name] += shape_element(shape);
        }
        for (const std::string& name : classes)
            svg += "<g class=\"" + escaped(name) + "\">\n" + groups[name] + "</g>\n";
    }
    return svg + "</svg>\n";
}
