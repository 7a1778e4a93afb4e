// Rendering a stage's recorded report with the program's own renderer.
#include "report_lines.h"

#include "cli/render.h"

std::string report_lines(const report& said) {
    std::string out;
    for (const rastelle_event& e : said.events) out += event_text(e, false);
    return out;
}

std::string error_lines(const report& said) {
    std::string err;
    for (const std::string& w : said.warnings) err += "rastelle: warning: " + w + "\n";
    if (said.status != RASTELLE_OK) err += "rastelle: " + said.message + "\n";
    return err;
}
